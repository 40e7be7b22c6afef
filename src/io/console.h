// What the tool tells the user: everything goes to standard output, but
// for the notices that stand apart from the run's output.
//
// Two kinds of text reach the console. The tool's own messages (banner,
// status tags, exit messages) and paths as the system gives them are the
// system's text and go out as they are. Shift_JIS text from the log or the
// format file (the board lines, the search description, every echoed line)
// is converted by the platform layer to the system's character set. Status
// tags are the tag text wrapped, while UseEscapes is on, in the ANSI colour
// sequence for the tag and the reset sequence.

#ifndef VTRIM_IO_CONSOLE_H_
#define VTRIM_IO_CONSOLE_H_

#include <cstddef>
#include <string_view>

#include "io/held_bytes.h"
#include "platform/platform.h"

namespace vtrim {

// Writes the NUL-terminated system text as it is.
void Say(const char* text);

// printf-style system text, for the few lines that carry numbers or paths.
void SayFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The colour sequence for `colour` ("ESC[<n>m"), only while UseEscapes is on.
void SayColour(int colour);

// Shows the system text `text` in `colour` and resets the colour after it;
// with `line_feed`, a line feed follows the reset. The caller decides
// whether the tag is shown at all (most follow ShowStatus).
void StatusTag(int colour, const char* text, bool line_feed);

// System text for standard error, after everything written so far to
// standard output and clear of the progress line: a notice that the user
// should see, and that no reader of the output should have to skip.
void Notice(std::string_view text);

// The same, printf-style.
void NoticeFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pushes everything written so far to standard output.
void FlushSay();

// What one part of the run tells the user, Shift_JIS text included: a
// pass's status tags and echoes, or the check's report. The Shift_JIS text
// is converted by a converter of the console's own, so each pass owns one
// console and no two threads share one.
class Console {
 public:
  // Writes the NUL-terminated system text as it is.
  void Say(const char* text);

  // Writes the NUL-terminated Shift_JIS text in the system's character set.
  void SaySjis(const char* text);

  // Writes the system text `prefix` followed by the Shift_JIS `text` (for
  // the "Log:%s" style echoes and the board lines).
  void SaySjis(const char* prefix, const char* text);

  // printf-style system text.
  void SayFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The colour sequence for `colour`, only while UseEscapes is on.
  void SayColour(int colour);

  // Shows the system text `text` in `colour` and resets the colour after
  // it; with `line_feed`, a line feed follows the reset.
  void StatusTag(int colour, const char* text, bool line_feed);

  // The pass's converter, for the names of the files it opens.
  platform::SjisConverter& converter() { return converter_; }

  // From now on keeps what the pass says instead of writing it: the pass
  // runs beside an earlier one, whose lines come first.
  void Hold();

  // Writes what was kept, in order, and writes at once from then on. The
  // pass must not be saying anything meanwhile.
  void WriteHeld();

  // Forgets what was kept, and writes at once from then on.
  void DropHeld();

  // From now on says nothing at all, held or not: a check runs the passes
  // as a run does, and what they would tell the user is not its report.
  void Silence();

 private:
  // What the pass says, of either kind, written or kept.
  void Put(bool sjis, const char* data, size_t size);

  platform::SjisConverter converter_;
  bool holding_ = false;
  bool silent_ = false;
  // The kept text: for each piece, its kind ('S' Shift_JIS, 'T' system
  // text), its size in four bytes, and its bytes.
  HeldBytes held_;
};

}  // namespace vtrim

#endif  // VTRIM_IO_CONSOLE_H_
