// The interrupt hook of the POSIX platform layer, in forked children: the
// handler runs and the process still ends by the signal, unless the
// process was started to ignore it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

int report_fd = -1;

void ReportInterrupt() {
  const char mark = 'h';
  [[maybe_unused]] ssize_t ignored = write(report_fd, &mark, 1);
}

TEST(PlatformInterrupt, HandlerRunsThenTheSignalEndsTheProcessUnlessIgnored) {
  struct Case {
    int signal_number;
    bool ignored_at_start;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}};
  for (const Case& c : cases) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      report_fd = report[1];
      signal(c.signal_number, c.ignored_at_start ? SIG_IGN : SIG_DFL);
      OnInterrupt(ReportInterrupt);
      raise(c.signal_number);
      _exit(0);
    }
    close(report[1]);
    std::string marks;
    char mark;
    while (read(report[0], &mark, 1) == 1) marks.push_back(mark);
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (c.ignored_at_start) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.signal_number;
      EXPECT_EQ(marks, "") << c.signal_number;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.signal_number;
      EXPECT_EQ(marks, "h") << c.signal_number;
    }
  }
}

}  // namespace
}  // namespace vtrim::platform
