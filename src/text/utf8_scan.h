// Reading runs of kana and kanji in UTF-8 fast: the checks that the
// encoding counter and the converter to code page 932 share.
//
// Japanese text in UTF-8 is mostly characters of three bytes, one after
// another; checking them as words, and where the processor has SSE2 five
// at a compare, is what lets a UTF-8 capture be read about as fast as its
// Shift_JIS twin.

#ifndef VTRIM_TEXT_UTF8_SCAN_H_
#define VTRIM_TEXT_UTF8_SCAN_H_

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The code point of the three-byte sequence in `word`.
inline uint32_t ThreeByteCodePoint(uint32_t word) {
  return (word & 0x0F) << 12 | (word & 0x3F00) >> 2 | (word >> 16 & 0x3F);
}

// True when the first 15 of the 16 bytes at `data` are five well-formed
// sequences of three bytes none of which begins with E0 or ED (the two
// lead bytes whose second byte is narrower; a run that holds one is
// checked a character at a time).
inline bool FiveThreeByteCharacters(const unsigned char* data) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i mask =
      _mm_setr_epi8(static_cast<char>(0xF0), static_cast<char>(0xC0), static_cast<char>(0xC0),
                    static_cast<char>(0xF0), static_cast<char>(0xC0), static_cast<char>(0xC0),
                    static_cast<char>(0xF0), static_cast<char>(0xC0), static_cast<char>(0xC0),
                    static_cast<char>(0xF0), static_cast<char>(0xC0), static_cast<char>(0xC0),
                    static_cast<char>(0xF0), static_cast<char>(0xC0), static_cast<char>(0xC0), 0);
  const __m128i wanted =
      _mm_setr_epi8(static_cast<char>(0xE0), static_cast<char>(0x80), static_cast<char>(0x80),
                    static_cast<char>(0xE0), static_cast<char>(0x80), static_cast<char>(0x80),
                    static_cast<char>(0xE0), static_cast<char>(0x80), static_cast<char>(0x80),
                    static_cast<char>(0xE0), static_cast<char>(0x80), static_cast<char>(0x80),
                    static_cast<char>(0xE0), static_cast<char>(0x80), static_cast<char>(0x80), 0);
  const __m128i shape = _mm_cmpeq_epi8(_mm_and_si128(bytes, mask), wanted);
  const __m128i narrow =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
  return _mm_movemask_epi8(shape) == 0xFFFF && (_mm_movemask_epi8(narrow) & 0x7FFF) == 0;
#else
  for (int k = 0; k < 5; ++k) {
    const uint32_t word = LoadWord(data + 3 * k);
    if (!IsThreeByteCharacter(word) || (word & 0xFF) == 0xE0 || (word & 0xFF) == 0xED) {
      return false;
    }
  }
  return true;
#endif
}

}  // namespace vtrim

#endif  // VTRIM_TEXT_UTF8_SCAN_H_
