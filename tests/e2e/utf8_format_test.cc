// A format file saved in UTF-8, as editors save text today: read as its
// Shift_JIS twin, with or without the byte-order mark and whatever its line
// ends, unless it holds a character that Shift_JIS lacks; and a Shift_JIS
// file whose bytes merely could be UTF-8 still read as Shift_JIS.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kMark = "\xEF\xBB\xBF";
const std::string kResponses = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
// The board menu's prompt, which ends a board section.
const std::string kSelect =
    "選択してください ( [W] 質問を書く [R] 読む/回答 [yy-mm-dd] 日付 ) : E\n";

// A board header longer than one read in UTF-8 (290 bytes) but not in
// Shift_JIS (194): it matches only if the file is converted before its
// lines are cut into pieces.
std::string LongHeader() {
  std::string header = "0 ";
  for (int k = 0; k < 12; ++k) header += "長い名前の掲示板";
  return header + "\n";
}

// The example host's format file, readable, with every kind of entry: a
// message key with a Japanese text of this host's own, the user's ID, board
// entries (one of them with a Japanese file name) and a search entry with
// a description.
std::string HostFormat() {
  return "# Format file for the example host.\n"
         "#MyIDMes= ABC01234\n"
         "#TeleMes= ** 電報です **\n"
         "0 プログラミング Q&A\n"
         "prog.log\n" +
         LongHeader() + "長い板.log\n" + "\";2;5\"  board25.log  ハードウェアの話題\n";
}

// The example session with a section for each of those entries.
std::string Session() {
  return Sjis(
      "ようこそ、ABC01234 さん\n"
      "選択してください : Q\n"
      "0 プログラミング Q&A\n"
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
      "001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？\n"
      "fgets を使うのが手軽です。\n"
      "** 電報です **\n"
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n"
      "001    96-05-01 21:11:02 DEF05678  今夜のオフ会、来られますか？\n"
      "** 以上 **\n"
      "002    96-05-01 21:15:47 GHI09012  fread でまとめて読む手もあります。\n"
      "選択してください ( [W] 質問を書く [R] 読む/回答 [yy-mm-dd] 日付 ) : E\n" +
      LongHeader() +
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
      "001    96-05-02 10:00:00 XYZ00001  長い名前の板です。\n"
      "選択してください ( [W] 質問を書く [R] 読む/回答 [yy-mm-dd] 日付 ) : E\n"
      "\";2;5\"\n"
      "検索しています\n"
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n"
      "00001  96-05-03 10:00:00 SYSOP     新しい CPU の話\n"
      "\a\n"
      "ABC01234: ** チャットルームに入室しました **\n"
      "XYZ00001: こんばんは\n"
      "ABC01234: ** 退室します **\n"
      "ログアウトします\n");
}

// What a run shows and leaves: its exit code, standard output and error,
// and every file it wrote.
struct Cut {
  RunResult run;
  std::map<std::string, std::string> files;
};

// Runs vtrim over a.log with `format` as host.fmt, then takes away what the
// run wrote, so that the next run in the sandbox starts afresh.
Cut CutWith(const Sandbox& box, const std::string& format, const std::string& options = "-CRE") {
  box.Write("host.fmt", format);
  Cut cut;
  cut.run = RunVtrim(box, {options, "host", "a.log"}, kUtf8Locale);
  for (const std::string& name : box.Files()) {
    if (name == "a.log" || name == "host.fmt") continue;
    cut.files[name] = box.Read(name);
    std::filesystem::remove(box.HostPath(name));
  }
  return cut;
}

TEST(Utf8Format, Utf8FileCutsAsItsShiftJisTwinWithOrWithoutMarkAndCrLf) {
  Sandbox box;
  box.Write("a.log", Session());
  const Cut twin = CutWith(box, Sjis(HostFormat()));
  EXPECT_EQ(twin.run.exit_code, 0);
  EXPECT_EQ(twin.run.err, "");
  // Every entry was found: the run is no comparison of two runs that cut
  // nothing.
  std::vector<std::string> names;
  for (const auto& [name, content] : twin.files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"board25.log", "chat.log", "prog.log", "telegram.log",
                                             "長い板.log"}));
  EXPECT_EQ(twin.files.at("prog.log"),
            Crlf(Sjis("001    96-05-01 21:10:33 XYZ00001  C でファイルを一行ずつ読むには？\n"
                      "fgets を使うのが手軽です。\n"
                      "002    96-05-01 21:15:47 GHI09012  fread でまとめて読む手もあります。\n")));
  // In the UTF-8 locale; the Windows build shows a redirected console in
  // code page 932.
  const std::string shown = "Searching:ハードウェアの話題\n";
  EXPECT_NE(twin.run.out.find(kToolOnWindows ? Sjis(shown) : shown), std::string::npos);

  const std::pair<const char*, std::string> variants[] = {
      {"UTF-8", HostFormat()},
      {"UTF-8 with the mark", kMark + HostFormat()},
      {"UTF-8, CR LF", Crlf(HostFormat())},
      {"UTF-8 with the mark, CR LF", kMark + Crlf(HostFormat())},
  };
  for (const auto& [what, format] : variants) {
    const Cut cut = CutWith(box, format);
    EXPECT_EQ(cut.run.exit_code, twin.run.exit_code) << what;
    EXPECT_EQ(cut.run.out, twin.run.out) << what;
    EXPECT_EQ(cut.run.err, "") << what;
    EXPECT_EQ(cut.files, twin.files) << what;
  }
}

