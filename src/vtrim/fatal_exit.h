// The one way a run ends once the command line has been read.
//
// FatalExit throws RunEnd so that a whole run can also be driven inside one
// process (tests, fuzzing): the stack unwinds, every open file is closed by
// its owner on the way, and RunVtrim turns the code into the exit message,
// after the system's reason when a system call failed.

#ifndef VTRIM_VTRIM_FATAL_EXIT_H_
#define VTRIM_VTRIM_FATAL_EXIT_H_

#include <string>

#include "log/log.h"
#include "platform/platform.h"

namespace vtrim {

// How the run ended; `path` and `error` say which file failed and why
// when a system call ended it (`error` fails then), and are empty and no
// error otherwise.
struct RunEnd {
  ExitCode code;
  std::string path;
  platform::Error error;
};

// The message written on standard output for an exit code.
const char* ExitMessage(ExitCode code);

// The line written on standard error before it when a system call ended
// the run: "vtrim: PATH: REASON" and a line feed; "" when none did.
std::string FailureLine(const RunEnd& end);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_FATAL_EXIT_H_
