// The interrupt watch on POSIX systems: the signals that end a run early
// are taken by one thread of their own, which runs the tool's routine and
// then ends the process by the same signal.
//
// A signal handler may make only async-signal-safe calls, and a run whose
// passes write on threads of their own must stop them all before its
// files are cut back. So the routine runs on an ordinary thread, the
// watch's, which keeps the signals blocked and waits for them with
// sigwait. Every other thread has them unblocked, with a handler that
// only marks the interrupt and passes the signal on to the watch
// (pthread_kill is async-signal-safe): a signal may be sent to one thread
// rather than to the process (SIGPIPE goes to the thread whose write met
// the closed pipe, a tracer injects one into the thread it stopped), and
// one kept blocked on that thread would wait there for ever, unseen by
// the watch. The mark lets the run's writers stop at once, before the
// watch's thread has even woken.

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
  // A signal has come, to the watch or to a handler. Lock-free, so that a
  // handler may set it.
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

// The handlers are in place before the calling thread unblocks the
// signals: one that came meanwhile is then passed on, never taken by its
// default action.
void StartWatch() {
  watch = new Watch;
  sigemptyset(&watch->signals);
  for (int signal_number : kEndingSignals) {
    if (HasDefaultAction(signal_number)) sigaddset(&watch->signals, signal_number);
  }
  // The watch's thread starts with them blocked, as it must for sigwait.
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &watch->signals, &before);
  const bool started = pthread_create(&watch->thread, nullptr, WaitForInterrupts, nullptr) == 0;
  if (!started) {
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
  // Whatever mask the process was started with: a signal kept blocked on
  // the thread it was sent to would never reach the watch.
  pthread_sigmask(SIG_UNBLOCK, &watch->signals, nullptr);
  IgnoreFileSizeLimit();
}

}  // namespace

// An interrupt that has come, or is on its way to the watch, ends the
// process with the routine that was set when it came: replaced now, the
// routine would miss it, and a run that ends now would end with its own
// code. The caller waits for the end instead.
void WatchInterrupts(std::function<void()> routine) {
  if (watch == nullptr) StartWatch();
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

}  // namespace vtrim::platform
