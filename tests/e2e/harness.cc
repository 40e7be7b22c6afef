// The end-to-end harness: sandboxes, Shift_JIS fixtures, and runs of the
// binary in a child process.

#include "harness.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vtrim_test {

std::string Crlf(std::string_view text) {
  std::string out;
  // A carriage return goes before each line feed without a look at what precedes it, so `text`
  // must hold bare line feeds: "a\r\n" would become "a\r\r\n".
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Banner() {
  return "\nVellum Tranche Version 1.13  by the Vellum Tranche developers, 1995-2026\n";
}

std::time_t FixtureTime(int minutes_later) {
  // 2024-03-07 09:05:04 UTC
  return static_cast<std::time_t>(1709802304) + minutes_later * 60;
}

Sandbox::Sandbox() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vtrim-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and `tmpl`
  // holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

Sandbox::~Sandbox() {
  // A destructor must not throw, so errors of the clean-up are dropped.
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on its next increment, so the permissions added here
    // come in time for the descent. Links are left out because permissions() would follow them and
    // change a target that may lie outside the sandbox.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(dir_, ignored);
}

namespace {

// A path of this machine as the Windows build under wine sees it: the
// whole file system is drive Z.
std::string WindowsForm(const std::string& path) {
  // For example, /tmp/x becomes Z:\tmp\x.
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

}  // namespace

std::string Sandbox::Path(const std::string& name) const {
  if (kToolOnWindows) return WindowsForm(dir_) + "\\" + name;
  return dir_ + "/" + name;
}

std::string Sandbox::FormatPath(const std::string& name) const {
  if (!kToolOnWindows) return Path(name);
  // Unlike Path(), this converts the separators inside `name` too. Only the letters a to z are
  // raised; other bytes stay as they are.
  std::string full = WindowsForm(dir_ + "/" + name);
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return full;
}

std::string WithToolSeparators(std::string relative) {
  if (kToolOnWindows) std::replace(relative.begin(), relative.end(), '/', '\\');
  return relative;
}

std::vector<std::string> ToolCommand() {
#ifdef VTRIM_LAUNCHER
  return {VTRIM_LAUNCHER, VTRIM_BINARY};
#else
  return {VTRIM_BINARY};
#endif
}

std::string Sandbox::HostPath(const std::string& name) const { return dir_ + "/" + name; }

void Sandbox::Write(const std::string& name, std::string_view bytes, int minutes_later) const {
  std::filesystem::path path = HostPath(name);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the stream, so the check below also catches a failed last write. The
  // time is set after that, since a later write would move it again.
  out.close();
  if (!out) throw std::runtime_error("cannot write fixture " + name);
  SetTime(name, FixtureTime(minutes_later));
}

void Sandbox::MakeDirectory(const std::string& name) const {
  std::filesystem::create_directories(HostPath(name));
}

void Sandbox::Symlink(const std::string& target, const std::string& name) const {
  std::filesystem::create_symlink(target, HostPath(name));
}

void Sandbox::SetTime(const std::string& name, std::time_t when) const {
  struct timespec times[2];
  // The first entry is the access time and the second the modification time; both get whole
  // seconds.
  times[0].tv_sec = times[1].tv_sec = when;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, HostPath(name).c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set time of " + name);
  }
}

bool Sandbox::Exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing still counts as existing.
  return lstat(HostPath(name).c_str(), &st) == 0;
}

