// Replaying a captured line on a row of screen columns, so that what is cut
// is what the user saw rather than the keystrokes that produced it.
//
// The row is made afresh for each call and never cleared, so that passes
// replaying lines at the same time share nothing. That is safe because the
// cursor only moves right by writing every column it passes: a character
// writes its own column, a double-byte character writes both of its columns
// (the second one emptied when the line ends after the lead byte), and a tab
// writes its own column and empties every column it skips. So every column
// left of the furthest cursor position of this line, and therefore every
// column the read-back looks at, was written by this line. Each column holds
// at most one byte of the line, so the result never outgrows the line and
// can be written back over it.

#include "text/normalize.h"

#include <cstring>

#include "check.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

constexpr int kColumns = 1024;
constexpr unsigned char kEmpty = 0;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kTab = 9;

// The cursor may stand on the last column but never move past it. The
// check comes before anything is stored, so no write leaves the row.
bool Fits(int next_cursor) { return next_cursor < kColumns; }

// How many bytes at the start of the line show as they are: those before
// the first backspace or tab at `control`, and the control too when it is
// the second half of a double-byte character. 0 when there is no control,
// or when the bytes would not fit the row, so that the replay decides.
int PlainPrefix(const char* line, const char* control) {
  if (control == nullptr) return 0;
  const int before = static_cast<int>(control - line);
  int plain = 0;
  while (plain < before) {
    plain += IsSjisLead(static_cast<unsigned char>(line[plain])) ? 2 : 1;
  }
  return plain < kColumns - 1 ? plain : 0;
}

}  // namespace

bool NormalizeLine(char* line) {
  // Only backspaces and tabs move the cursor other than one column per
  // byte, so a line without them that fits the row shows as it is.
  const char* control = std::strpbrk(line, "\b\t");
  if (control == nullptr && std::strlen(line) < kColumns - 1) return true;
  // The bytes before the first control land on the columns of their own
  // positions, and the replay starts after them.
  const int plain = PlainPrefix(line, control);
  unsigned char row[kColumns];
  std::memcpy(row, line, static_cast<size_t>(plain));
  const unsigned char* scan = reinterpret_cast<const unsigned char*>(line) + plain;
  int cursor = plain;
  // Columns left of the leftmost cursor position still hold the line's own
  // bytes, none of them empty, so reading them back would change nothing.
  int leftmost = cursor;

  while (*scan != 0) {
    const unsigned char byte = *scan++;
    if (IsSjisLead(byte)) {
      // The byte after a lead byte is the second half of the character even
      // when it is a backspace, tab or line feed.
      if (!Fits(cursor + 2)) return false;
      const unsigned char trail = *scan;
      row[cursor] = byte;
      row[cursor + 1] = trail;  // kEmpty when the line ends here
      cursor += 2;
      if (trail == 0) break;
      ++scan;
    } else if (byte == kBackspace) {
      if (cursor > 0) --cursor;
      if (cursor < leftmost) leftmost = cursor;
    } else if (byte == kTab) {
      const int next = (cursor & ~7) + 8;
      if (!Fits(next)) return false;
      row[cursor] = kTab;
      for (int column = cursor + 1; column < next; ++column) row[column] = kEmpty;
      cursor = next;
    } else {
      if (!Fits(cursor + 1)) return false;
      row[cursor] = byte;
      ++cursor;
    }
  }

  char* out = line + leftmost;
  for (int column = leftmost; column < cursor; ++column) {
    if (row[column] != kEmpty) *out++ = static_cast<char>(row[column]);
  }
  VTRIM_CHECK(out <= reinterpret_cast<const char*>(scan));  // never outgrows the line
  *out = '\0';
  return true;
}

}  // namespace vtrim
