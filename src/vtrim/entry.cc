// The entry: banner, command line, and the way every run ends.

#include "vtrim/entry.h"

#include <string>
#include <string_view>

#include "io/console.h"
#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"
#include "vtrim/check_run.h"
#include "vtrim/fatal_exit.h"
#include "vtrim/format_file.h"
#include "vtrim/log_passes.h"
#include "vtrim/log_set.h"

namespace vtrim {

namespace {

constexpr char kBanner[] =
    "Vellum Tranche Version 1.13  by the Vellum Tranche developers, 1995-2026";

// The long options, each standing as a whole argument. The two that every
// command-line tool answers end the run, with code 0; the system's own
// request for help ("/?" on Windows) is taken as "--help". The third makes
// the run a check, which reads everything and writes nothing.
enum class LongOption { kNone, kHelp, kVersion, kCheck };

LongOption LongOptionOf(std::string_view argument) {
  if (argument == "--help" || platform::IsSystemHelpRequest(argument)) return LongOption::kHelp;
  if (argument == "--version") return LongOption::kVersion;
  if (argument == "--check") return LongOption::kCheck;
  return LongOption::kNone;
}

// The first name is the format file's and every later one a log name. Where
// a pattern reaches the run as it was typed, a second log name is one too
// many; where the shell has expanded it, its matches are the log names. An
// empty argument takes no place.
void TakeName(const char* argument) {
  if (FormatFileName.empty()) {
    FormatFileName = argument;
  } else if (!LogFileNames.empty() && !platform::ShellExpandsWildcards()) {
    FatalExit(ExitCode::kTooManyNames);
  } else if (argument[0] != '\0') {
    LogFileNames.push_back(argument);
  }
}

int Exit(ExitCode code) { return static_cast<int>(code); }

// What an interrupt does while the run goes on, and no more once it has
// ended: the objects the routine acts on are the run's. While the logs are
// cut, their cut puts a routine of its own in place (InterruptCutBack).
class InterruptWatch {
 public:
  InterruptWatch() { platform::WatchInterrupts(SayInterrupted); }
  ~InterruptWatch() { platform::WatchInterrupts(nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

}  // namespace

int RunVtrim(int argc, const char* const* argv) {
  ResetRunState();
  platform::StartSystemText();
  StartProgress();
  const InterruptWatch interrupt_watch;
  try {
    Say("\n");
    Say(kBanner);
    Say("\n");
    if (argc <= 1) {
      ShowUsage();
      FlushSay();
      return Exit(ExitCode::kFin);
    }
    // Past "--", where the system reads it so, every argument is a name,
    // so that a log named "-x.log" can be cut.
    bool options_ended = false;
    // No pass asks whether the run is a check: the check is a driver of
    // its own, chosen here once the arguments are read.
    bool check = false;
    for (int i = 1; i < argc; ++i) {
      if (options_ended) {
        TakeName(argv[i]);
        continue;
      }
      if (platform::EndsOptionArguments(argv[i])) {
        options_ended = true;
        continue;
      }
      // Arguments are read in order, so a fault in one before a long
      // option still ends the run with its own code.
      const LongOption long_option = LongOptionOf(argv[i]);
      if (long_option == LongOption::kCheck) {
        check = true;
        continue;
      }
      if (long_option != LongOption::kNone) {
        if (long_option == LongOption::kHelp) ShowHelp();
        FlushSay();
        return Exit(ExitCode::kFin);
      }
      if (platform::IsOptionArgument(argv[i])) {
        ParseOptions(argv[i]);
      } else {
        TakeName(argv[i]);
      }
    }
    ApplyFormatExtension(FormatFileName);
    if (check) RunCheck(FormatFileName, LogFileNames);
    LoadFormatFile(FormatFileName);
    CutLogSet(LogFileNames);
  } catch (const RunEnd& end) {
    // The files the run had open were closed as the stack unwound. The
    // exit message stands alone, on a terminal left clean; the reason for
    // it, when the system gave one, comes first, so that a terminal shows
    // both in the order they happened.
    EndProgress();
    const std::string failure = FailureLine(end);
    if (!failure.empty()) Notice(failure);
    Say(ExitMessage(end.code));
    Say("\n");
    FlushSay();
    return Exit(end.code);
  }
  // CutLogSet and RunCheck always end the run through FatalExit.
  FlushSay();
  return Exit(ExitCode::kFin);
}

}  // namespace vtrim
