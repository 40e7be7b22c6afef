// The entry: banner, command line, and the way every run ends.

#include "vtrim/entry.h"

#include "io/console.h"
#include "log/log.h"
#include "vtrim/fatal_exit.h"
#include "vtrim/format_file.h"
#include "vtrim/log_set.h"

namespace vtrim {

namespace {

constexpr char kBanner[] =
    "Vellum Tranche Version 1.13  by the Vellum Tranche developers, 1995-2026";

// Only "-" marks an option argument: this system has no switch character,
// and a name may well begin with "/".
bool IsOptionArgument(const char* argument) { return argument[0] == '-'; }

void TakeName(const char* argument) {
  if (FormatFileName.empty()) {
    FormatFileName = argument;
  } else if (LogFileName.empty()) {
    LogFileName = argument;
  } else {
    FatalExit(7);
  }
}

}  // namespace

int RunVtrim(int argc, const char* const* argv) {
  ResetRunState();
  try {
    Say("\n");
    Say(kBanner);
    Say("\n");
    if (argc <= 1) {
      ShowUsage();
      FlushSay();
      return 0;
    }
    for (int i = 1; i < argc; ++i) {
      if (IsOptionArgument(argv[i])) {
        ParseOptions(argv[i]);
      } else {
        TakeName(argv[i]);
      }
    }
    ApplyFormatExtension(FormatFileName);
    LoadFormatFile(FormatFileName);
    CutLogSet(LogFileName);
  } catch (const RunEnd& end) {
    // The files the run had open were closed as the stack unwound.
    Say(ExitMessage(end.code));
    Say("\n");
    FlushSay();
    return end.code;
  }
  // CutLogSet always ends the run through FatalExit.
  FlushSay();
  return 0;
}

}  // namespace vtrim
