// -D, the deletion of each log after its cut: a log goes only once what was
// cut from it is on stable storage, and only while it is still the file
// that was cut. The order of the system calls is watched with strace, which
// can also make a sync fail; a log that changes during the cut is changed
// while the run waits for a lock that the test holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// One telegram listing for pass 1 and one board section for pass 2.
const std::string kBoardFormat = "0 Board\nboard.txt\n";
std::string BoardHeading() { return "0 Board\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"; }
std::string Thanks() { return Sjis("** 提供に感謝します **\n"); }
std::string SmallLog() {
  return kTeleHead + "0001   hello\n" + Over() + BoardHeading() + "a response\n" + Thanks();
}

// strace, writing the syncs and deletions of the run and all it starts to
// `trace`, with the paths of the files they act on; `inject` adds a fault.
std::vector<std::string> Strace(const std::string& trace, const std::string& inject = "") {
  return StraceCommand(trace, "fsync,fdatasync,syncfs,unlink,unlinkat", inject);
}

// The traced calls in order, as "sync NAME" and "unlink NAME", NAME being
// relative to the sandbox ("." for the sandbox itself).
std::vector<std::string> TracedCalls(const Sandbox& box, const std::string& trace) {
  const std::string dir = std::filesystem::canonical(box.dir()).string();
  auto relative = [&](std::string path) {
    for (const std::string& prefix : {box.dir(), dir}) {
      if (path == prefix) return std::string(".");
      if (path.rfind(prefix + "/", 0) == 0) return path.substr(prefix.size() + 1);
    }
    return path;
  };
  std::vector<std::string> calls;
  std::istringstream lines(box.Read(trace));
  for (std::string line; std::getline(lines, line);) {
    // "PID NAME(ARGUMENTS) = RESULT"; -y writes a descriptor as FD<PATH>.
    const size_t name = line.find_first_not_of(' ', line.find(' '));
    const size_t open = line.find('(', name);
    if (name == std::string::npos || open == std::string::npos) continue;
    const std::string call = line.substr(name, open - name);
    if (call == "fsync" || call == "fdatasync" || call == "syncfs") {
      const size_t start = line.find('<', open) + 1;
      calls.push_back("sync " + relative(line.substr(start, line.find(">)", start) - start)));
    } else if (call == "unlink" || call == "unlinkat") {
      const size_t start = line.find('"', open) + 1;
      calls.push_back("unlink " + relative(line.substr(start, line.find('"', start) - start)));
    }
  }
  return calls;
}

TEST(Deletion, EveryOutputIsSyncedBeforeTheLogIsDeletedAndNothingWithoutDelete) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: the system calls cannot be seen";
  using Calls = std::vector<std::string>;
  struct Case {
    std::string name;
    std::string format;
    std::vector<std::string> existing;  // outputs already there before the run
    std::vector<std::string> logs;      // cut in this order (each a minute later)
    std::string option;
    Calls calls;
  };
  const Case cases[] = {
      // The cut made both outputs: their directory entries are synced too.
      {"fresh outputs",
       kBoardFormat,
       {},
       {"a.log"},
       "-D",
       {"sync telegram.log", "sync board.txt", "sync .", "unlink a.log"}},
      {"outputs there before",
       kBoardFormat,
       {"telegram.log", "board.txt"},
       {"a.log"},
       "-D",
       {"sync telegram.log", "sync board.txt", "unlink a.log"}},
      {"board in a directory of its own",
       "0 Board\nsub/board.txt\n",
       {"telegram.log"},
       {"a.log"},
       "-D",
       {"sync telegram.log", "sync sub/board.txt", "sync sub", "unlink a.log"}},
      // Each log's own outputs, each before its own deletion.
      {"two logs",
       kBoardFormat,
       {},
       {"a.log", "b.log"},
       "-D",
       {"sync telegram.log", "sync board.txt", "sync .", "unlink a.log", "sync telegram.log",
        "sync board.txt", "unlink b.log"}},
      // A device takes the bytes as they come: there is nothing to sync.
      {"board to a device",
       kToolOnWindows ? "0 Board\nNUL\n" : "0 Board\n/dev/null\n",
       {},
       {"a.log"},
       "-D",
       {"sync telegram.log", "sync .", "unlink a.log"}},
      {"without -D", kBoardFormat, {}, {"a.log", "b.log"}, "-E", {}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.MakeDirectory("sub");
    for (const std::string& name : c.existing) box.Write(name, "");
    for (size_t k = 0; k < c.logs.size(); ++k) {
      box.Write(c.logs[k], SmallLog(), static_cast<int>(k));
    }
    BackgroundRun run(box, {c.option, "host", "*.log"}, kTracedEnv, Strace(box.HostPath("trace")));
    EXPECT_EQ(run.Wait().exit_code, 0) << c.name;
    Calls calls = c.calls;
    if (kToolOnWindows) {
      // Windows has no sync of a directory, and the deletion is made by
      // wine's server, which the trace does not follow: the syncs of the
      // files are what is left to see.
      std::erase_if(calls, [](const std::string& call) {
        return call.starts_with("unlink") || call == "sync ." || call == "sync sub";
      });
    }
    EXPECT_EQ(TracedCalls(box, "trace"), calls) << c.name;
  }
}

