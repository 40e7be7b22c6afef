// The interrupt watch on Windows: the console's control handler runs the
// tool's routine, then ends the process with the code of a process ended
// by Ctrl-C.
//
// The system runs a control handler on a thread that it makes for each
// event, so the routine is on an ordinary thread already, where it may
// take locks while the run's other threads go on until it stops them.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

// The console's events belong to the process, and so does their watch: it
// is made once and never destroyed, so that an event while the process
// exits still finds it whole.
struct Watch {
  std::mutex running;  // held while the routine runs or is replaced
  std::function<void()> routine;
  std::atomic<bool> interrupted = false;  // an event has come to the handler
};
Watch* watch = nullptr;

// A process started with Ctrl-C ignored gets no CTRL_C_EVENT here, so that
// stays ignored. TerminateProcess rather than ExitProcess: the run's other
// threads stop where they are, as a signal stops them on POSIX, and no exit
// handler runs under their feet.
BOOL WINAPI HandleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  watch->interrupted = true;
  // Held to the end: a routine replaced now would be one that no longer
  // has the objects it acts on.
  watch->running.lock();
  if (watch->routine) {
    try {
      watch->routine();
    } catch (...) {
      // The process ends all the same.
    }
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

// An event that has come ends the process with the routine that was set
// when it came: replaced now, the routine would miss it, and a run that
// ends now would end with its own code. The caller waits for the end
// instead.
void WatchInterrupts(std::function<void()> routine) {
  if (watch == nullptr) {
    watch = new Watch;
    SetConsoleCtrlHandler(HandleControl, TRUE);
  }
  watch->running.lock();
  if (watch->interrupted) {
    watch->running.unlock();
    for (;;) Sleep(INFINITE);
  }
  watch->routine = std::move(routine);
  watch->running.unlock();
}

bool InterruptHasCome() { return watch != nullptr && watch->interrupted.load(); }

// Every event goes to the handler: none waits on a thread.
void PassOnInterruptsSentHere() {}

}  // namespace vtrim::platform
