// Converting between UTF-8 and code page 932, a block at a time.
//
// A capture saved in UTF-8 is cut as its Shift_JIS twin: its text becomes
// code page 932 (Shift_JIS with the NEC and IBM extensions) as it is read,
// and sections that go into an output file kept in UTF-8 become UTF-8
// again as they go out. Both directions look every character up in tables
// built once from text/cp932_table.h, so that every system gives the same
// bytes and no character costs a call of the system's converter. Both take
// their text in blocks of any size: a character split between two blocks
// is held until the next one.
//
// Nothing that cannot be converted stops a conversion: it is replaced, and
// counted, and the offset of the first replacement is kept, so that the
// caller can tell the user what became of the text and decide what the
// log is worth keeping for.

#ifndef VTRIM_TEXT_CP932_H_
#define VTRIM_TEXT_CP932_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/capture_encoding.h"

namespace vtrim {

// What a character that code page 932 lacks, or a byte that is no UTF-8,
// becomes in code page 932: "〓" (the geta mark, 81 AC).
inline constexpr std::string_view kCp932Replacement = "\x81\xAC";

// What a byte that is no code page 932 character becomes in UTF-8: U+FFFD.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// ---- The characters Unicode holds twice ----------------------------------
//
// Seven codes of code page 932 stand for a character that Unicode holds
// twice: in the form of the JIS standard, which input methods type (U+301C
// WAVE DASH), and in the form that the code page's own table gives (U+FF5E
// FULLWIDTH TILDE). Both forms become the one code; on the way back the
// form that the capture used is given back, so that a text typed with
// U+301C keeps it.

enum class DoubledCharacter : uint8_t {
  kWaveDash,            // 81 60: U+301C, U+FF5E
  kDoubleVerticalLine,  // 81 61: U+2016, U+2225
  kMinusSign,           // 81 7C: U+2212, U+FF0D
  kCentSign,            // 81 91: U+00A2, U+FFE0
  kPoundSign,           // 81 92: U+00A3, U+FFE1
  kNotSign,             // 81 CA: U+00AC, U+FFE2
  kDash,                // 81 5C: U+2014, U+2015
};
inline constexpr int kDoubledCharacterCount = 7;

enum class DoubledForm : uint8_t {
  kUnseen,    // the text has not used the character
  kJis,       // the first of each pair above
  kCodePage,  // the second, the one code page 932 reads its code as
};

// For each doubled character, the form that a text used first.
class DoubledForms {
 public:
  DoubledForm form(DoubledCharacter character) const {
    return forms_[static_cast<size_t>(character)];
  }

  // Notes that the text used `form` of `character`; a form noted before
  // stays.
  void Note(DoubledCharacter character, DoubledForm form) {
    DoubledForm& kept = forms_[static_cast<size_t>(character)];
    if (kept == DoubledForm::kUnseen) kept = form;
  }

  bool operator==(const DoubledForms&) const = default;

 private:
  std::array<DoubledForm, kDoubledCharacterCount> forms_{};
};

// ---- UTF-8 to code page 932 -----------------------------------------------

// The room in bytes that Utf8ToCp932::Convert needs for `size` bytes of
// UTF-8 (a byte that is no UTF-8 grows into the two of "〓"), and
// Utf8ToCp932::Finish for none.
constexpr size_t Cp932RoomFor(size_t size) { return 2 * size + 8; }

// Converts a capture's UTF-8 text to code page 932, block after block.
//
// Every character becomes its code; both forms of a doubled character
// become their one code, and so do U+00A5 and U+203E, for 5C and 7E (what a
// Japanese font shows for those two). A character that code page 932 lacks
// becomes one "〓", and so does each byte that belongs to no well-formed
// UTF-8 sequence (a stray trail byte, a lead byte whose sequence is cut
// off, an overlong form, a surrogate): the text goes on after it. Bytes
// below 0x80 pass as they are. A carriage return or a NUL byte inside a
// sequence passes too, and the sequence goes on around it, since the
// reader drops both wherever they stand.
//
// The data ends at the first Ctrl-Z, as it does for every read of a log:
// a sequence it cuts off is replaced, and the bytes from the Ctrl-Z on
// pass as they are, neither converted nor counted.
class Utf8ToCp932 {
 public:
  // `start_offset` is where the first byte given stands in the file, so
  // that the offsets this reports are the file's: 3 where the caller has
  // dropped the byte-order mark at the very start.
  explicit Utf8ToCp932(uint64_t start_offset = 0);

