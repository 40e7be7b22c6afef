// The command line: usage, option letters, names, and the exits they cause.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace vtrim_test {
namespace {

const char kUsage[] =
    "\n\n"
    "prompt>Vtrim [<-1acdehlor>] <FormatFile> <Logfile>\n"
    "  -1             Don't Snip Q&A Board\n"
    "  -A             Don't Snip Article Header\n"
    "  -C             ChatLog Cutting MODE\n"
    "  -D             Delete Logfile after finish cutting\n"
    "  -E             Escape OFF\n"
    "  -H             Hide Status for cutting\n"
    "  -L             Make LogFilename Automatically\n"
    "  -O             Cut Non-section Log\n"
    "  -R             Display Cutting Log\n"
    "  FormatFile     FormatFilename (default ext.:'.fmt')\n"
    "  Logfile        Script Logfile\n";

// --help adds the long option that the usage text leaves out.
const std::string kHelp =
    std::string(kUsage) + "  --check        Check FormatFile and Logfile; write nothing\n";

TEST(CommandLine, NoArgumentsShowsBannerAndUsage) {
  Sandbox box;
  RunResult run = RunVtrim(box, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + kUsage);
  EXPECT_TRUE(box.Files().empty());
}

TEST(CommandLine, HelpShowsTheUsageAndVersionTheBannerAlone) {
  // Each ends the run where it stands among the arguments: what came
  // before has been read, what follows is not; --check before either is
  // only read.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, kHelp},
      {{"--version"}, ""},
      {{"-rh", "host", "--help", "a.log", "-x"}, kHelp},
      {{"--version", "--help"}, ""},
      {{"host", "a.log", "--version", "third"}, ""},
      {{"--check", "host", "--help"}, kHelp},
  };
  for (const auto& [args, after_banner] : cases) {
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", "x\n");
    RunResult run = RunVtrim(box, args);
    EXPECT_EQ(run.exit_code, 0) << args[0];
    EXPECT_EQ(run.out, Banner() + after_banner) << args[0];
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
  }
}

// Windows asks a program for help with "/?", and "-?" is taken alike there.
// On POSIX "-?" holds a letter the table lacks and "/?" is a name. Only the
// whole argument asks.
TEST(CommandLine, QuestionMarkAsksForTheUsageOnlyOnWindows) {
  struct Case {
    std::vector<std::string> args;
    int windows_code;
    int posix_code;
  };
  const Case cases[] = {
      {{"/?"}, 0, 4},  {{"-?"}, 0, 5},  {{"host", "a.log", "/?"}, 0, 4},
      {{"-?r"}, 5, 5}, {{"/??"}, 5, 4},
  };
  const std::map<int, std::string> after_banner = {
      {0, kHelp}, {4, "Cannot find format file\n"}, {5, "Mode select failed !\n"}};
  for (const Case& c : cases) {
    Sandbox box;
    RunResult run = RunVtrim(box, c.args);
    const int code = kToolOnWindows ? c.windows_code : c.posix_code;
    EXPECT_EQ(run.exit_code, code) << c.args.back();
    EXPECT_EQ(run.out, Banner() + after_banner.at(code)) << c.args.back();
  }
}

struct ExitCase {
  std::vector<std::string> args;
  int code;
  std::string message;
};

TEST(CommandLine, ArgumentErrorsEndWithTheirCodeAndMessage) {
  const ExitCase cases[] = {
      {{"-x"}, 5, "Mode select failed !"},
      {{"-r-h"}, 5, "Mode select failed !"},
      {{"-2"}, 5, "Mode select failed !"},
      {{"-RH", "-b", "host"}, 5, "Mode select failed !"},
      // Only the three long options as whole arguments; a fault before one
      // still ends the run first.
      {{"--Help"}, 5, "Mode select failed !"},
      {{"--version=1"}, 5, "Mode select failed !"},
      {{"--check=host"}, 5, "Mode select failed !"},
      {{"--CHECK", "host"}, 5, "Mode select failed !"},
      {{"-x", "--help"}, 5, "Mode select failed !"},
      // A lone option: the format file is ".fmt", which is not there.
      {{"-r"}, 4, "Cannot find format file"},
      {{"-"}, 4, "Cannot find format file"},
      // Only "-" marks options; "/rh" is a name.
      {{"/rh"}, 4, "Cannot find format file"},
  };
  for (const ExitCase& c : cases) {
    Sandbox box;
    RunResult run = RunVtrim(box, c.args);
    EXPECT_EQ(run.exit_code, c.code) << c.args[0];
    EXPECT_EQ(run.out, Banner() + c.message + "\n") << c.args[0];
  }
}

TEST(CommandLine, AThirdNameIsTooManyOnlyWhereTheShellKeepsPatterns) {
  // Where the shell expands a pattern, every name after the format file's
  // is a log name, and "--" ends the options; on Windows a third name ends
  // the run at once, even an empty one, and "--" holds option letters.
  struct Case {
    std::vector<std::string> args;
    int posix_code;
    std::string posix_out;
    int windows_code;
    std::string windows_out;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, 4, "Cannot find format file\n", 7, "Too many Options !\n"},
      {{"a", "b", "c", "-x"}, 5, "Mode select failed !\n", 7, "Too many Options !\n"},
      {{"a", "b", "", "--version"}, 0, "", 7, "Too many Options !\n"},
      {{"a", "--", "-b"}, 4, "Cannot find format file\n", 5, "Mode select failed !\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    RunResult run = RunVtrim(box, c.args);
    EXPECT_EQ(run.exit_code, kToolOnWindows ? c.windows_code : c.posix_code) << c.args.back();
    EXPECT_EQ(run.out, Banner() + (kToolOnWindows ? c.windows_out : c.posix_out)) << c.args.back();
    EXPECT_TRUE(box.Files().empty());
  }
}

TEST(CommandLine, EmptyArgumentTakesNoNameSlot) {
  Sandbox box;
  box.Write("host.fmt", "");
  // "" leaves the format-file name empty, so "host" still lands there and
  // "x.log" is the log name; a third slot would have been too many.
  RunResult run = RunVtrim(box, {"", "host", "x.log"});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_EQ(run.out, Banner() + "There are no Logfile !\n");
}

TEST(CommandLine, OptionLettersFoldCaseAndCombine) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  const std::string expected = Banner() + "1 file(s) found\n\nCutted 1 file(s)\nFin. \n";
  for (auto args : std::vector<std::vector<std::string>>{
           {"-19", "host", "a.log"}, {"-1", "-9", "host", "a.log"}, {"host", "-91", "a.log"}}) {
    RunResult run = RunVtrim(box, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected);
  }
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
}

}  // namespace
}  // namespace vtrim_test
