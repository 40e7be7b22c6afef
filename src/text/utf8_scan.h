// Reading runs of kana and kanji in UTF-8 fast: the checks that the
// encoding counter and the converter to code page 932 share.
//
// Japanese text in UTF-8 is mostly characters of three bytes, one after
// another; each is checked with one load of four bytes and a few masks.
// (Five at a compare with SSE2 was measured slower on session text, whose
// runs of kana and kanji are short.)

#ifndef VTRIM_TEXT_UTF8_SCAN_H_
#define VTRIM_TEXT_UTF8_SCAN_H_

#include <cstdint>
#include <cstring>

namespace vtrim {

// The first four of the bytes at `data`, the first lowest.
inline uint32_t LoadWord(const unsigned char* data) {
  uint32_t word;
  std::memcpy(&word, data, 4);
  return word;
}

// True when the first three bytes of `word` (from LoadWord) are a
// well-formed UTF-8 sequence of three bytes: a lead byte E0 to EF and two
// trail bytes, not an overlong form (E0 before 80 to 9F) and not a
// surrogate (ED before A0 to BF).
inline bool IsThreeByteCharacter(uint32_t word) {
  if ((word & 0xC0C0F0) != 0x8080E0) return false;
  const uint32_t top = word & 0x200F;
  return top != 0 && top != 0x200D;
}

// True when a well-formed sequence that begins with `lead` is a wide
// character for the encoding rule (text/capture_encoding.h): three bytes,
// from U+2000 to U+9FFF (punctuation, symbols, kana, kanji) or from U+F000
// to U+FFFF (the full-width forms, the compatibility kanji).
inline bool IsWideLead(unsigned char lead) {
  return static_cast<unsigned char>(lead - 0xE2) < 8 || lead == 0xEF;
}

// IsWideLead for the three-byte character in `word` (from LoadWord, and
// one that IsThreeByteCharacter took, its first byte E0 to EF): 1 or 0,
// from the low half of its first byte, without a branch.
inline unsigned WideOfThreeByteCharacter(uint32_t word) {
  // Bits 2 to 9 and 15: first bytes E2 to E9 and EF.
  return 0x83FCu >> (word & 0x0F) & 1;
}

// The code point of the three-byte sequence in `word`.
inline uint32_t ThreeByteCodePoint(uint32_t word) {
  return (word & 0x0F) << 12 | (word & 0x3F00) >> 2 | (word >> 16 & 0x3F);
}

}  // namespace vtrim

#endif  // VTRIM_TEXT_UTF8_SCAN_H_