  // Converts the next `size` bytes of the text into `out`, which has room
  // for Cp932RoomFor(size) bytes, and returns how many it wrote. The bytes
  // of a sequence that the block cuts off are held back for the next one.
  size_t Convert(const char* utf8, size_t size, char* out);

  // Ends the text: each byte held back (a sequence that the text ends in
  // the middle of) becomes "〓". Writes into `out`, which has room for
  // Cp932RoomFor(0) bytes, and returns how many it wrote.
  size_t Finish(char* out);

  // How many "〓" the conversion has written so far: one for each
  // character that code page 932 lacks and one for each byte that is no
  // UTF-8.
  uint64_t replaced() const { return replaced_; }

  // Where the first of them stands in the file, or nothing when none did.
  std::optional<uint64_t> first_replaced() const { return first_replaced_; }

  // The form in which the text used each doubled character first.
  const DoubledForms& forms() const { return forms_; }

  // Where the Ctrl-Z that ended the data stands in the file, once one has.
  std::optional<uint64_t> ctrl_z() const { return ctrl_z_; }

  // True when the conversion stands at a line's start: nothing is held
  // back and the line being read has nothing counted yet, as after a line
  // feed; and the data has not ended.
  bool AtLineStart() const;

  // Goes on as though this conversion had converted, itself, the text
  // that `next` converted: `next` began afresh where this conversion
  // stands (AtLineStart), at the offset of the next byte this one would
  // take. Its tallies join these (its replacements after these, its
  // doubled characters' forms where these have none) and its state
  // becomes this one's. So a text cut after its line feeds may be
  // converted piece by piece, at the same time, and the pieces' tallies
  // taken over in their order give those of one conversion of the whole.
  void TakeOver(const Utf8ToCp932& next);

  // The text's lines that hold a byte of 0x80 or above, by kind, as
  // EncodingCounter counts them (text/capture_encoding.h) up to the data's
  // end, so that a capture read through the conversion needs no count of
  // its own. The line being read counts once a line feed, the Ctrl-Z or
  // Finish ends it.
  const LineCounts& counts() const { return counts_; }

 private:
  // Goes on with the sequence in held_ (its lead byte at or above 0x80, cut
  // off by the last block or begun just before `at`) over the bytes from
  // `at`: a sequence that `stop` cuts off stays held, one that is no UTF-8
  // is replaced byte by byte. Returns where the next character begins.
  const unsigned char* ResumeHeld(const unsigned char* at, const unsigned char* stop, char** out);

  // Converts window after window of 64 bytes from `at` (which begins a
  // character, with no first high byte of the line held back) while each
  // is plain, ASCII and kana and kanji alone, and the data up to `stop`
  // holds it and two bytes more; counts them as they would be one by one.
  // Returns where the next character begins, `at` itself where the first
  // window is not plain.
  const unsigned char* ConvertPlainWindows(const unsigned char* at, const unsigned char* stop,
                                           char** out);

  // Writes the code of `code_point`, or "〓" for one that code page 932
  // lacks; `offset` is where its sequence began in the file.
  void PutCharacter(uint32_t code_point, uint64_t offset, char** out);

  // Writes "〓" for `count` bytes that are no UTF-8, the first of them at
  // `offset` in the file.
  void PutBrokenBytes(size_t count, uint64_t offset, char** out);

