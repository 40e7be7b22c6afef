// Mail: what was read goes to mail.log, what was sent to sendmail.log.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Pieces together small logs from the lines below, runs pass 1 on each in a fresh sandbox, and
// compares the exit code, the console text and the output files byte for byte. The Mail tests
// start a capture with the listing heading, the SentMail tests with the addressee prompt. The log
// lines end in a bare line feed and the cut files in CR LF, which is why expected file contents go
// through Crlf() and console text does not. The last tests of each group make the output file
// fail, to fix which messages and bytes are out by then.
const std::string kHeading = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n";
// Entry lines are known by their columns, counted from 0: the number at 0, the date at 7, the time
// at 16, the sender at 25 and the title at 35. The caret and "#" tests below put their marks at 7
// and 35, so changing the spacing here would part them from these lines.
const std::string kFirst = Sjis("0001   24/03/07 08:00:00 ABC01234  打ち合わせ\n");
const std::string kSecond = Sjis("0002   24/03/07 08:30:00 DEF05678  資料\n");
// Right after the first listing line this is the second line that is no entry: it is dropped and
// the mail text starts with the line after it.
const std::string kPrompt = Sjis("番号を入力してください : 1\n");
const std::string kBody1 = Sjis("明日の打ち合わせは１０時からです。\n");
const std::string kBody2 = Sjis("よろしく。\n");
const std::string kDeleteQuestion = Sjis("削除しますか ( Y または N ) : N\n");
const std::string kDeleted = Sjis("** 削除しました **\n");
// Stands outside the mail in the logs. It must turn up in no output file, so it shows that a
// capture neither starts early nor runs on past its end.
const std::string kAfter = Sjis("メインメニュー\n");

// Opens a sent mail but is not part of it: the cut starts with the next line.
const std::string kAddressee = Sjis("送り先のＩＤを入力してください : ABC01234\n");
const std::string kConfirm = Sjis("この内容でよいですか ( Y または N ) : Y\n");

// The whole sandbox after a run, so a stray sendmail.log would fail the test too. telegram.log is
// there without any telegram because pass 1 writes its time stamp into it.
const std::vector<std::string> kMailFiles = {"a.log", "host.fmt", "mail.log", "telegram.log"};
const std::vector<std::string> kSendFiles = {"a.log", "host.fmt", "sendmail.log", "telegram.log"};

// kFirst is expected twice: once as the first listing line, and once as the line after the second
// heading, where it already counts as mail text. kSecond, the end mark and the prompt lie between
// the two and are passed over.
TEST(Mail, FirstListingLineAndTheTextAfterTheNextHeadingAreKept) {
  Sandbox box;
  box.Write("host.fmt", "");
  // The second line is an entry, so the rest of the listing up to the next
  // heading is passed over; the line after that heading is mail text.
  box.Write("a.log", kAfter + kHeading + kFirst + kSecond + Sjis("** 以上 **\n") + kPrompt +
                         kHeading + kFirst + kBody1 + kBody2 + kDeleteQuestion + kAfter);
  // With -R the kept lines are echoed after the status line, and with -E that line comes without
  // its colour sequences.
  RunResult run = RunVtrim(box, {"-1", "-R", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string mail = kFirst + kFirst + kBody1 + kBody2;
  EXPECT_EQ(run.out, PassOne(box, "Found Mail\n" + mail, true));
  EXPECT_EQ(box.Read("mail.log"), Crlf(mail));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
  EXPECT_EQ(box.Files(), kMailFiles);
}

// Here the prompt takes the place of a second entry. It is lost, but no further heading is needed:
// kBody1 is kept at once, and the deletion notice ends the text without being kept.
TEST(Mail, SecondLineIsLostWhenItIsNoEntry) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + kBody2 + kDeleted + kAfter);
  RunResult run = RunVtrim(box, {"-1", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "\x1b[34mFound Mail\x1b[0m\n"));
  EXPECT_EQ(box.Read("mail.log"), Crlf(kFirst + kBody1 + kBody2));
  EXPECT_EQ(box.Files(), kMailFiles);
}

