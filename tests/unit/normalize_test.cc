// Unit tests for NormalizeLine: replaying backspaces, tabs and double-byte
// characters on the screen row, the row's right edge, and that nothing
// from an earlier line shows through the row it keeps between calls.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/normalize.h"

namespace vtrim {
namespace {

// Runs NormalizeLine on a copy of `text` and checks that the line fitted
// the row.
std::string Normalize(const std::string& text) {
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  EXPECT_TRUE(NormalizeLine(line.data()));
  return line.data();
}

// A line too long for the row is refused and left as it came, for the
// caller to decide about.
void ExpectTooLong(const std::string& text) {
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  EXPECT_FALSE(NormalizeLine(line.data()));
  EXPECT_EQ(std::string(line.data()), text);
}

const std::string kTabsTo1016(127, '\t');

TEST(NormalizeLine, KeepsWhatTheRowShowsUpToTheCursor) {
  const struct {
    const char* what;
    const char* line;
    const char* expected;
  } cases[] = {
      {"backspaces move back without erasing", "abc\b\bX\n", "aX\n"},
      {"line feed lands on the backspaced column", "ab\b\n", "a\n"},
      {"columns right of the final cursor are dropped", "abc\b\b", "a"},
      {"backspace stops at column 0", "\b\bab\n", "ab\n"},
      {"a blank overwrites like any byte", "x\b \by\n", "y\n"},
      {"carriage return is an ordinary byte", "a\rb\n", "a\rb\n"},
      {"tab is kept", "a\tb\n", "a\tb\n"},
      {"character in a tab's skipped columns", "a\t\bb\n", "a\tb\n"},
      {"backspacing into a tab keeps the tab", "a\t\b\b\b\n", "a\t\n"},
      {"character on the tab's own column replaces it", "ab\t\b\b\b\b\b\bZ\n", "abZ\n"},
      {"tab on a tab stop moves a whole stop", "abcdefgh\tX\b\bY\n", "abcdefgh\tY\n"},
      {"backspace over the second half of a double-byte character", "\x82\xA0\b\n", "\x82\n"},
      {"double-byte character takes two columns", "\x82\xA0\b\b\x83\x40\n", "\x83\x40\n"},
      {"backspace after a lead byte is its second half", "\x82\b\n", "\x82\b\n"},
      {"tab after a lead byte is its second half", "\x82\tX\n", "\x82\tX\n"},
      {"line feed after a lead byte is its second half", "\x82\nA", "\x82\nA"},
      {"a lead-valued second half starts nothing", "\x81\x81\x40\b\n", "\x81\x81\n"},
      {"lead byte at the end stays alone", "ab\x82", "ab\x82"},
      {"half-width katakana takes one column", "\xB1\b\xB2\n", "\xB2\n"},
      {"empty line", "", ""},
      {"line feed alone", "\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Normalize(c.line), c.expected);
  }
}

TEST(NormalizeLine, ColumnsUpTo1022AreAllowed) {
  std::string printable;
  for (int i = 0; i < 255; ++i) printable += static_cast<char>(' ' + i % 95);
  EXPECT_EQ(Normalize(printable), printable);

  const std::string allowed[] = {
      kTabsTo1016 + "\n",
      kTabsTo1016 + "abcdef\n",       // line feed on 1022
      kTabsTo1016 + "abcde\x82\xA0",  // double-byte character on 1021..1022
  };
  for (const std::string& line : allowed) EXPECT_EQ(Normalize(line), line);

  // The edge is a column, not a byte count: backing off 1023 is fine.
  EXPECT_EQ(Normalize(kTabsTo1016 + "abcdefg\b\n"), kTabsTo1016 + "abcdef\n");
}

TEST(NormalizeLine, MovingPastTheLastColumnIsRefusedWithTheLineUnchanged) {
  const std::string too_long[] = {
      std::string(128, '\t'),
      kTabsTo1016 + "a\t",              // tab from 1017
      kTabsTo1016 + "abcdefg\n",        // line feed on 1023
      kTabsTo1016 + "abcdef\x82\xA0",   // double-byte character on 1022..1023
      kTabsTo1016 + "abcdefg\x82\xA0",  // double-byte character from 1023
      kTabsTo1016 + "abcdef\x82",       // lone lead byte on 1022
      kTabsTo1016 + "abcdefg\x82",      // lone lead byte on 1023
  };
  for (const std::string& line : too_long) {
    SCOPED_TRACE(testing::Message()
                 << "line of " << line.size() << " bytes ending \"" << line.substr(127) << '"');
    ExpectTooLong(line);
  }
  // What the refused line left on the row does not show in the next line.
  EXPECT_EQ(Normalize("a\t\b\b\b\n"), "a\t\n");
}

TEST(NormalizeLine, ColumnsLeftByAnEarlierLineNeverShow) {
  Normalize("abcdefghij\n");
  EXPECT_EQ(Normalize("a\tb\n"), "a\tb\n");

  Normalize("abcdefghij\n");
  EXPECT_EQ(Normalize("a\t\b\b\b\n"), "a\t\n");

  Normalize("abcd\n");
  EXPECT_EQ(Normalize("\x82"), "\x82");
}

}  // namespace
}  // namespace vtrim
