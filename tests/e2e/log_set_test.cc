// The set of log files: the search, the order of cutting, the files that
// are never cut, the LOG directory and deletion.

#include <gtest/gtest.h>

#include "harness.h"

namespace vtrim_test {
namespace {

// The lines pass 1 prints for one log, with pass 2 off.
std::string Pass1For(const Sandbox& box, const std::string& log) {
  return "Target Logfile is " + log + "\nFormatFile is " + box.Path("host.fmt") +
         "\n\n-- PASS 1 --\n";
}

std::string Stamp(const std::string& when) {
  return "\x81\xA1\x81\xA1\x81\xA1    TIME: " + when + "   \x81\xA1\x81\xA1\x81\xA1\r\n";
}

TEST(LogSet, FilesAreCutOldestFirstEachUnderItsOwnStamp) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "", 30);
  box.Write("b.log", "", 0);
  box.Write("c.log", "", 24 * 60 + 1);
  RunResult run = RunVtrim(box, {"-1", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "3 file(s) found\nNow Sorting...\n" +
                         Pass1For(box, box.Path("b.log")) + Pass1For(box, box.Path("a.log")) +
                         Pass1For(box, box.Path("c.log")) + "\nCutted 3 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("telegram.log"), Stamp("2024-03-07 09:05:04") + Stamp("2024-03-07 09:35:04") +
                                          Stamp("2024-03-08 09:06:04"));
}

TEST(LogSet, OfTwoFilesWithTheSameTimeTheSecondFoundIsCutFirst) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "");
  box.Write("b.log", "");
  RunResult run = RunVtrim(box, {"-1", "host", "*.log"});
  EXPECT_EQ(run.out, Banner() + "2 file(s) found\nNow Sorting...\n" +
                         Pass1For(box, box.Path("b.log")) + Pass1For(box, box.Path("a.log")) +
                         "\nCutted 2 file(s)\nFin. \n");
}

TEST(LogSet, FilesOfSkippedKindsAreCountedButNotCut) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("tool.EXE", "");
  box.Write("remove", "");  // ends in "ove"
  box.Write("s.log", "", 5);
  RunResult run = RunVtrim(box, {"-D", "-1", "host", "*.*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "4 file(s) found\nNow Sorting...\n" +
                         Pass1For(box, box.Path("s.log")) + "Delete:" + box.Path("s.log") +
                         "\n\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"host.fmt", "remove", "telegram.log", "tool.EXE"}));
}

TEST(LogSet, SingleSkippedFileSaysSo) {
  Sandbox box;
  box.Write("host.fmt", "");
  RunResult run = RunVtrim(box, {"-D", "host", "host.fmt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            Banner() + "1 file(s) found\nFind FormatFile only !!\n\nCutted 0 file(s)\nFin. \n");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"host.fmt"});
}

TEST(LogSet, TheRunsOwnOutputFilesAreNeverCutAsLogs) {
  Sandbox box;
  box.Write("host.fmt", "0 Board\nboard.log\n0 Other\nsub/other.log");
  box.Write("telegram.log", "old\r\n");
  box.Write("board.log", "kept\r\n");
  box.Write("sub/other.log", "kept\r\n");
  box.Write("s.log", "", 5);
  RunResult run = RunVtrim(box, {"-D", "-1", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "3 file(s) found\nNow Sorting...\n" +
                         Pass1For(box, box.Path("s.log")) + "Delete:" + box.Path("s.log") +
                         "\n\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("telegram.log"), "old\r\n" + Stamp("2024-03-07 09:10:04"));
  EXPECT_EQ(box.Read("board.log"), "kept\r\n");
  // Alone, an output file is reported like a format file.
  run = RunVtrim(box, {"-D", "host", "sub/other.log"});
  EXPECT_EQ(run.out,
            Banner() + "1 file(s) found\nFind FormatFile only !!\n\nCutted 0 file(s)\nFin. \n");
  EXPECT_TRUE(box.Exists("sub/other.log"));
}

TEST(LogSet, PatternDirectoryIsWhereTheFilesAreCut) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("logs/one.LOG", "");
  RunResult run = RunVtrim(box, {"-1", "host", "logs/*.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\n" + Pass1For(box, box.Path("logs/one.LOG")) +
                         "\nCutted 1 file(s)\nFin. \n");
  run = RunVtrim(box, {"-1", "host", box.Path("logs") + "/o?e.*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Target Logfile is " + box.Path("logs/one.LOG") + "\n"),
            std::string::npos);
}

TEST(LogSet, LogDirectoryIsSearchedWhenNothingMatchesHere) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("store/sub/old.log", "");
  for (const std::string& log_dir : {box.Path("store"), box.Path("store") + "/"}) {
    RunResult run = RunVtrim(box, {"-1", "host", "sub/*.log"}, {{"LOG", log_dir}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Banner() + "1 file(s) found\n" +
                           Pass1For(box, box.Path("store") + "/sub/old.log") +
                           "\nCutted 1 file(s)\nFin. \n");
  }
}

TEST(LogSet, NoLogFileEndsWithCodeEight) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.MakeDirectory("store");
  box.MakeDirectory("d.log");  // directories are never logs
  const std::pair<std::vector<std::string>, std::map<std::string, std::optional<std::string>>>
      cases[] = {
          {{"host", "*.log"}, {}},
          {{"host", "*.log"}, {{"LOG", box.Path("store")}}},
          {{"host"}, {{"LOG", box.Path("store")}}},
          {{"host"}, {{"LOG", ""}}},
      };
  for (const auto& [args, env] : cases) {
    RunResult run = RunVtrim(box, args, env);
    EXPECT_EQ(run.exit_code, 8);
    EXPECT_EQ(run.out, Banner() + "There are no Logfile !\n");
  }
}

TEST(LogSet, AtMost256FilesAreCut) {
  Sandbox box;
  box.Write("host.fmt", "");
  for (int i = 0; i < 258; ++i) box.Write("f" + std::to_string(1000 + i) + ".log", "", i);
  RunResult run = RunVtrim(box, {"-19", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "256 file(s) found\nNow Sorting...\n\nCutted 256 file(s)\nFin. \n");
}

TEST(LogSet, DeleteRemovesEachLogRightAfterItsPasses) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "", 1);
  box.Write("b.log", "", 2);
  RunResult run = RunVtrim(box, {"-19D", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "2 file(s) found\nNow Sorting...\nDelete:" + box.Path("a.log") +
                         "\nDelete:" + box.Path("b.log") + "\n\nCutted 2 file(s)\nFin. \n");
  EXPECT_EQ(box.Files(), std::vector<std::string>{"host.fmt"});
}

}  // namespace
}  // namespace vtrim_test
