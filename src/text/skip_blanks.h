// Skipping the blanks and tabs between the fields of a log or format line.

#ifndef VTRIM_TEXT_SKIP_BLANKS_H_
#define VTRIM_TEXT_SKIP_BLANKS_H_

namespace vtrim {

// The index of the first byte at or after `index` that is neither a blank
// nor a tab; the terminating NUL stops it. Only the ASCII blank and the tab
// count: the host pads its fields with them, while a full-width space is
// text.
int SkipBlanks(const char* text, int index);

}  // namespace vtrim

#endif  // VTRIM_TEXT_SKIP_BLANKS_H_
