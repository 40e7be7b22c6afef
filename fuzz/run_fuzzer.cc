// Fuzzes a whole run in one process: a format file, a log and option
// letters, cut in a scratch directory exactly as the command line
// "vtrim -LETTERS host a.log" cuts them.
//
// Every "/" of the format file becomes "_" before the run, so that no board
// file name it gives can reach outside the scratch directory (a search
// line's own names never hold one). After the run:
// - the exit code is one that these inputs can cause: 0, 2 or 6;
// - the log is never written, and it is deleted only by -D on a run that
//   ended well: a run that failed leaves it as it was; and never when a
//   byte other than Ctrl-Z follows its first Ctrl-Z, which the cut did not
//   read past;
// - every file the run made holds captured text only: every line feed
//   written as CR LF, no other carriage return, no NUL, no Ctrl-Z;
// - the files the run made are not larger than the log can account for;
// - the same run once more gives the same exit code, console output and
//   files: nothing of one run is left over for the next;
// - the same run with the log's passes side by side ends with the same
//   code and console output, and when it ends well, with the same files;
// - the same command line with --check leaves the directory as it found
//   it: the format file and the log, byte for byte, and nothing else. It
//   ends as the run did: with code 0 after a run that ended so, and then
//   its "Would append:" lines name every file the run made or appended to,
//   each once, with exactly the bytes the run appended, and it says
//   "Would delete:" exactly where the run deleted the log; with code 6
//   after a run that a line too long to replay ended so; after a run that
//   could not open a board or capture file (code 2), with code 0 (that
//   file is a warning of the report) or 6 (a too long line after it).

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "io/progress.h"
#include "run_input.h"
#include "vtrim/entry.h"

namespace {

std::string scratch;
std::string console;  // the file standard output goes to

// What a run leaves: its exit code, its console output, and every file of
// the scratch directory.
struct Outcome {
  int code;
  std::string out;
  std::vector<std::pair<std::string, std::string>> files;
  bool operator==(const Outcome&) const = default;
};

// 2024-03-07 09:05:04 UTC, so that the time stamps do not vary.
constexpr time_t kLogTime = 1709802304;

void ClearScratch() {
  for (const std::string& name : vtrim_fuzz::ListDirectory(scratch)) {
    if (unlink((scratch + "/" + name).c_str()) != 0) vtrim_fuzz::Fail("cannot clear the scratch");
  }
}

void WriteLog(const std::string& bytes) {
  vtrim_fuzz::WriteWholeFile(scratch + "/a.log", bytes);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = kLogTime;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, (scratch + "/a.log").c_str(), times, 0);
}

// Captured text reaches the disk with every line feed as CR LF, and the
// reads that fed it dropped every CR, NUL and Ctrl-Z.
void CheckCapturedText(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    vtrim_fuzz::Check(byte != '\0' && byte != 26, "a NUL or Ctrl-Z reached an output file");
    if (byte == '\r') {
      vtrim_fuzz::Check(i + 1 < bytes.size() && bytes[i + 1] == '\n', "a lone CR in an output");
    }
    if (byte == '\n') vtrim_fuzz::Check(i > 0 && bytes[i - 1] == '\r', "a bare LF in an output");
  }
}

void CheckOutcome(int code, const vtrim_fuzz::RunInput& input) {
  vtrim_fuzz::Check(code == 0 || code == 2 || code == 6, "an exit code these inputs cannot cause");
  std::string log;
  if (vtrim_fuzz::ReadWholeFile(scratch + "/a.log", &log)) {
    vtrim_fuzz::Check(log == input.log, "the log was changed");
  } else {
    vtrim_fuzz::Check(code == 0 && input.letters.find('D') != std::string::npos,
                      "the log was deleted without -D or after a failure");
    vtrim_fuzz::Check(!vtrim_fuzz::ReferenceEndsEarly(input.log),
                      "a log with bytes after its Ctrl-Z was deleted");
  }
  size_t output_size = 0;
  for (const std::string& name : vtrim_fuzz::ListDirectory(scratch)) {
    if (name == "a.log" || name == "host.fmt") continue;
    std::string bytes;
    vtrim_fuzz::Check(vtrim_fuzz::ReadWholeFile(scratch + "/" + name, &bytes),
                      "an output file that cannot be read");
    CheckCapturedText(bytes);
    output_size += bytes.size();
  }
  vtrim_fuzz::Check(output_size <= 16 * input.log.size() + 65536, "runaway output");
}

// The "Would append:" list of a check's output: each file's name, as
// opened, and the bytes it would get; a name listed twice fails.
std::map<std::string, size_t> WouldAppend(const std::string& out) {
  std::map<std::string, size_t> list;
  size_t at = out.find("\nWould append:\n");
  if (at == std::string::npos) return list;
  at += 15;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    const size_t bytes_end = line.find(" bytes in ");
    const size_t to = line.find(" section(s) to ");
    if (!line.starts_with("  ") || bytes_end == std::string::npos || to == std::string::npos) break;
    const bool added =
        list.emplace(line.substr(to + 15), std::strtoull(line.c_str() + 2, nullptr, 10)).second;
    vtrim_fuzz::Check(added, "a check listed one file twice");
  }
  return list;
}

