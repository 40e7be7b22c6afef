// The command line on Windows: the arguments from the wide command line,
// and the switch character.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace vtrim::platform {

// The argv that main() gets holds the arguments in the ANSI code page,
// which loses every character outside it; the wide command line holds them
// all. It is split by the system's own rules for quotes and backslashes.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

// "/" is the switch character of this system, so "/rh" is as good as
// "-rh"; a name that begins with "/" is read as options, as it always was.
bool IsOptionArgument(const char* argument) { return argument[0] == '-' || argument[0] == '/'; }

// "/?" is how programs here are asked for help; "-?" is taken alike, as
// "-" marks options as "/" does.
bool IsSystemHelpRequest(std::string_view argument) { return argument == "/?" || argument == "-?"; }

// Neither cmd nor PowerShell expands a pattern: "*.log" arrives as typed,
// and the file search finds what it matches.
bool ShellExpandsWildcards() { return false; }

// "--" is read as options, as it always was here (and "-" is no option
// letter, so it ends the run with the option failure).
bool EndsOptionArguments(const char*) { return false; }

}  // namespace vtrim::platform
