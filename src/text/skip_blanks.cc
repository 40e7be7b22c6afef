// Skipping the blanks and tabs between the fields of a log or format line.
//
// Only the ASCII blank and the tab count: the host pads its fields with
// them, while a full-width space is text.

#include "log/log.h"

namespace vtrim {

int SkipBlanks(const char* text, int index) {
  while (text[index] == ' ' || text[index] == '\t') ++index;
  return index;
}

}  // namespace vtrim