TEST(Mail, HeadingIsKeptAndEchoedWithOptionA) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + kDeleted);
  RunResult run = RunVtrim(box, {"-1", "-A", "-R", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  // The heading is echoed as soon as it is met, but the first listing line only after "Found
  // Mail", since the second line has to be looked at before the mail counts as found.
  EXPECT_EQ(run.out, PassOne(box, kHeading + "Found Mail\n" + kFirst + kBody1, true));
  EXPECT_EQ(box.Read("mail.log"), Crlf(kHeading + kFirst + kBody1));
}

TEST(Mail, CaretInTheDateColumnBreaksOffTheCapture) {
  // The caret is at offset 7, where the date of an entry starts. caret_text has it at the same
  // offset but no number in front, so it is no entry line; the two differ in effect only inside
  // the mail text.
  const std::string caret_entry = "0003   ^C\n";
  const std::string caret_text = "       ^ note\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string log;
    std::string status;
    std::string mail;
  };
  // The first listing line is held back until the text begins. A break inside the listing
  // therefore leaves mail.log empty although "Found Mail" was already printed, while a break in
  // the text keeps what was cut before it, kFirst included.
  const Case cases[] = {
      // Before "Found Mail": the mail file is made, with the heading only
      // when it is kept.
      {"first line", {}, kHeading + caret_entry + kBody1 + kDeleted, "", ""},
      {"first line, -A", {"-A"}, kHeading + caret_entry + kBody1 + kDeleted, "", kHeading},
      {"second line, no entry", {}, kHeading + kFirst + caret_text + kBody1 + kDeleted, "", ""},
      {"inside the listing",
       {},
       kHeading + kFirst + kSecond + caret_text + kBody1,
       "Found Mail\n",
       ""},
      // In the text only an entry line breaks off.
      {"in the text",
       {},
       kHeading + kFirst + kPrompt + caret_text + kBody1 + caret_entry + kBody2,
       "Found Mail\n",
       kFirst + caret_text + kBody1},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.log + kAfter);
    std::vector<std::string> args = {"-1", "-E"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"host", "a.log"});
    RunResult run = RunVtrim(box, args);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, c.status)) << c.what;
    EXPECT_EQ(box.Read("mail.log"), Crlf(c.mail)) << c.what;
    // Checks that mail.log was made even in the cases that expect nothing in it.
    EXPECT_EQ(box.Files(), kMailFiles) << c.what;
  }
}

TEST(Mail, TextEndsAtTheDeletionQuestionOrTheWholeDeletionNotice) {
  struct Case {
    std::string line;
    bool ends;
  };
  // The ten characters run from the start of the question through the "Y", blanks and bracket
  // counted, so the third line just reaches them while the fourth agrees in six only. The notice
  // must match to its end: two more characters after it make it plain text.
  const Case cases[] = {
      {kDeleted, true},
      {Sjis("** 削除しました **です\n"), false},
      // The question is known by its first ten characters.
      {Sjis("削除しますか ( Y\n"), true},
      {Sjis("削除しますか？\n"), false},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + c.line + kBody2);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, "Found Mail\n"));
    // An ending line is itself dropped along with what follows; a line that does not end the mail
    // is kept, and so is kBody2 after it.
    EXPECT_EQ(box.Read("mail.log"), Crlf(kFirst + kBody1 + (c.ends ? "" : c.line + kBody2)))
        << c.line;
  }
}

TEST(Mail, RepeatedHeadingIsDroppedWithTheMarkedEntryAfterIt) {
  Sandbox box;
  box.Write("host.fmt", "");
  // The mark is the "#" at offset 35, the first byte of the title.
  const std::string marked = Sjis("0001   24/03/07 08:00:00 ABC01234  #打ち合わせ\n");
  // The line after a dropped heading (and marked entry) is kept untested,
  // even when it is the deletion notice or another heading.
  // Only an entry line is dropped for its mark.
  const std::string marked_text = std::string(35, ' ') + "#memo\n";
  // Four headings inside the text, in turn: the first goes with its marked entry, and kDeleted
  // after them is kept instead of ending the mail; the second goes alone, as kFirst has no mark;
  // the third goes alone, as marked_text has no number and is no entry; of the last two in a row
  // the first goes and the second is kept as text.
  box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + kHeading + marked + kDeleted +
                         kHeading + kFirst + kHeading + marked_text + kHeading + kHeading + kBody2 +
                         kDeleteQuestion + kAfter);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Found Mail\n"));
  EXPECT_EQ(box.Read("mail.log"),
            Crlf(kFirst + kBody1 + kDeleted + kFirst + marked_text + kHeading + kBody2));
}

