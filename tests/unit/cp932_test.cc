// The converters between UTF-8 and code page 932: what each character and
// each broken byte becomes, what is counted and where, blocks cut anywhere,
// and the doubled characters given back in the capture's own form.

#include "text/cp932.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sjis_text.h"

namespace vtrim {
namespace {

using vtrim_test::Sjis;

const std::string kGeta(kCp932Replacement);
const std::string kFffd(kUtf8Replacement);

struct Converted {
  std::string text;
  uint64_t replaced = 0;
  std::optional<uint64_t> first_replaced;
  DoubledForms forms;
  LineCounts counts;
};

// Converts `utf8` in blocks of the given sizes (the rest in one last
// block), then ends it.
Converted ToCp932(const std::string& utf8, const std::vector<size_t>& blocks = {},
                  uint64_t start_offset = 0) {
  Utf8ToCp932 converter(start_offset);
  Converted result;
  size_t at = 0;
  std::vector<size_t> sizes = blocks;
  sizes.push_back(utf8.size());
  for (size_t size : sizes) {
    size = std::min(size, utf8.size() - at);
    std::string out(Cp932RoomFor(size), '\0');
    out.resize(converter.Convert(utf8.data() + at, size, out.data()));
    result.text += out;
    at += size;
  }
  std::string out(Cp932RoomFor(0), '\0');
  out.resize(converter.Finish(out.data()));
  result.text += out;
  result.replaced = converter.replaced();
  result.first_replaced = converter.first_replaced();
  result.forms = converter.forms();
  result.counts = converter.counts();
  return result;
}

Converted ToUtf8(const std::string& cp932, const std::vector<size_t>& blocks = {},
                 const DoubledForms& forms = DoubledForms()) {
  Cp932ToUtf8 converter(forms);
  Converted result;
  size_t at = 0;
  std::vector<size_t> sizes = blocks;
  sizes.push_back(cp932.size());
  for (size_t size : sizes) {
    size = std::min(size, cp932.size() - at);
    std::string out(Utf8RoomFor(size), '\0');
    out.resize(converter.Convert(cp932.data() + at, size, out.data()));
    result.text += out;
    at += size;
  }
  std::string out(Utf8RoomFor(0), '\0');
  out.resize(converter.Finish(out.data()));
  result.text += out;
  result.replaced = converter.replaced();
  result.first_replaced = converter.first_replaced();
  return result;
}

struct Case {
  Case(std::string from_text, std::string to_text, uint64_t replaced_count = 0,
       std::optional<uint64_t> first = std::nullopt)
      : from(std::move(from_text)),
        to(std::move(to_text)),
        replaced(replaced_count),
        first_replaced(first) {}
  std::string from;
  std::string to;
  uint64_t replaced;
  std::optional<uint64_t> first_replaced;
};

TEST(Cp932Test, Utf8BecomesCodePage932AndWhatItLacksBecomesGeta) {
  const Case cases[] = {
      {"", ""},
      {"0 プログラミング Q&A\r\n", Sjis("0 プログラミング Q&A\r\n")},
      {"ｶﾅ①髙纊", "\xB6\xC5\x87\x40\xFB\xFC\xFA\x5C"},  // half-width, NEC and IBM
      {"〜～‖∥−－¢￠£￡¬￢—―",
       "\x81\x60\x81\x60\x81\x61\x81\x61\x81\x7C\x81\x7C\x81\x91\x81\x91\x81\x92\x81\x92"
       "\x81\xCA\x81\xCA\x81\x5C\x81\x5C"},
      {"¥\\‾~", "\x5C\x5C\x7E\x7E"},
      {std::string("\0\x01\x1B[0m\x7F\t\b", 9), std::string("\0\x01\x1B[0m\x7F\t\b", 9)},
      // A character that code page 932 lacks is one geta mark.
      {"a\xF0\x9F\x99\x82"
       "b",
       "a" + kGeta + "b", 1, 1},                         // U+1F642
      {"é한\xEF\xBB\xBF", kGeta + kGeta + kGeta, 3, 0},  // U+FEFF inside a text
      {"\xF3\xA0\x81\x81", kGeta, 1, 0},                 // a tag character
      // Each byte that belongs to no well-formed sequence is one.
      {"あ\x80い", Sjis("あ") + kGeta + Sjis("い"), 1, 3},
      {"あ\xE3\x81い", Sjis("あ") + kGeta + kGeta + Sjis("い"), 2, 3},  // cut off
      {"\xC0\x80\xC1\xBF", kGeta + kGeta + kGeta + kGeta, 4, 0},        // overlong
      {"\xE0\x9F\xBF", kGeta + kGeta + kGeta, 3, 0},
      {"\xED\xA0\x80", kGeta + kGeta + kGeta, 3, 0},  // a surrogate
      {"\xF4\x90\x80\x80\xFF", kGeta + kGeta + kGeta + kGeta + kGeta, 5, 0},
      {"\xE3\x81\n", kGeta + kGeta + "\n", 2, 0},  // a line feed cuts it off
      {Sjis("テスト"), kGeta + "e" + kGeta + "X" + kGeta + "g", 3, 0},
      {"\xE3\x81", kGeta + kGeta, 2, 0},  // the text ends inside it
      // The reader drops carriage returns and NUL bytes wherever they stand,
      // so a sequence goes on around them.
      {std::string("\xE3\r\x81\0\x82", 5), std::string("\r\0\x82\xA0", 4)},
      {"\xE3\r\r\x41", "\r\r" + kGeta + "A", 1, 0},
      // The data ends at the first Ctrl-Z: what it cuts off is replaced, and
      // nothing after it is converted or counted.
      {"\xE3\x81\x1A\xFF\xE3\x81\x82\x1A", kGeta + kGeta + "\x1A\xFF\xE3\x81\x82\x1A", 2, 0},
      {"a\x1A\x80", "a\x1A\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.from));
    const Converted got = ToCp932(c.from);
    EXPECT_EQ(got.text, c.to);
    EXPECT_EQ(got.replaced, c.replaced);
    EXPECT_EQ(got.first_replaced, c.first_replaced);
  }
}

TEST(Cp932Test, OffsetsAreTheFilesWhereTheCallerDroppedTheMark) {
  const Converted got = ToCp932("ab\xFF\xFE", {1, 2}, 3);
  EXPECT_EQ(got.text, "ab" + kGeta + kGeta);
  EXPECT_EQ(got.replaced, 2u);
  EXPECT_EQ(got.first_replaced, 5u);
}

// Every kind of character and break, cut into two blocks at every place
// and into blocks of one byte, converts as it does whole.
TEST(Cp932Test, BlocksCutAnywhereConvertAsTheWholeText) {
  const std::string utf8 = std::string("ab〜～ｶ\xF0\x9F\x99\x82漢\xE3\x81") + "x\xE3\r\x81" +
                           std::string("\0\x82", 2) + "é\xED\xA0\x80" + "\xF4\x90" + "字\xE3";
  const Converted whole = ToCp932(utf8);
  ASSERT_GT(whole.replaced, 5u);
  std::vector<size_t> ones(utf8.size(), 1);
  const Converted bytewise = ToCp932(utf8, ones);
  EXPECT_EQ(bytewise.text, whole.text);
  EXPECT_EQ(bytewise.replaced, whole.replaced);
  for (size_t cut = 0; cut <= utf8.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Converted split = ToCp932(utf8, {cut});
    EXPECT_EQ(split.text, whole.text);
    EXPECT_EQ(split.replaced, whole.replaced);
    EXPECT_EQ(split.first_replaced, whole.first_replaced);
    EXPECT_EQ(split.forms, whole.forms);
  }

  const std::string cp932 = Sjis("電報ｶﾅ①") + "\x80\x82" + Sjis("あ") + "\x85\x40\xFF\x82";
  const Converted back = ToUtf8(cp932);
  for (size_t cut = 0; cut <= cp932.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Converted split = ToUtf8(cp932, {cut});
    EXPECT_EQ(split.text, back.text);
    EXPECT_EQ(split.replaced, back.replaced);
    EXPECT_EQ(split.first_replaced, back.first_replaced);
  }
}

TEST(Cp932Test, CodePage932BecomesUtf8AndWhatIsNoCharacterBecomesFffd) {
  const Case cases[] = {
      {"", ""},
      {Sjis("** 電報が届きました **\r\n"), "** 電報が届きました **\r\n"},
      {"\xB6\xC5\x87\x40\xFB\xFC\x5C\x7E", "ｶﾅ①髙\\~"},
      // The code page's own forms of the doubled characters.
      {"\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA\x81\x5C", "～∥－￠￡￢―"},
      {"a\x80"
       "b\xA0\xFD\xFE\xFF",
       "a" + kFffd + "b" + kFffd + kFffd + kFffd + kFffd, 5, 1},
      // A lead byte whose pair is no character is replaced alone, and the
      // byte after it read afresh.
      {"\x85\x40\x82\n\x85\x82\xA0", kFffd + "@" + kFffd + "\n" + kFffd + "あ", 3, 0},
      {Sjis("あ") + "\x82", "あ" + kFffd, 1, 2},  // a lead byte at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.from));
    const Converted got = ToUtf8(c.from);
    EXPECT_EQ(got.text, c.to);
    EXPECT_EQ(got.replaced, c.replaced);
    EXPECT_EQ(got.first_replaced, c.first_replaced);
  }
}

TEST(Cp932Test, EachDoubledCharacterKeepsTheFormTheTextUsedFirst) {
  const Converted got = ToCp932("～〜 − － ― ¢");
  EXPECT_EQ(got.forms.form(DoubledCharacter::kWaveDash), DoubledForm::kCodePage);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kMinusSign), DoubledForm::kJis);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kDash), DoubledForm::kCodePage);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kCentSign), DoubledForm::kJis);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kPoundSign), DoubledForm::kUnseen);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kNotSign), DoubledForm::kUnseen);
  EXPECT_EQ(got.forms.form(DoubledCharacter::kDoubleVerticalLine), DoubledForm::kUnseen);
}

