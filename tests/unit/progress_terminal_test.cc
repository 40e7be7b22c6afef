// Whole runs with standard error on a real pseudo-terminal: where the
// progress line shows, that it changes nothing else, and that every way a
// run ends leaves the terminal clean.
//
// Each run is the tool's own RunVtrim in a forked child, so that its
// standard streams can be a terminal, a file or both, and so that its
// clock can be a fake one: every reading is 400 ms after the one before,
// which brings the line out after a few block reads instead of a second.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/progress.h"
#include "sjis_text.h"
#include "test_files.h"
#include "vtrim/entry.h"

namespace vtrim {
namespace {

constexpr char kErase[] = "\r\x1b[K";
constexpr char kLineStart[] = "\rvtrim: ";

// The fake clock of the child, and the reading at which it interrupts the
// run (0: never).
int64_t clock_readings = 0;
int64_t interrupt_at_reading = 0;

int64_t FakeMilliseconds() {
  ++clock_readings;
  if (clock_readings == interrupt_at_reading) {
    // To the process, as a Ctrl-C at the terminal comes, in the midst of a
    // run that would go on for long: the run goes no further, and it is
    // the interrupt that ends it.
    kill(getpid(), SIGINT);
    for (;;) pause();
  }
  return clock_readings * 400;
}

enum class Stream { kFile, kTerminal, kOtherTerminal };

struct Outcome {
  int exit_code = -1;    // -1 when a signal ended the run
  int signal = 0;        // the signal that ended it
  std::string terminal;  // all that came out on standard error's terminal
  std::string out;       // standard output, when it went to a file
  std::string error;     // standard error, when it went to a file
};

// A pseudo-terminal that passes bytes through untouched.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything written until the last writer has closed its side.
  std::string Drain() {
    close(slave);
    slave = -1;
    std::string text;
    char buffer[4096];
    for (;;) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // Linux reports EIO once the other side is closed
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }
};

// 2024-03-07 09:05:04 UTC, the time the fixtures' minutes count from.
constexpr time_t kFixtureTime = 1709802304;

// A directory of fixtures that each run starts from afresh.
class Fixtures {
 public:
  Fixtures() {
    char name[] = "/tmp/vtrim_progress_XXXXXX";
    root_ = mkdtemp(name) ? name : "";
    EXPECT_FALSE(root_.empty());
  }
  ~Fixtures() { std::filesystem::remove_all(root_); }

  // The directory the run works in, emptied and filled with `files`; a
  // value beginning with "->" makes a link to what follows, "/" a
  // directory.
  std::string Fill(const std::map<std::string, std::string>& files) const {
    const std::string dir = root_ + "/run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    int minute = 0;
    for (const auto& [name, content] : files) {
      const std::string path = dir + "/" + name;
      if (content.starts_with("->")) {
        std::filesystem::create_symlink(content.substr(2), path);
      } else if (content == "/") {
        std::filesystem::create_directory(path);
      } else {
        std::ofstream(path, std::ios::binary) << content;
        // Cut in name order: each file a minute newer than the one before,
        // from a fixed time, so that two fillings stamp their cuts alike.
        const time_t when = kFixtureTime + 60 * ++minute;
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
      }
    }
    return dir;
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // The files of the run directory and their contents.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/run")) {
      if (entry.is_regular_file()) {
        contents[entry.path().filename().string()] = vtrim_test::FileBytes(entry.path().string());
      }
    }
    return contents;
  }

 private:
  std::string root_;
};

// Three logs, each with a board that pass 2 cuts to b.txt; the last one
// has a mail read before its board, which -R echoes line by line.
std::map<std::string, std::string> ThreeLogs() {
  const std::string board = "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
  const std::string mail = vtrim_test::Sjis(
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
      "0001   24/03/07 08:00:00 ABC01234  打ち合わせ\n番号を入力してください : 1\n"
      "明日の打ち合わせは１０時からです。\n** 削除しました **\nメインメニュー\n");
  return {{"host.fmt", "0 B\nb.txt\n"},
          {"a.log", board + "first\n"},
          {"b.log", board + "second\n"},
          {"c.log", mail + board + "third\n"}};
}

