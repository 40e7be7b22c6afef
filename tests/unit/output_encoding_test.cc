// Output files keep their encoding: read from the file at the first write
// of a log, taken from the log where the file tells nothing, and sections
// going into a UTF-8 file converted whole however they fall in buffers.

#include "io/output_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "io/capture_file.h"
#include "io/log_text.h"
#include "io/output_files.h"
#include "test_files.h"
#include "text/cp932.h"

namespace vtrim {
namespace {

const std::string kSjisLine = "\x8A\xBF\x8E\x9A\x82\xCC\x8D\x73\x82\xC5\x82\xB7\n";  // 漢字の行です
const std::string kUtf8Line = "漢字の行です\n";

class ScratchDir {
 public:
  ScratchDir() {
    path_ =
        std::filesystem::temp_directory_path() / vtrim_test::ScratchName("vtrim-output-encoding-");
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Repeated(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Code page 932 in UTF-8, in one go.
std::string Utf8Of(const std::string& cp932, const DoubledForms& forms = DoubledForms()) {
  Cp932ToUtf8 converter(forms);
  std::string out(Utf8RoomFor(cp932.size()), '\0');
  size_t size = converter.Convert(cp932.data(), cp932.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  return out;
}

TEST(OutputEncodingTest, AFileIsReadAtItsEndOrElseItsStart) {
  ScratchDir dir;
  const std::string ascii = Repeated("plain text\n", 3 << 20);
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding log;
    TextEncoding kept;
  };
  const Case cases[] = {
      {"Shift_JIS", kSjisLine, TextEncoding::kUtf8, TextEncoding::kShiftJis},
      {"UTF-8", kUtf8Line, TextEncoding::kShiftJis, TextEncoding::kUtf8},
      {"ASCII, for a UTF-8 log", "hello\n", TextEncoding::kUtf8, TextEncoding::kUtf8},
      {"ASCII, for a Shift_JIS log", "hello\n", TextEncoding::kShiftJis, TextEncoding::kShiftJis},
      {"Shift_JIS, then UTF-8 at the end",
       Repeated(kSjisLine, 3 << 20) + Repeated(kUtf8Line, 2 << 20), TextEncoding::kShiftJis,
       TextEncoding::kUtf8},
      {"UTF-8 at the start of a long ASCII file", kUtf8Line + ascii, TextEncoding::kShiftJis,
       TextEncoding::kUtf8},
      {"Shift_JIS at the start of a short ASCII file", kSjisLine + "hello\n", TextEncoding::kUtf8,
       TextEncoding::kShiftJis},
      {"unclear", Repeated(kSjisLine, 20) + kUtf8Line, TextEncoding::kUtf8,
       TextEncoding::kShiftJis},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "f.log", c.bytes);
    EXPECT_EQ(ReadFileEncoding(dir / "f.log", c.bytes.size(), c.log), c.kept) << c.what;
  }
  EXPECT_EQ(ReadFileEncoding(dir / "missing.log", 100, TextEncoding::kUtf8), TextEncoding::kUtf8);
}

// A section longer than the buffers, with characters cut by every buffer's
// end, and short ones after it: the file gets exactly their conversion,
// the doubled characters in the form the log used; a byte that is no
// character becomes U+FFFD, counted at its offset in the file.
TEST(OutputEncodingTest, SectionsIntoAUtf8FileAreConvertedWholeHoweverTheyFallInBuffers) {
  ScratchDir dir;
  const std::string old = "既存の行\r\n";
  WriteFile(dir / "board.log", old);
  LogForms forms;
  DoubledForms typed;
  typed.Note(DoubledCharacter::kWaveDash, DoubledForm::kJis);
  forms.Note(typed);
  KnownFileEncodings known;
  OutputSet set;
  set.StartLog(TextEncoding::kShiftJis, &forms, &known);
  // One byte first, so that characters fall across the buffers' ends.
  std::string long_section = "x";
  long_section += Repeated(kSjisLine + "\x81\x60 ab\n", 300000);
  const std::string short_section = "ok \x80 ok\n";
  for (const std::string& section : {long_section, short_section, kSjisLine}) {
    CaptureFile file;
    ASSERT_TRUE(file.OpenAppend(set, dir / "board.log"));
    file.Write(section.c_str());
    file.Close();
  }
  set.CloseAll();
  const std::string written = Crlf(long_section + short_section + kSjisLine);
  EXPECT_EQ(vtrim_test::FirstDifference(vtrim_test::FileBytes(dir / "board.log"),
                                        old + Utf8Of(written, typed)),
            std::nullopt);
  EXPECT_NE(Utf8Of(written, typed).find("〜"), std::string::npos);
  EXPECT_EQ(set.replacements().count, 1u);
  EXPECT_EQ(set.replacements().file, dir / "board.log");
  EXPECT_EQ(set.replacements().offset,
            old.size() + Utf8Of(Crlf(long_section), typed).size() + std::string("ok ").size());

  // The next log finds the file as this run left it, and keeps it UTF-8;
  // a new file takes a Shift_JIS log's encoding. Once another run has
  // appended Shift_JIS to it, the log after that sees so.
  set.StartLog(TextEncoding::kShiftJis, &forms, &known);
  for (const char* name : {"board.log", "new.log"}) {
    CaptureFile file;
    ASSERT_TRUE(file.OpenAppend(set, dir / name));
    file.Write(kSjisLine.c_str());
    file.Close();
  }
  set.CloseAll();
  EXPECT_TRUE(vtrim_test::FileBytes(dir / "board.log").ends_with("\r\n" + Crlf(kUtf8Line)));
  EXPECT_EQ(vtrim_test::FileBytes(dir / "new.log"), Crlf(kSjisLine));
  EXPECT_EQ(set.replacements().count, 0u);

  const std::string appended = Repeated(Crlf(kSjisLine), 1 << 20);
  std::ofstream(dir / "board.log", std::ios::binary | std::ios::app) << appended;
  set.StartLog(TextEncoding::kUtf8, &forms, &known);
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(set, dir / "board.log"));
  file.Write(kSjisLine.c_str());
  file.Close();
  set.CloseAll();
  EXPECT_TRUE(vtrim_test::FileBytes(dir / "board.log").ends_with(appended + Crlf(kSjisLine)));
}

// Sections that a pass kept back, for after an earlier pass, are converted
// when they go out like any other.
TEST(OutputEncodingTest, KeptSectionsAreConvertedWhenTheyGoOut) {
  ScratchDir dir;
  LogForms forms;
  KnownFileEncodings known;
  OutputSet set;
  set.StartLog(TextEncoding::kUtf8, &forms, &known);
  set.KeepBack({dir / "kept.log"});
  const std::string section = Repeated(kSjisLine, 100000);
  for (int k = 0; k < 2; ++k) {
    CaptureFile file;
    ASSERT_TRUE(file.OpenAppend(set, dir / "kept.log"));
    file.Write(section.c_str());
    file.Close();
  }
  EXPECT_EQ(vtrim_test::FileBytes(dir / "kept.log"), "");
  set.WriteKeptSections();
  set.CloseAll();
  EXPECT_EQ(vtrim_test::FirstDifference(vtrim_test::FileBytes(dir / "kept.log"),
                                        Utf8Of(Crlf(section + section))),
            std::nullopt);
}

}  // namespace
}  // namespace vtrim
