// A Ctrl-Z ends the data of a log. At the very end of a log (one, or the
// padding of a file transfer) it hides nothing; inside a capture it hides
// the rest from both passes: the cut stays as it is, but the user is told
// on standard error, and -D keeps the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// One telegram listing for pass 1 and one board section for pass 2.
const std::string kBoardFormat = "0 Board\nboard.txt\n";
std::string TelegramPart() { return kTeleHead + "0001   hello\n" + Over(); }
std::string BoardPart() {
  return "0 Board\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\na response\n" +
         Sjis("** 提供に感謝します **\n");
}
const std::string kTelegramLog = kStamp + "hello\r\n";
const std::string kBoardFile = "a response\r\n";

// The line on standard error about a log whose data ended at the Ctrl-Z at
// `offset`, `size` bytes long.
std::string EarlyEndNotice(const Sandbox& box, size_t offset, size_t size) {
  return "vtrim: " + box.Path("a.log") + ": the reading stopped at a Ctrl-Z at byte offset " +
         std::to_string(offset) + "; the " + std::to_string(size - offset) +
         " bytes from there to the end were not cut\n";
}

TEST(CtrlZ, OnlyALogWithMoreAfterItsFirstCtrlZIsKeptByDeleteAndTold) {
  // Lines enough to put the padding across the reader's first block end.
  std::string filler;
  while (filler.size() < 65536 - 40) filler += std::string(79, 'f') + "\n";
  struct Case {
    std::string name;
    std::string log;
    size_t ctrl_z;  // where the data ends early, or npos
    std::map<std::string, std::string> outputs;
  };
  const size_t kNone = std::string::npos;
  const std::map<std::string, std::string> both = {{"telegram.log", kTelegramLog},
                                                   {"board.txt", kBoardFile}};
  const std::map<std::string, std::string> telegram_only = {{"telegram.log", kTelegramLog}};
  const Case cases[] = {
      {"in the middle", TelegramPart() + "\x1a" + BoardPart(), TelegramPart().size(),
       telegram_only},
      {"in the middle of a line", TelegramPart() + "0 Bo\x1a" + BoardPart(),
       TelegramPart().size() + 4, telegram_only},
      {"a run of them, then text", TelegramPart() + std::string(300, '\x1a') + "\r\n",
       TelegramPart().size(), telegram_only},
      {"first byte", "\x1a" + TelegramPart() + BoardPart(), 0, {{"telegram.log", kStamp}}},
      {"one at the end", TelegramPart() + BoardPart() + "\x1a", kNone, both},
      {"padding at the end", TelegramPart() + BoardPart() + std::string(128, '\x1a'), kNone, both},
      {"padding across a block end",
       filler + TelegramPart() + BoardPart() + std::string(200, '\x1a'), kNone, both},
      {"none", TelegramPart() + BoardPart(), kNone, both},
  };
  for (const Case& c : cases) {
    for (const bool deleting : {true, false}) {
      const std::string where = c.name + (deleting ? " with -D" : " without -D");
      Sandbox box;
      box.Write("host.fmt", kBoardFormat);
      box.Write("a.log", c.log);
      RunResult result = RunVtrim(box, {deleting ? "-DHE" : "-HE", "host", "a.log"});
      EXPECT_EQ(result.exit_code, 0) << where;
      const bool early = c.ctrl_z != kNone;
      std::string last;
      if (deleting) {
        last = early ? "Keep  :" + box.Path("a.log") + " (ended at a Ctrl-Z)\n"
                     : "Delete:" + box.Path("a.log") + "\n";
      }
      EXPECT_EQ(result.out, RunOutput(box, "-- PASS 2 --\n" + last)) << where;
      EXPECT_EQ(result.err, early ? EarlyEndNotice(box, c.ctrl_z, c.log.size()) : "") << where;
      for (const auto& [name, content] : c.outputs) {
        EXPECT_EQ(box.Read(name), content) << where << ": " << name;
      }
      std::vector<std::string> files = {"host.fmt"};
      if (early || !deleting) files.push_back("a.log");
      for (const auto& output : c.outputs) files.push_back(output.first);
      std::sort(files.begin(), files.end());
      EXPECT_EQ(box.Files(), files) << where;
      if (early || !deleting) {
        EXPECT_EQ(box.Read("a.log"), c.log) << where;
      }
    }
  }
}

TEST(CtrlZ, WithNeitherPassOneSearchTellsWhereTheDataEnds) {
  struct Case {
    std::string name;
    std::string log;
    bool early;
  };
  const Case cases[] = {
      {"in the middle", TelegramPart() + "\x1a" + BoardPart(), true},
      {"padding at the end", TelegramPart() + BoardPart() + std::string(128, '\x1a'), false},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kBoardFormat);
    box.Write("a.log", c.log);
    RunResult result = RunVtrim(box, {"-D19", "host", "a.log"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    const std::string last = c.early ? "Keep  :" + box.Path("a.log") + " (ended at a Ctrl-Z)\n"
                                     : "Delete:" + box.Path("a.log") + "\n";
    EXPECT_EQ(result.out, Banner() + "1 file(s) found\n" + last + "\nCutted 1 file(s)\nFin. \n")
        << c.name;
    EXPECT_EQ(result.err, c.early ? EarlyEndNotice(box, TelegramPart().size(), c.log.size()) : "")
        << c.name;
    EXPECT_EQ(box.Exists("a.log"), c.early) << c.name;
  }
}

TEST(CtrlZ, EachLogOfARunIsJudgedByItsOwnBytes) {
  Sandbox box;
  box.Write("host.fmt", kBoardFormat);
  const std::string early = TelegramPart() + "\x1a" + BoardPart();
  box.Write("a.log", early);
  box.Write("b.log", TelegramPart() + BoardPart() + "\x1a", 1);
  RunResult result = RunVtrim(box, {"-DHE", "host", "*.log"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Keep  :" + box.Path("a.log") + " (ended at a Ctrl-Z)\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Delete:" + box.Path("b.log") + "\n"), std::string::npos);
  EXPECT_EQ(result.err, EarlyEndNotice(box, TelegramPart().size(), early.size()));
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"a.log", "board.txt", "host.fmt", "telegram.log"}));
}

}  // namespace
}  // namespace vtrim_test
