// Telling UTF-8 captures and output files from Shift_JIS ones: the rule
// over one line, the verdict over the counts, the counter over blocks cut
// anywhere, its first lines, and the encoding an output file keeps.

#include "text/capture_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sjis_text.h"
#include "text/cp932.h"
#include "text/file_encoding.h"

namespace vtrim {

void PrintTo(const LineCounts& counts, std::ostream* out) {
  *out << "U=" << counts.utf8 << " W=" << counts.weak_utf8 << " S=" << counts.shift_jis
       << " neither=" << counts.neither;
}

namespace {

using vtrim_test::Sjis;

struct LineCase {
  std::string line;
  LineKind kind;
};

TEST(CaptureEncodingTest, EachLineIsUtf8WeakUtf8ShiftJisNeitherOrAscii) {
  const LineCase cases[] = {
      {"", LineKind::kAscii},
      {"-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\r", LineKind::kAscii},
      {"0 プログラミング Q&A", LineKind::kUtf8},
      {"** 電報が届きました **", LineKind::kUtf8},
      {"┌──┐ ＡＢＣ", LineKind::kUtf8},  // box drawing and full-width forms
      {"了解。", LineKind::kUtf8},
      // One or two wide characters make a weak line.
      {"はい", LineKind::kWeakUtf8},
      {"ABC01234: ｗ", LineKind::kWeakUtf8},
      {Sjis("0 プログラミング Q&A"), LineKind::kShiftJis},
      {Sjis("** 電報が届きました **"), LineKind::kShiftJis},
      // Shift_JIS that is well-formed UTF-8 by chance: a kanji of rows E0
      // to EA and a character whose second byte is ASCII (E8 A8 83 65).
      {"\xE8\xA8\x83\x65", LineKind::kWeakUtf8},
      {"\xE8\xA8\x83\x65\xE8\xA8\x83\x65", LineKind::kWeakUtf8},
      // Characters of three bytes that Japanese text does not hold, and
      // those of four, are well formed but not wide.
      {"\xEA\xB0\x80\xEA\xB0\x81\xEA\xB0\x82", LineKind::kNeither},  // Hangul
      {"\xEE\x80\x80\xEE\x80\x81\xEE\x80\x82", LineKind::kNeither},  // private use
      {"\xE1\x84\x80 \xE0\xA4\x85 \xF0\x9F\x99\x82", LineKind::kNeither},
      {"\xF0\x9F\x99\x82 プログラム", LineKind::kUtf8},
      // Half-width katakana in Shift_JIS: a pair may be a two-byte UTF-8
      // character, which says nothing either way; one that is not settles it.
      {Sjis("ﾃｽ"), LineKind::kNeither},         // C3 BD
      {Sjis("ｱﾞ ﾃｽ ﾄﾞ"), LineKind::kShiftJis},  // B1 DE: B1 begins no sequence
      {Sjis("ﾃｽﾄ"), LineKind::kShiftJis},       // C3 BD C4
      {"café crème", LineKind::kNeither},
      {"café プログラム", LineKind::kUtf8},
      // The first high byte alone is line noise: a byte in an ASCII line,
      // before the text, or a Shift_JIS character whose second byte is ASCII.
      {"menu line \xA4", LineKind::kNeither},
      {"0012  24-03-01 \xA4 10:00:00 猫の飼い方", LineKind::kUtf8},
      {"\xE3 プログラム", LineKind::kUtf8},
      {Sjis("テ"), LineKind::kNeither},  // 83 65
      {"\xA4\xA4 猫の飼い方", LineKind::kShiftJis},
      {"\xA4 \xA4 猫の飼い方", LineKind::kShiftJis},  // only the first is noise
      // Up to three broken bytes after a wide character make damaged UTF-8,
      // a weak line; more, or one before, a Shift_JIS line.
      {"プログラミング\x82", LineKind::kWeakUtf8},
      {"プログラミング\xE3\x81", LineKind::kWeakUtf8},
      {"プロ\xE3\x81\xFFグラミング", LineKind::kWeakUtf8},
      {"プロ\xE3\x81\xFF\x80グラミング", LineKind::kShiftJis},
      {"\xE8\xA8\x82\xA0", LineKind::kWeakUtf8},         // E8 A8 82 is U+8A02, A0 is none
      {"\xC0\xAF プログラム", LineKind::kShiftJis},      // overlong
      {"\xED\xA0\x80 プログラム", LineKind::kShiftJis},  // surrogate
      {"\xF4\x90\x80\x80 プログラム", LineKind::kShiftJis},
      {"\xE3\x81 プログラム", LineKind::kShiftJis},
      // The reader drops carriage returns and NUL bytes, inside a sequence
      // too, and after the first high byte, which the next byte that counts
      // decides.
      {std::string("\xE3\r\x81\0\x82いう", 11), LineKind::kUtf8},
      {"\xE3\r\x81\x82", LineKind::kWeakUtf8},
      {"\xE3\r \x81\x82", LineKind::kShiftJis},
      {std::string("\xA4\r\0\xA4 猫の飼い方", 16), LineKind::kShiftJis},
      {"\xA4\r\n", LineKind::kNeither},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(KindOfLine(c.line), c.kind) << testing::PrintToString(c.line);
  }
}

struct VerdictCase {
  bool byte_order_mark;
  uint64_t utf8;
  uint64_t weak_utf8;
  uint64_t shift_jis;
  CaptureEncoding encoding;
};

TEST(CaptureEncodingTest, TheCountsGiveUtf8ShiftJisOrUnclear) {
  const VerdictCase cases[] = {
      {true, 0, 0, 0, CaptureEncoding::kUtf8},
      {true, 0, 0, 50, CaptureEncoding::kUtf8},
      {false, 0, 0, 0, CaptureEncoding::kShiftJis},
      {false, 0, 0, 363183, CaptureEncoding::kShiftJis},
      {false, 1, 0, 0, CaptureEncoding::kUtf8},
      {false, 0, 1, 0, CaptureEncoding::kUtf8},
      // S <= (U + W) / 10, to the nearest whole line.
      {false, 10, 0, 1, CaptureEncoding::kUtf8},
      {false, 5, 0, 1, CaptureEncoding::kUtf8},
      {false, 4, 0, 1, CaptureEncoding::kUnclear},
      {false, 2, 3, 1, CaptureEncoding::kUtf8},
      {false, 15, 0, 2, CaptureEncoding::kUtf8},
      {false, 14, 0, 2, CaptureEncoding::kUnclear},
      {false, 1, 0, 1, CaptureEncoding::kUnclear},
      // U <= (U + S) / 1000, exactly.
      {false, 1, 0, 999, CaptureEncoding::kShiftJis},
      {false, 1, 0, 998, CaptureEncoding::kUnclear},
      {false, 2, 0, 1998, CaptureEncoding::kShiftJis},
      {false, 2, 0, 1997, CaptureEncoding::kUnclear},
      // Weak lines alone do not keep a capture from Shift_JIS, but W may
      // not pass S / 10, to the nearest.
      {false, 0, 1, 5, CaptureEncoding::kShiftJis},
      {false, 0, 1, 4, CaptureEncoding::kUnclear},
      {false, 0, 100, 995, CaptureEncoding::kShiftJis},
      {false, 0, 100, 994, CaptureEncoding::kUnclear},
      {false, 1, 10, 1000, CaptureEncoding::kShiftJis},
      {false, 500, 0, 500, CaptureEncoding::kUnclear},
  };
  for (const VerdictCase& c : cases) {
    LineCounts counts;
    counts.utf8 = c.utf8;
    counts.weak_utf8 = c.weak_utf8;
    counts.shift_jis = c.shift_jis;
    counts.neither = 7;  // lines of neither kind weigh nothing
    EXPECT_EQ(EncodingOf(c.byte_order_mark, counts), c.encoding)
        << c.byte_order_mark << " U=" << c.utf8 << " W=" << c.weak_utf8 << " S=" << c.shift_jis;
  }
}

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

// A small generator with a fixed sequence.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  size_t Below(size_t bound) { return static_cast<size_t>(Next() % bound); }