// Runs vtrim with `args` in `dir`, standard output and standard error as
// asked; `interrupt_at` makes the fake clock interrupt the run.
Outcome RunInChild(const Fixtures& fixtures, const std::string& dir, std::vector<std::string> args,
                   Stream out, Stream error, int64_t interrupt_at = 0) {
  Terminal terminal;
  Terminal other;
  const std::string out_path = fixtures.Path("stdout");
  const std::string error_path = fixtures.Path("stderr");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    auto redirect = [&](Stream stream, int fd, const std::string& path) {
      if (stream == Stream::kTerminal) dup2(terminal.slave, fd);
      if (stream == Stream::kOtherTerminal) dup2(other.slave, fd);
      if (stream == Stream::kFile) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, fd);
        close(file);
      }
    };
    redirect(out, STDOUT_FILENO, out_path);
    redirect(error, STDERR_FILENO, error_path);
    // The buffering a fresh process starts with: by lines on a terminal,
    // in blocks elsewhere (the child would keep the test's own).
    setvbuf(stdout, nullptr, out == Stream::kFile ? _IOFBF : _IOLBF, BUFSIZ);
    close(terminal.master);
    close(other.master);
    if (chdir(dir.c_str()) != 0) _exit(126);
    unsetenv("LOG");
    interrupt_at_reading = interrupt_at;
    ProgressDevices devices = SystemProgressDevices();
    devices.milliseconds = FakeMilliseconds;
    UseProgressDevices(devices);
    args.insert(args.begin(), "vtrim");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    const int code = RunVtrim(static_cast<int>(argv.size()), argv.data());
    std::fflush(nullptr);
    _exit(code);
  }
  Outcome outcome;
  outcome.terminal = terminal.Drain();
  other.Drain();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (out == Stream::kFile) outcome.out = vtrim_test::FileBytes(out_path);
  if (error == Stream::kFile) outcome.error = vtrim_test::FileBytes(error_path);
  return outcome;
}

// What the terminal shows with the progress line taken out, or a note of
// where the line was left standing or written over.
std::string WithoutTheLine(const std::string& terminal) {
  std::string rest;
  bool line_standing = false;
  for (size_t at = 0; at < terminal.size();) {
    if (terminal.compare(at, sizeof kLineStart - 1, kLineStart) == 0) {
      const size_t end = terminal.find("\x1b[K", at);
      if (end == std::string::npos) return "unfinished line at " + std::to_string(at);
      at = end + 3;
      line_standing = true;
    } else if (terminal.compare(at, sizeof kErase - 1, kErase) == 0) {
      at += sizeof kErase - 1;
      line_standing = false;
    } else if (line_standing) {
      return "written over the line at " + std::to_string(at);
    } else {
      rest.push_back(terminal[at++]);
    }
  }
  return line_standing ? "line left standing" : rest;
}

bool Drawn(const std::string& terminal) { return terminal.find(kLineStart) != std::string::npos; }

// "vtrim OPTIONS host ?.log", without an option argument when there is none.
std::vector<std::string> CutAllLogs(const std::string& options) {
  std::vector<std::string> args = {options, "host", "?.log"};
  if (options.empty()) args.erase(args.begin());
  return args;
}

