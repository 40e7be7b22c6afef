// The console and new file names in the locale's character set: Shift_JIS
// text from the log and the format file is shown, and names board files,
// in UTF-8 under a UTF-8 locale and as its own bytes in the C locale, while
// every output file holds the same Shift_JIS bytes in both.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// A locale a run can be made in, with what becomes of readable (UTF-8)
// text there: UTF-8 itself, or the Shift_JIS bytes the tool read.
struct Locale {
  const char* name;
  Environment env;
  std::string (*text)(std::string_view utf8);
};

std::string AsUtf8(std::string_view utf8) { return std::string(utf8); }

// What readable text is on the console and in a file name in `locale`. The
// Windows build follows no locale: it shows a redirected console in code
// page 932 (the Shift_JIS bytes it read) and names its files in UTF-8.
std::string Shown(const Locale& locale, std::string_view utf8) {
  return kToolOnWindows ? Sjis(utf8) : locale.text(utf8);
}
std::string Named(const Locale& locale, std::string_view utf8) {
  return kToolOnWindows ? AsUtf8(utf8) : locale.text(utf8);
}

const Locale kLocales[] = {
    {"C.UTF-8", kUtf8Locale, AsUtf8},
    {"C", {}, Sjis},
    // Without LC_ALL the character set is LC_CTYPE's, else LANG's.
    {"LANG=C.UTF-8", {{"LC_ALL", std::nullopt}, {"LANG", "C.UTF-8"}}, AsUtf8},
    {"LC_CTYPE=C", {{"LC_ALL", std::nullopt}, {"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, Sjis},
};

const std::string kBoardHeader = "0010  24-03-01 09:00:00 SYSOP     プログラミング相談\n";

std::string SessionFormat() {
  return Sjis("#MyIDMes= ABC01234\n" + kBoardHeader +
              "プログラム.log\n"
              "\";2;5\"  ハード.log  ハードウェアの部屋\n");
}

// Every kind of section, each with Japanese text.
std::string SessionLog() {
  return Sjis(kBoardHeader +
              "リストについて\n"
              "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
              "0001   24-03-01 09:10:00 ABC01234  連結リストを使います\n"
              "** 提供に感謝します **\n"
              "\";2;5\"\n"
              "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n"
              "00001  24-03-02 10:00:00 SYSOP     どのＣＰＵですか？\n"
              "\a\n"
              "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n"
              "00001  24-03-07 08:00:00 XYZ00001  三時に会議\n"
              "** 以上 **\n"
              "送り先 （[1] SYSOP [2] XYZ00001 ） :1\n"
              "電文を入力してください ( ２１文字 ) : こんにちは\n"
              "** 電報を送りました **\n"
              "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
              "00001  24-03-06 12:00:00 XYZ00001  昼食\n"
              "内容を読みますか ( Y または N ) :y\n"
              "正午に昼食を。\n"
              "削除しますか ( Y または N ) :n\n"
              "送り先のＩＤを入力してください : XYZ00001\n"
              "件名: 昼食\n"
              "了解です。\n"
              "この内容でよいですか ( Y または N ) :y\n"
              "ABC01234: ** チャットルームに入室しました **\n"
              "XYZ00001: こんにちは\n"
              "ABC01234: ** 退室します **\n"
              "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-\n"
              "00001  24-03-05 15:00:00 SYSOP     日曜日に保守\n"
              "番号を入力してください : 0\n"
              "Logout\n");
}

TEST(Locale, EveryStatusLineAndEchoIsShownInTheLocalesSet) {
  const std::string shown =
      "\x1b[35mSearching:ハードウェアの部屋\n\x1b[0m"
      "Log:00001  24-03-02 10:00:00 SYSOP     どのＣＰＵですか？\n"
      "\x1b[33mFound Telegram\x1b[0m\n"
      "Telegram:24-03-07 08:00:00 XYZ00001  三時に会議\n"
      "\x1b[36mSending Telegram\x1b[0m\n"
      "Telegram send to :SYSOP>>こんにちは\n"
      "\x1b[34mFound Mail\x1b[0m\n"
      "00001  24-03-06 12:00:00 XYZ00001  昼食\n"
      "正午に昼食を。\n"
      "\x1b[34mSending Mail\x1b[0m\n"
      "Send:件名: 昼食\n"
      "Send:了解です。\n"
      "\x1b[36mFound other Log\x1b[0m\n"
      "Log:00001  24-03-05 15:00:00 SYSOP     日曜日に保守\n"
      "\x1b[31mSearching ChatLog\x1b[0m\n"
      "\x1b[31mFound ChatLog\x1b[0m\n"
      "Chat:XYZ00001: こんにちは\n"
      "Chat:ABC01234: ** 退室します **\n"
      "-- PASS 2 --\n"
      "\x1b[32mReform:" +
      kBoardHeader +
      "Fname :プログラム.log\n\x1b[0m"
      "Log:0001   24-03-01 09:10:00 ABC01234  連結リストを使います\n";
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    Sandbox box;
    box.Write("host.fmt", SessionFormat());
    box.Write("a.log", SessionLog());
    RunResult run = RunVtrim(box, {"-RCO", "host", "a.log"}, locale.env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              RunOutput(box, Shown(locale, shown), "Display Log data\nChatlog Searching MODE\n"));
    // The board files are named in the locale's set; what every file holds
    // is the same Shift_JIS in both.
    ExpectOutputs(
        box,
        {{Named(locale, "プログラム.log"),
          Crlf(Sjis("0001   24-03-01 09:10:00 ABC01234  連結リストを使います\n"))},
         {Named(locale, "ハード.log"),
          Crlf(Sjis("00001  24-03-02 10:00:00 SYSOP     どのＣＰＵですか？\n"))},
         {"telegram.log", kStamp + Crlf(Sjis("24-03-07 08:00:00 XYZ00001  三時に会議\n"
                                             "Telegram send to :SYSOP>>こんにちは\n"))},
         {"mail.log", Crlf(Sjis("00001  24-03-06 12:00:00 XYZ00001  昼食\n正午に昼食を。\n"))},
         {"sendmail.log", kSendStamp + Crlf(Sjis("件名: 昼食\n了解です。\n"))},
         {"other.log", Crlf(Sjis("00001  24-03-05 15:00:00 SYSOP     日曜日に保守\n"))},
         {"chat.log", kStamp + Crlf(Sjis("XYZ00001: こんにちは\nABC01234: ** 退室します **\n"))}});
  }
}

TEST(Locale, BoardFileNamedInJapaneseIsKnownAsOutputOnTheNextRun) {
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    Sandbox box;
    box.Write("host.fmt", Sjis("0 掲示板\n掲示板.txt\n"));
    box.Write("a.log", Sjis("0 掲示板\n"
                            "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
                            "0001   24-03-01 09:10:00 ABC01234  回答\n"
                            "** 提供に感謝します **\n"));
    const std::string board = Crlf(Sjis("0001   24-03-01 09:10:00 ABC01234  回答\n"));
    RunResult run = RunVtrim(box, {"-E", "host", "a.log"}, locale.env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(box.Read(Named(locale, "掲示板.txt")), board);

    // The pattern matches the board file and telegram.log too: they are
    // counted, never cut.
    run = RunVtrim(box, {"-E", "host", "*"}, locale.env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Banner() + "4 file(s) found\nNow Sorting...\n" + "Target Logfile is " +
                           box.Path("a.log") + "\nFormatFile is " + box.FormatPath("host.fmt") +
                           "\n\n-- PASS 1 --\n-- PASS 2 --\n" +
                           Shown(locale, "Reform:0 掲示板\nFname :掲示板.txt\n") +
                           "\nCutted 1 file(s)\nFin. \n");
    ExpectOutputs(
        box, {{Named(locale, "掲示板.txt"), board + board}, {"telegram.log", kStamp + kStamp}});
  }
}

TEST(Locale, BoardFileThatCannotBeOpenedIsNamedAsOpened) {
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.name);
    Sandbox box;
    box.Write("host.fmt", Sjis("0 掲示板\n掲示板\n"));
    box.Write("a.log", Sjis("0 掲示板\n"));
    box.MakeDirectory(Named(locale, "掲示板"));
    RunResult run = RunVtrim(box, {"-9E", "host", "a.log"}, locale.env);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out,
              Banner() + "1 file(s) found\n" +
                  Shown(locale, "-- PASS 2 --\nReform:0 掲示板\nFname :掲示板\nERR  :掲示板\n") +
                  "\aLogfile open filed ...avoid\nCannot open logfile !\n");
  }
}

