// Skipping the blanks and tabs between the fields of a log or format line.

#include "text/skip_blanks.h"

namespace vtrim {

int SkipBlanks(const char* text, int index) {
  while (text[index] == ' ' || text[index] == '\t') ++index;
  return index;
}

}  // namespace vtrim
