// Shift_JIS-aware comparison of NUL-terminated byte strings.
//
// Log lines are recognised by comparing them with the host's messages one
// Shift_JIS character at a time: a lead byte and the byte after it form one
// character, whatever that byte is. A lead byte right before the end of the
// string reads as the end, so a lone lead byte at the end of a line is
// ignored. Comparisons are exact: no case, width or blank folding.

#ifndef VTRIM_TEXT_SJIS_H_
#define VTRIM_TEXT_SJIS_H_

#include <cstdint>

namespace vtrim {

// Byte classes, indexed by the unsigned byte value.
inline constexpr uint8_t kSjisKatakana = 1;     // A6..DF, half-width katakana
inline constexpr uint8_t kSjisPunctuation = 2;  // A1..A5, half-width punctuation
inline constexpr uint8_t kSjisLead = 4;         // 81..9F, E0..FC
inline constexpr uint8_t kSjisTrail = 8;        // 40..7E, 80..FC
extern const uint8_t SjisClassTable[256];

inline bool IsSjisLead(unsigned char byte) { return (SjisClassTable[byte] & kSjisLead) != 0; }

// Compares two strings character by character up to their ends.
// Returns 0 when they are equal, -1 when `first` is smaller, +1 when larger;
// characters order by their 16-bit value (a double-byte character is
// lead * 256 + trail), so every double-byte character orders after every
// single byte.
int16_t SjisCompare(const char* first, const char* second);

// The same over at most `bound` characters; a bound of 0 gives 0. The
// bound counts characters, so a bound larger than the message's character
// count compares up to the message's end, making the test a whole-string
// equality.
int16_t SjisCompareN(const char* first, const char* second, uint16_t bound);

// True when `text` begins with a real character: neither the end nor a
// lone lead byte, which reads as the end.
inline bool HasFirstCharacter(const char* text) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return first != 0 && !(IsSjisLead(first) && text[1] == '\0');
}

// True when the first bytes alone show that `line` and `message` differ in
// their first character: the bytes differ and the message begins with a
// real character. Only a line that begins with the message's first byte
// can then pass a comparison with it, so most log lines are told from most
// messages without the character walk.
inline bool FirstCharacterDiffers(const char* line, const char* message) {
  return line[0] != message[0] && HasFirstCharacter(message);
}

// SjisCompare(line, message) == 0, for callers that ask only that.
inline bool SjisEquals(const char* line, const char* message) {
  return !FirstCharacterDiffers(line, message) && SjisCompare(line, message) == 0;
}

// SjisCompareN(line, message, bound) == 0, for callers that ask only that.
inline bool SjisBeginsWith(const char* line, const char* message, uint16_t bound) {
  if (bound == 0) return true;
  return !FirstCharacterDiffers(line, message) && SjisCompareN(line, message, bound) == 0;
}

}  // namespace vtrim

#endif  // VTRIM_TEXT_SJIS_H_
