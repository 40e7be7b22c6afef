// The interrupt watch of the POSIX platform layer, in forked children: the
// routine runs on a thread of its own, where it may wait for a lock that
// the interrupted thread holds, and the process then ends by the signal,
// whichever thread the signal was sent to; from the moment it has come, a
// writer is stopped at the write gate; an interrupt the process was started
// to ignore stays ignored; and a file-size limit makes a write fail instead
// of ending the process.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "io/write_gate.h"
#include "platform/platform.h"

namespace vtrim::platform {
namespace {

// How the signal reaches the child.
enum class Sent {
  kToProcess,      // kill(2), as a terminal or a shell sends it
  kToEarlyThread,  // to a thread that was running before the watch began
  kToLaterThread,  // to a thread started after it, as a tracer sends one,
                   // which then comes to a write
  kByWrite,        // a write to a pipe whose reader is gone (SIGPIPE only)
};

struct Outcome {
  bool exited = false;
  int code = -1;   // when it exited
  int signal = 0;  // the signal that ended it otherwise
  std::string marks;
};

void Mark(int fd, char mark) { [[maybe_unused]] ssize_t ignored = write(fd, &mark, 1); }

extern "C" void* SleepForEver(void*) {
  for (;;) pause();
}

// Waits for a byte on the descriptor it is given, then does what a thread
// of the run does before a write.
extern "C" void* PassOnWhenTold(void* told) {
  char byte;
  if (read(*static_cast<int*>(told), &byte, 1) == 1) PassOnInterruptsSentHere();
  for (;;) pause();
}

// Runs `child` in a forked child, which reports through the descriptor it
// is given; a child that hangs is ended by SIGALRM.
template <typename Child>
Outcome InChild(Child child) {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    alarm(30);
    child(report[1]);
    _exit(0);
  }
  close(report[1]);
  Outcome outcome;
  char mark;
  while (read(report[0], &mark, 1) == 1) outcome.marks.push_back(mark);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

TEST(PlatformInterrupt, RoutineRunsOnAThreadOfItsOwnThenTheSignalEndsTheProcess) {
  struct Case {
    int signal_number;
    Sent sent;
  } cases[] = {
      {SIGINT, Sent::kToProcess},  {SIGTERM, Sent::kToProcess},    {SIGHUP, Sent::kToProcess},
      {SIGPIPE, Sent::kToProcess}, {SIGINT, Sent::kToEarlyThread}, {SIGTERM, Sent::kToLaterThread},
      {SIGPIPE, Sent::kByWrite},
  };
  for (const Case& c : cases) {
    const Outcome outcome = InChild([&](int report) {
      pthread_t early;
      pthread_create(&early, nullptr, SleepForEver, nullptr);
      // Held by the interrupted thread when the signal comes: a routine run
      // by a handler on that thread would wait for it for ever.
      static std::mutex held;
      held.lock();
      WatchInterrupts([report] {
        std::lock_guard<std::mutex> hold(held);
        Mark(report, 'r');
      });
      if (c.sent == Sent::kToProcess) kill(getpid(), c.signal_number);
      if (c.sent == Sent::kToEarlyThread) pthread_kill(early, c.signal_number);
      if (c.sent == Sent::kToLaterThread) {
        static int told[2];
        if (pipe(told) != 0) _exit(3);
        pthread_t later;
        pthread_create(&later, nullptr, PassOnWhenTold, &told[0]);
        pthread_kill(later, c.signal_number);
        Mark(report, 'm');
        held.unlock();
        if (write(told[1], "t", 1) != 1) _exit(3);
        for (;;) pause();
      }
      if (c.sent == Sent::kByWrite) {
        int broken[2];
        if (pipe(broken) != 0) _exit(3);
        close(broken[0]);
        const bool refused = write(broken[1], "x", 1) < 0 && errno == EPIPE;
        Mark(report, refused ? 'e' : '?');
      }
      Mark(report, 'm');
      held.unlock();
      for (;;) pause();
    });
    const std::string expected = c.sent == Sent::kByWrite ? "emr" : "mr";
    EXPECT_EQ(outcome.signal, c.signal_number) << c.signal_number;
    EXPECT_EQ(outcome.marks, expected) << c.signal_number;
  }
}

TEST(PlatformInterrupt, FromTheMomentItHasComeAWriterStopsAtTheGate) {
  // Sent to the process, and to the writing thread alone.
  for (bool to_thread : {false, true}) {
    const Outcome outcome = InChild([to_thread](int report) {
      static WriteGate gate;
      WatchInterrupts([report] {
        Mark(report, InterruptHasCome() ? 'i' : '?');
        // A writer let through meanwhile would have marked by now, however
        // slow the machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.Close();
        Mark(report, 'r');
      });
      Mark(report, InterruptHasCome() ? '?' : 'n');
      if (to_thread) {
        pthread_kill(pthread_self(), SIGTERM);
      } else {
        kill(getpid(), SIGTERM);
        // The watch has it, or will: the writer waits for the mark.
        while (!InterruptHasCome()) std::this_thread::yield();
      }
      WriteGate::Pass pass(gate);
      Mark(report, 'p');
      for (;;) pause();
    });
    EXPECT_EQ(outcome.signal, SIGTERM) << to_thread;
    EXPECT_EQ(outcome.marks, "nir") << to_thread;
  }
}

TEST(PlatformInterrupt, WithoutARoutineTheSignalEndsTheProcessAtOnce) {
  const Outcome outcome = InChild([](int report) {
    WatchInterrupts([report] { Mark(report, 'r'); });
    WatchInterrupts(nullptr);
    kill(getpid(), SIGTERM);
    for (;;) pause();
  });
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_EQ(outcome.marks, "");
}

TEST(PlatformInterrupt, AnInterruptIgnoredAtTheStartStaysIgnored) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    const Outcome outcome = InChild([&](int report) {
      signal(signal_number, SIG_IGN);
      WatchInterrupts([report] { Mark(report, 'r'); });
      kill(getpid(), signal_number);
      struct sigaction now;
      sigaction(signal_number, nullptr, &now);
      Mark(report, now.sa_handler == SIG_IGN ? 'i' : '?');
    });
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << signal_number;
    EXPECT_EQ(outcome.marks, "i") << signal_number;
  }
}

TEST(PlatformInterrupt, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  char path[] = "/tmp/vtrim_limit_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const Outcome outcome = InChild([&](int report) {
    WatchInterrupts(nullptr);
    const struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHandle file;
    if (OpenForAppend(path, &file).failed()) _exit(3);
    const Error error = WriteAll(file, "0123456789abcdef and beyond", 27);
    Mark(report, error == Error{EFBIG} ? 'f' : '?');
  });
  unlink(path);
  EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.signal;
  EXPECT_EQ(outcome.marks, "f");
}

}  // namespace
}  // namespace vtrim::platform