// The file then reads exactly as before: an ASCII board entry still cuts
// its board, while the Japanese one, in UTF-8 bytes, matches no Shift_JIS
// capture.
TEST(Utf8Format, FileWithACharacterShiftJisLacksIsReadAsShiftJisWithOneLineOnStandardError) {
  const std::string boards = "0 プログラミング Q&A\nprog.log\n0 Lounge\nlounge.log\n";
  const std::string log =
      Sjis("0 プログラミング Q&A\n" + kResponses + "001    96-05-01 21:10:33 XYZ00001  質問です\n" +
           kSelect + "0 Lounge\n" + kResponses + "001    96-05-01 22:00:00 XYZ00001  雑談です\n" +
           kSelect);
  struct Case {
    std::string format;
    std::string notice;          // after "vtrim: PATH:"
    std::string windows_notice;  // the same in code page 932, as a redirected stderr gets it
  };
  const Case cases[] = {
      {"# 🙂 emoji\n" + boards, "1: \"🙂\" has no Shift_JIS form",
       "1: \"??\" has no Shift_JIS form"},
      {"# ok\r\n#TeleMes= ** 電報 **\r\n# café\r\n" + Crlf(boards),
       "3: \"é\" has no Shift_JIS form", "3: \"?\" has no Shift_JIS form"},
      {kMark + "#\n#\n# 한국어\n" + boards, "3: \"한\" has no Shift_JIS form",
       "3: \"?\" has no Shift_JIS form"},
      // After the mark, bytes that are no UTF-8.
      {kMark + "# ok\n" + Sjis("# ｶﾅ\n") + boards, "2: byte 0xB6 is not UTF-8",
       "2: byte 0xB6 is not UTF-8"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("a.log", log);
    box.Write("host.fmt", c.format);
    RunResult run = RunVtrim(box, {"-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.notice;
    EXPECT_EQ(run.err, "vtrim: " + box.FormatPath("host.fmt") + ":" +
                           (kToolOnWindows ? c.windows_notice : c.notice) +
                           "; the file is read as Shift_JIS\n");
    EXPECT_EQ(run.out, RunOutput(box, "-- PASS 2 --\nReform:0 Lounge\nFname :lounge.log\n"))
        << c.notice;
    ExpectOutputs(box,
                  {{"lounge.log", Crlf(Sjis("001    96-05-01 22:00:00 XYZ00001  雑談です\n"))},
                   {"telegram.log", kStamp}},
                  c.notice);
  }
}

// A Linux input method types the JIS forms (U+301C, U+2212), the Windows
// one the full-width forms; a capture holds 81 60 and 81 7C for both.
TEST(Utf8Format, EitherUnicodeFormOfTheWaveDashAndMinusMeetsTheCapturesBytes) {
  const std::string header = std::string("0 Q\x81\x60") + "A \x81\x7C" + Sjis(" 雑談\n");
  const std::string log =
      header + kResponses + "001    96-05-01 22:00:00 XYZ00001  hello\n" + Sjis(kSelect);
  for (const std::string& written :
       {std::string("0 Q〜A − 雑談\n"), std::string("0 Q～A － 雑談\n")}) {
    Sandbox box;
    box.Write("a.log", log);
    box.Write("host.fmt", written + "wave.log\n");
    RunResult run = RunVtrim(box, {"-E", "host", "a.log"}, kUtf8Locale);
    EXPECT_EQ(run.exit_code, 0) << written;
    EXPECT_EQ(run.err, "") << written;
    ExpectOutputs(
        box,
        {{"wave.log", "001    96-05-01 22:00:00 XYZ00001  hello\r\n"}, {"telegram.log", kStamp}},
        written);
  }
}

// ﾃｽ is C3 BD in Shift_JIS, which is also the two-byte UTF-8 form of "ý";
// with no three-byte sequence in the file, nothing says UTF-8.
TEST(Utf8Format, ShiftJisFileWhoseKatakanaPairsFormTwoByteUtf8IsReadAsShiftJis) {
  Sandbox box;
  const std::string header = Sjis("0 ﾃｽ board\n");
  ASSERT_EQ(header, "0 \xC3\xBD board\n");
  box.Write("host.fmt", Sjis("#TeleMes= ** ﾃｽ **\n") + header + "tesu.log\n");
  box.Write("a.log", header + kResponses + "001    96-05-01 22:00:00 XYZ00001  hello\n" +
                         Sjis("** ﾃｽ **\n") + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n" +
                         kTelegram + Over() + "002    96-05-01 22:05:00 XYZ00001  bye\n" +
                         Sjis(kSelect));
  RunResult run = RunVtrim(box, {"-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  ExpectOutputs(box, {{"tesu.log", Crlf("001    96-05-01 22:00:00 XYZ00001  hello\n"
                                        "002    96-05-01 22:05:00 XYZ00001  bye\n")},
                      {"telegram.log", kStamp + Crlf(kTelegramText)}});
}

}  // namespace
}  // namespace vtrim_test
