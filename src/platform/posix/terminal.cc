// The terminal behind standard error, the monotonic clock and the
// interrupt hook on POSIX systems: what the progress line is drawn with.

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

void (*interrupt_handler)() = nullptr;

// SA_RESETHAND has put the default action back by the time this runs, and
// the signal is blocked while it runs: raised again, it is delivered as
// soon as the handler returns and ends the process as it would have ended
// without the handler (status, core dump and all).
extern "C" void HandleInterrupt(int signal_number) {
  const int saved_errno = errno;
  if (interrupt_handler != nullptr) interrupt_handler();
  raise(signal_number);
  errno = saved_errno;
}

void CatchInterrupt(int signal_number) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  // A shell starts background jobs with interrupts ignored; they stay so.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = HandleInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsStandardErrorTerminal() {
  if (isatty(STDOUT_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return false;
  struct stat output;
  struct stat error;
  if (fstat(STDOUT_FILENO, &output) != 0 || fstat(STDERR_FILENO, &error) != 0) return false;
  return output.st_rdev == error.st_rdev;
}

int StandardErrorColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Only write(2): this also runs inside the interrupt handler.
void WriteStandardError(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDERR_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

int64_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void OnInterrupt(void (*handler)()) {
  interrupt_handler = handler;
  CatchInterrupt(SIGINT);
  CatchInterrupt(SIGTERM);
}

}  // namespace vtrim::platform