 private:
  uint64_t state_;
};

// A capture of random lines of every kind: ASCII, Shift_JIS, UTF-8,
// half-width pairs, broken sequences, carriage returns and NUL bytes
// anywhere (inside sequences too), lines longer than the counter's pieces,
// and now and then a Ctrl-Z.
std::string RandomCapture(Random& random) {
  const std::vector<std::string> parts = {"plain text ",
                                          "\t",
                                          Sjis("電報が届きました"),
                                          "電報が届きました",
                                          Sjis("ﾃｽ"),
                                          Sjis("ｱﾞ"),
                                          Sjis("テ"),
                                          "é",
                                          "\xF0\x9F\x99\x82",
                                          "\xE3\x81",
                                          "\x80",
                                          "\xA4",
                                          "\xFF",
                                          "\r",
                                          std::string(1, '\0'),
                                          "\xED\xA0\x80",
                                          "\xEF\xBB\xBF",
                                          "\xEA\xB0\x80",
                                          "\xEE\x80\x80",
                                          "漢字",
                                          Sjis("漢字"),
                                          "\xE8\xA8\x82",
                                          "\xE8\xA8\x83\x65"};
  std::string text;
  const size_t lines = 1 + random.Below(40);
  for (size_t line = 0; line < lines; ++line) {
    const size_t count = random.Below(100) < 3 ? 300 + random.Below(600) : random.Below(8);
    for (size_t k = 0; k < count; ++k) text += parts[random.Below(parts.size())];
    text += random.Below(2) == 0 ? "\r\n" : "\n";
  }
  // Carriage returns and NUL bytes dropped in at random places.
  for (size_t k = random.Below(6); k > 0; --k) {
    text.insert(random.Below(text.size() + 1), 1, random.Below(2) == 0 ? '\r' : '\0');
  }
  if (random.Below(8) == 0) text.insert(random.Below(text.size() + 1), 1, '\x1A');
  if (random.Below(3) == 0) text.resize(text.size() - random.Below(text.size() / 4 + 1));
  return text;
}

// The counts that the line rule gives over the capture's lines, up to its
// first Ctrl-Z.
LineCounts CountsByTheLineRule(std::string text) {
  text = text.substr(0, text.find('\x1A'));
  LineCounts counts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    switch (KindOfLine(std::string_view(text).substr(start, end - start))) {
      case LineKind::kAscii: break;
      case LineKind::kUtf8: ++counts.utf8; break;
      case LineKind::kWeakUtf8: ++counts.weak_utf8; break;
      case LineKind::kShiftJis: ++counts.shift_jis; break;
      case LineKind::kNeither: ++counts.neither; break;
    }
    start = end + 1;
  }
  return counts;
}

