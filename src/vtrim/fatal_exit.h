// The one way a run ends once the command line has been read.
//
// FatalExit throws RunEnd so that a whole run can also be driven inside one
// process (tests, fuzzing): the stack unwinds, every open file is closed by
// its owner on the way, and RunVtrim turns the code into the exit message.

#ifndef VTRIM_VTRIM_FATAL_EXIT_H_
#define VTRIM_VTRIM_FATAL_EXIT_H_

namespace vtrim {

struct RunEnd {
  int code;
};

// The message written for an exit code, "" for a code without one.
const char* ExitMessage(int code);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_FATAL_EXIT_H_
