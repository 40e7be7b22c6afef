// Faults of the machine and of the user's setup: a full disk or a
// directory where an output file should be, a log that vanishes before it
// is cut, a log named as its own board file, and a line too long to
// replay. Each ends the run with its code, keeps every log that -D would
// otherwise have deleted too early, and loses nothing cut before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// The zero-filled time-stamp line of a log dated `minutes` after the
// default fixture time (less than 55), as on disk.
std::string Stamp(int minutes) {
  char text[64];
  std::snprintf(text, sizeof text, "    TIME: 2024-03-07 09:%02d:04   ", 5 + minutes);
  return "\x81\xA1\x81\xA1\x81\xA1" + std::string(text) + "\x81\xA1\x81\xA1\x81\xA1\r\n";
}

const std::string kFormat =
    "#MyIDMes= ABC01234\n0 B\nboard.txt\n\";1\"  search.txt  Search board\n";

const char kPointerError[] = "\aCutlog file had pointer error !\n";

// One section for each kind of output file, and what it leaves there.
struct Kind {
  std::string file;
  std::string section;
};

std::vector<Kind> Kinds() {
  return {
      {"telegram.log",
       kTeleHead + "0001   24/03/07 09:01:12 XYZ00001  hello\n" + Sjis("** 以上 **\n")},
      {"sendmail.log", Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "Subject: hi\n" +
                           Sjis("この内容でよいですか ( Y または N ) :y\n")},
      {"mail.log",
       "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
       "00001  24-03-06 12:00:00 XYZ00001  Lunch\nread on\nLunch at noon.\n" +
           Sjis("削除しますか ( Y または N ) :n\n")},
      {"chat.log", Sjis("ABC01234: ** チャットルームに入室しました **\n") + "XYZ00001: hi\n" +
                       Sjis("ABC01234: ** 退室します **\n")},
      {"other.log", kText + "00001  24-03-05 15:00:00 SYSOP     Maintenance\n" +
                        Sjis("番号を入力してください : 0\n")},
      {"board.txt", "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nanswer\n" +
                        Sjis("** 提供に感謝します **\n")},
      {"search.txt",
       "\";1\"\n" + kContents + "00001  24-03-02 10:00:00 SYSOP     Which CPU?\n\a\n"},
  };
}

// The first log cut in the full-disk runs: a board section, or a mail for
// the board file's own case.
const std::string kEarlierBoard =
    "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nearlier answer\n" +
    Sjis("** 提供に感謝します **\n");
const std::string kEarlierMail =
    "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
    "00001  24-03-01 08:00:00 XYZ00001  Hello\nread on\nEarlier mail.\n" +
    Sjis("削除しますか ( Y または N ) :n\n");

TEST(Faults, FullDiskForEveryKindOfOutputEndsWithSixAndDeletesNoLogFromThereOn) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.file);
    Sandbox box;
    box.Write("host.fmt", kFormat);
    const bool board = kind.file == "board.txt";
    const std::string earlier = board ? kEarlierMail : kEarlierBoard;
    box.Write("a.log", earlier, 1);
    box.Write("b.log", kind.section, 2);
    box.Write("c.log", kind.section, 3);
    box.Symlink("/dev/full", kind.file);
    RunResult run = RunVtrim(box, {"-CODEH", "host", "?.log"});
    EXPECT_EQ(run.exit_code, 6);
    const std::string tail = kPointerError;
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_EQ(run.out.find("Delete:" + box.Path("b.log")), std::string::npos);
    EXPECT_EQ(run.out.find("Delete:" + box.Path("c.log")), std::string::npos);
    EXPECT_EQ(box.Read("b.log"), kind.section);
    EXPECT_EQ(box.Read("c.log"), kind.section);

    if (kind.file == "telegram.log") {
      // Every log's cut begins with its time stamp there: the first fails.
      EXPECT_EQ(run.out, Banner() + "3 file(s) found\nNow Sorting...\n" + kPointerError);
      EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "b.log", "c.log", "host.fmt"}));
      continue;
    }
    EXPECT_NE(run.out.find("Delete:" + box.Path("a.log")), std::string::npos);
    const std::string earlier_file = board ? "mail.log" : "board.txt";
    EXPECT_EQ(box.Read(earlier_file),
              board ? Crlf("00001  24-03-01 08:00:00 XYZ00001  Hello\nEarlier mail.\n")
                    : "earlier answer\r\n");
    EXPECT_EQ(box.Read("telegram.log"), Stamp(1) + Stamp(2));
    std::vector<std::string> files = {"b.log", "c.log", "host.fmt", "telegram.log"};
    files.push_back(earlier_file);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(box.Files(), files);
  }
}

TEST(Faults, DirectoryInPlaceOfEveryKindOfOutputEndsWithTwoAndItsMessage) {
  const std::string cannot_open = "Cannot open logfile !\n";
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.file);
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", kind.section);
    box.MakeDirectory(kind.file);
    RunResult run = RunVtrim(box, {"-CODEH", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 2);
    std::string pass1 = "Target Logfile is " + box.Path("a.log") + "\nFormatFile is " +
                        box.FormatPath("host.fmt") + "\nChatlog Searching MODE\n\n-- PASS 1 --\n";
    std::string expected;
    if (kind.file == "telegram.log") {
      expected = cannot_open;
      pass1.clear();
    } else if (kind.file == "other.log") {
      // Shown as the capture starts, even with -H.
      expected = "Found other Log\n" + cannot_open;
    } else if (kind.file == "board.txt") {
      expected = "-- PASS 2 --\nERR  :board.txt\n\aLogfile open filed ...avoid\n" + cannot_open;
    } else {
      expected = cannot_open;
    }
    EXPECT_EQ(run.out, Banner() + "1 file(s) found\n" + pass1 + expected);
    EXPECT_EQ(box.Read("a.log"), kind.section);
    std::vector<std::string> files = {"a.log", "host.fmt"};
    if (kind.file != "telegram.log") files.push_back("telegram.log");
    EXPECT_EQ(box.Files(), files);
  }
}