// How a test hands a counter its blocks.
enum class Feeding { kBlocks, kBytewise, kMarkedBlocks };

// Feeds `text` to a counter in blocks of random sizes (of one byte, for
// kBytewise; marked by the caller, for kMarkedBlocks), then ends it.
EncodingCounter CountInBlocks(const std::string& text, Random& random,
                              Feeding feeding = Feeding::kBlocks) {
  EncodingCounter counter;
  size_t at = 0;
  std::vector<uint64_t> highs;
  std::vector<uint64_t> feeds;
  while (at < text.size()) {
    // Small blocks and blocks larger than the counter's pieces.
    const size_t largest = random.Below(2) == 0 ? 9000 : 70000;
    const size_t size =
        feeding == Feeding::kBytewise ? 1 : std::min(text.size() - at, 1 + random.Below(largest));
    if (feeding == Feeding::kMarkedBlocks) {
      highs.assign((size + 63) / 64, ~uint64_t{0});
      feeds.assign((size + 63) / 64, ~uint64_t{0});
      const size_t data_end =
          EncodingCounter::MarkBlock(text.data() + at, size, highs.data(), feeds.data());
      counter.FeedMarked(text.data() + at, size, highs.data(), feeds.data(), data_end);
    } else {
      counter.Feed(text.data() + at, size);
    }
    at += size;
  }
  counter.Finish();
  return counter;
}

