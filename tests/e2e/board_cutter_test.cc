// Pass 2, the board cutter: which lines of a board section reach the board
// file, which end the section, and what the console shows meanwhile.
//
// Every run here passes -9, so pass 1 stays off and only board files are
// written (telegram.log never appears).

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kCatHeader = Sjis("0012  24-03-01 10:00:00 ABC12345  猫の飼い方\n");
const std::string kDogHeader = Sjis("0013  24-03-02 11:00:00 XYZ00001  犬の散歩\n");
const std::string kResponses = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
const std::string kThanks = Sjis("** 提供に感謝します **\n");
const std::string kTelegram = Sjis("** 電報が届きました **\n");
const std::string kTelegramEnd = Sjis("** 以上 **\n");

// The host's prompts given with their line feeds, so that a line equal to
// one of them ends a section. SearchMes, in single-byte characters and on
// the last line without a line feed, is a true prefix.
const std::string kHostFormat = Sjis(
                                    "#NumberMes= 番号を入力してください :\n"
                                    "#MoveMes= 移動先を入力してください :\n"
                                    "#SendForMes= 送り先 （ＩＤ） :\n"
                                    "#CodeMes= 電文を入力してください :\n") +
                                kCatHeader + "board.log\n" + kDogHeader + "dog.log\n" +
                                "#SearchMes= Search";

const std::vector<std::string> kCatFiles = {"a.log", "board.log", "host.fmt"};

std::string Status(const std::string& header, const std::string& name_line) {
  return "Reform:" + header + "Fname :" + name_line;
}

const std::string kCatStatus = Status(kCatHeader, "board.log\n");
const std::string kDogStatus = Status(kDogHeader, "dog.log\n");

// The whole output of a successful run over a.log with pass 1 off.
std::string Pass2Run(const std::string& pass2_output) {
  return Banner() + "1 file(s) found\n-- PASS 2 --\n" + pass2_output +
         "\nCutted 1 file(s)\nFin. \n";
}

RunResult CutLog(const Sandbox& box, const std::string& log, const std::string& options = "-9E",
                 const std::string& format = kHostFormat) {
  box.Write("host.fmt", format);
  box.Write("a.log", log);
  return RunVtrim(box, {options, "host", "a.log"});
}

TEST(BoardCutter, ResponsesAreAppendedByteForByteAfterTheResponseHeading) {
  Sandbox box;
  box.Write("board.log", "old answer\r\n");
  const std::string responses = Sjis(
      "0001  24-03-01 12:00:00 DEF00002  魚です\n"
      "ab\b\bcd\tef 表示\n");
  // The log as captured, with CR LF: the carriage returns are dropped on
  // reading and come back on writing.
  const std::string log = Crlf("Welcome\n" + kCatHeader + Sjis("猫は何を食べますか？\n") +
                               kResponses + responses + kThanks + "trailing text\n");
  RunResult run = CutLog(box, log);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(kCatStatus));
  EXPECT_EQ(box.Read("board.log"), "old answer\r\n" + Crlf(responses));
  EXPECT_EQ(box.Files(), kCatFiles);
}

enum class Copying { kEnds, kWritten, kLeftOut };

struct MarkCase {
  const char* what;
  std::string line;
  bool ends_waiting;  // else passed over while waiting for the heading
  Copying copying;
};

