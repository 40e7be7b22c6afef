// The interrupt watch on POSIX systems: the signals that end a run early
// are taken by one thread of their own, which runs the tool's routine and
// then ends the process by the same signal.
//
// A signal handler may make only async-signal-safe calls, and a run whose
// passes write on threads of their own must stop them all before its
// files are cut back. So the signals are blocked in every thread (they
// inherit the mask of the thread that starts them) and one thread waits
// for them with sigwait, where it is an ordinary thread. A signal that
// comes to a thread that does not block it, such as SIGPIPE, which the
// system sends to the thread whose write met the closed pipe, finds a
// handler there that only marks the interrupt and passes it on to the
// watch (pthread_kill is async-signal-safe). One sent to a thread that
// blocks it (a tracer sends one to the thread it stopped) waits on that
// thread, where sigwait in the watch never sees it: the run's threads look
// for such a signal before each write and before they end, and pass it on.

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Signals belong to the process, and so does their watch: it is made once
// and never destroyed, so that an interrupt while the process exits still
// finds it whole.
struct Watch {
  std::mutex running;  // held while the routine runs or is replaced
  std::function<void()> routine;
  sigset_t signals;  // those the watch took over
  pthread_t thread;
  // A signal has come, to the watch, to a handler or to a thread that
  // passed it on. Lock-free, so that a handler may set it.
  std::atomic<bool> interrupted = false;
};
Watch* watch = nullptr;

extern "C" void PassToWatch(int signal_number) {
  const int saved_errno = errno;
  watch->interrupted.store(true);
  pthread_kill(watch->thread, signal_number);
  errno = saved_errno;
}

// The signal is blocked on this thread. With the default action back and
// the signal unblocked, it is delivered before pthread_sigmask returns and
// ends the process as it would have ended without the watch.
[[noreturn]] void EndBy(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  pthread_kill(pthread_self(), signal_number);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  _exit(128 + signal_number);
}

extern "C" void* WaitForInterrupts(void*) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&watch->signals, &signal_number) != 0) continue;
    watch->interrupted = true;
    // Held to the end: a routine replaced now would be one that no longer
    // has the objects it acts on.
    watch->running.lock();
    if (watch->routine) {
      try {
        watch->routine();
      } catch (...) {
        // The process ends by the signal all the same.
      }
    }
    EndBy(signal_number);
  }
}

// True when the signal does what it does by default: nobody asked to
// ignore it or to handle it.
bool HasDefaultAction(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

void IgnoreFileSizeLimit() {
  if (!HasDefaultAction(SIGXFSZ)) return;
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

// SIGPIPE is kept off the watch's thread only: a write that meets a closed
// pipe raises it on the writing thread, where it must come to the handler.
// The handlers are in place before it is unblocked, so that one that came
// meanwhile is passed on, never taken by its default action.
void StartWatch() {
  watch = new Watch;
  sigemptyset(&watch->signals);
  for (int signal_number : kEndingSignals) {
    if (HasDefaultAction(signal_number)) sigaddset(&watch->signals, signal_number);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &watch->signals, &before);
  if (pthread_create(&watch->thread, nullptr, WaitForInterrupts, nullptr) != 0) {
    // No thread, no watch: the signals keep their default actions.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigemptyset(&watch->signals);
    return;
  }
  pthread_detach(watch->thread);
  static_assert(std::atomic<bool>::is_always_lock_free);
  for (int signal_number : kEndingSignals) {
    if (!sigismember(&watch->signals, signal_number)) continue;
    struct sigaction action = {};
    action.sa_handler = PassToWatch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  if (sigismember(&watch->signals, SIGPIPE)) sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  IgnoreFileSizeLimit();
}

}  // namespace

// An interrupt that has come, or is on its way to the watch, ends the
// process with the routine that was set when it came: replaced now, the
// routine would miss it, and a run that ends now would end with its own
// code. The caller waits for the end instead.
void WatchInterrupts(std::function<void()> routine) {
  if (watch == nullptr) StartWatch();
  PassOnInterruptsSentHere();
  watch->running.lock();
  sigset_t pending;
  sigpending(&pending);
  bool coming = watch->interrupted;
  for (int signal_number : kEndingSignals) {
    coming = coming ||
             (sigismember(&watch->signals, signal_number) && sigismember(&pending, signal_number));
  }
  if (coming) {
    watch->running.unlock();
    for (;;) pause();
  }
  watch->routine = std::move(routine);
  watch->running.unlock();
}

bool InterruptHasCome() { return watch != nullptr && watch->interrupted.load(); }

// sigpending tells what waits on this thread and on the process; what
// waits on the process the watch takes in any case, and one taken here
// goes to it all the same.
void PassOnInterruptsSentHere() {
  if (watch == nullptr || pthread_equal(pthread_self(), watch->thread)) return;
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (int signal_number : kEndingSignals) {
    if (!sigismember(&watch->signals, signal_number) || !sigismember(&pending, signal_number)) {
      continue;
    }
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    const struct timespec now = {0, 0};
    if (sigtimedwait(&just, nullptr, &now) != signal_number) continue;
    watch->interrupted.store(true);
    pthread_kill(watch->thread, signal_number);
  }
}

}  // namespace vtrim::platform
