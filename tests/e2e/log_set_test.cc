// The set of log files: the search, the order of cutting, the files that
// are never cut, the LOG directory and deletion.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// The lines pass 1 prints for one log, with pass 2 off.
std::string Pass1For(const Sandbox& box, const std::string& log) {
  return "Target Logfile is " + log + "\nFormatFile is " + box.FormatPath("host.fmt") +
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

TEST(LogSet, ALinkToAnOutputFileIsThatFileAndIsNeverCut) {
  // The output is known by the file a link leads to, not by the link.
  Sandbox box;
  box.Write("host.fmt", "0 Board\nboard.log\n");
  box.Write("telegram.log", "old\r\n");
  box.Write("board.log", "kept\r\n");
  box.Symlink("telegram.log", "telegram.cap");
  box.Symlink("board.log", "board.cap");
  box.Write("s.cap", "", 5);
  RunResult run = RunVtrim(box, {"-D", "-1", "host", "*.cap"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "3 file(s) found\nNow Sorting...\n" +
                         Pass1For(box, box.Path("s.cap")) + "Delete:" + box.Path("s.cap") +
                         "\n\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("telegram.log"), "old\r\n" + Stamp("2024-03-07 09:10:04"));
  EXPECT_EQ(box.Read("board.log"), "kept\r\n");
  EXPECT_TRUE(box.Exists("telegram.cap"));
  EXPECT_TRUE(box.Exists("board.cap"));
}

TEST(LogSet, AJournalIsNeverCutOrDeletedWhateverFindsIt) {
  Sandbox box;
  box.Write("host.fmt", "0 Board\nboard.txt\n");
  // As a run that was killed leaves one, but with bytes that would cut.
  const std::string journal = ".vtrim-journal-4711-0";
  const std::string bytes = "0 Board\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nnot cut\n";
  box.Write(journal, bytes);
  // "*" and "*.*" find the format file alone: on POSIX a name beginning
  // with "." is found only by a pattern that begins with one, and Windows
  // (wine) counts such a file hidden, which no search finds; a pattern or a
  // name that does find it on POSIX finds a file that is never cut.
  const std::string skipped =
      Banner() + "1 file(s) found\nFind FormatFile only !!\n\nCutted 0 file(s)\nFin. \n";
  const std::string hidden = Banner() + "There are no Logfile !\n";
  const struct {
    std::string pattern;
    bool found_on_windows;
  } cases[] = {{"*", true}, {"*.*", true}, {".*", false}, {journal, false}};
  for (const auto& c : cases) {
    RunResult run = RunVtrim(box, {"-D", "host", c.pattern});
    const bool found = !kToolOnWindows || c.found_on_windows;
    EXPECT_EQ(run.exit_code, found ? 0 : 8) << c.pattern;
    EXPECT_EQ(run.out, found ? skipped : hidden) << c.pattern;
    EXPECT_EQ(box.Read(journal), bytes) << c.pattern;
    EXPECT_FALSE(box.Exists("board.txt")) << c.pattern;
  }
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
    // Windows appends its separator unless the last byte is one, and "/"
    // is not the byte looked for.
    const std::string shown_dir = kToolOnWindows ? log_dir + "\\" : box.Path("store") + "/";
    EXPECT_EQ(run.out, Banner() + "1 file(s) found\n" + Pass1For(box, shown_dir + "sub/old.log") +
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

// The order of cutting as the run's sort gives it, worked out here on the
// files' times: the first file found goes last, then an exchange sort that
// swaps a later position with an earlier one only when it is strictly
// earlier. Equal times therefore come out in an order that depends on the
// rest of the list.
std::vector<int> ExchangeSortOrder(std::vector<std::time_t> when) {
  const int n = static_cast<int>(when.size());
  std::vector<int> order;
  for (int k = 0; k < n; ++k) order.push_back(k);
  auto swap = [&](int i, int j) {
    std::swap(order[i], order[j]);
    std::swap(when[i], when[j]);
  };
  for (int k = 0; k + 1 < n; ++k) swap(k, k + 1);
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = n - 1; j > i; --j) {
      if (when[j] < when[i]) swap(i, j);
    }
  }
  return order;
}

std::string StampOf(std::time_t when) {
  struct tm utc;
  gmtime_r(&when, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return Stamp(text);
}

TEST(LogSet, EveryMatchIsCutInTheOrderOfTheSort) {
  Sandbox box;
  box.Write("host.fmt", "");
  // More files than the old DOS tables held, few distinct times among them,
  // and each log with a telegram that names it.
  constexpr int kLogs = 300;
  std::vector<std::string> names;
  std::vector<std::time_t> when;
  for (int i = 0; i < kLogs; ++i) {
    names.push_back(std::string("f").append(std::to_string(1000 + i)).append(".log"));
    const int minutes = (i * 37 % 11) * 61;
    when.push_back(FixtureTime(minutes));
    box.Write(names.back(), kTeleHead + "0001   log " + names.back() + "\n" + Over(), minutes);
  }
  RunResult run = RunVtrim(box, {"-1HE", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  std::string out = Banner() + "300 file(s) found\nNow Sorting...\n";
  std::string telegrams;
  for (int k : ExchangeSortOrder(when)) {
    out += Pass1For(box, box.Path(names[k]));
    telegrams += StampOf(when[k]) + "log " + names[k] + "\r\n";
  }
  EXPECT_EQ(run.out, out + "\nCutted 300 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("telegram.log"), telegrams);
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

// A log that fits one read is read once: the read that comes short at the
// length the log had when it was opened is its end, with no further read
// to learn it, and the log is still cut whole and deleted.
TEST(LogSet, ALogThatFitsOneReadIsReadOnce) {
  if (kToolOnWindows || !HaveStrace()) GTEST_SKIP() << "the reads are counted by strace";
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "CONNECT 2400\r\n", 1);
  BackgroundRun traced(box, {"-19D", "host", "a.log"}, kTracedEnv,
                       {"strace", "-f", "-qq", "-o", box.HostPath("reads"), "-P",
                        box.HostPath("a.log"), "-e", "trace=read"});
  const RunResult run = traced.Wait();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Delete:" + box.Path("a.log") + "\n"), std::string::npos) << run.out;
  const std::string reads = box.Read("reads");
  size_t count = 0;
  for (size_t at = reads.find("read("); at != std::string::npos; at = reads.find("read(", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << reads;
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"host.fmt", "reads"}));
}

}  // namespace
}  // namespace vtrim_test