TEST(Mail, EndOfTheLogEndsTheCaptureAndDropsALastLineWithoutLineFeed) {
  const std::string marked = Sjis("0002   24/03/07 08:30:00 DEF05678  #資料\n");
  const std::string last = Sjis("選択してください :");
  struct Case {
    const char* what;
    std::string log;
    std::string status;
    std::string mail;
  };
  // Up to the second line there is no status, and up to the text nothing is written. Once in the
  // text, a last line counts only with its line feed: the final two cases differ in that one byte,
  // and only the second keeps the line.
  const Case cases[] = {
      {"after the heading", kHeading, "", ""},
      {"after the first line", kHeading + kFirst, "", ""},
      {"inside the listing", kHeading + kFirst + kSecond, "Found Mail\n", ""},
      {"in the text", kHeading + kFirst + kPrompt + kBody1, "Found Mail\n", kFirst + kBody1},
      {"last line without line feed", kHeading + kFirst + kPrompt + kBody1 + last, "Found Mail\n",
       kFirst + kBody1},
      {"last line without line feed after a heading",
       kHeading + kFirst + kPrompt + kBody1 + kHeading + marked + last, "Found Mail\n",
       kFirst + kBody1},
      {"last line with line feed after a heading",
       kHeading + kFirst + kPrompt + kBody1 + kHeading + marked + last + "\n", "Found Mail\n",
       kFirst + kBody1 + last + "\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, c.status)) << c.what;
    EXPECT_EQ(box.Read("mail.log"), Crlf(c.mail)) << c.what;
    EXPECT_EQ(box.Files(), kMailFiles) << c.what;
  }
}

TEST(Mail, MailFileThatCannotBeOpenedEndsTheRunWithCodeTwo) {
  Sandbox box;
  box.Write("host.fmt", "");
  // A directory of that name makes the open fail. Files() does not list it, which is why the check
  // at the end has no mail.log.
  box.MakeDirectory("mail.log");
  box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + kDeleted);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, PassOneUntil(box, "Cannot open logfile !\n"));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
}

TEST(Mail, MailFileThatCannotBeWrittenEndsTheRunWithCodeSix) {
  Sandbox box;
  box.Write("host.fmt", "");
  // /dev/full can be opened, but writing to it fails for lack of space. So the run gets as far as
  // "Found Mail" and ends with code 6, not with the 2 of a failed open.
  box.Symlink("/dev/full", "mail.log");
  box.Write("a.log", kHeading + kFirst + kPrompt + kBody1 + kDeleted);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 6);
  EXPECT_EQ(run.out, PassOneUntil(box, "Found Mail\n\aCutlog file had pointer error !\n"));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
}

