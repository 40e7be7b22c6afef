// Several log names on one command line, as a POSIX shell hands over the
// matches of `vtrim host *.log`, and "--" before names that begin with "-".
// Windows gets a pattern as it was typed: there a second log name is one
// too many (see the command-line tests).

#include <gtest/gtest.h>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// On Windows a pattern arrives as it was typed, so there is one log name.
class LogNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kToolOnWindows) GTEST_SKIP() << "a pattern arrives as typed: one log name only";
  }
};

// A log whose one telegram names it, so that telegram.log shows which logs
// were cut, in which order, and each how often.
void WriteLog(const Sandbox& box, const std::string& name, int minutes_later) {
  box.Write(name, kTeleHead + "0001   log " + name + "\n" + Over(), minutes_later);
}

std::string CutOf(const std::string& name, const std::string& when) {
  return "\x81\xA1\x81\xA1\x81\xA1    TIME: 2024-03-07 " + when +
         "   \x81\xA1\x81\xA1\x81\xA1\r\nlog " + name + "\r\n";
}

std::string Pass1For(const Sandbox& box, const std::string& log_path) {
  return "Target Logfile is " + log_path + "\nFormatFile is " + box.FormatPath("host.fmt") +
         "\n\n-- PASS 1 --\n";
}

// What a run with pass 2 off prints when it found `found` files and cut
// those named, in this order.
std::string SortedRun(const Sandbox& box, int found, const std::vector<std::string>& cut) {
  std::string out = Banner() + std::to_string(found) + " file(s) found\nNow Sorting...\n";
  for (const std::string& name : cut) out += Pass1For(box, box.Path(name));
  return out + "\nCutted " + std::to_string(cut.size()) + " file(s)\nFin. \n";
}

