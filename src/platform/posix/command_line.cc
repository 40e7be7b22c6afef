// The command line on POSIX systems: the arguments as the system passed
// them, and which of them hold options.

#include <string_view>

#include "platform/platform.h"

namespace vtrim::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Only "-" marks an option argument: this system has no switch character,
// and a name may well begin with "/".
bool IsOptionArgument(const char* argument) { return argument[0] == '-'; }

// "-?" is a letter the option table lacks, and "/?" a name, as anywhere
// else on this system.
bool IsSystemHelpRequest(std::string_view) { return false; }

// sh and every shell after it expand "*.log" before the program starts.
bool ShellExpandsWildcards() { return true; }

bool EndsOptionArguments(const char* argument) { return std::string_view(argument) == "--"; }

}  // namespace vtrim::platform