// A check writes, creates and deletes nothing, whatever the options say,
// and tells what the run did.
void CheckCheckOutcome(const Outcome& checked, const Outcome& run,
                       const vtrim_fuzz::RunInput& input) {
  const std::vector<std::pair<std::string, std::string>> fixtures = {{"a.log", input.log},
                                                                     {"host.fmt", input.format}};
  vtrim_fuzz::Check(checked.files == fixtures, "a check changed the directory");
  if (run.code == 2) {
    vtrim_fuzz::Check(checked.code == 0 || checked.code == 6,
                      "a check ended otherwise than a run that could not open a file allows");
    return;
  }
  vtrim_fuzz::Check(checked.code == run.code, "a check ended otherwise than the run");
  if (run.code != 0) return;
  // What each file of the run grew by, fixtures included.
  std::map<std::string, size_t> grown;
  bool log_deleted = true;
  for (const auto& [name, bytes] : run.files) {
    size_t before = 0;
    if (name == "a.log") {
      log_deleted = false;
      continue;
    }
    if (name == "host.fmt") {
      if (bytes == input.format) continue;
      before = input.format.size();
    }
    grown[name] = bytes.size() - before;
  }
  // A board file named like the format file that gets empty sections only
  // is listed, with nothing appended, and left as it was.
  std::map<std::string, size_t> said = WouldAppend(checked.out);
  if (!grown.contains("host.fmt") && said.contains("host.fmt") && said["host.fmt"] == 0) {
    said.erase("host.fmt");
  }
  vtrim_fuzz::Check(said == grown, "a check's Would append lines are not what the run appended");
  vtrim_fuzz::Check((checked.out.find("\nWould delete:") != std::string::npos) == log_deleted,
                    "a check's Would delete line is not what the run did");
}

// Runs "vtrim -LETTERS host a.log" over the input in the emptied scratch
// directory, standard output going to the console file; with `check`,
// "vtrim --check -LETTERS host a.log".
Outcome Run(const vtrim_fuzz::RunInput& input, bool check = false, bool side_by_side = false) {
  ClearScratch();
  setenv("VTRIM_PASSES", side_by_side ? "side-by-side" : "one-by-one", 1);
  vtrim_fuzz::WriteWholeFile(scratch + "/host.fmt", input.format);
  WriteLog(input.log);
  const std::string option = "-" + input.letters;
  std::vector<const char*> argv = {"vtrim"};
  if (check) argv.push_back("--check");
  if (!input.letters.empty()) argv.push_back(option.c_str());
  argv.push_back("host");
  argv.push_back("a.log");

  std::fflush(stdout);
  const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || dup2(out, STDOUT_FILENO) < 0) vtrim_fuzz::Fail("cannot redirect the console");
  close(out);
  Outcome outcome;
  outcome.code = vtrim::RunVtrim(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  vtrim_fuzz::ReadWholeFile(console, &outcome.out);

  std::vector<std::string> names = vtrim_fuzz::ListDirectory(scratch);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string bytes;
    vtrim_fuzz::ReadWholeFile(scratch + "/" + name, &bytes);
    outcome.files.emplace_back(name, bytes);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  unsetenv("LOG");
  // A UTF-8 locale, so that every run converts its console text and board
  // file names: the conversion sees every broken byte the fuzzer makes.
  setenv("LC_ALL", "C.UTF-8", 1);
  console = vtrim_fuzz::MakeScratchDirectory() + "/console";
  scratch = vtrim_fuzz::MakeScratchDirectory();
  if (chdir(scratch.c_str()) != 0) vtrim_fuzz::Fail("cannot enter the scratch directory");
  // Standard error is the fuzzer's report, and its interrupt handling is
  // the fuzzer's own: the progress line keeps off both.
  vtrim::ProgressDevices devices = vtrim::SystemProgressDevices();
  devices.error_is_terminal = [] { return false; };
  vtrim::UseProgressDevices(devices);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vtrim_fuzz::RunInput input = vtrim_fuzz::SplitRunInput(data, size);
  std::replace(input.format.begin(), input.format.end(), '/', '_');
  const Outcome first = Run(input);
  CheckOutcome(first.code, input);
  vtrim_fuzz::Check(Run(input) == first, "the same run gave another outcome");
  const Outcome side_by_side = Run(input, false, true);
  CheckOutcome(side_by_side.code, input);
  vtrim_fuzz::Check(side_by_side.code == first.code && side_by_side.out == first.out,
                    "side by side, the run ended otherwise");
  vtrim_fuzz::Check(first.code != 0 || side_by_side == first,
                    "side by side, the run made other files");
  CheckCheckOutcome(Run(input, true), first, input);
  return 0;
}
