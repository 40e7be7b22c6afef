// Received telegrams: the listing cut at its date column into telegram.log.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const char kHeading[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n";
const char kFound[] = "\x1b[33mFound Telegram\x1b[0m\n";

TEST(Telegram, ListingIsWrittenFromTheDateColumnUpToTheClosingLine) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", Sjis("メインメニュー\n") + kHeading +
                         Sjis("0001   24/03/07 09:01:12 ABC01234  こんにちは\n") +
                         // The host repeats the heading; it is never kept.
                         kHeading +
                         Sjis("0002   24/03/07 09:02:30 DEF05678  会議は３時\n"
                              "0003\n"
                              "** 以上 **の続き\n"
                              "** 以上 **\n"
                              "0004   24/03/07 09:03:00 GHI00001  後の行\n"));
  RunResult run = RunVtrim(box, {"-1", "-R", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string first = Sjis("24/03/07 09:01:12 ABC01234  こんにちは\n");
  const std::string second = Sjis("24/03/07 09:02:30 DEF05678  会議は３時\n");
  // A line that only begins with the closing text is a listing line; a line
  // too short to reach the date column gives an empty text.
  const std::string longer = Sjis(" **の続き\n");
  EXPECT_EQ(run.out, PassOne(box,
                             std::string(kFound) + "Telegram:" + first + "Telegram:" + second +
                                 "Telegram:" + "Telegram:" + longer,
                             true));
  EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(first + second + longer));
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
}

TEST(Telegram, LogEndingInsideTheListingKeepsEveryLineRead) {
  const std::string entry = Sjis("0001   24/03/07 09:01:12 ABC01234  最後");
  const std::string text = Sjis("24/03/07 09:01:12 ABC01234  最後");
  struct Case {
    std::string log_tail;
    std::string written;
  };
  const Case cases[] = {
      {entry + "\n", text + "\n"},
      // The last line has no line feed: it is still a listing line.
      {entry, text},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", kHeading + c.log_tail);
    RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, "Found Telegram\n"));
    EXPECT_EQ(box.Read("telegram.log"), kStamp + Crlf(c.written));
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt", "telegram.log"}));
  }
}

TEST(Telegram, HeadingMustBeTheWholeLine) {
  // The heading test bound is the heading's byte length, line feed
  // included, so a heading with more after it, or cut short by the end of
  // the log, opens nothing.
  for (std::string line : {std::string("-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM- x\n"),
                           std::string("-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-")}) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", "x\n" + line);
    RunResult run = RunVtrim(box, {"-1", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, PassOne(box, ""));
    EXPECT_EQ(box.Read("telegram.log"), kStamp);
  }
}

TEST(Telegram, HeadingAndClosingLineComeFromTheFormatFile) {
  Sandbox box;
  box.Write("host.fmt", Sjis("#TeleHeadMes= 電報一覧\n#OverMes= 終わり\n"));
  box.Write("a.log", Sjis("電報一覧\n"
                          "0001   24/03/07 09:01:12 ABC01234  一通目\n"
                          "電報一覧\n"
                          "** 以上 **\n"
                          "終わり\n"
                          "0002   24/03/07 09:01:12 ABC01234  後\n"));
  RunResult run = RunVtrim(box, {"-1", "-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, PassOne(box, "Found Telegram\n"));
  EXPECT_EQ(box.Read("telegram.log"),
            kStamp + Crlf(Sjis("24/03/07 09:01:12 ABC01234  一通目\n **\n")));
}

}  // namespace
}  // namespace vtrim_test
