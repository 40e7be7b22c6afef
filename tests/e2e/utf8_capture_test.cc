// A capture saved in UTF-8, as today's terminal programs log: cut as its
// Shift_JIS twin, into files that keep the encoding they have (a new one
// takes the capture's), and kept by -D when its encoding is unclear or its
// cut replaced anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

// The example session, readable.
const std::string kSession =
    "ようこそ、ABC01234 さん\n"
    "選択してください : Q\n"
    "0 プログラミング Q&A\n"
    "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
    "001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？\n"
    "fgets を使うのが手軽です。\n"
    "行の長さに上限があることに注意してください。\n"
    "** 電報が届きました **\n"
    "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n"
    "001    96-05-01 21:11:02 DEF05678  今夜のオフ会、来られますか？\n"
    "** 以上 **\n"
    "002    96-05-01 21:15:47 GHI09012  fread でまとめて読む手もあります。\n"
    "選択してください ( [W] 質問を書く [R] 読む/回答 [yy-mm-dd] 日付 ) : E\n"
    "ログアウトします\n";

// The session with `line` in place of its first response's second line.
std::string SessionWith(const std::string& line) {
  std::string session = kSession;
  const std::string replaced = "fgets を使うのが手軽です。\n";
  session.replace(session.find(replaced), replaced.size(), line);
  return session;
}

