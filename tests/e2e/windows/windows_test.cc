// What the Windows build does in the Windows way, end to end: "/" options,
// logs named by drive, rooted and relative paths, the LOG directory with
// and without its backslash, names in the system's text shown on a
// redirected console in code page 932, and paths longer than MAX_PATH.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kBoardFormat = "0 Board\nboard.txt\n";

std::string BoardLog() {
  return "0 Board\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nan answer\n" +
         Sjis("** 提供に感謝します **\n");
}

// The path after "Target Logfile is " in the run's output.
std::string TargetOf(const RunResult& run) {
  const std::string tag = "Target Logfile is ";
  size_t at = run.out.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  return run.out.substr(at, run.out.find('\n', at) - at);
}

TEST(Windows, SlashMarksOptionsAsDashDoes) {
  Sandbox box;
  box.Write("host.fmt", kBoardFormat);
  box.Write("a.log", BoardLog());
  const RunResult dashed = RunVtrim(box, {"-9e", "host", "a.log"});
  EXPECT_EQ(dashed.exit_code, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/9e", "host", "a.log"},
                                               {"/9", "/E", "host", "a.log"},
                                               {"host", "/9", "a.log", "-e"}}) {
    const RunResult run = RunVtrim(box, args);
    EXPECT_EQ(run.exit_code, 0) << args[0];
    EXPECT_EQ(run.out, dashed.out) << args[0];
  }
  EXPECT_EQ(box.Read("board.txt"), Crlf("an answer\n"
                                        "an answer\n"
                                        "an answer\n"
                                        "an answer\n"));

  // A name that begins with "/" is options: "/a.log" holds letters the
  // table lacks.
  const RunResult run = RunVtrim(box, {"host", "/a.log"});
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.out, Banner() + "Mode select failed !\n");
}

TEST(Windows, LogsAreNamedByDriveRootedAndRelativePaths) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("sub/a.log", "");
  const std::string absolute = box.Path("sub\\a.log");
  const std::string rooted = absolute.substr(2);  // "\tmp\...": the current drive's root
  const std::pair<std::string, std::string> cases[] = {
      {absolute, absolute},
      {"z:/" + rooted.substr(1), "z:/" + rooted.substr(1)},
      {rooted, rooted},
      {"sub\\a.log", absolute},
      {"sub/a.log", box.Path("sub/a.log")},
  };
  for (const auto& [log, shown] : cases) {
    const RunResult run = RunVtrim(box, {"-1", "host", log});
    EXPECT_EQ(run.exit_code, 0) << log;
    EXPECT_EQ(TargetOf(run), shown) << log;
  }
}

TEST(Windows, LogDirectoryGetsABackslashUnlessItEndsInOne) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("store/sub/old.log", "");
  for (const std::string& log_dir : {box.Path("store"), box.Path("store\\")}) {
    const RunResult run = RunVtrim(box, {"-1", "host", "sub\\*.log"}, {{"LOG", log_dir}});
    EXPECT_EQ(run.exit_code, 0) << log_dir;
    EXPECT_EQ(TargetOf(run), box.Path("store\\sub\\old.log")) << log_dir;
  }
}

TEST(Windows, NamesInTheSystemsTextAreShownInCodePage932) {
  Sandbox box;
  box.Write("設定.fmt", kBoardFormat);
  box.Write("ログ.log", BoardLog());
  const RunResult run = RunVtrim(box, {"-9E", "設定", "ログ.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() +
                         "1 file(s) found\n-- PASS 2 --\nReform:0 Board\nFname :board.txt\n" +
                         "\nCutted 1 file(s)\nFin. \n");
  const RunResult shown = RunVtrim(box, {"-1", "設定", "ログ.log"});
  EXPECT_EQ(shown.out, Banner() + "1 file(s) found\nTarget Logfile is " +
                           Sjis(box.Path("ログ.log")) + "\nFormatFile is " +
                           Sjis(box.FormatPath("設定.fmt")) +
                           "\n\n-- PASS 1 --\n\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("board.txt"), Crlf("an answer\n"));
}

TEST(Windows, AutoLogNameNeverLeavesTheCurrentDirectory) {
  const std::pair<std::string, std::string> cases[] = {
      {"\";..\\x\"\n", ".._x.log"},
      {"\";C:x\"\n", "C_x.log"},  // a drive, or a stream of the file "C"
      {"\";\\\\srv\\s\"\n", "__srv_s.log"},
      // The trail byte of this character is 0x5C; the byte after it is a
      // backslash of its own.
      {"\";" + Sjis("ソ") + "\\x\"\n", "ソ_x.log"},
  };
  for (const auto& [search, file_name] : cases) {
    Sandbox box;
    box.Write("run/host.fmt", "");
    box.Write("run/a.log",
              search + kContents + "00001  24-03-07 10:00:00 SYSOP     First question\n\a\n");
    const RunResult run = RunVtrim(box, {"-1EL", "host", "a.log"}, {}, "run");
    EXPECT_EQ(run.exit_code, 0) << file_name;
    std::vector<std::string> expected = {file_name, "a.log", "host.fmt", "telegram.log"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(box.Files("run"), expected) << file_name;
    EXPECT_TRUE(box.Files().empty()) << file_name;
  }
}

// The system of old held paths to 260 characters; this one has no limit.
// Wine enforces none either, so this run shows only that paths longer than
// that reach every file call (the format file's lookup, the listing, the
// opens, the stamps, the deletion), and that the console shows them as
// they were given.
TEST(Windows, PathsLongerThanMaxPathWorkAndShowAsGiven) {
  Sandbox box;
  // The board file's name stays within one line of the format file, and is
  // long only once joined to the current directory.
  std::string boards = "logs";
  for (int i = 0; i < 4; ++i) boards += "\\" + std::string(57, 'd');
  const std::string board = boards + "\\board.txt";
  std::string logs = boards + "\\e";
  while (box.Path(logs + "\\a.log").size() < 300) logs += 'e';
  const std::string log = box.Path(logs + "\\a.log");
  ASSERT_GE(box.Path(board).size(), 260u);
  const auto here = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  box.Write(here(logs) + "/host.fmt", "0 Board\n" + board + "\n");
  box.Write(here(logs) + "/a.log", BoardLog());
  const RunResult run = RunVtrim(box, {"-DE", box.Path(logs + "\\host"), log});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\nTarget Logfile is " + log + "\nFormatFile is " +
                         box.FormatPath(logs + "\\host.fmt") +
                         "\n\n-- PASS 1 --\n-- PASS 2 --\nReform:0 Board\nFname :" + board +
                         "\nDelete:" + log + "\n\nCutted 1 file(s)\nFin. \n");
  EXPECT_EQ(box.Read(here(board)), Crlf("an answer\n"));
  EXPECT_FALSE(box.Exists(here(logs) + "/a.log"));
}

}  // namespace
}  // namespace vtrim_test