TEST(BoardCutter, EndMarksOfTheWaitingAndTheCopyingPart) {
  const MarkCase cases[] = {
      {"BaseNoteMes", kBaseNote, true, Copying::kEnds},
      {"NumberMes", Sjis("番号を入力してください :\n"), true, Copying::kEnds},
      {"MoveMes", Sjis("移動先を入力してください :\n"), true, Copying::kEnds},
      // Only the copying part tests MoveMes on its first 7 characters.
      {"MoveMes prefix", Sjis("移動先を入力し直す\n"), false, Copying::kEnds},
      {"SelectMes prefix", Sjis("選択してください :\n"), true, Copying::kEnds},
      {"ThankMes", kThanks, true, Copying::kEnds},
      {"AnsMes", Sjis("** レスポンス（回答）の提供に感謝します **\n"), true, Copying::kEnds},
      {"NoAnsMes", Sjis("** レスポンス（回答）がありません **\n"), true, Copying::kWritten},
      {"SearchMes prefix", Sjis("Search: 猫\n"), true, Copying::kLeftOut},
      {"semicolon", "; memo\n", true, Copying::kWritten},
      {"semicolon and quote", ";\"memo\n", false, Copying::kWritten},
      // The repeated header is not looked up again: one status only.
      {"header again", kCatHeader, true, Copying::kWritten},
      {"other 0 line", "0099  24-03-01 13:00:00 GHI00003\n", false, Copying::kWritten},
      {"SendForMes", Sjis("送り先 （ＩＤ） :\n"), false, Copying::kLeftOut},
      {"CodeMes", Sjis("電文を入力してください :\n"), false, Copying::kLeftOut},
      {"SendMes", Sjis("** 電報を送りました **\n"), false, Copying::kLeftOut},
  };
  for (const MarkCase& c : cases) {
    {
      Sandbox box;
      RunResult run =
          CutLog(box, kCatHeader + "question\n" + c.line + kResponses + "answer\n" + kThanks);
      EXPECT_EQ(run.exit_code, 0) << c.what;
      EXPECT_EQ(run.out, Pass2Run(kCatStatus)) << c.what;
      EXPECT_EQ(box.Read("board.log"), c.ends_waiting ? "" : "answer\r\n") << c.what;
      EXPECT_EQ(box.Files(), kCatFiles) << c.what;
    }
    {
      Sandbox box;
      RunResult run =
          CutLog(box, kCatHeader + kResponses + "answer\n" + c.line + "after\n" + kThanks);
      std::string expected = "answer\r\n";
      if (c.copying == Copying::kWritten) expected += Crlf(c.line);
      if (c.copying != Copying::kEnds) expected += "after\r\n";
      EXPECT_EQ(run.exit_code, 0) << c.what;
      EXPECT_EQ(run.out, Pass2Run(kCatStatus)) << c.what;
      EXPECT_EQ(box.Read("board.log"), expected) << c.what;
      EXPECT_EQ(box.Files(), kCatFiles) << c.what;
    }
  }
}

TEST(BoardCutter, LeftOutLinesDoNotEndCopying) {
  Sandbox box;
  // A second heading and a line with "^" at byte 7 are left out; "ok" is
  // too short to have a byte 7, though the line before left a "^" there in
  // the buffer.
  RunResult run = CutLog(box, kCatHeader + kResponses + "answer\n" + kResponses +
                                  "0002   ^ reply\n" + "ok\n" + "after\n" + kThanks);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(kCatStatus));
  EXPECT_EQ(box.Read("board.log"), "answer\r\nok\r\nafter\r\n");
  EXPECT_EQ(box.Files(), kCatFiles);
}

TEST(BoardCutter, MessagesOfTheFormatFileEndOrLeaveOutLinesWhateverByteTheyBeginWith) {
  const struct {
    const char* what;
    std::string format;
    std::string board;
  } cases[] = {
      {"ThankMes", "#ThankMes= zz end\n" + kHostFormat, "answer\r\n"},
      {"SendMes", "#SendMes= yy sent\n" + kHostFormat, "answer\r\nzz end\r\nafter\r\n"},
      // Last, so that it replaces the format's own CodeMes.
      {"CodeMes", kHostFormat + "\n#CodeMes= after\n", "answer\r\nzz end\r\nyy sent\r\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    RunResult run = CutLog(box,
                           kCatHeader + kResponses + "answer\n" + "zz end\n" + "yy sent\n" +
                               "after\n" + kThanks + kDogHeader + kResponses + "dog\n",
                           "-9E", c.format);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(box.Read("board.log"), c.board) << c.what;
  }
}

TEST(BoardCutter, TelegramNoticeIsSkippedWholeAndCopyingGoesOn) {
  Sandbox box;
  // End marks inside the notice do not count.
  const std::string notice = kTelegram + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n" +
                             Sjis("0001  24-03-01 12:05:00 XYZ00001  こんにちは\n") + kBaseNote +
                             kThanks + kTelegramEnd;
  RunResult run =
      CutLog(box, kCatHeader + kResponses + "answer\n" + notice + "second answer\n" + kThanks);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(kCatStatus));
  EXPECT_EQ(box.Read("board.log"), "answer\r\nsecond answer\r\n");
  EXPECT_EQ(box.Files(), kCatFiles);
}

