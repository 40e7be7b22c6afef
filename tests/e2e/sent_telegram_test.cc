// Sent telegrams: "Telegram send to :ID>>text" lines in telegram.log.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Checks how a sent telegram is rebuilt from two places in the log: the addressee comes from the
// last of a run of choice lines, the text from the prompt line right after that run. Both are
// joined into one line in telegram.log. The status tag appears once a run is found, even if no
// line is written later, so tag and file are checked separately. kPrompt has no line feed, which
// lets each test add what was typed.
const std::string kEarlierChoice = Sjis("送り先 （ [1] SYSOP001 [2] ABC01234 ） : 1\n");
const std::string kChoice = Sjis("送り先 （ [1] ABC01234 [2] XYZ98765 ） : 2\n");
const std::string kPrompt = Sjis("電文を入力してください ( ２１文字 ) :");
const std::string kText = Sjis("会議は３時からです\n");
const std::string kAfter = Sjis("メインメニュー\n");

// Adds no line feed: `text` brings its own, or none where the log's last line has none.
std::string Sent(const std::string& destination, const std::string& text) {
  return "Telegram send to :" + destination + ">>" + text;
}

TEST(SentTelegram, LastAddresseeLineAndTheTextMakeOneLine) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", kAfter + kEarlierChoice + kChoice + kPrompt + "  " + kText + kAfter);
  RunResult run = RunVtrim(box, {"-1", "-R", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  // kEarlierChoice alone would give SYSOP001. The 2 at the end of kChoice selects "[2]", so the
  // destination is XYZ98765.
  const std::string line = Sent("XYZ98765", kText);
  EXPECT_EQ(run.out, PassOne(box, "\x1b[36mSending Telegram\x1b[0m\n" + line, true));
  EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(line));
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
}

TEST(SentTelegram, DestinationFollowsTheFirstBracketedChoiceUpToABlank) {
  const std::string opening = Sjis("送り先 （");
  struct Case {
    const char* what;
    std::string choice_line;
    std::string destination;
  };
  // In the piece case the opening takes 9 bytes in Shift_JIS, four two-byte characters and a
  // blank. With 243 fillers and the 3 bytes of "[2]" that makes exactly 255, so nothing is left
  // behind the bracket to use as a destination.
  const Case cases[] = {
      {"first of two equal choices", Sjis("送り先 （ [2] ABC01234 [2] XYZ98765 ） : 2\n"),
       "ABC01234"},
      {"no bracketed choice", Sjis("送り先 （ ABC01234 ） : 2\n"), ""},
      {"no blank after it", Sjis("送り先 （ [2] XYZ:2\n"), "XYZ:2"},
      {"choice at the line's end", Sjis("送り先 （ []]\n"), ""},
      // A 255-byte piece of a longer line, ending in its choice; the rest
      // of the line is the text line.
      {"choice at a piece's end", opening + std::string(243, 'x') + "[2]", ""},
      {"long destination", Sjis("送り先 （ [2] ") + std::string(100, 'A') + " : 2\n",
       std::string(100, 'A')},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.choice_line + kPrompt + " " + kText);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, "Sending Telegram\n")) << c.what;
    // An empty destination does not stop the line from being written; ">>" then follows the colon
    // directly.
    EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(Sent(c.destination, kText))) << c.what;
  }
}

TEST(SentTelegram, TextStartsAtThePromptLengthPastBlanksAndAlwaysEndsTheLine) {
  const std::string prompt_with_line_feed = "#CodeMes= " + kPrompt + "\n";
  struct Case {
    const char* what;
    std::string format;
    std::string text_line;
    std::string text;
  };
  // The default prompt is 37 bytes long, so the text is looked for from byte 37. The shorter line
  // has 23 bytes with its line feed, never gets there and gives an empty text. With the line feed
  // from the format file the start moves to byte 38, which passes over either the typed blank or
  // the first byte of the text. In the replayed case two backspaces remove one two-byte digit.
  const Case cases[] = {
      {"right after the prompt", "", kPrompt + kText, kText},
      {"after blanks and tabs", "", kPrompt + " \t " + kText, kText},
      {"replayed", "", kPrompt + Sjis(" 会議は４\b\b３時\n"), Sjis("会議は３時\n")},
      {"nothing typed", "", kPrompt + "\n", "\n"},
      {"shorter than the prompt", "", Sjis("電文を入力してください\n"), "\n"},
      {"prompt alone as the last line", "", kPrompt, "\n"},
      {"last line without line feed", "", kPrompt + Sjis(" 会議"), Sjis("会議")},
      // A prompt from the format file keeps its line feed, one byte more
      // than the prompt shows in the log.
      {"prompt with line feed, blank typed", prompt_with_line_feed, kPrompt + " " + kText, kText},
      {"prompt with line feed, no blank", prompt_with_line_feed, kPrompt + kText, kText.substr(1)},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", kChoice + c.text_line);
    RunResult run = RunVtrim(box, {"-1", "-E", "-R", "host", "a.log"});
    const std::string line = Sent("XYZ98765", c.text);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.out, PassOne(box, "Sending Telegram\n" + line, true)) << c.what;
    EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(line)) << c.what;
  }
}

TEST(SentTelegram, NothingIsWrittenWithoutThePromptLine) {
  struct Case {
    const char* what;
    std::string log;
  };
  // The altered prompt shares its first five characters, which are ten bytes, with the real one. A
  // comparison of ten bytes would accept it; one of ten characters does not.
  const Case cases[] = {
      // The line after the run is used up even when it would open a
      // telegram listing.
      {"other line after the run",
       kChoice + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n" +
           Sjis("0001   24/03/07 09:01:12 ABC01234  こんにちは\n** 以上 **\n")},
      // Ten characters are compared, not ten bytes.
      {"prompt differing in its sixth character",
       kChoice + Sjis("電文を入力ＸＸください ( ２１文字 ) : 会議\n")},
      {"log ending in the run", kEarlierChoice + kChoice},
      {"log ending in the run without line feed",
       kChoice + Sjis("送り先 （ [1] ABC01234 [2] XYZ98765 ） : 2")},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    // The tag is shown before the line after the run is checked, so it appears in these cases too.
    // No "Found Telegram" follows in the first case, because its heading was used up as the
    // expected prompt line.
    EXPECT_EQ(run.out, PassOne(box, "Sending Telegram\n")) << c.what;
    EXPECT_EQ(box.Read("telegram.log"), kStamp) << c.what;
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}))
        << c.what;
  }
}

TEST(SentTelegram, SentAndReceivedTelegramsStandInLogOrder) {
  Sandbox box;
  box.Write("host.fmt", "");
  const std::string heading = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n";
  const std::string over = Sjis("** 以上 **\n");
  // The second heading stands right under the text line and still opens its listing: a finished
  // sent telegram uses up its text line and nothing beyond it.
  box.Write("a.log", heading + Sjis("0001   24/03/07 09:01:12 ABC01234  一通目\n") + over +
                         kChoice + kPrompt + " " + kText + heading +
                         Sjis("0001   24/03/07 09:04:00 XYZ98765  了解\n") + over);
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Found Telegram\nSending Telegram\nFound Telegram\n"));
  EXPECT_EQ(box.Read("telegram.log"),
            kStamp + Crlf(Sjis("24/03/07 09:01:12 ABC01234  一通目\n") + Sent("XYZ98765", kText) +
                          Sjis("24/03/07 09:04:00 XYZ98765  了解\n")));
}

}  // namespace
}  // namespace vtrim_test
