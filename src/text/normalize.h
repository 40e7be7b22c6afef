// Replaying a typed line as the terminal showed it.
//
// A capture records what went over the line, so a corrected line still
// holds its backspaces and the characters they moved back over, and tabs
// stand where the screen showed blanks. NormalizeLine replays the line on a
// row of 1024 screen columns and keeps what the row shows up to the final
// cursor position.

#ifndef VTRIM_TEXT_NORMALIZE_H_
#define VTRIM_TEXT_NORMALIZE_H_

namespace vtrim {

// Rewrites the NUL-terminated `line` in place and returns true. A
// backspace moves the cursor back one column (never below 0) and erases
// nothing; a tab is kept and moves the cursor to the next multiple of 8,
// emptying the columns it skips; a Shift_JIS lead byte and the byte after
// it take two columns. A line that would move the cursor past the last of
// the 1024 columns is left as it was, and the result is false: the caller
// decides what such a line means.
[[nodiscard]] bool NormalizeLine(char* line);

}  // namespace vtrim

#endif  // VTRIM_TEXT_NORMALIZE_H_