TEST(ProgressOnTerminal, ShownWhereStandardOutputLeavesTheTerminalToIt) {
  Fixtures fixtures;
  struct Case {
    const char* options;
    Stream out;
    Stream error;
    bool shown;
  } cases[] = {
      {"", Stream::kFile, Stream::kTerminal, true},
      {"-H", Stream::kFile, Stream::kTerminal, true},
      {"", Stream::kOtherTerminal, Stream::kTerminal, true},
      {"-H", Stream::kTerminal, Stream::kTerminal, true},
      {"-HR", Stream::kTerminal, Stream::kTerminal, true},
      {"", Stream::kTerminal, Stream::kTerminal, false},
      {"-R", Stream::kTerminal, Stream::kTerminal, false},
      {"-H", Stream::kFile, Stream::kFile, false},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.options) + " out " +
                              std::to_string(static_cast<int>(c.out)) + " error " +
                              std::to_string(static_cast<int>(c.error));
    const Outcome run =
        RunInChild(fixtures, fixtures.Fill(ThreeLogs()), CutAllLogs(c.options), c.out, c.error);
    EXPECT_EQ(run.exit_code, 0) << where;
    EXPECT_EQ(Drawn(run.terminal), c.shown) << where;
    EXPECT_EQ(run.error, "") << where;
    if (c.out != Stream::kTerminal) {
      EXPECT_EQ(WithoutTheLine(run.terminal), "") << where;
      continue;
    }
    // On the terminal that standard output writes to, the line makes way
    // for every line of it and is gone before the exit message.
    const std::string shown = WithoutTheLine(run.terminal);
    EXPECT_TRUE(shown.ends_with("\nCutted 3 file(s)\nFin. \n")) << where << ": " << shown;
  }
}

TEST(ProgressOnTerminal, ChangesNoByteOfStandardOutputOrOfAnyFile) {
  Fixtures fixtures;
  for (const std::string options : {"", "-R", "-H", "-HR"}) {
    const std::string dir = fixtures.Fill(ThreeLogs());
    const Outcome plain =
        RunInChild(fixtures, dir, CutAllLogs(options), Stream::kFile, Stream::kFile);
    const std::map<std::string, std::string> plain_files = fixtures.Contents();
    fixtures.Fill(ThreeLogs());
    const Outcome shown =
        RunInChild(fixtures, dir, CutAllLogs(options), Stream::kFile, Stream::kTerminal);
    ASSERT_TRUE(Drawn(shown.terminal)) << options;
    EXPECT_EQ(shown.out, plain.out) << options;
    EXPECT_EQ(fixtures.Contents(), plain_files) << options;
    EXPECT_EQ(plain_files.at("b.txt"), "first\r\nsecond\r\nthird\r\n") << options;
    EXPECT_TRUE(plain_files.contains("mail.log")) << options;

    // Standard output on the same terminal with -H: the same bytes, once
    // the line is taken out.
    if (!options.starts_with("-H")) continue;
    fixtures.Fill(ThreeLogs());
    const Outcome shared =
        RunInChild(fixtures, dir, CutAllLogs(options), Stream::kTerminal, Stream::kTerminal);
    ASSERT_TRUE(Drawn(shared.terminal)) << options;
    EXPECT_EQ(WithoutTheLine(shared.terminal), plain.out) << options;
    EXPECT_EQ(fixtures.Contents(), plain_files) << options;
  }
}

// Every line drawn, in the order drawn.
std::vector<std::string> Lines(const std::string& terminal) {
  std::vector<std::string> lines;
  for (size_t start = terminal.find(kLineStart); start != std::string::npos;
       start = terminal.find(kLineStart, start + 1)) {
    lines.push_back(terminal.substr(start + 1, terminal.find("\x1b[K", start) - start - 1));
  }
  return lines;
}