// A capture typed with one form gets that form back in a UTF-8 file, for
// every character of the text; a form the capture never used comes back as
// the code page gives it.
TEST(Cp932Test, DoubledCharactersComeBackInTheFormTheCaptureUsed) {
  const std::string typed_jis = "〜‖−¢£¬— 〜";
  const std::string typed_code_page = "～∥－￠￡￢― ～";
  for (const std::string& typed : {typed_jis, typed_code_page}) {
    SCOPED_TRACE(typed);
    const Converted sjis = ToCp932(typed);
    ASSERT_EQ(sjis.replaced, 0u);
    EXPECT_EQ(ToUtf8(sjis.text, {}, sjis.forms).text, typed);
  }
  const Converted wave_only = ToCp932("〜");
  EXPECT_EQ(ToUtf8("\x81\x60\x81\x7C", {}, wave_only.forms).text, "〜－");
}

// Long texts go through in wide windows where they are plain and character
// by character elsewhere, in both directions; both ways must give the same
// bytes, counts and offsets, whatever stands at a window's edge: a
// character cut by it or by a block's end, a carriage return or NUL inside
// a sequence, a broken byte, a character without a code of two bytes, a
// Ctrl-Z. A text given a byte at a time never fills a window.
TEST(Cp932Test, LongTextsConvertAsTheyDoAByteAtATime) {
  const std::vector<std::string> pieces = {"a",
                                           " TSR ",
                                           "0123456789abcdefghijklmnopqrstuvwxyz",
                                           "\n",
                                           "\r\n",
                                           "漢",
                                           "字かな",
                                           "プログラミング",
                                           "！",
                                           "\xEE\x80\x80",  // a user-defined character
                                           "é",
                                           "ｶ",
                                           "〜",
                                           "～",
                                           "\xF0\x9F\x99\x82",
                                           "\x80",
                                           "\xE3\x81",
                                           "\xE0\x80\x80",
                                           "\xED\xA0\x80",
                                           std::string("\xE3\r\x81\0\x82", 5),
                                           std::string("\0", 1),
                                           "\t\x1B[0m"};
  std::mt19937 random(20261220);
  for (int round = 0; round < 60; ++round) {
    std::string utf8;
    while (utf8.size() < 3000) {
      // Long plain runs, so that windows meet every kind of edge.
      const bool plain = random() % 4 != 0;
      const size_t piece = plain ? random() % 9 : random() % pieces.size();
      const int repeat = static_cast<int>(random() % (plain ? 40 : 3)) + 1;
      for (int k = 0; k < repeat; ++k) utf8 += pieces[piece];
    }
    if (round % 5 == 4) utf8.insert(random() % utf8.size(), 1, '\x1A');
    SCOPED_TRACE(round);
    const std::vector<size_t> ones(utf8.size(), 1);
    const Converted expected = ToCp932(utf8, ones);
    const std::vector<std::vector<size_t>> blockings = {
        {}, {static_cast<size_t>(random() % 200), 67, 66, 65, 64, 63, 130}, {1000, 1001, 7}};
    for (const std::vector<size_t>& blocks : blockings) {
      const Converted got = ToCp932(utf8, blocks);
      EXPECT_EQ(got.text, expected.text);
      EXPECT_EQ(got.replaced, expected.replaced);
      EXPECT_EQ(got.first_replaced, expected.first_replaced);
      EXPECT_EQ(got.forms, expected.forms);
      EXPECT_EQ(got.counts, expected.counts);
    }
  }

  // And back: pairs whose second byte could begin a pair too, in runs that
  // decide which bytes are lead bytes, and what is no pair.
  const std::vector<std::string> cp932_pieces = {
      "a",
      " TSR ",
      "0123456789abcdefghijklmnopqrstuvwxyz",
      "\r\n",
      Sjis("漢字かな"),
      "\x88\x9F\x88\xE0\x9F\x40",  // second bytes 9F, E0 and 40
      "\x83\xBF\x84\x40",          // Greek and Cyrillic: two bytes of UTF-8
      "\xB6\xC5",
      "\x81\x60",
      "\x80",
      "\xA0\xFD\xFF",
      "\x85\x40",
      "\x82\n",
      "\x82"};
  for (int round = 0; round < 60; ++round) {
    std::string cp932;
    while (cp932.size() < 3000) {
      const bool plain = random() % 4 != 0;
      const size_t piece = plain ? random() % 7 : random() % cp932_pieces.size();
      const int repeat = static_cast<int>(random() % (plain ? 40 : 3)) + 1;
      for (int k = 0; k < repeat; ++k) cp932 += cp932_pieces[piece];
    }
    SCOPED_TRACE(round);
    const std::vector<size_t> ones(cp932.size(), 1);
    const Converted expected = ToUtf8(cp932, ones);
    const std::vector<std::vector<size_t>> blockings = {
        {}, {static_cast<size_t>(random() % 200), 33, 32, 31, 64, 65}, {1000, 1001, 7}};
    for (const std::vector<size_t>& blocks : blockings) {
      const Converted got = ToUtf8(cp932, blocks);
      EXPECT_EQ(got.text, expected.text);
      EXPECT_EQ(got.replaced, expected.replaced);
      EXPECT_EQ(got.first_replaced, expected.first_replaced);
    }
  }
}

}  // namespace
}  // namespace vtrim
