// One whole session: a log that holds every kind of section, cut by both
// passes with chats and other listings switched on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace vtrim_test {
namespace {

// Builds one log in which boards, telegrams, mail, a chat and a loose listing follow each other,
// cuts it with both passes, and checks that each section lands in its own file and nowhere else.
// Format() tells the run which boards exist, SessionLog() is the log, and the test holds the
// expected console text and files. The same run is then repeated on the same sandbox to show that
// the files are appended to. Log text, format and expected files depend on each other, so a change
// to one needs the others followed up.
const std::string kZeroStamp =
    "\x81\xA1\x81\xA1\x81\xA1    TIME: 2024-03-07 09:05:04   \x81\xA1\x81\xA1\x81\xA1\r\n";
// The same moment padded with blanks instead of zeros: March is " 3" and nine o'clock " 9".
// sendmail.log gets this form, telegram.log and chat.log the other.
const std::string kBlankStamp =
    "\x81\xA1\x81\xA1\x81\xA1    TIME: 2024- 3- 7  9: 5: 4   \x81\xA1\x81\xA1\x81\xA1\r\n";

// Stands in the format file, in the log and in the "Reform:" line of pass 2, and has to be the
// same bytes in all three.
const std::string kBoardHeader = "0010  24-03-01 09:00:00 SYSOP     Programming Q&A\n";

// Two ways to name a board: by its header line with the file name on the next line, which pass 2
// cuts, or by the search typed for it, with file and title on the same line, which pass 1 cuts.
std::string Format() {
  return "#MyIDMes= ABC01234\n" + kBoardHeader + "prog.log\n" +
         "\";2;5\"  board25.log  Hardware board\n";
}

// Lines such as "Main menu", "About programming", "TASK2 running" and "Logout" are there to be
// dropped. The telegram inside the search listing must not end it: the entry after it still goes
// to board25.log. The digit typed at the addressee prompt picks the name from the list before it,
// so ":2" gives XYZ00001 and ":1" SYSOP.
std::string SessionLog() {
  return "Main menu\n" +
         // A board reached by its header: pass 2.
         kBoardHeader + "About programming\n" +
         "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"
         "0001   24-03-01 09:10:00 ABC01234  Use a linked list\n"
         "0002   24-03-01 09:20:00 XYZ00001  Or an array\n" +
         Sjis("** 提供に感謝します **\n") +
         // A board reached by a search, with a telegram sent in the middle.
         "\";2;5\"\nSearching ...\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n"
         "00001  24-03-02 10:00:00 SYSOP     Which CPU?\n" +
         Sjis(
             "送り先 （[1] SYSOP [2] XYZ00001 ） :2\n"
             "電文を入力してください ( ２１文字 ) : thanks\n"
             "** 電報を送りました **\n") +
         "00002  24-03-02 10:05:00 ABC01234  A fast one\n\a\n" +
         // Telegrams received.
         "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n"
         "00001  24-03-07 08:00:00 XYZ00001  Meeting at 3\n" +
         Sjis("** 以上 **\n") +
         // A telegram sent from the menu.
         Sjis(
             "送り先 （[1] SYSOP [2] XYZ00001 ） :1\n"
             "電文を入力してください ( ２１文字 ) : hello sysop\n"
             "** 電報を送りました **\n") +
         // Mail read.
         "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
         "00001  24-03-06 12:00:00 XYZ00001  Lunch\n" +
         Sjis("内容を読みますか ( Y または N ) :y\n") + "Let's have lunch at noon.\nSee you.\n" +
         Sjis("削除しますか ( Y または N ) :n\n") +
         // Mail sent.
         Sjis("送り先のＩＤを入力してください : XYZ00001\n") +
         "Subject: Re: Lunch\nFine by mx\be.\n" + Sjis("この内容でよいですか ( Y または N ) :y\n") +
         // A chat.
         Sjis("ABC01234: ** チャットルームに入室しました **\n") +
         "XYZ00001: hi all\nTASK2 running\nABC01234: hello\n" +
         Sjis("ABC01234: ** 退室します **\n") +
         // A listing outside any section.
         "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-\n"
         "00001  24-03-05 15:00:00 SYSOP     Maintenance on Sunday\n"
         "00002  24-03-05 16:00:00 SYSOP     New board opened\n" +
         Sjis("番号を入力してください : 0\n") + "Logout\n";
}

TEST(MixedSession, EveryKindOfSectionReachesItsOwnFile) {
  Sandbox box;
  box.Write("host.fmt", Format());
  box.Write("a.log", SessionLog());
  // The messages are not simply in log order: the chat stands before the last listing in the log,
  // yet its two lines come after "Found other Log". The board known by its header is first in the
  // log but is reported only in pass 2.
  const std::string out =
      Banner() + "1 file(s) found\nTarget Logfile is " + box.Path("a.log") + "\nFormatFile is " +
      box.FormatPath("host.fmt") +
      "\nChatlog Searching MODE\n\n-- PASS 1 --\n"
      "Searching:Hardware board\nSending Telegram\nFound Telegram\nSending Telegram\n"
      "Found Mail\nSending Mail\nFound other Log\nSearching ChatLog\nFound ChatLog\n"
      "-- PASS 2 --\nReform:" +
      kBoardHeader + "Fname :prog.log\n\nCutted 1 file(s)\nFin. \n";
  // telegram.log mixes sent and received telegrams in log order under one stamp, and a received
  // one loses its number and the two blanks after it. In chat.log the notice of leaving is kept,
  // the one of entering is not.
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"board25.log", Crlf("00001  24-03-02 10:00:00 SYSOP     Which CPU?\n"
                           "00002  24-03-02 10:05:00 ABC01234  A fast one\n")},
      {"chat.log", kZeroStamp + Crlf("XYZ00001: hi all\nABC01234: hello\n" +
                                     Sjis("ABC01234: ** 退室します **\n"))},
      {"mail.log",
       Crlf("00001  24-03-06 12:00:00 XYZ00001  Lunch\nLet's have lunch at noon.\nSee you.\n")},
      {"other.log", Crlf("00001  24-03-05 15:00:00 SYSOP     Maintenance on Sunday\n"
                         "00002  24-03-05 16:00:00 SYSOP     New board opened\n")},
      {"prog.log", Crlf("0001   24-03-01 09:10:00 ABC01234  Use a linked list\n"
                        "0002   24-03-01 09:20:00 XYZ00001  Or an array\n")},
      {"sendmail.log", kBlankStamp + Crlf("Subject: Re: Lunch\nFine by me.\n")},
      {"telegram.log", kZeroStamp + Crlf("Telegram send to :XYZ00001>>thanks\n"
                                         "24-03-07 08:00:00 XYZ00001  Meeting at 3\n"
                                         "Telegram send to :SYSOP>>hello sysop\n")},
  };

  RunResult run = RunVtrim(box, {"-COE", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, out);
  for (const auto& [name, content] : outputs) EXPECT_EQ(box.Read(name), content) << name;

  // Nothing records what was cut: a second run appends everything again.
  run = RunVtrim(box, {"-COE", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, out);
  for (const auto& [name, content] : outputs) {
    EXPECT_EQ(box.Read(name), content + content) << name;
  }
  // The log, the format file and the seven outputs are all that is left after two runs.
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"a.log", "board25.log", "chat.log", "host.fmt", "mail.log",
                                      "other.log", "prog.log", "sendmail.log", "telegram.log"}));
}

}  // namespace
}  // namespace vtrim_test
