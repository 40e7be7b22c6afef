// A UTF-8 text converted piece by piece, each piece that begins a line on
// a converter of its own, and the pieces' tallies taken over in order,
// gives exactly the text and the tallies of one conversion of the whole.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"
#include "text/cp932.h"

namespace vtrim {
namespace {

struct Conversion {
  std::string text;
  uint64_t replaced = 0;
  std::optional<uint64_t> first_replaced;
  std::optional<uint64_t> ctrl_z;
  DoubledForms forms;
  LineCounts counts;
};

Conversion TalliesOf(const Utf8ToCp932& converter, std::string text) {
  Conversion conversion;
  conversion.text = std::move(text);
  conversion.replaced = converter.replaced();
  conversion.first_replaced = converter.first_replaced();
  conversion.ctrl_z = converter.ctrl_z();
  conversion.forms = converter.forms();
  conversion.counts = converter.counts();
  return conversion;
}

std::string Convert(Utf8ToCp932& converter, const std::string& utf8, size_t from, size_t to,
                    bool last) {
  std::string out(Cp932RoomFor(to - from), '\0');
  size_t size = converter.Convert(utf8.data() + from, to - from, out.data());
  if (last) size += converter.Finish(out.data() + size);
  out.resize(size);
  return out;
}

// `kStart` stands for a byte-order mark that the caller dropped.
constexpr uint64_t kStart = 3;

Conversion Whole(const std::string& utf8) {
  Utf8ToCp932 converter(kStart);
  const std::string text = Convert(converter, utf8, 0, utf8.size(), true);
  return TalliesOf(converter, text);
}

// Converts the pieces that `cuts` makes of `utf8` as the reading of a log
// does: a piece that begins a line on a converter of its own, taken over
// where the conversion so far stands at a line's start, every other piece
// in order by the conversion so far.
Conversion InPieces(const std::string& utf8, const std::vector<size_t>& cuts) {
  Utf8ToCp932 converter(kStart);
  std::string text;
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : utf8.size();
    const bool last = k == cuts.size();
    const bool line_start = from == 0 || utf8[from - 1] == '\n';
    std::optional<std::string> alone;
    Utf8ToCp932 own(kStart + from);
    if (line_start) alone = Convert(own, utf8, from, to, last);
    if (alone && converter.AtLineStart()) {
      converter.TakeOver(own);
      text += *alone;
    } else {
      text += Convert(converter, utf8, from, to, last);
    }
    from = to;
  }
  return TalliesOf(converter, text);
}

// Lines of every kind the conversion tells apart: Japanese text, ASCII,
// each form of the doubled characters, emoji, stray and cut-off bytes,
// carriage returns and NUL bytes inside sequences, long lines.
std::string RandomText(std::mt19937& random, size_t lines) {
  const std::vector<std::string> parts = {"ログ",
                                          "漢字の行です",
                                          "prompt> ",
                                          "0 プログラミング Q&A",
                                          "〜",
                                          "～",
                                          "−",
                                          "－",
                                          "—",
                                          "―",
                                          "¢￠",
                                          "🙂",
                                          "\x80",
                                          "\xE3\x81",
                                          "\xFF",
                                          "\xC0\xAF",
                                          "\xED\xA0\x80",
                                          "\xE3\r\x81\x82",
                                          std::string("\xE6\0\xBC\xA2", 4),
                                          "\r",
                                          "ｶﾅ",
                                          "é",
                                          std::string(300, 'x'),
                                          "abc",
                                          "\t",
                                          "\xF0\x9F"};
  std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  std::string text;
  for (size_t line = 0; line < lines; ++line) {
    for (int k = length(random); k > 0; --k) text += parts[pick(random)];
    text += '\n';
  }
  return text;
}

// Cuts after some of the text's line feeds, and now and then in the
// middle of a line (a piece with no line feed), in order.
std::vector<size_t> RandomCuts(std::mt19937& random, const std::string& text) {
  std::vector<size_t> cuts;
  std::uniform_int_distribution<int> chance(0, 99);
  for (size_t at = 1; at < text.size(); ++at) {
    const int roll = chance(random);
    if ((text[at - 1] == '\n' && roll < 30) || roll == 0) cuts.push_back(at);
  }
  return cuts;
}

void ExpectSame(const Conversion& got, const Conversion& want) {
  EXPECT_EQ(vtrim_test::FirstDifference(got.text, want.text), std::nullopt);
  EXPECT_EQ(got.replaced, want.replaced);
  EXPECT_EQ(got.first_replaced, want.first_replaced);
  EXPECT_EQ(got.ctrl_z, want.ctrl_z);
  EXPECT_EQ(got.forms, want.forms);
  EXPECT_EQ(got.counts, want.counts);
}

TEST(Utf8PiecesTest, PiecesTakenOverInOrderConvertAsTheWholeText) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text = RandomText(random, 1 + round % 40);
    // Some texts end in the middle of a line or of a sequence, and some
    // end their data at a Ctrl-Z with more lines after it.
    if (round % 5 == 1) text += "\xE3\x81";
    if (round % 5 == 2) text += "末尾";
    if (round % 7 == 3) text[text.size() / 2] = '\x1A';
    const Conversion whole = Whole(text);
    for (int split = 0; split < 10; ++split)
      ExpectSame(InPieces(text, RandomCuts(random, text)), whole);
  }
}

// The cases where a piece's conversion on its own is of no use: a piece
// that goes on with a line, and every piece after the Ctrl-Z.
TEST(Utf8PiecesTest, WhatCannotBeTakenOverIsConvertedInOrder) {
  const std::string first = "〜 first\n";
  const std::string text = first + "\xE3\x81" + "\x82 line\n" + "end\x1A" + "\nあ\n\xFF\n";
  const Conversion whole = Whole(text);
  ASSERT_EQ(whole.ctrl_z, kStart + text.find('\x1A'));
  ASSERT_EQ(whole.forms.form(DoubledCharacter::kWaveDash), DoubledForm::kJis);
  const size_t mid_sequence = first.size() + 1;
  const size_t after_ctrl_z = text.find('\x1A') + 2;
  ExpectSame(InPieces(text, {first.size(), mid_sequence, after_ctrl_z}), whole);
  ExpectSame(InPieces(text, {mid_sequence, after_ctrl_z, after_ctrl_z + 4}), whole);
}

// The first form of a doubled character met in the text wins, whichever
// piece's converter met it first in time.
TEST(Utf8PiecesTest, TheFirstFormInTheTextWinsOverALaterPiece) {
  const std::string text = "a\n～\n〜\n";
  Utf8ToCp932 converter(kStart);
  Utf8ToCp932 second(kStart + 2);
  Utf8ToCp932 third(kStart + 6);
  std::string out(64, '\0');
  third.Convert(text.data() + 6, 4, out.data());
  second.Convert(text.data() + 2, 4, out.data());
  converter.Convert(text.data(), 2, out.data());
  converter.TakeOver(second);
  converter.TakeOver(third);
  EXPECT_EQ(converter.forms().form(DoubledCharacter::kWaveDash), DoubledForm::kCodePage);
  EXPECT_EQ(converter.forms(), Whole(text).forms);
}

}  // namespace
}  // namespace vtrim