// The lines as the conversion to code page 932 counts them, in blocks of
// random sizes.
LineCounts CountsOfConversion(const std::string& text, Random& random) {
  Utf8ToCp932 converter;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t size = std::min(text.size() - at, 1 + random.Below(9000));
    out.resize(Cp932RoomFor(size));
    converter.Convert(text.data() + at, size, out.data());
    at += size;
  }
  out.resize(Cp932RoomFor(0));
  converter.Finish(out.data());
  return converter.counts();
}

TEST(CaptureEncodingTest, CounterAndConversionAgreeWithTheLineRuleHoweverTheBlocksFall) {
  Random random(26);
  // Once the first lines are known, lines are counted another way: half
  // the captures have a thousand high lines in front.
  const std::string first_lines = Lines("\xC3\xA9\n", 1000);
  for (int round = 0; round < 400; ++round) {
    // Never the mark at the start: that is a test of its own.
    const std::string text = (round % 2 == 0 ? "x" : first_lines) + RandomCapture(random);
    const LineCounts expected = CountsByTheLineRule(text);
    for (const Feeding feeding : {Feeding::kBlocks, Feeding::kBytewise, Feeding::kMarkedBlocks}) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << ", feeding " << static_cast<int>(feeding));
      const EncodingCounter counter = CountInBlocks(text, random, feeding);
      EXPECT_EQ(counter.counts(), expected) << testing::PrintToString(text);
      EXPECT_EQ(counter.data_ended(), text.find('\x1A') != std::string::npos);
      EXPECT_FALSE(counter.byte_order_mark());
    }
    EXPECT_EQ(CountsOfConversion(text, random), expected) << "round " << round;
  }
}

// Once the first lines are known, lines are settled a word of 64 bytes of
// marks at a time: each line, cut between blocks anywhere and at each place
// in a word, counts as the line rule says.
TEST(CaptureEncodingTest, LinesPastTheFirstThousandCountAsTheRuleSaysWhereverTheyFall) {
  const std::string first_lines = Lines(Sjis("電報") + "\n", 1000);
  const std::string lines[] = {
      Sjis("電報が届きました"),
      Sjis("テスト"),  // each lead byte alone, before an ASCII byte
      Sjis("テ"),
      "\xA4",
      "menu \xA4 line",
      "\xA4\r",
      std::string("\xA4\r\0\xA4 猫", 8),  // the first is not alone
      "\xA4\r \xA4 猫",
      "\xE3\r\x81\x82",
      "\xE3\r \x81\x82",
      "0012 \xA4 猫の飼い方",
      "0012 \xA4 \xA4",
      "プログラム",
      "プログラム\xFF\xFF\xFF\xFF",
      "\xE8\xA8\x83\x65",
      "\xA4 \xE3\x81\x82いう",
      "\xA4  \xE3\x81\x82いう",
      "\xEE\x80\x80\xEE\x80\x81\xEE\x80\x82\xEE\x80\x83",  // private use: not wide
  };
  Random random(64);
  for (const std::string& line : lines) {
    // The line cut between two blocks anywhere: what is known of it at the
    // first block's end goes on into the second.
    const std::string text = first_lines + line + "\n" + line;
    const LineCounts expected = CountsByTheLineRule(text);
    for (size_t cut = first_lines.size(); cut <= text.size(); ++cut) {
      for (const bool marked : {false, true}) {
        EncodingCounter counter;
        for (const auto& [at, size] : {std::pair{size_t{0}, cut}, {cut, text.size() - cut}}) {
          if (!marked) {
            counter.Feed(text.data() + at, size);
            continue;
          }
          std::vector<uint64_t> highs((size + 63) / 64 + 1);
          std::vector<uint64_t> feeds((size + 63) / 64 + 1);
          const size_t data_end =
              EncodingCounter::MarkBlock(text.data() + at, size, highs.data(), feeds.data());
          counter.FeedMarked(text.data() + at, size, highs.data(), feeds.data(), data_end);
        }
        counter.Finish();
        EXPECT_EQ(counter.counts(), expected)
            << testing::PrintToString(line) << " cut at " << cut - first_lines.size();
      }
      Utf8ToCp932 converter;
      std::string out(Cp932RoomFor(text.size()), '\0');
      converter.Convert(text.data(), cut, out.data());
      converter.Convert(text.data() + cut, text.size() - cut, out.data());
      converter.Finish(out.data());
      EXPECT_EQ(converter.counts(), expected) << "converted: " << testing::PrintToString(line)
                                              << " cut at " << cut - first_lines.size();
    }
    for (size_t shift = 0; shift < 130; ++shift) {
      // The line at `shift` bytes into a word, three times over, the last
      // time without its line feed.
      const std::string text = first_lines + std::string(shift % 64, 'x') + "\n" +
                               std::string(shift / 64, 'y') + line + "\n" + line + "\r\n" + line;
      const LineCounts expected = CountsByTheLineRule(text);
      for (const Feeding feeding : {Feeding::kBlocks, Feeding::kMarkedBlocks}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(line) << " at " << shift
                                        << ", feeding " << static_cast<int>(feeding));
        EXPECT_EQ(CountInBlocks(text, random, feeding).counts(), expected);
      }
      EncodingCounter whole;
      whole.Feed(text.data(), text.size());
      whole.Finish();
      EXPECT_EQ(whole.counts(), expected) << testing::PrintToString(line) << " at " << shift;
    }
  }
}

