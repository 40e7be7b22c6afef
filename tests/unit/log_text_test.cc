// A log's text as the passes read it: decided from the log's start, the
// bytes as they are for Shift_JIS, the conversion for UTF-8, block after
// block, with the whole log's counts and the file's own offsets.

#include "io/log_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_files.h"
#include "text/cp932.h"

namespace vtrim {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

// A Shift_JIS line and its UTF-8 twin: "漢字の行です".
const std::string kSjisLine = "\x8A\xBF\x8E\x9A\x82\xCC\x8D\x73\x82\xC5\x82\xB7\n";
const std::string kUtf8Line = "漢字の行です\n";

class LogTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / vtrim_test::ScratchName("vtrim-log-text-"))
                .string();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // What a reading of `bytes` gives: its text, and how many bytes of the
  // file it said it read.
  struct Reading {
    LogEncoding decided;
    std::string text;
    uint64_t file_bytes = 0;
    LogTextSummary summary;
  };

  Reading Read(const std::string& bytes, const LogEncoding* follow = nullptr) {
    std::ofstream(path_, std::ios::binary) << bytes;
    platform::FileHandle file;
    std::optional<uint64_t> length;
    EXPECT_TRUE(platform::OpenForReading(path_, &file, &length).ok());
    Reading reading;
    LogText text;
    text.KnowLength(length);
    if (follow != nullptr) {
      text.Follow(*follow);
      reading.decided = *follow;
    } else {
      text.Decide(file, &reading.decided);
    }
    std::string block(LogText::kBlockSize, '\0');
    for (;;) {
      size_t size = 0;
      uint64_t file_bytes = 0;
      EXPECT_TRUE(text.Next(file, block.data(), &size, &file_bytes).ok());
      EXPECT_LE(size, LogText::kBlockSize);
      reading.file_bytes += file_bytes;
      if (size == 0) break;
      reading.text.append(block.data(), size);
    }
    reading.summary = text.Summary();
    platform::CloseFile(&file);
    return reading;
  }

  std::string path_;
};

