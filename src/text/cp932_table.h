// Code page 932 as data: the Unicode character of every double-byte code.
//
// Code page 932 is Shift_JIS with the NEC and IBM extensions, as the C
// library's iconv "CP932" reads it. The table is made from that converter
// by tools/make-cp932-table and kept in the sources, so that a run converts
// to the same bytes on every system; the converters (text/cp932.h) build
// their lookups from it.

#ifndef VTRIM_TEXT_CP932_TABLE_H_
#define VTRIM_TEXT_CP932_TABLE_H_

#include <cstdint>

namespace vtrim {

// The lead bytes, 81 to 9F and E0 to FC, in that order.
inline constexpr int kCp932LeadCount = 60;
// The second bytes, 40 to FC; 7F, which ends no character, among them.
inline constexpr int kCp932FirstTrail = 0x40;
inline constexpr int kCp932TrailCount = 189;

// The character of lead byte number `row` (0 for 81, 31 for E0) and second
// byte 0x40 + `column`, or 0 where the two make no character.
extern const uint16_t kCp932DoubleByte[kCp932LeadCount][kCp932TrailCount];

}  // namespace vtrim

#endif  // VTRIM_TEXT_CP932_TABLE_H_