// What stands after a Ctrl-Z in the same word counts for nothing, however
// the blocks come.
TEST(CaptureEncodingTest, NothingAfterACtrlZCountsOnceTheFirstLinesAreKnown) {
  const std::string first_lines = Lines(Sjis("電報") + "\n", 1000);
  const std::string text =
      first_lines + Sjis("電報") + "\n\x1A\n" + Sjis("電報") + "\n" + Sjis("漢字") + "\n";
  Random random(7);
  for (const Feeding feeding : {Feeding::kBlocks, Feeding::kMarkedBlocks}) {
    SCOPED_TRACE(static_cast<int>(feeding));
    const EncodingCounter counter = CountInBlocks(text, random, feeding);
    EXPECT_EQ(counter.counts(), (LineCounts{0, 1001, 0}));
    EXPECT_TRUE(counter.data_ended());
  }
}

TEST(CaptureEncodingTest, ACtrlZEndsTheLastLineAndTheCount) {
  EncodingCounter counter;
  const std::string text =
      "プログラム\n電報\xE3\x81\x1A"
      "\x82\xA0\n" +
      Sjis("電報") + "\n";
  counter.Feed(text.data(), 12);
  counter.Feed(text.data() + 12, text.size() - 12);
  EXPECT_TRUE(counter.data_ended());
  EXPECT_TRUE(counter.first_lines_known());
  EXPECT_EQ(counter.first_lines_end(), text.find('\x1A'));
  counter.Feed(Sjis("電報").data(), 4);
  counter.Finish();
  // The line that the Ctrl-Z cut holds a sequence cut off with it: two
  // broken bytes after two wide characters, damaged UTF-8.
  EXPECT_EQ(counter.counts(), (LineCounts{1, 0, 0, 1}));
  EXPECT_EQ(counter.bytes_fed(), text.size() + 4);
}

struct MarkCase {
  std::string text;
  bool byte_order_mark;
  LineCounts counts;
};

