// Telling a format file saved in UTF-8 from one in Shift_JIS.
//
// Editors save text in UTF-8 today, while captures hold Shift_JIS, so the
// format-file loader converts a UTF-8 file before reading it. The file
// says nothing of its encoding but by its bytes, and the two encodings
// overlap: a pair of half-width katakana in Shift_JIS (C3 BD, "ﾃｽ") is also
// a two-byte UTF-8 character. Kana and kanji, the reason a format file has
// bytes above 127 at all, take three bytes in UTF-8, and no Shift_JIS
// text of a host is likely to hold only well-formed UTF-8 sequences with
// one of those among them; that is the rule.

#ifndef VTRIM_TEXT_UTF8_H_
#define VTRIM_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vtrim {

// The UTF-8 byte-order mark, which some editors write at the start.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// What a lead byte of UTF-8 asks of the bytes after it: the size of its
// sequence (0 for a byte that begins none: a trail byte, C0, C1, F5 to FF),
// the range of the byte right after it, and the bits of the code point
// that it carries. The range is narrower than a trail byte's after E0, ED,
// F0 and F4, which rules out overlong forms, surrogates and code points
// above U+10FFFF; every later byte is a trail byte, 80 to BF.
struct Utf8Lead {
  int size = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  uint32_t bits = 0;
};
Utf8Lead Utf8LeadOf(unsigned char lead);

// The size of the well-formed UTF-8 sequence at the start of `text`: 1 for
// an ASCII byte, 2 to 4 for a longer one; 0 when the text is empty or
// begins with no whole, well-formed sequence (a stray trail byte, a lead
// byte without its trail bytes, an overlong form, a surrogate, a code
// point above U+10FFFF).
size_t Utf8SequenceSize(std::string_view text);

// Where the first byte of `text` that no well-formed UTF-8 sequence covers
// stands, or the text's size when every byte is covered.
size_t FirstNonUtf8Byte(std::string_view text);

// True when `text` is to be read as UTF-8: it begins with the byte-order
// mark, or it has a byte of 0x80 or above, every such byte belongs to a
// well-formed sequence, and at least one sequence is of U+0800 or above
// (three bytes or more). Any other text is Shift_JIS.
bool IsUtf8Text(std::string_view text);

}  // namespace vtrim

#endif  // VTRIM_TEXT_UTF8_H_