struct EndOfLogCase {
  const char* what;
  std::string log;
  std::string board;
};

TEST(BoardCutter, EndOfTheLogEndsTheSectionAndDropsALastLineWithoutLineFeed) {
  const EndOfLogCase cases[] = {
      {"right after the header", kCatHeader, ""},
      {"while waiting", kCatHeader + "question\n" + "last", ""},
      {"while copying", kCatHeader + kResponses + "answer\n" + "last", "answer\r\n"},
      {"after a full last line", kCatHeader + kResponses + "answer\n" + "last\n",
       "answer\r\nlast\r\n"},
      {"inside a telegram notice",
       kCatHeader + kResponses + "answer\n" + kTelegram + "hello\n" + "last", "answer\r\n"},
      {"at a Ctrl-Z", kCatHeader + kResponses + "answer\n" + "\x1A" + "hidden\n" + kThanks,
       "answer\r\n"},
  };
  for (const EndOfLogCase& c : cases) {
    Sandbox box;
    RunResult run = CutLog(box, c.log);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, Pass2Run(kCatStatus)) << c.what;
    EXPECT_EQ(box.Read("board.log"), c.board) << c.what;
    EXPECT_EQ(box.Files(), kCatFiles) << c.what;
  }
}

TEST(BoardCutter, HeaderDirectlyAfterAHeaderIsLookedUpAsANewSection) {
  Sandbox box;
  const std::string log =
      // The cat board ends empty; the unknown line opens nothing.
      kCatHeader + "0999  24-03-03 09:00:00 unknown\n" + kResponses + "lost\n" + kThanks +
      // The cat board ends empty; the dog board gets the responses.
      kCatHeader + kDogHeader + kResponses + "dog answer\n" + kThanks +
      // The same header twice opens the same board twice.
      kCatHeader + kCatHeader + kResponses + "cat answer\n" + kThanks;
  RunResult run = CutLog(box, log);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(kCatStatus + kCatStatus + kDogStatus + kCatStatus + kCatStatus));
  EXPECT_EQ(box.Read("board.log"), "cat answer\r\n");
  EXPECT_EQ(box.Read("dog.log"), "dog answer\r\n");
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "board.log", "dog.log", "host.fmt"}));
}

TEST(BoardCutter, HeaderNotInTheFormatFileWritesNothing) {
  Sandbox box;
  // The second line only begins with a known header: the lookup wants the
  // whole line.
  const std::string longer_header = kCatHeader.substr(0, kCatHeader.size() - 1) + " 2\n";
  RunResult run = CutLog(box, "0555  24-03-05 08:00:00 NOBODY01  ?\n" + kResponses + "text\n" +
                                  kThanks + longer_header + kResponses + "text\n" + kThanks);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(""));
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
}

TEST(BoardCutter, DefaultPromptsWithoutLineFeedMatchNoLineButSevenCharacterBoundsArePrefixes) {
  Sandbox box;
  // Only the board entry: every message is the built-in default.
  const std::string format = kCatHeader + "board.log\n";
  const std::string log = kCatHeader +
                          // Passed over while waiting: NumberMes, MoveMes and SearchMes have
                          // no line feed and hold double-byte characters, so no line equals
                          // them.
                          Sjis(
                              "番号を入力してください : 3\n"
                              "移動先を入力してください : 2\n"
                              "検索文字列を入力してください : 猫\n") +
                          kResponses +
                          Sjis(
                              "番号を入力してください : 3\n"
                              // Left out: the copying part compares SearchMes bytewise.
                              "検索文字列を入力してください : 猫\n"
                              "送り先 （ABC12345）\n"
                              "電文を入力してください ( ２１文字 ) :\n"
                              // Ends copying: the first 7 characters of SelectMes.
                              "選択してくださいませ\n"
                              "after\n");
  RunResult run = CutLog(box, log, "-9E", format);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Pass2Run(kCatStatus));
  EXPECT_EQ(box.Read("board.log"), Crlf(Sjis("番号を入力してください : 3\n"
                                             "送り先 （ABC12345）\n"
                                             "電文を入力してください ( ２１文字 ) :\n")));
  EXPECT_EQ(box.Files(), kCatFiles);
}