TEST_F(LogNames, TwoNamesAreCutOldestFirstAndCountedTogether) {
  Sandbox box;
  box.Write("host.fmt", "");
  WriteLog(box, "a.log", 10);
  WriteLog(box, "b.log", 0);
  RunResult run = RunVtrim(box, {"-1HE", "host", "a.log", "b.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, SortedRun(box, 2, {"b.log", "a.log"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(box.Read("telegram.log"), CutOf("b.log", "09:05:04") + CutOf("a.log", "09:15:04"));
}

TEST_F(LogNames, AFileThatSeveralNamesFindIsCutOnceInDateOrder) {
  Sandbox box;
  box.Write("host.fmt", "");
  WriteLog(box, "a.log", 20);
  WriteLog(box, "b.log", 0);
  WriteLog(box, "c.cap", 10);
  // The same file by a pattern, by a name in other letters and by a link.
  box.Symlink("c.cap", "same.cap");
  RunResult run = RunVtrim(box, {"host", "*.log", "A.LOG", "c.cap", "same.cap", "-1EH"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, SortedRun(box, 3, {"b.log", "c.cap", "a.log"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(box.Read("telegram.log"),
            CutOf("b.log", "09:05:04") + CutOf("c.cap", "09:15:04") + CutOf("a.log", "09:25:04"));
}

TEST_F(LogNames, EachNameIsCutWhereItFoundItsFilesHereOrUnderLog) {
  Sandbox box;
  box.Write("host.fmt", "");
  WriteLog(box, "logs/x.log", 0);
  WriteLog(box, "store/old.log", 5);
  WriteLog(box, "other/y.log", 10);
  RunResult run = RunVtrim(box, {"-1HE", "host", "logs/x.log", "old.log", "other/*.log"},
                           {{"LOG", box.Path("store")}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, SortedRun(box, 3, {"logs/x.log", "store/old.log", "other/y.log"}));
  EXPECT_EQ(run.err, "");
}

TEST_F(LogNames, ANameThatFindsNothingIsPassedOverOnStandardError) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.MakeDirectory("store");
  box.MakeDirectory("d.log");  // a directory is no log
  WriteLog(box, "a.log", 0);
  WriteLog(box, "b.log", 10);
  const std::string two_cut = SortedRun(box, 2, {"a.log", "b.log"});
  // An empty argument is passed over without a word.
  for (const auto& env : std::vector<std::map<std::string, std::optional<std::string>>>{
           {}, {{"LOG", box.Path("store")}}}) {
    RunResult run = RunVtrim(box, {"-1HE", "host", "gone.log", "a.log", "", "d.log", "b.log"}, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, two_cut);
    EXPECT_EQ(run.err,
              "vtrim: gone.log: no log file here or in LOG\n"
              "vtrim: d.log: no log file here or in LOG\n");
  }
  // When no name finds a file, the run has no log.
  RunResult run = RunVtrim(box, {"host", "x*.log", "y.log"});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_EQ(run.out, Banner() + "There are no Logfile !\n");
  EXPECT_EQ(run.err,
            "vtrim: x*.log: no log file here or in LOG\n"
            "vtrim: y.log: no log file here or in LOG\n");
}

TEST_F(LogNames, OutputsAmongTheNamesAreCountedButNeitherCutNorDeleted) {
  Sandbox box;
  box.Write("host.fmt", "0 Board\nboard.log\n");
  box.Write("telegram.log", "old\r\n");
  box.Write("board.log", "kept\r\n");
  box.Write("a.log", "", 1);
  box.Write("b.log", "", 2);
  // What `vtrim -D host *.log` gets once earlier runs left their files.
  RunResult run =
      RunVtrim(box, {"-19D", "host", "a.log", "b.log", "board.log", "host.fmt", "telegram.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "5 file(s) found\nNow Sorting...\nDelete:" + box.Path("a.log") +
                         "\nDelete:" + box.Path("b.log") + "\n\nCutted 2 file(s)\nFin. \n");
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"board.log", "host.fmt", "telegram.log"}));
  EXPECT_EQ(box.Read("telegram.log"), "old\r\n");
  // Two names that find one file of a skipped kind: as for that file alone.
  run = RunVtrim(box, {"host", "host.fmt", "HOST.FMT"});
  EXPECT_EQ(run.out,
            Banner() + "1 file(s) found\nFind FormatFile only !!\n\nCutted 0 file(s)\nFin. \n");
}

TEST_F(LogNames, AfterDoubleDashEveryArgumentIsAName) {
  Sandbox box;
  box.Write("host.fmt", "");
  WriteLog(box, "-x.log", 0);
  const std::string cut = Banner() + "1 file(s) found\n" + Pass1For(box, box.Path("-x.log")) +
                          "\nCutted 1 file(s)\nFin. \n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-1HE", "host", "--", "-x.log"}, 0, cut, ""},
      {{"-1HE", "--", "host", "-x.log"}, 0, cut, ""},
      // Options and long options after it are names too, and so is "--".
      {{"-1HE", "host", "--", "-x.log", "-r", "--help", "--"},
       0,
       cut,
       "vtrim: -r: no log file here or in LOG\n"
       "vtrim: --help: no log file here or in LOG\n"
       "vtrim: --: no log file here or in LOG\n"},
      // Before it, arguments are read as always.
      {{"-1HE", "host", "-x.log", "--"}, 5, Banner() + "Mode select failed !\n", ""},
  };
  for (const Case& c : cases) {
    RunResult run = RunVtrim(box, c.args);
    EXPECT_EQ(run.exit_code, c.code) << c.args[2];
    EXPECT_EQ(run.out, c.out) << c.args[2];
    EXPECT_EQ(run.err, c.err) << c.args[2];
  }
}

TEST_F(LogNames, NoNameEndsTheRunButAnOptionFaultStill) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "");
  box.Write("b.log", "");
  RunResult run = RunVtrim(box, {"host", "a.log", "b.log", "c.log", "-x"});
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.out, Banner() + "Mode select failed !\n");
  EXPECT_EQ(run.err, "");
  // An empty argument after the one log name leaves it the only one.
  run = RunVtrim(box, {"-1HE", "host", "a.log", ""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\n" + Pass1For(box, box.Path("a.log")) +
                         "\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "b.log", "host.fmt", "telegram.log"}));
}

}  // namespace
}  // namespace vtrim_test