// Backspaces work on bytes: the wrong character in the subject's next line takes two bytes in
// Shift_JIS and so two backspaces, while the "b" in "a\tb\bc" takes one and leaves "a\tc" with its
// tab. The second addressee prompt starts a new mail with a stamp of its own, and the menu line
// between the two mails is dropped.
TEST(SentMail, LinesAfterTheAddresseePromptAreNormalisedUpToTheConfirmation) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kAfter + kAddressee + Sjis("件名 : 会議\n明日の会議は中止でつ\b\bす。\n") +
                         "a\tb\bc\n" + kConfirm + kAfter + kAddressee + kBody2 + kConfirm);
  RunResult run = RunVtrim(box, {"-1", "-R", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string subject = Sjis("件名 : 会議\n");
  const std::string text = Sjis("明日の会議は中止です。\n");
  const std::string tag = "\x1b[34mSending Mail\x1b[0m\n";
  EXPECT_EQ(run.out, PassOne(box,
                             tag + "Send:" + subject + "Send:" + text + "Send:a\tc\n" + tag +
                                 "Send:" + kBody2,
                             true));
  EXPECT_EQ(box.Read("sendmail.log"),
            kSendStamp + Crlf(subject + text + "a\tc\n") + kSendStamp + Crlf(kBody2));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
  EXPECT_EQ(box.Files(), kSendFiles);
}

TEST(SentMail, ConfirmationByItsFirstTenCharactersOrTheWholeMenuPromptEndsTheMail) {
  const std::string menu = Sjis("選択してください :");
  struct Case {
    const char* what;
    std::string format;
    std::string line;
    bool ends;
  };
  // The confirmation is matched on ten characters; the line cut short has nine. "Select all"
  // shares the first seven bytes with "Select :" and ends the mail, while "Selec" stops after five
  // and does not.
  const Case cases[] = {
      {"confirmation", "", Sjis("この内容でよいですかね\n"), true},
      {"confirmation cut short", "", Sjis("この内容でよいです\n"), false},
      // The default prompt has no line feed, so a line ends the mail only
      // when it is the prompt alone as the log's last line.
      {"menu prompt", "", menu + "\n", false},
      {"menu prompt, last line", "", menu, true},
      {"menu prompt from the format file", Sjis("#HeaderMes= 選択してください :\n"), menu + "\n",
       true},
      {"typed after it", Sjis("#HeaderMes= 選択してください :\n"), menu + " 1\n", false},
      // Single-byte prompts are known by all but their last two bytes.
      {"single-byte prompt", "#HeaderMes= Select :\n", "Select all\n", true},
      {"single-byte prompt cut short", "#HeaderMes= Select :\n", "Selec\n", false},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    // A line without line feed can only be the last.
    const std::string rest = c.line.back() == '\n' ? c.line + kBody2 : c.line;
    box.Write("a.log", kAddressee + kBody1 + rest);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, "Sending Mail\n")) << c.what;
    EXPECT_EQ(box.Read("sendmail.log"), kSendStamp + Crlf(kBody1 + (c.ends ? "" : rest))) << c.what;
  }
}

TEST(SentMail, EndOfTheLogKeepsEveryLineReadAndTheStampAlone) {
  struct Case {
    std::string log;
    std::string sent;
  };
  // The stamp and "Sending Mail" come from the addressee prompt alone, before any text is read.
  // Unlike mail that was read, a last line without line feed is kept, with its backspaces worked
  // off and no line end added.
  const Case cases[] = {
      {kAddressee, ""},
      {kAddressee + kBody1, kBody1},
      // The last line has no line feed: it is still mail text.
      {kAddressee + kBody1 + Sjis("以上でつ\b\bす"), kBody1 + Sjis("以上です")},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, "Sending Mail\n"));
    EXPECT_EQ(box.Read("sendmail.log"), kSendStamp + Crlf(c.sent));
    EXPECT_EQ(box.Files(), kSendFiles);
  }
}

TEST(SentMail, LineTooLongForTheScreenEndsTheRunWithCodeSixKeepingEarlierLines) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kAddressee + kBody1 + std::string(128, '\t') + "\n" + kBody2 + kConfirm);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 6);
  EXPECT_EQ(run.out, PassOneUntil(box,
                                  "Sending Mail\nToo long string data.\n"
                                  "\aCutlog file had pointer error !\n"));
  // Each line is written before the next is dealt with, so kBody1 is in the file when the run
  // stops; the failing line and kBody2 are not.
  EXPECT_EQ(box.Read("sendmail.log"), kSendStamp + Crlf(kBody1));
}

TEST(SentMail, SentMailFileThatCannotBeWrittenEndsTheRunWithCodeSix) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Symlink("/dev/full", "sendmail.log");
  box.Write("a.log", kAddressee + kBody1 + kConfirm);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  // The time-stamp line before the mail is the first write to fail.
  EXPECT_EQ(run.exit_code, 6);
  // No "Sending Mail" here: the stamp is written before that message, whereas "Found Mail" is
  // printed before the first write to mail.log.
  EXPECT_EQ(run.out, PassOneUntil(box, "\aCutlog file had pointer error !\n"));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
}

}  // namespace
}  // namespace vtrim_test