TEST(Locale, CharacterSplitByACutIsReplacedByteForByte) {
  // With -L the board file name is the search line's path cut to 8 bytes,
  // which here ends in the lead byte of "ロ"; a listing line of 256 bytes
  // arrives in two pieces that split "ム" between them.
  const std::string entry = "00001  24-03-02 10:00:00 SYSOP     " + std::string(219, 'x');
  const std::string sjis_name = Sjis("12345プロ").substr(0, 8) + ".log";
  const std::string sjis_line = entry + Sjis("ムです\n");
  struct Case {
    const char* name;
    Environment env;
    std::string file_name;
    std::string shown;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  std::vector<Case> cases = {
      {"C.UTF-8", kUtf8Locale, "12345プ_.log",
       "Searching:\";12345プロ\"\nLog:" + entry + fffd + "Log:" + fffd + "です\n"},
      {"C",
       {},
       sjis_name,
       Sjis("Searching:\";12345プロ\"\n") + "Log:" + sjis_line.substr(0, 255) +
           "Log:" + sjis_line.substr(255)},
  };
  if (kToolOnWindows) {
    // The name as in UTF-8, the console as in the C locale (see Shown).
    cases = {{"Windows", {}, cases[0].file_name, cases[1].shown}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", Sjis("\";12345プロ\"\n") + kContents + sjis_line + "\a\n");
    RunResult run = RunVtrim(box, {"-1LRE", "host", "a.log"}, c.env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, c.shown, true));
    ExpectOutputs(box, {{c.file_name, Crlf(sjis_line)}, {"telegram.log", kStamp}});
  }
}

}  // namespace
}  // namespace vtrim_test
