// Exit codes, their messages, and the line that says why a file failed.

#include "vtrim/fatal_exit.h"

namespace vtrim {

// Ends a run by throwing a RunEnd, which RunVtrim catches and turns into text here: the failure
// line first, then the exit message.
const char* ExitMessage(ExitCode code) {
  switch (code) {
    case ExitCode::kFin: return "Fin. ";
    case ExitCode::kCannotOpenLog: return "Cannot open logfile !";
    case ExitCode::kNoFormatFile: return "Cannot find format file";
    case ExitCode::kBadOption: return "Mode select failed !";
    case ExitCode::kPointerError: return "\aCutlog file had pointer error !";
    case ExitCode::kTooManyNames: return "Too many Options !";
    case ExitCode::kNoLogFile: return "There are no Logfile !";
  }
  // A code without a case gives an empty string, never null.
  return "";
}

std::string FailureLine(const RunEnd& end) {
  if (end.error.ok()) return "";
  return "vtrim: " + end.path + ": " + platform::ErrorReason(end.error) + "\n";
}

// The default-constructed error must read as ok(), or FailureLine would give a line with an empty
// path.
void FatalExit(ExitCode code) { throw RunEnd{code, "", platform::Error{}}; }

void FatalExit(ExitCode code, const std::string& path, platform::Error error) {
  throw RunEnd{code, path, error};
}

}  // namespace vtrim