// The conversion of a whole UTF-8 text in one go.
std::string Cp932Of(const std::string& utf8) {
  Utf8ToCp932 converter;
  std::string out(Cp932RoomFor(utf8.size()), '\0');
  size_t size = converter.Convert(utf8.data(), utf8.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  return out;
}

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

std::string Repeated(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

TEST_F(LogTextTest, EachLogIsReadAsItsStartDecidesInBlocksOfAnySize) {
  const std::string ascii = Repeated("connecting, please wait\n", 5 << 20);
  struct Case {
    const char* what;
    std::string bytes;
    CaptureEncoding decided;
    std::string text;  // what the passes read
  };
  const Case cases[] = {
      {"an empty log", "", CaptureEncoding::kShiftJis, ""},
      {"a short Shift_JIS log", "hello\n" + kSjisLine, CaptureEncoding::kShiftJis,
       "hello\n" + kSjisLine},
      {"Shift_JIS over many blocks", Repeated(kSjisLine, 300000), CaptureEncoding::kShiftJis,
       Repeated(kSjisLine, 300000)},
      {"a short UTF-8 log", "hello\n" + kUtf8Line, CaptureEncoding::kUtf8, "hello\n" + kSjisLine},
      {"UTF-8 over many blocks", Lines(kUtf8Line, 30000), CaptureEncoding::kUtf8,
       Lines(kSjisLine, 30000)},
      {"UTF-8 with the mark", kMark + kUtf8Line, CaptureEncoding::kUtf8, kSjisLine},
      {"the mark alone", kMark, CaptureEncoding::kUtf8, ""},
      {"UTF-8 after 5 MiB of ASCII", ascii + kUtf8Line, CaptureEncoding::kUtf8, ascii + kSjisLine},
      {"UTF-8 with an emoji and a stray byte", "a 🙂\n" + Lines(kUtf8Line, 10) + "\xBF\n",
       CaptureEncoding::kUtf8, "a \x81\xAC\n" + Lines(kSjisLine, 10) + "\x81\xAC\n"},
      {"a UTF-8 line among Shift_JIS ones", Repeated(kSjisLine, 20) + kUtf8Line,
       CaptureEncoding::kUnclear, Repeated(kSjisLine, 20) + kUtf8Line},
  };
  for (const Case& c : cases) {
    const Reading reading = Read(c.bytes);
    EXPECT_EQ(reading.decided.first, c.decided) << c.what;
    EXPECT_EQ(vtrim_test::FirstDifference(reading.text, c.text), std::nullopt) << c.what;
    EXPECT_EQ(reading.file_bytes, c.bytes.size()) << c.what;
    EXPECT_TRUE(reading.summary.counted) << c.what;
    EXPECT_EQ(reading.summary.whole, c.decided) << c.what;
    // A reading that follows the decision reads the same text.
    const Reading follower = Read(c.bytes, &reading.decided);
    EXPECT_EQ(vtrim_test::FirstDifference(follower.text, c.text), std::nullopt) << c.what;
    EXPECT_FALSE(follower.summary.counted) << c.what;
  }
}

// The counts go on over the whole log: a capture that switches to UTF-8
// after its first thousand Japanese lines reads as Shift_JIS, but its whole
// says otherwise; and the conversion's replacements and its Ctrl-Z are told
// at their offsets in the file.
TEST_F(LogTextTest, SummaryCountsTheWholeLogAtTheFilesOwnOffsets) {
  const Reading switched = Read(Repeated(kSjisLine, 1500 * kSjisLine.size()) +
                                Repeated(kUtf8Line, 1500 * kUtf8Line.size()));
  EXPECT_EQ(switched.decided.first, CaptureEncoding::kShiftJis);
  EXPECT_EQ(switched.decided.first_counts.shift_jis, 1000u);
  EXPECT_EQ(switched.decided.first_lines_end, 1000 * kSjisLine.size());
  EXPECT_EQ(switched.summary.counts.shift_jis, 1500u);
  EXPECT_EQ(switched.summary.counts.utf8, 1500u);
  EXPECT_EQ(switched.summary.whole, CaptureEncoding::kUnclear);

  const std::string head = kMark + "ab 🙂\n" + kUtf8Line;
  const Reading ended = Read(head + "\x1A" + kUtf8Line + "\xFF");
  EXPECT_EQ(ended.decided.first, CaptureEncoding::kUtf8);
  EXPECT_EQ(ended.text, Cp932Of("ab 🙂\n" + kUtf8Line) + "\x1A" + kUtf8Line + "\xFF");
  EXPECT_EQ(ended.summary.replaced, 1u);
  EXPECT_EQ(ended.summary.first_replaced, 6u);
  EXPECT_EQ(ended.summary.ctrl_z, head.size());
  // (The emoji is well formed but no character of Japanese text.)
  EXPECT_EQ(ended.summary.counts.utf8, 1u);
  EXPECT_EQ(ended.summary.counts.neither, 1u);
}

// Every form of a doubled character that the reading meets is noted, the
// first of each staying.
TEST(LogFormsTest, TheFirstFormOfEachDoubledCharacterStays) {
  LogForms forms;
  DoubledForms first;
  first.Note(DoubledCharacter::kWaveDash, DoubledForm::kJis);
  forms.Note(first);
  DoubledForms later;
  later.Note(DoubledCharacter::kWaveDash, DoubledForm::kCodePage);
  later.Note(DoubledCharacter::kMinusSign, DoubledForm::kCodePage);
  forms.Note(later);
  EXPECT_EQ(forms.Get().form(DoubledCharacter::kWaveDash), DoubledForm::kJis);
  EXPECT_EQ(forms.Get().form(DoubledCharacter::kMinusSign), DoubledForm::kCodePage);
  EXPECT_EQ(forms.Get().form(DoubledCharacter::kDash), DoubledForm::kUnseen);
  forms.Clear();
  EXPECT_EQ(forms.Get(), DoubledForms());
}

}  // namespace
}  // namespace vtrim