TEST(CaptureEncodingTest, TheByteOrderMarkIsTheFilesFirstThreeBytesInAnyBlocks) {
  const MarkCase cases[] = {
      {"\xEF\xBB\xBF", true, {}},
      {"\xEF\xBB\xBF" + Sjis("電報") + "\n", true, {0, 1, 0}},
      // Only the first is the mark; the second is U+FEFF, one wide character.
      {"\xEF\xBB\xBFplain\n\xEF\xBB\xBF\n", true, {0, 0, 0, 1}},
      {"\xEF\xBB", false, {0, 1, 0}},
      {"\xEF\xBB"
       "A\n",
       false,
       {0, 1, 0}},
      {"\xEF\xBC\xA1\n", false, {0, 0, 0, 1}},  // Ａ
      {"\n\xEF\xBB\xBF", false, {0, 0, 0, 1}},
  };
  for (const MarkCase& c : cases) {
    for (size_t block = 1; block <= c.text.size(); ++block) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.text) << " in " << block);
      EncodingCounter counter;
      for (size_t at = 0; at < c.text.size(); at += block) {
        counter.Feed(c.text.data() + at, std::min(block, c.text.size() - at));
      }
      counter.Finish();
      EXPECT_EQ(counter.byte_order_mark(), c.byte_order_mark);
      EXPECT_EQ(counter.counts(), c.counts);
      EXPECT_EQ(counter.encoding() == CaptureEncoding::kUtf8,
                c.byte_order_mark || c.counts.weak_utf8 > 0);
    }
  }
}

// A terminal switched to UTF-8 half-way: the first thousand high lines say
// Shift_JIS, the whole capture says unclear. ASCII lines and lines of
// neither kind among them count towards none of the thousand, or all.
TEST(CaptureEncodingTest, FirstLinesAreTheFirstThousandThatHoldAHighByte) {
  const std::string head = Lines("menu\r\n", 500) + Lines(Sjis("電報が届きました") + "\r\n", 990) +
                           Lines(Sjis("ﾃｽ") + "\r\n", 10);
  const std::string text = head + Lines("電報が届きました\r\n", 2000) + Lines("end\r\n", 3);
  Random random(3);
  const EncodingCounter counter = CountInBlocks(text, random);
  ASSERT_TRUE(counter.first_lines_known());
  EXPECT_EQ(counter.first_counts(), (LineCounts{0, 990, 10}));
  EXPECT_EQ(counter.first_lines_end(), head.size());
  EXPECT_EQ(counter.first_lines_encoding(), CaptureEncoding::kShiftJis);
  EXPECT_EQ(counter.counts(), (LineCounts{2000, 990, 10}));
  EXPECT_EQ(counter.encoding(), CaptureEncoding::kUnclear);

  // A shorter capture is its own first lines.
  EncodingCounter short_one;
  short_one.Feed(head.data(), head.size() - 100);
  EXPECT_FALSE(short_one.first_lines_known());
  EXPECT_EQ(short_one.first_counts(), short_one.counts());
  short_one.Finish();
  EXPECT_TRUE(short_one.first_lines_known());
  EXPECT_EQ(short_one.first_lines_end(), head.size() - 100);
}

// The first lines are looked for in the first 16 MiB only: the line that
// the limit cuts counts as far as it went, and the sequence it cuts off
// does not count against it.
TEST(CaptureEncodingTest, FirstLinesEndAtTheLimitOfBytes) {
  const size_t limit = EncodingCounter::kFirstLinesLimit;
  std::string text = Lines(std::string(1023, 'a') + "\n", static_cast<int>(limit / 1024) - 1);
  text += std::string(1023, 'b') + "電";  // the limit falls inside 電
  ASSERT_EQ(text.size(), limit + 2);
  text += " 電報\n" + Lines("電報です\n", 5);
  Random random(16);
  for (const Feeding feeding : {Feeding::kBlocks, Feeding::kMarkedBlocks}) {
    SCOPED_TRACE(static_cast<int>(feeding));
    const EncodingCounter counter = CountInBlocks(text, random, feeding);
    EXPECT_EQ(counter.first_lines_end(), limit);
    // A high byte, and no whole character yet.
    EXPECT_EQ(counter.first_counts(), (LineCounts{0, 0, 1}));
    EXPECT_EQ(counter.counts(), (LineCounts{6, 0, 0}));

    std::string cut_after_three = text;
    cut_after_three.replace(limit - 1020, 9, "字字字");
    const EncodingCounter again = CountInBlocks(cut_after_three, random, feeding);
    EXPECT_EQ(again.first_counts(), (LineCounts{1, 0, 0}));
  }
}

struct FileCase {
  const char* what;
  std::string file;
  TextEncoding log_encoding;
  TextEncoding encoding;
};

