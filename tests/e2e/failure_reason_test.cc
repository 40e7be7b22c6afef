// A run that ends because the system refused a file says, on standard
// error, which file and the system's reason, before the exit message;
// standard output and the exit code stay what they always were. The
// reasons are the system's own texts: the C library's in the C locale on
// POSIX, the system's messages under wine.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace vtrim_test {
namespace {

const char kPointerError[] = "\aCutlog file had pointer error !\n";
const char kCannotOpen[] = "Cannot open logfile !\n";

// The reasons as the system words them: the C library in the C locale,
// and wine for the Windows build.
const std::string kNoSpace = kToolOnWindows ? "Disk full." : "No space left on device";
const std::string kDirectory = kToolOnWindows ? "Access denied." : "Is a directory";
const std::string kIoError = kToolOnWindows ? "Not ready." : "Input/output error";
const std::string kDenied = kToolOnWindows ? "Access denied." : "Permission denied";
const std::string kMissing = kToolOnWindows ? "File not found." : "No such file or directory";

// The line that names `path` and gives `reason`, as standard error holds
// it at the end: under wine, wine's own messages may come before it.
void ExpectReason(const RunResult& run, const std::string& path, const std::string& reason,
                  const std::string& where) {
  const std::string line = "vtrim: " + path + ": " + reason + "\n";
  if (kToolOnWindows) {
    EXPECT_TRUE(run.err.ends_with(line)) << where << ": " << run.err;
  } else {
    EXPECT_EQ(run.err, line) << where;
  }
}

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The leak checker cannot stop a process that strace traces.
const std::map<std::string, std::optional<std::string>> kTracedEnv = {
    {"ASAN_OPTIONS", "detect_leaks=0"}};

TEST(FailureReasons, OutputThatCannotBeWrittenOrOpenedIsNamedWithTheReason) {
  const std::string board_format = "0 B\nboard.txt\n";
  const std::string board_log = "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nanswer\n";
  struct Case {
    const char* name;
    const char* file;  // made a link to /dev/full, or a directory
    bool full;
    const char* options;
    int exit_code;
    std::string out;
    const std::string& reason;
  } cases[] = {
      {"time stamp on a full disk", "telegram.log", true, "-H", 6,
       "1 file(s) found\n" + std::string(kPointerError), kNoSpace},
      {"board file on a full disk", "board.txt", true, "-9H", 6,
       "1 file(s) found\n-- PASS 2 --\n" + std::string(kPointerError), kNoSpace},
      {"capture file a directory", "telegram.log", false, "-H", 2,
       "1 file(s) found\n" + std::string(kCannotOpen), kDirectory},
      {"board file a directory", "board.txt", false, "-9H", 2,
       "1 file(s) found\n-- PASS 2 --\nERR  :board.txt\n\aLogfile open filed ...avoid\n" +
           std::string(kCannotOpen),
       kDirectory},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", board_format);
    box.Write("a.log", board_log);
    if (c.full) {
      box.Symlink("/dev/full", c.file);
    } else {
      box.MakeDirectory(c.file);
    }
    const RunResult run = RunVtrim(box, {c.options, "host", "a.log"});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(run.out, Banner() + c.out) << c.name;
    ExpectReason(run, c.file, c.reason, c.name);
  }
}

TEST(FailureReasons, FormatFileThatCannotBeOpenedIsNamedWithTheReason) {
  Sandbox box;
  box.Write("x.log", "");
  box.MakeDirectory("dir.fmt");
  struct Case {
    const char* name;
    const char* path;
    const std::string& reason;
  } cases[] = {{"nothere", "nothere.fmt", kMissing}, {"dir", "dir.fmt", kDirectory}};
  for (const Case& c : cases) {
    const RunResult run = RunVtrim(box, {c.name, "x.log"});
    EXPECT_EQ(run.exit_code, 4) << c.name;
    EXPECT_EQ(run.out, Banner() + "Cannot find format file\n") << c.name;
    ExpectReason(run, c.path, c.reason, c.name);
  }
}

TEST(FailureReasons, RunsThatNoSystemCallEndedWriteNothingToStandardError) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"host", "a.log"},
                                               {"host", "none*.log"},
                                               {"-Q", "host"},
                                               {"host", "a.log", "-Q"}}) {
    const RunResult run = RunVtrim(box, args);
    // Under wine, wine's own messages may stand there.
    if (!kToolOnWindows) {
      EXPECT_EQ(run.err, "") << args[1];
    }
    EXPECT_EQ(run.err.find("vtrim: "), std::string::npos) << args[1];
  }
}

TEST(FailureReasons, LogDirectoryThatCannotBeListedIsNamedWithTheReason) {
  Sandbox box;
  box.Write("host.fmt", "");
  const RunResult run =
      RunVtrim(box, {"host", WithToolSeparators("gone/*.log")}, {{"LOG", box.Path("store")}});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_EQ(run.out, Banner() + "There are no Logfile !\n");
  const std::string listed = box.Path("store") + WithToolSeparators("/gone/");
  ExpectReason(run, listed, kToolOnWindows ? "Path not found." : kMissing, "listing");
}

TEST(FailureReasons, LogThatCannotBeReadIsNamedWithTheReason) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no read can be made to fail";
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  // Only the calls on the log are traced, so the first read is its first
  // (wine's too: its programs read a file with the system's read).
  BackgroundRun traced(box, {"host", "a.log"}, kTracedEnv,
                       {"strace", "-f", "-qq", "-o", "/dev/null", "-P", box.HostPath("a.log"), "-e",
                        "trace=read", "-e", "inject=read:error=EIO:when=1"});
  const RunResult run = traced.Wait();
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.out.ends_with("\n-- PASS 1 --\n" + std::string(kCannotOpen))) << run.out;
  // strace says how it read the path, before the run's own line.
  const std::string line = "vtrim: " + box.Path("a.log") + ": " + kIoError + "\n";
  EXPECT_TRUE(run.err.ends_with(line)) << run.err;

  // Without the root's right to read anything, a log that may not be read
  // says so at its open.
  if (geteuid() == 0) return;
  box.Write("b.log", "x\n");
  chmod(box.HostPath("b.log").c_str(), 0);
  const RunResult denied = RunVtrim(box, {"host", "b.log"});
  EXPECT_EQ(denied.exit_code, 2);
  ExpectReason(denied, box.Path("b.log"), kDenied, "no permission");
}

}  // namespace
}  // namespace vtrim_test
