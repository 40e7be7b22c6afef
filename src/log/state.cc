// The shared run state and its start values.

#include "log/log.h"

namespace vtrim {

// Defines the state that a run shares as globals, with one function that puts it back to its start
// values.
Options options;
std::string FormatFileName;
std::vector<std::string> LogFileNames;
MessageTable messages;
MessageLengths message_lengths;
LogList log_list;

void ResetRunState() {
  // Assigns a whole new value, so any member of Options not named here goes back to its own
  // default too.
  options = Options{
      .DisplayCut = 0,
      .ShowStatus = 1,
      .DeleteLog = 0,
      .MyIdGiven = 0,
      .ChatMode = 0,
      .AutoLogName = 0,
      .PassMode = 2,
      .CutNonSection = 0,
      .RunPass1 = 1,
      .UseEscapes = 1,
      .DropHeader = 1,
  };
  FormatFileName.clear();
  LogFileNames.clear();
  for (std::string& text : messages.text) text.clear();
  message_lengths.length.fill(0);
  log_list = LogList{};
}

}  // namespace vtrim