std::string ExampleFormat() {
  std::ifstream file(std::string(VTRIM_SOURCE_DIR) + "/examples/host.fmt", std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the example's host.fmt");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What a run shows and leaves: its exit code, standard output and error,
// and every file in the sandbox but the format file (a.log among them
// while it was not deleted).
struct Cut {
  RunResult run;
  std::map<std::string, std::string> files;
};

using Files = std::map<std::string, std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs vtrim with `options` over `log` as a.log, with `format` as host.fmt
// and `before` in the sandbox, then takes away everything the run left, so
// that the next run in the sandbox starts afresh.
Cut CutLog(const Sandbox& box, const std::string& log, const std::string& options,
           const Files& before = {}, const Env& env = {},
           const std::string& format = ExampleFormat()) {
  box.Write("host.fmt", format);
  box.Write("a.log", log);
  for (const auto& [name, bytes] : before) box.Write(name, bytes);
  Cut cut;
  cut.run = RunVtrim(box, {options, "host", "a.log"}, env);
  for (const std::string& name : box.Files()) {
    if (name == "host.fmt") continue;
    cut.files[name] = box.Read(name);
    std::filesystem::remove(box.HostPath(name));
  }
  return cut;
}

// Every file's bytes in UTF-8.
Files InUtf8(const Files& files) {
  Files converted;
  for (const auto& [name, bytes] : files) converted[name] = Utf8(bytes);
  return converted;
}

std::string KeepLine(const Sandbox& box, const std::string& why) {
  return "Keep  :" + box.Path("a.log") + " (" + why + ")\n";
}

// The standard output `out` of a run that deleted a.log, had it kept it
// for `why`.
std::string WithKeep(const Sandbox& box, const std::string& out, const std::string& why) {
  const std::string deleted = "Delete:" + box.Path("a.log") + "\n";
  const size_t at = out.find(deleted);
  if (at == std::string::npos) return "(no deletion in) " + out;
  return out.substr(0, at) + KeepLine(box, why) + out.substr(at + deleted.size());
}

TEST(Utf8Capture, CutsAsItsShiftJisTwinIntoUtf8FilesAndIsDeleted) {
  Sandbox box;
  for (const std::string& format : {ExampleFormat(), Utf8(ExampleFormat())}) {
    const Cut twin = CutLog(box, Sjis(kSession), "-D", {}, kOneByOne, format);
    ASSERT_EQ(twin.run.exit_code, 0);
    // The board and the telegram were cut, and the log deleted.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : twin.files) names.push_back(name);
    ASSERT_EQ(names, (std::vector<std::string>{"prog.log", "telegram.log"}));
    EXPECT_NE(twin.run.out.find("Delete:" + box.Path("a.log") + "\n"), std::string::npos);
    const std::pair<const char*, std::string> variants[] = {
        {"UTF-8", kSession},
        {"UTF-8 with the mark", kMark + kSession},
        {"UTF-8, CR LF", Crlf(kSession)},
        {"UTF-8 with the mark, CR LF", kMark + Crlf(kSession)},
    };
    for (const auto& [what, log] : variants) {
      for (const Env& order : {kOneByOne, kSideBySide}) {
        const std::string where = std::string(what) + (order == kOneByOne ? "" : ", side by side");
        const Cut cut = CutLog(box, log, "-D", {}, order, format);
        EXPECT_EQ(cut.run.exit_code, 0) << where;
        EXPECT_EQ(cut.run.out, twin.run.out) << where;
        EXPECT_EQ(cut.run.err, "") << where;
        EXPECT_EQ(cut.files, InUtf8(twin.files)) << where;
      }
    }
  }
}

// An archive never mixes encodings inside a file: a UTF-8 capture appends
// Shift_JIS to a board file that holds Shift_JIS, and a Shift_JIS capture
// appends UTF-8 to one that holds UTF-8; a file with no Japanese text yet
// takes the capture's.
TEST(Utf8Capture, AppendedSectionsKeepTheEncodingOfTheFileTheyGoTo) {
  Sandbox box;
  const Cut twin = CutLog(box, Sjis(kSession), "-H");
  ASSERT_EQ(twin.run.exit_code, 0);
  const std::string old_board = "001    96-04-01 10:00:00 XYZ00001  前回の回答です。\r\n";
  const std::string old_ascii = "001    96-04-01 10:00:00 XYZ00001  hello\r\n";
  struct Case {
    const char* what;
    std::string log;
    std::string before;  // prog.log before the run
    std::string after;   // and after it
  };
  const Case cases[] = {
      {"UTF-8 capture, Shift_JIS file", kSession, Sjis(old_board),
       Sjis(old_board) + twin.files.at("prog.log")},
      {"Shift_JIS capture, UTF-8 file", Sjis(kSession), old_board,
       old_board + Utf8(twin.files.at("prog.log"))},
      {"UTF-8 capture, ASCII file", kSession, old_ascii,
       old_ascii + Utf8(twin.files.at("prog.log"))},
      {"Shift_JIS capture, ASCII file", Sjis(kSession), old_ascii,
       old_ascii + twin.files.at("prog.log")},
  };
  for (const Case& c : cases) {
    for (const Env& order : {kOneByOne, kSideBySide}) {
      const Cut cut = CutLog(box, c.log, "-H", {{"prog.log", c.before}}, order);
      EXPECT_EQ(cut.run.exit_code, 0) << c.what;
      EXPECT_EQ(cut.run.err, "") << c.what;
      EXPECT_EQ(cut.files.at("prog.log"), c.after) << c.what;
    }
  }
}

// A Linux input method types U+301C, a Windows one U+FF5E; both are 81 60
// in the cut, and each comes back as it was typed. A Shift_JIS capture has
// typed neither, and gets the form that the C library's CP932 gives.
TEST(Utf8Capture, DoubledCharactersComeBackInTheFormTheCaptureUsed) {
  Sandbox box;
  struct Case {
    std::string log;
    std::string before;  // prog.log before the run
    std::string line;    // the line as prog.log gets it
  };
  const std::string line = "〜 と − と ～ と －\n";
  const Case cases[] = {
      {SessionWith("〜 と − と 〜 と −\n"), "", "〜 と − と 〜 と −\r\n"},
      {SessionWith("～ と － と 〜 と −\n"), "", "～ と － と ～ と －\r\n"},
      {Sjis(SessionWith(line)), "既存\r\n", "～ と － と ～ と －\r\n"},
  };
  for (const Case& c : cases) {
    Cut cut = CutLog(box, c.log, "-H", {{"prog.log", c.before}});
    EXPECT_EQ(cut.run.exit_code, 0) << c.line;
    EXPECT_EQ(cut.run.err, "") << c.line;
    EXPECT_NE(cut.files["prog.log"].find(c.before +
                                         "001    96-05-01 21:10:33 XYZ00001  C "
                                         "でファイルを一行ずつ読むには？\r\n" +
                                         c.line),
              std::string::npos)
        << c.line;
  }
}

// A character that code page 932 lacks, or a byte that is no UTF-8, is cut
// as "〓"; a byte that is no code page 932 character going into a UTF-8 file
// is U+FFFD. Either way the run goes on, and -D keeps the log, saying on
// standard error where the first replacement stands and how many there were.
TEST(Utf8Capture, ReplacedCharactersAreCutAndTheLogIsKept) {
  Sandbox box;
  const Cut twin = CutLog(box, Sjis(kSession), "-DH");
  ASSERT_EQ(twin.run.exit_code, 0);
  const std::string head = "001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？\n";
  const size_t line_at = kSession.find("fgets");
  const std::string sjis_session = Sjis(kSession);
  struct Case {
    const char* what;
    std::string log;
    std::string before;  // prog.log before the run
    std::string line;    // the line as prog.log gets it
    std::string notice;  // after "vtrim: PATH:"
  };
  const std::string sjis_log = sjis_session.substr(0, sjis_session.find("fgets")) +
                               "fgets \x80\xFF" +
                               sjis_session.substr(sjis_session.find("fgets") + 5);
  const Case cases[] = {
      {"an emoji", SessionWith("fgets 🙂 を使う\n"), "", "fgets 〓 を使う\r\n",
       " 1 character(s) that Shift_JIS lacks, or byte(s) that are no UTF-8, were cut as the geta "
       "mark, the first at byte offset " +
           std::to_string(line_at + 6)},
      {"a Korean syllable and a stray byte", SessionWith("fgets 한 \xBF を使う\n"), "",
       "fgets 〓 〓 を使う\r\n",
       " 2 character(s) that Shift_JIS lacks, or byte(s) that are no UTF-8, were cut as the geta "
       "mark, the first at byte offset " +
           std::to_string(line_at + 6)},
      {"bytes that are no Shift_JIS, into a UTF-8 file", sjis_log, "既存\r\n",
       "fgets \uFFFD\uFFFD を使うのが手軽です。\r\n",
       " 2 byte(s) that are no Shift_JIS character went out in UTF-8 as U+FFFD, the first at byte "
       "offset " +
           std::to_string(std::string("既存\r\n").size() + Crlf(head).size() + 6) + " of prog.log"},
  };
  for (const Case& c : cases) {
    for (const Env& order : {kOneByOne, kSideBySide}) {
      Cut cut = CutLog(box, c.log, "-DH", {{"prog.log", c.before}}, order);
      EXPECT_EQ(cut.run.exit_code, 0) << c.what;
      EXPECT_EQ(cut.run.err, "vtrim: " + box.Path("a.log") + ":" + c.notice + "\n") << c.what;
      EXPECT_EQ(cut.run.out, WithKeep(box, twin.run.out, "not all of it converted")) << c.what;
      EXPECT_EQ(cut.files.count("a.log"), 1u) << c.what;
      EXPECT_NE(cut.files["prog.log"].find(c.before + Crlf(head) + c.line), std::string::npos)
          << c.what;
    }
  }
}

// `count` lines of Japanese text, numbered from `from`.
std::string JapaneseLines(int from, int count) {
  std::string lines;
  for (int k = from; k < from + count; ++k) lines += "雑談の行です " + std::to_string(k) + "\n";
  return lines;
}

// Lines decide, and only lines that hold a byte of 0x80 or above: a capture
// that neither enough of them nor few enough of them make UTF-8 is cut as
// Shift_JIS, as it always was, and -D keeps it, saying on standard error
// what the lines were and where they were counted.
TEST(Utf8Capture, CaptureWhoseEncodingIsUnclearIsCutAsShiftJisAndKept) {
  Sandbox box;
  // Heavy damage: one UTF-8 line in four begins with a byte that is no
  // UTF-8 (a byte damaged after a wide character would leave a weak UTF-8
  // line, which speaks for UTF-8).
  std::string damaged;
  for (int k = 0; k < 40; ++k) {
    damaged += std::string(k % 4 == 0 ? "\xFF" : "") + "雑談の行です\n";
  }
  const std::string twice = Sjis(kSession) + kSession;
  const std::string switched = Sjis(JapaneseLines(0, 2000)) + JapaneseLines(2000, 2000);
  struct Case {
    const char* what;
    std::string log;
    std::string notice;  // after "vtrim: PATH:"
  };
  const Case cases[] = {
      {"heavy damage", damaged,
       " the encoding is unclear: 30 UTF-8, 0 weak UTF-8 and 10 Shift_JIS lines among the first lines, up to "
       "byte offset " +
           std::to_string(damaged.size()) + "; it was cut as Shift_JIS"},
      {"a Shift_JIS session, then a UTF-8 one", twice,
       " the encoding is unclear: 11 UTF-8, 1 weak UTF-8 and 12 Shift_JIS lines among the first lines, up to "
       "byte offset " +
           std::to_string(twice.size()) + "; it was cut as Shift_JIS"},
      {"2,000 Shift_JIS lines, then UTF-8", switched,
       " the encoding is unclear: 2000 UTF-8, 0 weak UTF-8 and 2000 Shift_JIS lines in the "
       "whole log, whose "
       "first lines, up to byte offset " +
           std::to_string(Sjis(JapaneseLines(0, 1000)).size()) +
           ", read as Shift_JIS; it was cut as Shift_JIS"},
  };
  for (const Case& c : cases) {
    for (const Env& order : {kOneByOne, kSideBySide}) {
      const Cut cut = CutLog(box, c.log, "-DH", {}, order);
      EXPECT_EQ(cut.run.exit_code, 0) << c.what;
      EXPECT_EQ(cut.run.err, "vtrim: " + box.Path("a.log") + ":" + c.notice + "\n") << c.what;
      EXPECT_NE(cut.run.out.find(KeepLine(box, "encoding unclear")), std::string::npos) << c.what;
      EXPECT_EQ(cut.files.count("a.log"), 1u) << c.what;
    }
  }
  // A check tells it in its report, and keeps the log as the run would.
  box.Write("host.fmt", ExampleFormat());
  box.Write("a.log", damaged);
  const RunResult check = RunVtrim(box, {"--check", "-DH", "host", "a.log"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_NE(check.out.find("Encoding : unclear, cut as Shift_JIS\n"), std::string::npos);
  EXPECT_NE(check.out.find("Text     :" + cases[0].notice + "\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(KeepLine(box, "encoding unclear")), std::string::npos);
  EXPECT_EQ(check.err, "");
  std::filesystem::remove(box.HostPath("a.log"));
  // With neither pass, the search for the log's end reads it as a pass
  // would, and -D keeps it all the same.
  const Cut unread = CutLog(box, damaged, "-91DH");
  EXPECT_EQ(unread.run.exit_code, 0);
  EXPECT_NE(unread.run.out.find(KeepLine(box, "encoding unclear")), std::string::npos);
  EXPECT_EQ(unread.files.count("a.log"), 1u);
  // Cut as Shift_JIS: the UTF-8 session's board header meets nothing, the
  // Shift_JIS one's does.
  Cut cut = CutLog(box, twice, "-H");
  EXPECT_EQ(cut.files["prog.log"],
            Crlf(Sjis("001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？\n"
                      "fgets を使うのが手軽です。\n"
                      "行の長さに上限があることに注意してください。\n"
                      "002    96-05-01 21:15:47 GHI09012  fread でまとめて読む手もあります。\n")));
}

// The first lines that decide are looked for well past the first blocks
// (up to 16 MiB): a UTF-8 capture that begins with 5 MiB of ASCII is read
// from its start again as UTF-8, and its Ctrl-Z, met in the converted text,
// is told at its offset in the file.
TEST(Utf8Capture, CaptureWhoseFirstMegabytesAreAsciiIsUtf8AndItsCtrlZIsTheFilesOwn) {
  Sandbox box;
  std::string ascii;
  while (ascii.size() < 5 * 1024 * 1024) ascii += "connecting ... please wait, the host is busy\n";
  const Cut twin = CutLog(box, Sjis(ascii + kSession), "-H");
  ASSERT_EQ(twin.run.exit_code, 0);
  const std::string tail = "\x1A" + std::string("after the Ctrl-Z\n");
  for (const Env& order : {kOneByOne, kSideBySide}) {
    const Cut cut = CutLog(box, ascii + kSession + tail, "-DH", {}, order);
    EXPECT_EQ(cut.run.exit_code, 0);
    EXPECT_EQ(cut.run.err,
              "vtrim: " + box.Path("a.log") + ": the reading stopped at a Ctrl-Z at byte offset " +
                  std::to_string(ascii.size() + kSession.size()) + "; the " +
                  std::to_string(tail.size()) + " bytes from there to the end were not cut\n");
    EXPECT_NE(cut.run.out.find(KeepLine(box, "ended at a Ctrl-Z")), std::string::npos);
    Files expected = InUtf8(twin.files);
    expected["a.log"] = ascii + kSession + tail;
    EXPECT_EQ(cut.files, expected);
  }
}

}  // namespace
}  // namespace vtrim_test