TEST(ProgressOnTerminal, ShowsTheLogsOwnBytesHoweverOftenEachIsRead) {
  Fixtures fixtures;
  std::map<std::string, std::string> files = ThreeLogs();
  files["host.fmt"] = "#MyIDMes= ABC01234\n" + files["host.fmt"];
  // Small enough for the bytes to show as bytes, without commas; of three
  // sizes, cut in the order of their names.
  files["c.log"] = files["b.log"] + files["a.log"];
  // The bytes of the first k logs.
  const size_t done_bytes[] = {
      0, files["a.log"].size(), files["a.log"].size() + files["b.log"].size(),
      files["a.log"].size() + files["b.log"].size() + files["c.log"].size()};
  const std::string all = std::to_string(done_bytes[3]);
  // Pass 1, the chat sweep (-C), pass 2 (not with -1): one to three reads.
  for (const char* options : {"-H", "-HC", "-H1", "-HC1", "-H9", "-H9C"}) {
    const Outcome run = RunInChild(fixtures, fixtures.Fill(files), CutAllLogs(options),
                                   Stream::kFile, Stream::kTerminal);
    const std::vector<std::string> lines = Lines(run.terminal);
    ASSERT_GE(lines.size(), 3u) << options;
    EXPECT_EQ(lines.back(), "vtrim: 3 of 3 logs, " + all + " of " + all + " B, 100 %, 0:00 left")
        << options;
    // While k logs are done, the figure holds all of their bytes and no
    // more than those of the next; it never goes back.
    size_t before = 0;
    for (const std::string& line : lines) {
      unsigned done = 0;
      size_t shown = 0;
      size_t total = 0;
      ASSERT_EQ(
          std::sscanf(line.c_str(), "vtrim: %u of 3 logs, %zu of %zu B", &done, &shown, &total), 3)
          << options << ": " << line;
      ASSERT_LE(done, 3u) << options << ": " << line;
      EXPECT_EQ(total, done_bytes[3]) << options << ": " << line;
      EXPECT_GE(shown, done_bytes[done]) << options << ": " << line;
      EXPECT_LE(shown, done_bytes[std::min(done + 1, 3u)]) << options << ": " << line;
      EXPECT_GE(shown, before) << options << ": " << line;
      before = shown;
    }
  }
}

TEST(ProgressOnTerminal, EveryEndLeavesTheTerminalClean) {
  Fixtures fixtures;
  std::map<std::string, std::string> unwritable = ThreeLogs();
  unwritable["host.fmt"] = "0 B\nb.txt\n0 C\nfull.txt\n0 D\nsub\n";
  unwritable["x.log"] = "0 C\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nlost\n";
  unwritable["full.txt"] = "->/dev/full";
  std::map<std::string, std::string> unreadable = ThreeLogs();
  unreadable["host.fmt"] = "0 B\nb.txt\n0 D\nsub\n";
  unreadable["x.log"] = "0 D\n";
  unreadable["sub"] = "/";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* pattern;
    int64_t interrupt_at;
    int exit_code;
    const char* ending;
    const char* reason;  // what stands on the terminal once the line is gone
  } cases[] = {
      {"cut", ThreeLogs(), "?.log", 0, 0, "Fin. \n", ""},
      {"board file unreadable", unreadable, "?.log", 0, 2, "Cannot open logfile !\n",
       "vtrim: sub: Is a directory\n"},
      {"board file full", unwritable, "?.log", 0, 6, "\aCutlog file had pointer error !\n",
       "vtrim: full.txt: No space left on device\n"},
      {"no log", ThreeLogs(), "none*.log", 0, 8, "There are no Logfile !\n", ""},
      {"interrupted", ThreeLogs(), "?.log", 6, -1, "", "vtrim: interrupted\n"},
  };
  for (const Case& c : cases) {
    const Outcome run = RunInChild(fixtures, fixtures.Fill(c.files), {"-H", "host", c.pattern},
                                   Stream::kFile, Stream::kTerminal, c.interrupt_at);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(run.signal, c.exit_code < 0 ? SIGINT : 0) << c.name;
    // A run that ends before it has read a log has drawn nothing.
    EXPECT_EQ(Drawn(run.terminal), c.exit_code != 8) << c.name;
    EXPECT_EQ(WithoutTheLine(run.terminal), c.reason) << c.name;
    EXPECT_TRUE(run.out.ends_with(c.ending)) << c.name << ": " << run.out;
  }
}

}  // namespace
}  // namespace vtrim
