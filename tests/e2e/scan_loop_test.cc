// The pass 1 scan loop: which line opens which section, and what a line
// handed back by one extractor can still open.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Runs vtrim with -1 on small logs to pin down the order in which the scan loop tests a line. A
// line that ends one capture goes on to the kinds tested after it, not back to those before it, so
// telegram and mail behave differently when one's closing text is the other's heading. A mail-read
// notice affects the two lines that follow it. The tests check both status tags and files, since
// telegram.log gets its stamp even when no section is found.
const std::string kTeleHeading = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n";
const std::string kMailHeading = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n";
const std::string kTelegram = Sjis("0001   24/03/07 09:01:12 ABC01234  こんにちは\n");
// kTelegram from byte 7 on: the four digits and three blanks before the date are cut off. Mail
// entries are kept whole, so kMail serves as its own expected text.
const std::string kTelegramText = Sjis("24/03/07 09:01:12 ABC01234  こんにちは\n");
const std::string kOver = Sjis("** 以上 **\n");
const std::string kMail = Sjis("0001   24/03/07 08:00:00 ABC01234  打ち合わせ\n");
const std::string kPrompt = Sjis("番号を入力してください : 1\n");
const std::string kBody = Sjis("明日の打ち合わせは１０時からです。\n");
const std::string kDeleted = Sjis("** 削除しました **\n");
const std::string kMailRead = Sjis("** 手紙が読まれました **\n");
const std::string kAfter = Sjis("メインメニュー\n");

TEST(ScanLoop, EveryRunStampsTelegramLogEvenWithoutSections) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kAfter + kPrompt);
  for (int run_count = 1; run_count <= 2; ++run_count) {
    RunResult run = RunVtrim(box, {"-1", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, ""));
  }
  // The second run adds its stamp behind the first, so the file is appended to, not replaced.
  EXPECT_EQ(box.Read("telegram.log"), kStamp + kStamp);
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
}

TEST(ScanLoop, StatusTagsFollowTheHideAndEscapeOptions) {
  // One section of each of four kinds, in the order of the status tags. Headings, prompts and
  // closing notices only steer the captures, so they are missing from the expected files.
  const std::string log = kTeleHeading + kTelegram + kOver +
                          Sjis(
                              "送り先 （ [1] ABC01234 ） : 1\n"
                              "電文を入力してください ( ２１文字 ) : 了解\n") +
                          kMailHeading + kMail + kPrompt + kBody + kDeleted +
                          Sjis("送り先のＩＤを入力してください : ABC01234\n") + kBody +
                          Sjis("この内容でよいですか ( Y または N ) : Y\n");
  struct Case {
    std::vector<std::string> args;
    std::string status;
  };
  // With both options given, -H wins and no tag is left to strip. The file checks in the loop are
  // the same for each case, because these options change standard output only.
  const Case cases[] = {
      {{},
       "\x1b[33mFound Telegram\x1b[0m\n\x1b[36mSending Telegram\x1b[0m\n"
       "\x1b[34mFound Mail\x1b[0m\n\x1b[34mSending Mail\x1b[0m\n"},
      {{"-E"}, "Found Telegram\nSending Telegram\nFound Mail\nSending Mail\n"},
      {{"-H"}, ""},
      {{"-H", "-E"}, ""},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", log);
    std::vector<std::string> args = {"-1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"host", "a.log"});
    RunResult run = RunVtrim(box, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, c.status));
    EXPECT_EQ(box.Read("telegram.log"),
              kStamp + Crlf(kTelegramText + "Telegram send to :ABC01234>>" + Sjis("了解\n")));
    EXPECT_EQ(box.Read("mail.log"), Crlf(kMail + kBody));
    EXPECT_EQ(box.Read("sendmail.log"), kSendStamp + Crlf(kBody));
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "mail.log",
                                                     "sendmail.log", "telegram.log"}));
  }
}