  void NoteReplaced(uint64_t count, uint64_t offset);

  // Counts `count` broken bytes of the line being read: the line's first
  // high byte alone is held back, as the noise it is if a byte below 0x80
  // follows it.
  void NoteBroken(size_t count);

  // Counts the held-back first high byte as broken: a high byte followed.
  void KeepFirstHigh();

  // Counts the line being read by what its bytes made it.
  void EndLine();

  uint64_t start_offset_;  // where the first byte given stood in the file
  uint64_t offset_;        // of the next block's first byte in the file
  bool data_ended_ = false;
  std::optional<uint64_t> ctrl_z_;  // where the data ended
  // A sequence that a block cut off: its bytes so far, where it began.
  unsigned char held_[4] = {};
  size_t held_size_ = 0;
  uint64_t held_offset_ = 0;
  uint64_t replaced_ = 0;
  std::optional<uint64_t> first_replaced_;
  DoubledForms forms_;
  // The line being read: whether it holds a high byte, whether its first
  // one was broken alone and what follows is not known yet, how many of its
  // bytes are no UTF-8, how many characters of U+0800 or above it has, and
  // whether one of those came before its first broken byte.
  bool line_high_ = false;
  bool line_first_held_ = false;
  int line_broken_ = 0;
  int line_wide_ = 0;
  bool line_wide_before_broken_ = false;
  LineCounts counts_;
};

// ---- Code page 932 to UTF-8 -----------------------------------------------

// The room in bytes that Cp932ToUtf8::Convert needs for `size` bytes of
// code page 932 (a half-width katakana grows from one byte into three),
// and Cp932ToUtf8::Finish for none.
constexpr size_t Utf8RoomFor(size_t size) { return 3 * size + 8; }

// Converts code page 932 text (sections of a cut) to UTF-8, block after
// block.
//
// Every character becomes the one that the C library's iconv "CP932"
// reads it as, but a doubled character, which becomes the form that the
// capture used first (`forms`), where it used one. A byte that begins no
// character of code page 932 (80, A0, FD to FF, a lead byte whose pair is
// no character) becomes U+FFFD, and the bytes after it are read afresh.
// Bytes below 0x80 pass as they are, 5C and 7E as backslash and tilde.
class Cp932ToUtf8 {
 public:
  explicit Cp932ToUtf8(const DoubledForms& forms = DoubledForms());

  // Converts the next `size` bytes into `out`, which has room for
  // Utf8RoomFor(size) bytes, and returns how many it wrote. A lead byte at
  // the block's end is held back for the next one.
  size_t Convert(const char* cp932, size_t size, char* out);

  // Ends the text: a lead byte held back becomes U+FFFD. Writes into `out`,
  // which has room for Utf8RoomFor(0) bytes, and returns how many it wrote.
  size_t Finish(char* out);

  // How many U+FFFD the conversion has written so far.
  uint64_t replaced() const { return replaced_; }

  // The offset, among all the bytes given, of the first byte replaced, or
  // nothing when none was.
  std::optional<uint64_t> first_replaced() const { return first_replaced_; }

 private:
  // Writes the character of lead byte `lead` and second byte `trail`, or
  // U+FFFD for the lead byte alone where they make none; returns how many
  // bytes it took, 2 or 1. `offset` is where the lead byte stands.
  size_t PutPair(unsigned char lead, unsigned char trail, uint64_t offset, char** out);

  void PutReplacement(uint64_t offset, char** out);

  // For each doubled character, the UTF-8 of the form to give back.
  std::array<uint32_t, kDoubledCharacterCount> doubled_utf8_;
  uint64_t offset_ = 0;  // of the next block's first byte among all given
  bool lead_held_ = false;
  unsigned char held_lead_ = 0;
  uint64_t replaced_ = 0;
  std::optional<uint64_t> first_replaced_;
};

}  // namespace vtrim

#endif  // VTRIM_TEXT_CP932_H_
