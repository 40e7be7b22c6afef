// Exit codes and their messages.

#include "vtrim/fatal_exit.h"

#include "log/log.h"

namespace vtrim {

const char* ExitMessage(int code) {
  static const char* const kMessages[] = {
      "Fin. ",
      "Format File open Error !",
      "Cannot open logfile !",
      "FileEND !!",
      "Cannot find format file",
      "Mode select failed !",
      "\aCutlog file had pointer error !",
      "Too many Options !",
      "There are no Logfile !",
  };
  if (code < 0 || code > 8) return "";
  return kMessages[code];
}

void FatalExit(int code) { throw RunEnd{code}; }

}  // namespace vtrim