TEST(Faults, LogThatVanishesBeforeItsCutEndsWithTwoAndKeepsWhatWasCut) {
  const std::string section = "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nanswer\n" +
                              Sjis("** 提供に感謝します **\n");
  for (const std::string options : {"-DE", "-9DE"}) {
    SCOPED_TRACE(options);
    Sandbox box;
    box.Write("host.fmt", "0 B\nboard.txt\n");
    box.Write("b.log", section);
    // Both have b.log's date, so the one found second, b.log, is cut first;
    // its deletion leaves a.log pointing at nothing.
    box.Symlink("b.log", "a.log");
    RunResult run = RunVtrim(box, {options, "host", "?.log"});
    EXPECT_EQ(run.exit_code, 2);
    const bool pass1 = options == "-DE";
    const std::string opening = pass1 ? "Target Logfile is " + box.Path("b.log") +
                                            "\nFormatFile is " + box.FormatPath("host.fmt") +
                                            "\n\n-- PASS 1 --\n"
                                      : "";
    EXPECT_EQ(run.out, Banner() + "2 file(s) found\nNow Sorting...\n" + opening +
                           "-- PASS 2 --\nReform:0 B\nFname :board.txt\nDelete:" +
                           box.Path("b.log") + "\n" + (pass1 ? "" : "-- PASS 2 --\n") +
                           "ERR  :" + box.Path("a.log") + "\nCannot open logfile !\n");
    EXPECT_EQ(box.Read("board.txt"), "answer\r\n");
    if (pass1) {
      // Pass 1 stamps telegram.log before it opens the log.
      EXPECT_EQ(box.Read("telegram.log"), kStamp + kStamp);
      EXPECT_EQ(box.Files(), (std::vector<std::string>{"board.txt", "host.fmt", "telegram.log"}));
    } else {
      EXPECT_EQ(box.Files(), (std::vector<std::string>{"board.txt", "host.fmt"}));
    }
  }
}

TEST(Faults, LogNamedAsItsOwnBoardFileEndsWithTwoAndIsNeverWritten) {
  // Appending the listing to the log while reading it would read the
  // appended lines again, without end.
  std::string listing = "\";a\"\n" + kContents;
  for (int i = 0; i < 2000; ++i) listing += "00001  24-03-02 10:00:00 SYSOP     entry line\n";
  listing += "\a\n";
  struct Case {
    std::string format;
    std::string options;
  };
  const Case cases[] = {
      // With -L the search line ";a" names the board file a.log.
      {"", "-DL1E"},
      {"\";a\"  a.log  The log itself\n", "-D1E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", listing);
    RunResult run = RunVtrim(box, {c.options, "host", "a.log"});
    EXPECT_EQ(run.exit_code, 2);
    const std::string searching = c.format.empty() ? "\";a\"\n" : "The log itself\n";
    EXPECT_EQ(run.out, PassOneUntil(box, "Searching:" + searching + "Cannot open logfile !\n"));
    EXPECT_EQ(box.Read("a.log"), listing);
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
  }
}

TEST(Faults, LineOfTabsTooLongToReplayEndsWithSixAndKeepsWhatCameBefore) {
  const std::string tabs(128, '\t');
  struct Case {
    std::string name;
    std::string log;
    std::string file;
    std::string kept;
  };
  const Case cases[] = {
      {"chat",
       Sjis("ABC01234: ** チャットルームに入室しました **\n") + "XYZ00001: hi\n" +
           "ABC01234: " + tabs + "x\n" + Sjis("ABC01234: ** 退室します **\n"),
       "chat.log", kStamp + "XYZ00001: hi\r\n"},
      {"sent mail",
       Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "first line\n" + tabs + "x\n" +
           Sjis("この内容でよいですか ( Y または N ) :y\n"),
       "sendmail.log", kSendStamp + "first line\r\n"},
      // Blanks and tabs right after the prompt are passed over, so the
      // tabs follow a word of the text.
      {"sent telegram",
       kTeleHead + "0001   24/03/07 09:01:12 XYZ00001  hello\n" + Sjis("** 以上 **\n") +
           Sjis("送り先 （[1] SYSOP [2] XYZ00001 ） :2\n電文を入力してください ( ２１文字 ) : x") +
           tabs + "\n",
       "telegram.log", kStamp + "24/03/07 09:01:12 XYZ00001  hello\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write("host.fmt", "#MyIDMes= ABC01234\n");
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1CDEH", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_EQ(run.out, PassOneUntil(box, "Too long string data.\n" + std::string(kPointerError),
                                    "Chatlog Searching MODE\n"));
    EXPECT_EQ(box.Read(c.file), c.kept);
    EXPECT_EQ(box.Read("a.log"), c.log);
    std::vector<std::string> files = {"a.log", "host.fmt", "telegram.log"};
    if (c.file != "telegram.log") files.push_back(c.file);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(box.Files(), files);
  }
}

}  // namespace
}  // namespace vtrim_test
