// Telling a format file saved in UTF-8 from one in Shift_JIS, and the
// conversion of the one to the other.

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "sjis_text.h"

namespace vtrim {
namespace {

using vtrim_test::Sjis;

struct SizeCase {
  std::string bytes;
  size_t size;
};

TEST(Utf8Test, OnlyWellFormedSequencesHaveASize) {
  const SizeCase cases[] = {
      {"A", 1},
      {"\xC3\xA9", 2},          // é
      {"\xE3\x81\x82", 3},      // あ
      {"\xEF\xBF\xBD", 3},      // U+FFFD
      {"\xF0\x9F\x99\x82", 4},  // U+1F642
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"", 0},
      {"\x80", 0},              // a trail byte alone
      {"\xC3", 0},              // a lead byte cut off
      {"\xE3\x81", 0},          // a lead byte cut off after one trail byte
      {"\xE3\x41\x82", 0},      // a trail byte missing
      {"\xC0\x80", 0},          // an overlong form of NUL
      {"\xC1\xBF", 0},          // and of other code points
      {"\xE0\x9F\xBF", 0},      // in three
      {"\xF0\x8F\xBF\xBF", 0},  // and four bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // a lead byte of no size
      {"\xFF", 0},              // nor this one
      {"\x83\x65\x83\x58", 0},  // Shift_JIS テス
  };
  for (const SizeCase& entry : cases) {
    EXPECT_EQ(Utf8SequenceSize(entry.bytes), entry.size) << testing::PrintToString(entry.bytes);
  }
  EXPECT_EQ(FirstNonUtf8Byte(std::string("a\xE3\x81\x82") + "b\xC3" + "c"), 5u);
  EXPECT_EQ(FirstNonUtf8Byte("a\xE3\x81\x82"), 4u);
}

struct TextCase {
  std::string text;
  bool utf8;
};

TEST(Utf8Test, TextIsUtf8ByItsMarkOrByWellFormedWideCharacters) {
  const TextCase cases[] = {
      {"0 プログラミング Q&A\nprog.log\n", true},
      {"#MyIDMes= ABC01234\n#TeleMes= ** 電報 **\n", true},
      {"\xEF\xBB\xBF", true},                 // the mark alone
      {"\xEF\xBB\xBF#MyIDMes= ABC\n", true},  // the mark before ASCII
      {"\xEF\xBB\xBF\x82\xA0", true},         // the mark decides, whatever follows
      {"plain ASCII\n", false},
      {"", false},
      {"caf\xC3\xA9 cr\xC3\xA8me\n", false},  // two-byte sequences only
      {"\xF0\x9F\x99\x82", true},             // four bytes are wide too
      // Shift_JIS text.
      {Sjis("0 プログラミング Q&A\n"), false},
      {Sjis("ﾃｽﾄ ﾃｽ\n"), false},  // C3 BD C4 is no sequence
      {Sjis("ﾃｽ\n"), false},      // C3 BD is one, but of two bytes
      {Sjis("ﾃｽ") + "\n" + Sjis("あ"), false},
      // UTF-8 with one byte that belongs to no sequence.
      {"プログラミング\x82\n", false},
      {"プログラミング" + Sjis("ﾃ"), false},
      {"\xE3\x81", false},
      {"\xED\xA0\x80\xED\xB0\x80", false},  // a surrogate pair in three-byte forms
  };
  for (const TextCase& entry : cases) {
    EXPECT_EQ(IsUtf8Text(entry.text), entry.utf8) << testing::PrintToString(entry.text);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Utf8Test, NoBundledExampleNorAnyOfItsLinesIsTakenForUtf8) {
  for (const char* name : {"host.fmt", "annotated.fmt", "session.log"}) {
    const std::string text = ReadFile(std::string(VTRIM_SOURCE_DIR) + "/examples/" + name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_FALSE(IsUtf8Text(text)) << name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(IsUtf8Text(line)) << name << ": " << line;
    }
  }
}

struct ConversionCase {
  std::string utf8;
  std::string sjis;
};

TEST(Utf8Test, ConvertsToCodePage932WithBothFormsOfEachDoubledCharacter) {
  const ConversionCase cases[] = {
      {"", ""},
      {"0 プログラミング Q&A\r\n", Sjis("0 プログラミング Q&A\r\n")},
      {"ｶﾅ①髙", "\xB6\xC5\x87\x40\xFB\xFC"},  // half-width, NEC and IBM extensions
      {"〜～", "\x81\x60\x81\x60"},
      {"‖∥", "\x81\x61\x81\x61"},
      {"−－", "\x81\x7C\x81\x7C"},
      {"¢￠", "\x81\x91\x81\x91"},
      {"£￡", "\x81\x92\x81\x92"},
      {"¬￢", "\x81\xCA\x81\xCA"},
      {"—―", "\x81\x5C\x81\x5C"},
      {"¥\\", "\x5C\x5C"},
      {"‾~", "\x7E\x7E"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const ConversionCase& entry : cases) {
    std::string sjis = "old";
    EXPECT_EQ(platform::ConvertUtf8ToShiftJis(entry.utf8, &sjis), entry.utf8.size()) << entry.utf8;
    EXPECT_EQ(sjis, entry.sjis) << entry.utf8;
  }
}

struct RefusalCase {
  std::string utf8;
  size_t refused_at;
  std::string sjis_before;
};

TEST(Utf8Test, ConversionStopsAtTheFirstCharacterCodePage932Lacks) {
  const RefusalCase cases[] = {
      {"ab\xF0\x9F\x99\x82"
       "c\xC3\xA9",
       2, "ab"},  // U+1F642, then é
      {"あé", 3, "\x82\xA0"},
      {"é", 0, ""},
      {"電報\n\xEF\xBB\xBF", 7, Sjis("電報\n")},  // U+FEFF away from the start
      {"\xEF\xBB\xBF", 0, ""},                    // and at the start
      {"한", 0, ""},
  };
  for (const RefusalCase& entry : cases) {
    std::string sjis;
    EXPECT_EQ(platform::ConvertUtf8ToShiftJis(entry.utf8, &sjis), entry.refused_at) << entry.utf8;
    EXPECT_EQ(sjis, entry.sjis_before) << entry.utf8;
  }
}

}  // namespace
}  // namespace vtrim