struct ConsoleCase {
  std::string options;
  std::string pass2_output;
};

TEST(BoardCutter, ConsoleShowsStatusInColourAndEchoesWrittenLines) {
  const std::string coloured = "\x1b[32m" + kCatStatus + "\x1b[0m";
  const std::string echo = "Log:answer\nLog:more\n";
  const ConsoleCase cases[] = {
      {"-9", coloured},         {"-9E", kCatStatus},         {"-9H", ""},    {"-9HE", ""},
      {"-9R", coloured + echo}, {"-9RE", kCatStatus + echo}, {"-9RH", echo},
  };
  for (const ConsoleCase& c : cases) {
    Sandbox box;
    RunResult run =
        CutLog(box, kCatHeader + kResponses + "answer\n" + "more\n" + kThanks, c.options);
    EXPECT_EQ(run.exit_code, 0) << c.options;
    EXPECT_EQ(run.out, Pass2Run(c.pass2_output)) << c.options;
    EXPECT_EQ(box.Read("board.log"), "answer\r\nmore\r\n") << c.options;
    EXPECT_EQ(box.Files(), kCatFiles) << c.options;
  }
}

struct FaultCase {
  const char* what;
  void (*make_board)(const Sandbox&);
  int exit_code;
  std::string ending;
};

TEST(BoardCutter, BoardFileFaultsEndTheRunAndKeepEarlierSections) {
  const FaultCase cases[] = {
      {"full disk", [](const Sandbox& box) { box.Symlink("/dev/full", "board.log"); }, 6,
       "\aCutlog file had pointer error !\n"},
      {"directory", [](const Sandbox& box) { box.MakeDirectory("board.log"); }, 2,
       "ERR  :board.log\n\aLogfile open filed ...avoid\nCannot open logfile !\n"},
  };
  const std::string log = kDogHeader + kResponses + "dog answer\n" + kThanks + kCatHeader +
                          kResponses + "cat answer\n" + kThanks + kDogHeader + kResponses +
                          "too late\n" + kThanks;
  for (const FaultCase& c : cases) {
    Sandbox box;
    c.make_board(box);
    RunResult run = CutLog(box, log);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.out,
              Banner() + "1 file(s) found\n-- PASS 2 --\n" + kDogStatus + kCatStatus + c.ending)
        << c.what;
    EXPECT_EQ(box.Read("dog.log"), "dog answer\r\n") << c.what;
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "dog.log", "host.fmt"})) << c.what;
  }
}

struct NameLineCase {
  const char* what;
  std::string format;
  std::string pass2_output;
  std::string board_file;  // empty: no board file is made
};

TEST(BoardCutter, BoardFileIsTheNameLineLessItsLineFeed) {
  const NameLineCase cases[] = {
      // Windows drops the blanks at the end of a file name when it opens it.
      {"blanks kept", kCatHeader + "  cat board.log \n", Status(kCatHeader, "  cat board.log \n"),
       kToolOnWindows ? "  cat board.log" : "  cat board.log "},
      {"last line without line feed", kCatHeader + "board.log", Status(kCatHeader, "board.log"),
       "board.log"},
      {"header on the last line", kDogHeader + "dog.log\n" + kCatHeader, "", ""},
  };
  for (const NameLineCase& c : cases) {
    Sandbox box;
    RunResult run = CutLog(box, kCatHeader + kResponses + "answer\n" + kThanks, "-9E", c.format);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, Pass2Run(c.pass2_output)) << c.what;
    std::vector<std::string> files = {"a.log", "host.fmt"};
    if (!c.board_file.empty()) {
      EXPECT_EQ(box.Read(c.board_file), "answer\r\n") << c.what;
      files.push_back(c.board_file);
      std::sort(files.begin(), files.end());
    }
    EXPECT_EQ(box.Files(), files) << c.what;
  }
}

}  // namespace
}  // namespace vtrim_test