// A file whose last kFileSampleSize bytes begin with the bytes of the mark,
// then Shift_JIS sections.
std::string MarkInsideTheFile(const std::string& sjis_section) {
  std::string last = "\xEF\xBB\xBF" + Lines(sjis_section, 3);
  last += std::string(kFileSampleSize - last.size(), 'z');
  return "x" + last;
}

// What FileEncoding decides for `file`, read as its caller reads it.
TextEncoding EncodingOfFile(const std::string& file, TextEncoding log_encoding) {
  const size_t last_size = std::min(file.size(), kFileSampleSize);
  const std::string last = file.substr(file.size() - last_size);
  std::string first;
  if (NeedsFirstBytes(file.size(), last)) first = file.substr(0, kFileSampleSize);
  return FileEncoding(file.size(), last, first, log_encoding);
}

TEST(CaptureEncodingTest, AnOutputFileKeepsTheEncodingOfItsOwnText) {
  const std::string sjis_section = Sjis("001  24-03-07 09:00:00 ABC01234  電報の本文です\r\n");
  const std::string utf8_section = "001  24-03-07 09:00:00 ABC01234  電報の本文です\r\n";
  const std::string ascii(kFileSampleSize + 10, 'a');
  const FileCase cases[] = {
      {"new or empty", "", TextEncoding::kUtf8, TextEncoding::kUtf8},
      {"ASCII only", "plain\r\n", TextEncoding::kShiftJis, TextEncoding::kShiftJis},
      {"ASCII only", "plain\r\n", TextEncoding::kUtf8, TextEncoding::kUtf8},
      {"Shift_JIS", Lines(sjis_section, 5), TextEncoding::kUtf8, TextEncoding::kShiftJis},
      {"UTF-8", Lines(utf8_section, 5), TextEncoding::kShiftJis, TextEncoding::kUtf8},
      {"the mark", "\xEF\xBB\xBFplain\r\n", TextEncoding::kShiftJis, TextEncoding::kUtf8},
      {"unclear", Lines(utf8_section, 5) + Lines(sjis_section, 5), TextEncoding::kUtf8,
       TextEncoding::kShiftJis},
      // The most recent sections decide.
      {"Shift_JIS, then UTF-8", Lines(sjis_section, 100) + Lines(utf8_section, 30000),
       TextEncoding::kShiftJis, TextEncoding::kUtf8},
      {"UTF-8, then Shift_JIS", Lines(utf8_section, 30000) + Lines(sjis_section, 30000),
       TextEncoding::kUtf8, TextEncoding::kShiftJis},
      // Where they are ASCII, the file's first bytes decide; a file whose
      // first and last bytes are ASCII is taken as ASCII.
      {"UTF-8 before 1 MiB of ASCII", Lines(utf8_section, 5) + ascii, TextEncoding::kShiftJis,
       TextEncoding::kUtf8},
      {"ASCII around UTF-8", ascii + Lines(utf8_section, 5) + ascii, TextEncoding::kShiftJis,
       TextEncoding::kShiftJis},
      // The mark counts only at the file's start.
      {"the mark inside the file", MarkInsideTheFile(sjis_section), TextEncoding::kUtf8,
       TextEncoding::kShiftJis},
  };
  for (const FileCase& c : cases) {
    EXPECT_EQ(EncodingOfFile(c.file, c.log_encoding), c.encoding) << c.what;
  }
  // A sample that begins or ends inside a character: one long line of
  // UTF-8, cut at each of the three places.
  const std::string long_line = Lines("電", 400000);
  for (size_t shift = 0; shift < 3; ++shift) {
    SCOPED_TRACE(shift);
    const std::string cut_at_start = long_line + std::string(1 + shift, '\n');
    EXPECT_EQ(EncodingOfFile(cut_at_start, TextEncoding::kShiftJis), TextEncoding::kUtf8);
    const std::string cut_at_end = std::string(shift, 'p') + long_line + "\n" + ascii;
    EXPECT_EQ(EncodingOfFile(cut_at_end, TextEncoding::kShiftJis), TextEncoding::kUtf8);
  }
}

}  // namespace
}  // namespace vtrim
