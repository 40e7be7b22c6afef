// Running the real vtrim binary over fixture files in a temp directory.
//
// Each test gets a Sandbox: a fresh directory that becomes the current
// directory of the run. Fixtures are written there as exact bytes (Sjis()
// turns readable UTF-8 test text into Shift_JIS), the binary runs with a
// fixed environment (TZ=UTC, LOG unset, the C locale, unless given), and
// the test compares the exact standard output, exit code and output files.

#ifndef VTRIM_TESTS_E2E_HARNESS_H_
#define VTRIM_TESTS_E2E_HARNESS_H_

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sjis_text.h"

namespace vtrim_test {

// True when the tool under test is the Windows build, run under wine: its
// paths are in the Windows form (Z:\tmp\...), "/" starts options, and
// the faults that need POSIX (a link to /dev/full, file modes) are made in
// the Windows way or skipped.
#ifdef VTRIM_TOOL_ON_WINDOWS
inline constexpr bool kToolOnWindows = true;
#else
inline constexpr bool kToolOnWindows = false;
#endif

// Every line feed of `text` as carriage return and line feed: what the
// capture files hold.
std::string Crlf(std::string_view text);

// The first three lines of every run's output.
std::string Banner();

// A relative path with the separators of the tool's system, for a path
// that the tool makes itself (from its current directory).
std::string WithToolSeparators(std::string relative);

// The words that start the tool: the program that runs it where it needs
// one (wine), then the tool itself. Arguments follow.
std::vector<std::string> ToolCommand();

// A fresh temporary directory, removed with everything in it at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The sandbox's directory on this machine, for the test's own file
  // operations.
  const std::string& dir() const { return dir_; }
  // The absolute path of `name` inside the sandbox as the tool names it:
  // the sandbox's directory in the tool's form, a separator, and `name`
  // as it is (the tool keeps the separators it is given).
  std::string Path(const std::string& name) const;
  // The path that the format-file lookup reports for `name` in the
  // sandbox: Path(), except that on Windows it is the full path name in
  // upper case ("FormatFile is").
  std::string FormatPath(const std::string& name) const;
  // The path of `name` on this machine, for the test's own file operations.
  std::string HostPath(const std::string& name) const;

  // Writes `bytes` to `name` (parent directories are created), and sets the
  // file's modification time to 2024-03-07 09:05:04 UTC plus
  // `minutes_later` minutes, so that runs are repeatable.
  void Write(const std::string& name, std::string_view bytes, int minutes_later = 0) const;
  void MakeDirectory(const std::string& name) const;
  void Symlink(const std::string& target, const std::string& name) const;
  void SetTime(const std::string& name, std::time_t when) const;

  bool Exists(const std::string& name) const;
  // The whole content of `name`; "" for a missing file.
  std::string Read(const std::string& name) const;
  // The names of the regular files directly in the sandbox (or a
  // subdirectory), sorted.
  std::vector<std::string> Files(const std::string& subdir = "") const;

 private:
  std::string dir_;
};

// The modification time every fixture gets by default.
std::time_t FixtureTime(int minutes_later = 0);

struct RunResult {
  int exit_code = -1;
  std::string out;
  // Standard error, which the run's own stderr also gets, so that a
  // sanitizer's report still shows. Under wine it holds wine's messages too.
  std::string err;
};

// The environment every run starts from, set in the calling process (a
// child about to run vtrim): LOG unset, TZ=UTC, and LC_ALL=C with LANG and
// LC_CTYPE unset, so that no run depends on the machine's locale. The
// Windows build gets LC_ALL=C.UTF-8 for wine instead, and no locale
// variable that a test sets: its text follows no locale.
void SetRunEnvironment();

// The setting that runs vtrim in a UTF-8 locale, for `env` below.
inline const std::map<std::string, std::optional<std::string>> kUtf8Locale = {
    {"LC_ALL", "C.UTF-8"}};

// The settings that run every log's passes one after the other, or side by
// side whatever the log's size, for `env` below.
inline const std::map<std::string, std::optional<std::string>> kOneByOne = {
    {"VTRIM_PASSES", "one-by-one"}};
inline const std::map<std::string, std::optional<std::string>> kSideBySide = {
    {"VTRIM_PASSES", "side-by-side"}};

// Runs vtrim with `args` in `sandbox` (or in `cwd`, relative to it). `env`
// sets variables for the run; a value of nullopt unsets one. The run
// starts from SetRunEnvironment() unless `env` says otherwise.
RunResult RunVtrim(const Sandbox& sandbox, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env = {},
                   const std::string& cwd = "");

// A run of vtrim started as RunVtrim starts it, left to go on while the
// test acts on its files or on the process itself. `wrapper`, when not
// empty, is a command (a tracer) started in the binary's place, with the
// binary's path and `args` after its own arguments. A run still going when
// the object goes is killed.
class BackgroundRun {
 public:
  BackgroundRun(const Sandbox& sandbox, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env = {},
                const std::vector<std::string>& wrapper = {}, const std::string& cwd = "");
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  int pid() const { return pid_; }
  // Reads the whole standard output and waits for the end; the exit code
  // of a run ended by signal S is 128 + S.
  RunResult Wait();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::FILE* err_ = nullptr;
};

// True when strace is installed: the tests that watch or break a run's
// system calls are skipped without it, and under ThreadSanitizer.
bool HaveStrace();

// strace as the wrapper of a BackgroundRun: the `calls` (an "-e trace="
// list) of the run and of all it starts go to `trace`, with the paths of
// the files they act on and none of their data; `inject`, when given, adds
// a fault ("inject=fsync:error=EIO:when=2").
std::vector<std::string> StraceCommand(const std::string& trace, const std::string& calls,
                                       const std::string& inject = "");

// The environment of a run under strace: the leak checker stops the
// process the way a tracer does, which it cannot do under strace, so the
// sanitizer build runs these runs without it.
inline const std::map<std::string, std::optional<std::string>> kTracedEnv = {
    {"ASAN_OPTIONS", "detect_leaks=0"}};

}  // namespace vtrim_test

#endif  // VTRIM_TESTS_E2E_HARNESS_H_
