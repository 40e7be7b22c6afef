// Unit tests for the Shift_JIS byte classes, the character-wise
// comparisons, and SkipBlanks, the other small helper the line scanners
// share.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "log/log.h"
#include "text/sjis.h"
#include "text/skip_blanks.h"

namespace vtrim {
namespace {

// Checked against the byte ranges rather than a copy of the table.
TEST(SjisClassTable, EveryByteHasTheClassesOfItsRanges) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    // The classes overlap, so they are flags and not one value per byte: 0x82 is both trail and
    // lead, 0xA6 both trail and katakana. 0x7F lies in the gap between the two trail ranges.
    const bool trail = (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    const bool punctuation = byte >= 0xA1 && byte <= 0xA5;
    const bool katakana = byte >= 0xA6 && byte <= 0xDF;
    const int expected = (trail ? kSjisTrail : 0) | (lead ? kSjisLead : 0) |
                         (punctuation ? kSjisPunctuation : 0) | (katakana ? kSjisKatakana : 0);
    EXPECT_EQ(SjisClassTable[byte], expected);
    // The helper has to agree with the ranges as well, not only the table.
    EXPECT_EQ(IsSjisLead(static_cast<unsigned char>(byte)), lead);
  }
}

struct CompareCase {
  const char* what;
  // Some literals below are split after a hex escape, because the escape takes in every hex digit
  // that follows: "\xA0a" would be one escape, not a byte and a letter.
  const char* first;
  const char* second;
  // Compared for equality, so the comparisons must return exactly -1, 0 or 1, not just a value of
  // the right sign.
  int expected;
};

// Every case is also checked with the strings swapped, and through
// SjisCompareN with a bound no string reaches.
const CompareCase kCompareCases[] = {
    {"empty strings", "", "", 0},
    {"empty before non-empty", "", "a", -1},
    {"prefix before longer", "ab", "abc", -1},
    {"equal strings", "abc", "abc", 0},
    {"no case folding", "ABC", "abc", -1},
    {"bytes order unsigned", "\xA6", "a", 1},
    {"double-byte after every single byte", "\x81\x40", "\xA6", 1},
    {"whole character after a lone lead", "\x81\x40", "\x81", 1},
    {"lead before NUL reads as end", "A\x82", "A", 0},
    {"lone trailing leads are all the end", "A\x82", "A\x83", 0},
    {"line feed after a lead is its trail", "\x82\n", "\n", 1},
    {"differing trail bytes", "\x82\xA0", "\x82\xA1", -1},
    {"differing lead bytes", "\xE0\x40", "\x9F\xFC", 1},
    {"difference after a double-byte character",
     "\x82\xA0"
     "a",
     "\x82\xA0"
     "b",
     -1},
    {"5C trail belongs to its lead", "\x95\x5C", "\x95\x5C", 0},
    {"5C trail with more after",
     "\x95\x5C"
     "\x5C",
     "\x95\x5C", 1},
    {"full-width space is no blank", "\x81\x40", " ", 1},
};

TEST(SjisCompare, OrdersByCharacterValue) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SjisCompare(c.first, c.second), c.expected);
    // Swapping the strings must turn the sign round, and 0 stays 0. This catches a rule applied to
    // one of the two arguments only.
    EXPECT_EQ(SjisCompare(c.second, c.first), -c.expected);
    EXPECT_EQ(SjisCompareN(c.first, c.second, 0xFFFF), c.expected);
  }
}

TEST(SjisCompare, StopsAtALeadByteBeforeNul) {
  // Bytes after the NUL must never be looked at.
  const char first[] = "A\x82\0Z";
  // The strings differ only behind the NUL. If the lead byte 0x82 took the NUL as its trail, the
  // comparison would run on to Z against Y and give 1.
  const char second[] = "A\x82\0Y";
  EXPECT_EQ(SjisCompare(first, second), 0);
  // The bound of 10 is beyond both strings, so it is again the NUL after the lead byte that ends
  // the comparison.
  EXPECT_EQ(SjisCompareN(first, second, 10), 0);
}

struct BoundCase {
  const char* what;
  const char* first;
  const char* second;
  // Counted in characters, not bytes, and 0 compares nothing, so that any two strings are equal
  // under it.
  uint16_t bound;
  int expected;
};

// "送り先 （": 9 bytes, 5 characters.
#define SEND_FOR "\x91\x97\x82\xE8\x90\xE6\x20\x81\x69"

// SEND_FOR shows the difference. A bound of 5 covers its five characters, so a longer line that
// begins with it is equal. A bound of 9, its length in bytes, reaches past its end, where the
// line's "A" meets the NUL and the result is 1.
const BoundCase kBoundCases[] = {
    {"bound 0 on different strings", "abc", "xyz", 0, 0},
    {"bound 0 on empty against non-empty", "", "a", 0, 0},
    {"difference past the bound", "abc", "abd", 2, 0},
    {"difference at the bound", "abc", "abd", 3, -1},
    {"shorter string inside the bound", "ab", "abc", 3, -1},
    {"equal strings shorter than the bound", "ab", "ab", 5, 0},
    {"bound covers a whole double-byte character",
     "\x95\x5C"
     "A",
     "\x95\x5C"
     "B",
     1, 0},
    {"second character after a 5C trail",
     "\x95\x5C"
     "A",
     "\x95\x5C"
     "B",
     2, -1},
    {"message prefix of a longer line", SEND_FOR "ABC-1234\n", SEND_FOR, 5, 0},
    {"byte length as bound makes it whole-string", SEND_FOR "ABC-1234\n", SEND_FOR, 9, 1},
    {"byte length as bound on the exact message", SEND_FOR, SEND_FOR, 9, 0},
    {"byte length as bound on message and line feed", SEND_FOR "\n", SEND_FOR, 9, 1},
    {"line ending inside the message", "\x91\x97\x82\xE8\x90\xE6\x20", SEND_FOR, 5, -1},
    {"last character of the message differs", SEND_FOR, "\x91\x97\x82\xE8\x90\xE6\x20\x81\x6A", 5,
     -1},
    {"sixth character past the message", SEND_FOR "X", SEND_FOR "Y", 5, 0},
    {"sixth character inside the bound", SEND_FOR "X", SEND_FOR "Y", 6, -1},
};

#undef SEND_FOR

// With 95 5C as one character, "A" and "B" after it are the second one: bound 1 leaves them out
// and gives 0, bound 2 takes them in and gives -1.
TEST(SjisCompareN, BoundCountsCharacters) {
  for (const BoundCase& c : kBoundCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SjisCompareN(c.first, c.second, c.bound), c.expected);
    EXPECT_EQ(SjisCompareN(c.second, c.first, c.bound), -c.expected);
  }
}

// A NUL also stops the skipping, so a text that ends in blanks gives the index of its end.
TEST(SkipBlanks, StopsAtTheFirstByteThatIsNeitherBlankNorTab) {
  const struct {
    const char* text;
    int index;
    // A position in the whole text, not a count of blanks skipped: "a \t\tb" from 1 gives 4,
    // though three were passed. A start that is on no blank comes back unchanged.
    int expected;
  } cases[] = {
      {"abc", 1, 1},        {"  \t x", 0, 4}, {"a \t\tb", 1, 4}, {"a  ", 1, 3},  // the NUL
      {"", 0, 0},           {" \n", 0, 1},  // a line feed is not a blank
      {" \x81\x40x", 0, 1},                 // nor is a full-width space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.index);
    EXPECT_EQ(SkipBlanks(c.text, c.index), c.expected);
  }
}

}  // namespace
}  // namespace vtrim
