// What the tool tells the user: everything goes to standard output.
//
// Shift_JIS text passes through untouched. Status tags are the tag text
// wrapped, while UseEscapes is on, in the ANSI colour sequence for the tag
// and the reset sequence.

#ifndef VTRIM_IO_CONSOLE_H_
#define VTRIM_IO_CONSOLE_H_

namespace vtrim {

// Writes the NUL-terminated text as it is.
void Say(const char* text);

// Writes `prefix` followed by `text` (for the "Log:%s" style echoes).
void Say(const char* prefix, const char* text);

// printf-style output, for the few lines that carry numbers.
void SayFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The colour sequence for `colour` ("ESC[<n>m"), only while UseEscapes is on.
void SayColour(int colour);

// Shows `text` in `colour` and resets the colour after it; with
// `line_feed`, a line feed follows the reset. The caller decides whether
// the tag is shown at all (most follow ShowStatus).
void StatusTag(int colour, const char* text, bool line_feed);

// Pushes everything written so far to standard output.
void FlushSay();

}  // namespace vtrim

#endif  // VTRIM_IO_CONSOLE_H_
