// The conversion of Shift_JIS text to the system's character set: on the
// console and in file names, for the sets that need none, for UTF-8 and
// for a set that lacks some of Shift_JIS's characters.

#include <locale.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/charset.h"
#include "sjis_text.h"

namespace vtrim::platform {
namespace {

using vtrim_test::Sjis;

// Leaves the process in the C locale, as every other test expects it.
class CharsetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setlocale(LC_CTYPE, "C");
    StartSystemTextIn("ANSI_X3.4-1968");
  }
};

struct Conversion {
  const char* codeset;
  std::string sjis;
  std::string console;
  std::string file_name;
};

const std::string kFffd = "\xEF\xBF\xBD";

// One converter for every case: a set started afresh is taken by its next
// call.
SjisConverter converter;

TEST_F(CharsetTest, ConvertsShiftJisToTheSystemsSet) {
  // Bytes that are no Shift_JIS: a lead and a trail byte that make no
  // character, a lead byte before a byte that can end none, bytes that
  // begin none, a lead byte cut off at the end.
  const std::string broken = std::string("a\x82") + "A\x81 \x80\xFF" + "b\x82";
  const std::vector<Conversion> cases = {
      // No conversion at all: every byte as it came, the broken ones too.
      {"ANSI_X3.4-1968", Sjis("ボード.log") + broken, Sjis("ボード.log") + broken,
       Sjis("ボード.log") + broken},
      {"SHIFT_JIS", Sjis("ボード①") + broken, Sjis("ボード①") + broken, Sjis("ボード①") + broken},
      {"CP932", broken, broken, broken},
      {"no-such-set", broken, broken, broken},
      // UTF-8 holds every character; each byte passed over is one U+FFFD
      // or "_", and the bytes after it are read afresh.
      {"UTF-8", Sjis("ボード①ｶﾅ.log"), "ボード①ｶﾅ.log", "ボード①ｶﾅ.log"},
      {"UTF-8", broken, "a" + kFffd + "A" + kFffd + " " + kFffd + kFffd + "b" + kFffd, "a_A_ __b_"},
      {"utf8", Sjis("あ") + "\x82", "あ" + kFffd, "あ_"},
      // A character the set lacks is passed over whole, its trail byte
      // with it; bytes that are no character still one at a time.
      {"EUC-JP", Sjis("あ①い"), "\xA4\xA2??\xA4\xA4", "\xA4\xA2__\xA4\xA4"},
      {"EUC-JP", broken, "a?A? ??b?", "a_A_ __b_"},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << ": " << c.console);
    StartSystemTextIn(c.codeset);
    EXPECT_EQ(converter.ConsoleText(c.sjis), c.console);
    EXPECT_EQ(converter.FileName(c.sjis), c.file_name);
  }
}

TEST_F(CharsetTest, LongTextConvertsWhole) {
  // Longer than the converter's output room, with a broken byte at its end.
  std::string sjis;
  std::string utf8;
  for (int k = 0; k < 300; ++k) {
    sjis += Sjis("漢");
    utf8 += "漢";
  }
  StartSystemTextIn("UTF-8");
  EXPECT_EQ(converter.ConsoleText(sjis + "\x82"), utf8 + kFffd);
  EXPECT_EQ(converter.FileName(sjis + "\x82"), utf8 + "_");
}

TEST_F(CharsetTest, SetComesFromTheLocale) {
  const char* before = getenv("LC_ALL");
  const std::string saved = before != nullptr ? before : "";
  const std::string sjis = Sjis("プログラム.log");
  setenv("LC_ALL", "C.UTF-8", 1);
  StartSystemText();
  EXPECT_EQ(converter.FileName(sjis), "プログラム.log");
  setenv("LC_ALL", "C", 1);
  StartSystemText();
  EXPECT_EQ(converter.FileName(sjis), sjis);
  if (before != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace vtrim::platform
