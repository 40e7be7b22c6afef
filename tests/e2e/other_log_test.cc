// Listings outside any section: with -O they are copied to other.log from
// the entry line under the heading up to the host's next prompt or notice.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Checks how -O copies a listing from a captured log to other.log: what opens it, what ends it and
// what is left out on the way. Each test fills a sandbox with a format file and a log, runs vtrim,
// then compares exit code, standard output and output files. Outputs are appended to, so table
// cases get a sandbox each. telegram.log is among the expected files even where no telegram is
// involved, because each run stamps it.
const std::string kEntry1 = "00001  24-03-07 10:00:00 SYSOP     Rules of the house\n";
const std::string kEntry2 = "00002  24-03-07 10:01:00 ABC01234  Opening hours\n";

TEST(OtherLog, ListingIsAppendedAndFoundOtherLogShowsEvenWhenStatusIsHidden) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("other.log", "earlier\r\n");
  // The line above the heading comes before anything is open, and the 00003 line comes after the
  // prompt has closed the listing, so neither may be copied. The unnumbered line between the
  // entries shows that an open listing also takes lines that do not look like entries.
  box.Write("a.log", "top menu\n" + kContents + kEntry1 + "  continued text\n" + kEntry2 +
                         Sjis("番号を入力してください : 2\n") + "00003  after the prompt\n");
  for (const char* hide : {"-1O", "-1OH"}) {
    // Puts back the single earlier line, so the check after the loop sees only the second run's
    // listing. telegram.log is not reset, which is why two stamps are expected there.
    box.Write("other.log", "earlier\r\n");
    RunResult run = RunVtrim(box, {hide, "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << hide;
    EXPECT_EQ(run.out, RunOutput(box, "\x1b[36mFound other Log\x1b[0m\n")) << hide;
  }
  ExpectOutputs(box, {{"other.log", "earlier\r\n" + Crlf(kEntry1 + "  continued text\n" + kEntry2)},
                      {"telegram.log", kStamp + kStamp}});

  // Display echoes every line written.
  Sandbox shown;
  shown.Write("host.fmt", "");
  shown.Write("a.log", kText + kEntry1 + kEntry2 + Over());
  // -E leaves the colour codes out of the status line, and -R echoes each copied line behind
  // "Log:".
  RunResult run = RunVtrim(shown, {"-1OER", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(shown, "Found other Log\nLog:" + kEntry1 + "Log:" + kEntry2,
                               "Display Log data\n"));
}

TEST(OtherLog, OnlyAHeadingWithAnEntryLineUnderItOpensAListing) {
  struct Case {
    std::string name;
    std::string args;
    std::string log;
    std::string other;  // "" for no other.log
  };
  const std::string listing = kEntry1 + kEntry2 + Over();
  // Where a bad line stands under the heading, valid entries follow one line later and still must
  // not be copied: a heading counts only for the line directly below it. In the caret case five
  // digits and two blanks put the ^ at offset 7, the same place as in the caret line that ends a
  // listing in the next test.
  const Case cases[] = {
      {"contents", "-1OE", kContents + listing, kEntry1 + kEntry2},
      {"wide contents", "-1OE", kWideContents + listing, kEntry1 + kEntry2},
      {"text", "-1OE", kText + listing, kEntry1 + kEntry2},
      // The heading is compared less its last two bytes.
      {"heading with more after it", "-1OE",
       "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS+ page 2\n" + listing, kEntry1 + kEntry2},
      {"base notes", "-1OE", kBaseNote + listing, ""},
      {"without -O", "-1E", kContents + listing, ""},
      {"no entry line", "-1OE", kContents + " 1  24-03-07\n" + listing, ""},
      {"caret at byte 7", "-1OE", kContents + "00000  ^ none\n" + listing, ""},
      // The line after a heading that opened nothing goes on to the
      // remaining tests: a heading there opens the listing.
      {"heading after heading", "-1OE", kContents + kText + listing, kEntry1 + kEntry2},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {c.args, "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, RunOutput(box, c.other.empty() ? "" : "Found other Log\n")) << c.name;
    std::map<std::string, std::string> outputs = {{"telegram.log", kStamp}};
    if (!c.other.empty()) outputs["other.log"] = Crlf(c.other);
    ExpectOutputs(box, outputs, c.name);
  }
}

TEST(OtherLog, PromptsNoticesAndCaretLinesEndTheListing) {
  enum Fate { kEnds, kWritten, kDropped };
  struct Case {
    std::string line;
    Fate fate;
  };
  // Prompts are matched by how a line begins: more text after the full prompt still ends the
  // listing, while a line that stops a character or two short of it is copied.
  const Case cases[] = {
      {Sjis("番号を入力してください : 12\n"), kEnds},
      {Sjis("番号を入力してくだ\n"), kWritten},
      {Sjis("移動先を入力してください : top\n"), kEnds},
      {Sjis("選択してください :\n"), kEnds},
      {Sjis("選択してくださいね\n"), kEnds},
      {Sjis("選択してくださ\n"), kWritten},
      {Sjis("** 提供に感謝します **\n"), kEnds},
      {"00003  ^\n", kEnds},
      {"**\n", kEnds},
      {"*x\n", kWritten},
      {Over(), kEnds},
      // The host repeats its headings in a long listing; none is kept.
      {kContents, kDropped},
      {kWideContents, kDropped},
      {kBaseNote, kDropped},
      {kText, kDropped},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    // kEntry2 behind the tested line tells the fates apart: it is missing if the line ended the
    // listing, follows the line if that was copied, and follows kEntry1 directly if the line was
    // dropped.
    box.Write("a.log", kContents + kEntry1 + c.line + kEntry2 + Over());
    RunResult run = RunVtrim(box, {"-1OE", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.line;
    EXPECT_EQ(run.out, RunOutput(box, "Found other Log\n")) << c.line;
    std::string other = kEntry1;
    if (c.fate == kWritten) other += c.line + kEntry2;
    if (c.fate == kDropped) other += kEntry2;
    ExpectOutputs(box, {{"other.log", Crlf(other)}, {"telegram.log", kStamp}}, c.line);
  }
}

// The notice closes other.log and starts the telegram capture without being written to either
// file. Once kOver's counterpart closes that capture, kEntry2 is an ordinary line, as no new
// heading has reopened the listing.
TEST(OtherLog, TelegramInTheListingGoesToTheTelegramCapture) {
  struct Case {
    std::string format;
    std::string notice;
  };
  const Case cases[] = {
      {"", Sjis("** 電報が届きました **\n")},
      // A notice that does not begin with "**" still ends the listing.
      {"#TeleMes= Telegram arrived\n", "Telegram arrived\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    // The telegram capture takes every line after the notice.
    box.Write("a.log", kContents + kEntry1 + c.notice + kTelegram + kTeleHead + kTelegram + Over() +
                           kEntry2 + Over());
    RunResult run = RunVtrim(box, {"-1OE", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.notice;
    EXPECT_EQ(run.out, RunOutput(box, "Found other Log\nFound Telegram\n")) << c.notice;
    // The rest of the listing is not captured.
    ExpectOutputs(box,
                  {{"other.log", Crlf(kEntry1)},
                   {"telegram.log", kStamp + Crlf(kTelegramText + kTelegramText)}},
                  c.notice);
  }
}

TEST(OtherLog, EndOfLogClosesTheListing) {
  Sandbox box;
  box.Write("host.fmt", "");
  // The last line has no line feed, and none is added in other.log when the end of the log closes
  // the listing.
  box.Write("a.log", kContents + kEntry1 + "00002  last line");
  RunResult run = RunVtrim(box, {"-1OE", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "Found other Log\n"));
  ExpectOutputs(box, {{"other.log", Crlf(kEntry1 + "00002  last line")}, {"telegram.log", kStamp}});
}

}  // namespace
}  // namespace vtrim_test