std::string Sandbox::Read(const std::string& name) const {
  std::ifstream in(HostPath(name), std::ios::binary);
  std::ostringstream content;
  // A stream that failed to open adds nothing, which makes a missing file read like an empty one;
  // Exists() or Files() tells them apart.
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Sandbox::Files(const std::string& subdir) const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(subdir.empty() ? dir_ : HostPath(subdir), ignored)) {
    // The check follows links, so a link to a regular file is listed, while directories and
    // dangling links are not. A directory that cannot be opened gives an empty list.
    if (entry.is_regular_file(ignored)) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void SetRunEnvironment() {
  unsetenv("LOG");
  setenv("TZ", "UTC", 1);
  // The character set comes from LC_ALL alone, whatever the machine's
  // locale: these two would count only where LC_ALL is unset.
  unsetenv("LANG");
  unsetenv("LC_CTYPE");
  // The Windows build's text follows no locale, but wine itself needs a
  // UTF-8 one to give Windows file names their names on this machine.
  setenv("LC_ALL", kToolOnWindows ? "C.UTF-8" : "C", 1);
}

namespace {

bool IsLocaleVariable(const std::string& name) {
  return name == "LC_ALL" || name == "LC_CTYPE" || name == "LANG";
}

}  // namespace

bool HaveStrace() {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer a run makes system calls of its own (its shadow
  // memory's files), which every trace would see.
  return false;
#else
  return std::system("command -v strace >/dev/null 2>&1") == 0;
#endif
}

std::vector<std::string> StraceCommand(const std::string& trace, const std::string& calls,
                                       const std::string& inject) {
  // -f follows child processes, -y adds the paths behind descriptors, and -s 0 cuts the data out
  // of strings. With -o the trace goes to its own file and stays out of the run's standard error.
  std::vector<std::string> command = {"strace", "-f", "-y",  "-qq", "-s",
                                      "0",      "-o", trace, "-e",  "trace=" + calls};
  if (!inject.empty()) {
    command.push_back("-e");
    command.push_back(inject);
  }
  return command;
}

BackgroundRun::BackgroundRun(const Sandbox& sandbox, const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const std::vector<std::string>& wrapper, const std::string& cwd) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  // A file, not a second pipe: it fills while only standard output is read.
  err_ = std::tmpfile();
  if (err_ == nullptr) throw std::runtime_error("tmpfile failed");
  // Empties the stdio buffers so that the child does not start with a copy of pending test output.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(fileno(err_), STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    std::string dir = cwd.empty() ? sandbox.dir() : sandbox.dir() + "/" + cwd;
    // The child leaves through _exit so that the test program's exit handlers do not run a second
    // time. A failed chdir shows as exit code 126, and a failed start as 127.
    if (chdir(dir.c_str()) != 0) _exit(126);
    SetRunEnvironment();
    // These come after SetRunEnvironment() so that a test's values win. They also precede execvp,
    // so a PATH set here governs the lookup of a command given without a slash.
    for (const auto& [given_name, value] : env) {
      if (kToolOnWindows && IsLocaleVariable(given_name)) continue;
      // wine gives its programs the PATH of the Windows system, with
      // WINEPATH appended; a test's own directories go there.
      const std::string name = kToolOnWindows && given_name == "PATH" ? "WINEPATH" : given_name;
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::vector<std::string> command = ToolCommand();
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // `argv` only borrows the characters of `wrapper` and `command`, which both must live until
    // execvp. With a wrapper, its first word is the program started and the tool becomes one of
    // its arguments.
    for (const std::string& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent must give up its copy of the write end, or the read loop in Wait() would never see
  // the end of the output.
  close(out_pipe[1]);
  pid_ = pid;
  out_ = out_pipe[0];
}

BackgroundRun::~BackgroundRun() {
  // Wait() sets pid_ to -1, so a finished run is left alone. Without this test, kill(-1) would
  // signal every process the user may signal.
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  // Even a killed child has to be reaped, and its pipe and error file closed.
  Wait();
}

// Call this once per run, since it closes the pipe and the error file. Output is drained before
// waitpid because a child that fills the pipe blocks until someone reads, and would then never
// exit.
RunResult BackgroundRun::Wait() {
  RunResult result;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every holder of the write end has closed it, processes started by the run
    // included.
    if (got <= 0) break;
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(out_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A run killed by SIGKILL, signal 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through a descriptor that shares its file offset with this one, so the
  // position is at the end of what was written.
  std::rewind(err_);
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, err_)) > 0;) {
    result.err.append(buffer, got);
  }
  std::fclose(err_);
  err_ = nullptr;
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  return result;
}

RunResult RunVtrim(const Sandbox& sandbox, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env,
                   const std::string& cwd) {
  // The temporary is destroyed after Wait() has finished, so its destructor finds nothing to kill.
  return BackgroundRun(sandbox, args, env, {}, cwd).Wait();
}

void ExpectOutputs(const Sandbox& box, const std::map<std::string, std::string>& outputs,
                   const std::string& where) {
  // `outputs` must not name these two again, because a doubled name could not match the listing.
  std::vector<std::string> names = {"a.log", "host.fmt"};
  for (const auto& [name, content] : outputs) {
    names.push_back(name);
    EXPECT_EQ(box.Read(name), content) << where << ": " << name;
  }
  std::sort(names.begin(), names.end());
  // This catches extra files, and also an expected empty file that is missing, which the content
  // comparison above lets through because Read() gives "" for both.
  EXPECT_EQ(box.Files(), names) << where;
}

}  // namespace vtrim_test
