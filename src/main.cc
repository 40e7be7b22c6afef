// vtrim: cuts script logs of a bulletin-board session into text files.

#include <string>
#include <vector>

#include "platform/platform.h"
#include "vtrim/entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = vtrim::platform::ProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return vtrim::RunVtrim(static_cast<int>(pointers.size()), pointers.data());
}
