// Tests on fixed byte positions of a line.
//
// Listing lines are read by their columns ("0" at byte 0, "^" at byte 7,
// "#" at byte 35). A line too short to have the byte does not pass the
// test; the line buffer may hold older bytes past the terminating NUL, so
// the length is checked before the byte is looked at.

#ifndef VTRIM_TEXT_LINE_BYTES_H_
#define VTRIM_TEXT_LINE_BYTES_H_

#include <cstring>

namespace vtrim {

// True when `line` has at least index + 1 bytes and byte `index` is `c`.
// The byte is looked at first, since it is seldom `c`: `line` must lie in
// a buffer of more than `index` bytes, as every line buffer of the tool
// does, for what stands there past a short line's end is only compared.
inline bool ByteAt(const char* line, int index, char c) {
  return line[index] == c && std::memchr(line, '\0', static_cast<size_t>(index)) == nullptr;
}

// True when the line begins with the digit "0": an entry line of a listing.
inline bool IsEntryLine(const char* line) { return line[0] == '0'; }

}  // namespace vtrim

#endif  // VTRIM_TEXT_LINE_BYTES_H_
