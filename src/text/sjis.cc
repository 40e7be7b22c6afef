// The Shift_JIS byte classes and the character-wise comparisons the
// scanners use to recognise the host's messages in log lines.
//
// A comparison walks both strings one character at a time, so a bound
// counts characters and a trail byte is never mistaken for a character of
// its own (0x5C after a lead byte is half of a kanji, not a backslash).

#include "text/sjis.h"

namespace vtrim {

// One row per high nibble, one column per low nibble.
//   0  none
//   8  trail only              40..7E, 80, A0
//   9  trail, katakana         A6..DF
//  10  trail, punctuation      A1..A5
//  12  trail, lead             81..9F, E0..FC
// 7F and FD..FF belong to no class.
const uint8_t SjisClassTable[256] = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0_
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 1_
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 2_
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 3_
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 4_
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 5_
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,   // 6_
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  0,   // 7_
    8,  12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 8_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 9_
    8,  10, 10, 10, 10, 10, 9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // A_
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // B_
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // C_
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // D_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // E_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 0,  0,  0,   // F_
};

namespace {

// Reads the character at `position` and moves past it. A lead byte takes
// the next byte whatever it is; a lead byte right before the NUL reads as
// the end and leaves the position on the NUL, so reading on keeps giving 0
// and never walks past the string.
uint16_t NextChar(const unsigned char*& position) {
  const unsigned char byte = *position;
  if (byte == 0) return 0;
  ++position;
  if (!IsSjisLead(byte)) return byte;
  const unsigned char trail = *position;
  if (trail == 0) return 0;
  ++position;
  return static_cast<uint16_t>(byte * 256 + trail);
}

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

}  // namespace

int16_t SjisCompare(const char* first, const char* second) {
  const unsigned char* a = Bytes(first);
  const unsigned char* b = Bytes(second);
  for (;;) {
    const uint16_t x = NextChar(a);
    const uint16_t y = NextChar(b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int16_t SjisCompareN(const char* first, const char* second, uint16_t bound) {
  const unsigned char* a = Bytes(first);
  const unsigned char* b = Bytes(second);
  // The characters that both strings hold byte for byte need no decoding:
  // equal bytes so far keep both positions on the same character
  // boundaries, so the comparison below goes on from where this stops.
  for (; bound != 0 && *a == *b; --bound) {
    if (*a == 0) return 0;
    if (!IsSjisLead(*a)) {
      ++a;
      ++b;
      continue;
    }
    if (a[1] != b[1]) break;
    if (a[1] == 0) return 0;  // a lead byte right before the end reads as the end
    a += 2;
    b += 2;
  }
  for (; bound != 0; --bound) {
    const uint16_t x = NextChar(a);
    const uint16_t y = NextChar(b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace vtrim