TEST(ScanLoop, LineThatEndsACaptureCanOpenALaterKindInTheSameCycle) {
  Sandbox box;
  // This host closes its telegram listing with the mail listing's heading.
  box.Write("host.fmt", "#OverMes= " + kMailHeading);
  // The mail heading is also the telegram closing line here. It ends the first capture and, as
  // mail is tested after telegrams, opens the second in the same cycle.
  box.Write("a.log",
            kTeleHeading + kTelegram + kMailHeading + kMail + kPrompt + kBody + kDeleted + kAfter);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Found Telegram\nFound Mail\n"));
  EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(kTelegramText));
  EXPECT_EQ(box.Read("mail.log"), Crlf(kMail + kBody));
}

TEST(ScanLoop, LineThatEndsACaptureIsNotTestedByTheEarlierKinds) {
  Sandbox box;
  // This host ends a read mail with the telegram listing's heading.
  box.Write("host.fmt", "#DelMailMes= " + kTeleHeading);
  // When the telegram heading ends the read mail, the telegram test already lies behind in this
  // cycle. The heading is used up, and the entry below it is an ordinary line that opens nothing,
  // so telegram.log keeps just its stamp.
  box.Write("a.log", kMailHeading + kMail + kPrompt + kBody + kTeleHeading + kTelegram + kOver);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Found Mail\n"));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
  EXPECT_EQ(box.Read("mail.log"), Crlf(kMail + kBody));
}

TEST(ScanLoop, ReadNoticeDropsTheNextLineAndSkipsTheSearchTestOnTheOneAfter) {
  struct Case {
    const char* what;
    std::string log;
    std::string status;
    std::string telegrams;
  };
  // Counted from the notice, the first line is dropped untested and the second can open a telegram
  // listing but not a search. With kAfter as the first line, the heading comes second and opens
  // its listing; without kAfter the heading itself is first and is lost.
  const Case cases[] = {
      {"heading right after the notice is dropped", kMailRead + kTeleHeading + kTelegram + kOver,
       "", ""},
      {"heading after the echo opens a listing",
       kMailRead + kAfter + kTeleHeading + kTelegram + kOver, "Found Telegram\n", kTelegramText},
      // The notice is known only as a whole line.
      {"longer line is no notice",
       Sjis("** 手紙が読まれました **です\n") + kTeleHeading + kTelegram + kOver,
       "Found Telegram\n", kTelegramText},
      {"search line after the echo starts no search",
       kMailRead + kAfter + "\";2;5\"\n" + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n" +
           Sjis("0001   24/03/07 08:00:00 ABC01234  質問\n") + "\a\n",
       "", ""},
      {"log ending after the notice", kMailRead + kAfter, "", ""},
  };
  for (const Case& c : cases) {
    Sandbox box;
    // The format file lists ";2;5", so in the search case it is the notice, not an unknown key,
    // that keeps the search from starting.
    box.Write("host.fmt", Sjis("\";2;5\"  board25.log  プログラミング\n"));
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, c.status)) << c.what;
    EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(c.telegrams)) << c.what;
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}))
        << c.what;
  }
}

TEST(ScanLoop, LastLineWithoutLineFeedIsStillTested) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kAfter + Sjis("送り先のＩＤを入力してください : ABC"));
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Sending Mail\n"));
  // The stamp is written as the section opens; the log ends before any body line, so nothing
  // follows it.
  EXPECT_EQ(box.Read("sendmail.log"), kSendStamp);
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"a.log", "host.fmt", "sendmail.log", "telegram.log"}));
}

TEST(ScanLoop, TelegramFileThatCannotBeOpenedEndsTheRunBeforeTheLogIsRead) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.MakeDirectory("telegram.log");
  // The log holds a complete telegram listing, so the missing "Found Telegram" tag shows that the
  // scan never reached it.
  box.Write("a.log", kTeleHeading + kTelegram + kOver);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\nCannot open logfile !\n");
  // Files() does not list directories, so telegram.log is absent here although it exists.
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
}

}  // namespace
}  // namespace vtrim_test