TEST(Deletion, FailingSyncEndsTheRunWithCodeSixAndKeepsTheLog) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no sync can be made to fail";
  // The first capture file, the board file, the directory.
  for (const std::string when : {"1", "2", "3"}) {
    if (kToolOnWindows && when == "3") {
      std::cout << "skipped on Windows: it syncs no directory, so there is no third sync\n";
      continue;
    }
    Sandbox box;
    box.Write("host.fmt", kBoardFormat);
    box.Write("a.log", SmallLog());
    BackgroundRun run(box, {"-DHE", "host", "a.log"}, kTracedEnv,
                      Strace(box.HostPath("trace"), "inject=fsync:error=EIO:when=" + when));
    RunResult result = run.Wait();
    EXPECT_EQ(result.exit_code, 6) << when;
    EXPECT_EQ(result.out, PassOneUntil(box, "-- PASS 2 --\n\aCutlog file had pointer error !\n"))
        << when;
    EXPECT_EQ(box.Read("a.log"), SmallLog()) << when;
    EXPECT_EQ(box.Read("telegram.log"), kStamp + "hello\r\n") << when;
  }
}

// Polls `done` every millisecond for up to a minute.
void WaitUntil(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("waited for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Holds an exclusive lock on a file of the sandbox, as a run appending to
// it does, so that a run that needs the file waits until it is let go.
class HeldLock {
 public:
  HeldLock(const Sandbox& box, const std::string& name) {
    if (kToolOnWindows) {
      HoldFromWindows(box.Path(name));
      return;
    }
    fd_ = open(box.HostPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + name);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (holder_ > 0) {
      int status;
      while (waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    holder_ = -1;
  }

 private:
  // A POSIX lock does not reach a Windows program under wine: a Windows
  // program of the build takes the tool's own lock instead, and holds it
  // until its standard input (fd_ here) is closed.
  void HoldFromWindows(const std::string& path) {
#ifdef VTRIM_LOCK_HOLDER
    int to_holder[2];
    int from_holder[2];
    // Close-on-exec, so that no run started later keeps the holder's input
    // open, and with it the lock.
    if (pipe2(to_holder, O_CLOEXEC) != 0 || pipe2(from_holder, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::fflush(nullptr);
    holder_ = fork();
    if (holder_ == 0) {
      dup2(to_holder[0], STDIN_FILENO);
      dup2(from_holder[1], STDOUT_FILENO);
      for (int fd : {to_holder[0], to_holder[1], from_holder[0], from_holder[1]}) close(fd);
      SetRunEnvironment();
      execl(VTRIM_LAUNCHER, VTRIM_LAUNCHER, VTRIM_LOCK_HOLDER, path.c_str(), nullptr);
      _exit(127);
    }
    close(to_holder[0]);
    close(from_holder[1]);
    fd_ = to_holder[1];
    std::string said;
    char byte;
    while (said.find('\n') == std::string::npos && read(from_holder[0], &byte, 1) == 1)
      said += byte;
    close(from_holder[0]);
    // The C runtime of Windows writes its line feed as CR LF.
    if (!said.starts_with("locked")) throw std::runtime_error("cannot lock " + path);
#else
    throw std::runtime_error("no program to hold the lock of " + path);
#endif
  }

  int fd_ = -1;
  pid_t holder_ = -1;
};

uint64_t SizeOf(const Sandbox& box, const std::string& name) {
  struct stat info;
  return stat(box.HostPath(name).c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

TEST(Deletion, LogThatChangedWhileItWasCutIsKeptAndSaidSo) {
  struct Case {
    std::string name;
    std::function<void(const Sandbox&)> change;
    bool kept;
  };
  const Case cases[] = {
      {"unchanged", [](const Sandbox&) {}, false},
      {"appended to",
       [](const Sandbox& box) {
         int fd = open(box.HostPath("a.log").c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "typed later\n", 12), 12);
         close(fd);
       },
       true},
      // Same size, same second: only the nanoseconds differ, by the least
      // that the file system keeps (Windows counts in 100 nanoseconds).
      {"touched",
       [](const Sandbox& box) {
         const long nanoseconds = kToolOnWindows ? 100 : 1;
         struct timespec times[2] = {{FixtureTime(), nanoseconds}, {FixtureTime(), nanoseconds}};
         ASSERT_EQ(utimensat(AT_FDCWD, box.HostPath("a.log").c_str(), times, 0), 0);
       },
       true},
      // Same bytes and time, but another file under the name.
      {"replaced",
       [](const Sandbox& box) {
         box.Write("a.new", SmallLog());
         ASSERT_EQ(rename(box.HostPath("a.new").c_str(), box.HostPath("a.log").c_str()), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kBoardFormat);
    box.Write("a.log", SmallLog());
    // Pass 1 runs to its end; pass 2 then waits for the board file.
    HeldLock board(box, "board.txt");
    BackgroundRun run(box, {"-DHE", "host", "a.log"});
    WaitUntil([&] { return box.Read("telegram.log") == kStamp + "hello\r\n"; }, "pass 1");
    c.change(box);
    board.Release();
    RunResult result = run.Wait();
    EXPECT_EQ(result.exit_code, 0) << c.name;
    const std::string last = c.kept ? "Keep  :" + box.Path("a.log") + " (changed while cut)\n"
                                    : "Delete:" + box.Path("a.log") + "\n";
    EXPECT_EQ(result.out, RunOutput(box, "-- PASS 2 --\n" + last)) << c.name;
    EXPECT_EQ(box.Exists("a.log"), c.kept) << c.name;
    EXPECT_EQ(box.Read("board.txt"), "a response\r\n") << c.name;
  }
}

TEST(Deletion, AnInterruptEndsARunThatWaitsForALockAndTheLogStays) {
  Sandbox box;
  box.Write("host.fmt", kBoardFormat);
  box.Write("a.log", SmallLog());
  // Pass 1 runs to its end; pass 2 then waits for the board file, and the
  // interrupt must not wait with it.
  HeldLock board(box, "board.txt");
  BackgroundRun run(box, {"-DHE", "host", "a.log"});
  WaitUntil([&] { return box.Read("telegram.log") == kStamp + "hello\r\n"; }, "pass 1");
  kill(run.pid(), SIGINT);
  RunResult result = run.Wait();
  // The code of a process ended by Ctrl-C on Windows (STATUS_CONTROL_C_EXIT)
  // reaches a POSIX parent of wine as its last byte.
  EXPECT_EQ(result.exit_code, kToolOnWindows ? 0x3A : 128 + SIGINT);
  EXPECT_TRUE(box.Exists("a.log"));
  EXPECT_EQ(box.Read("board.txt"), "");
}

// A log of many telegram listings and board sections, some megabytes long,
// so that a run takes long enough to be killed at points inside it.
std::string LargeLog() {
  std::string log;
  const std::string text(150, 'x');
  for (int section = 0; section < 800; ++section) {
    log += section % 2 == 0 ? kTeleHead : BoardHeading();
    for (int line = 0; line < 100; ++line) {
      char place[32];
      std::snprintf(place, sizeof place, "0001   %03d-%03d ", section, line);
      log += place + text + "\n";
    }
    log += section % 2 == 0 ? Over() : Thanks();
  }
  return log;
}

TEST(Deletion, KilledRunNeverLosesTheLog) {
  const std::string log = LargeLog();
  // What a whole run writes, from a run that deletes nothing.
  Sandbox whole;
  whole.Write("host.fmt", kBoardFormat);
  whole.Write("a.log", log);
  ASSERT_EQ(RunVtrim(whole, {"-HE", "host", "a.log"}).exit_code, 0);
  const std::string telegrams = whole.Read("telegram.log");
  const std::string boards = whole.Read("board.txt");
  ASSERT_GT(boards.size(), 1000000u);

  struct Point {
    std::string name;
    std::string locked;  // a file the run waits for, "" for none
    std::function<bool(const Sandbox&)> reached;
    bool surely_before_the_end;
  };
  const Point points[] = {
      {"waiting for its first output", "telegram.log",
       [](const Sandbox&) {
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         return true;
       },
       true},
      {"halfway through pass 1", "",
       [&](const Sandbox& box) { return SizeOf(box, "telegram.log") >= telegrams.size() / 2; },
       false},
      {"waiting for the board file after pass 1", "board.txt",
       [&](const Sandbox& box) { return SizeOf(box, "telegram.log") == telegrams.size(); }, true},
      {"halfway through pass 2", "",
       [&](const Sandbox& box) { return SizeOf(box, "board.txt") >= boards.size() / 2; }, false},
      {"with every section written", "",
       [&](const Sandbox& box) { return SizeOf(box, "board.txt") == boards.size(); }, false},
  };
  for (const Point& point : points) {
    Sandbox box;
    box.Write("host.fmt", kBoardFormat);
    box.Write("a.log", log);
    std::optional<HeldLock> lock;
    if (!point.locked.empty()) lock.emplace(box, point.locked);
    // The points follow the passes one after the other.
    BackgroundRun run(box, {"-DHE", "host", "a.log"}, kOneByOne);
    WaitUntil([&] { return point.reached(box); }, point.name);
    kill(run.pid(), SIGKILL);
    RunResult result = run.Wait();
    if (point.surely_before_the_end) {
      EXPECT_EQ(result.exit_code, 128 + SIGKILL) << point.name;
    }
    // The log is there, whole, to be cut again; or the cut was done and
    // stored, and only then the log deleted.
    if (box.Exists("a.log")) {
      EXPECT_TRUE(box.Read("a.log") == log) << point.name;
    } else {
      EXPECT_FALSE(point.surely_before_the_end) << point.name;
      EXPECT_TRUE(box.Read("telegram.log") == telegrams) << point.name;
      EXPECT_TRUE(box.Read("board.txt") == boards) << point.name;
    }
  }
}

}  // namespace
}  // namespace vtrim_test
