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
// - -D never deletes a log whose encoding is unclear, or whose conversion
//   from UTF-8 replaced a character, or whose cut wrote a U+FFFD;
// - the log's UTF-8 twin (with the byte-order mark for a log of an odd
//   size), where the log is Shift_JIS that converts cleanly there and
//   back, cuts the UTF-8 twins of the log's files, with the same exit code
//   and, without -D (which keeps a log whose cut replaced anything),
//   the same console output.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "io/progress.h"
#include "run_input.h"
#include "text/capture_encoding.h"
#include "text/cp932.h"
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

// How the run must read `log`, by the rule over its lines.
struct Reading {
  vtrim::CaptureEncoding first;  // by its first lines
  vtrim::CaptureEncoding whole;  // by all of them
};

Reading ReadingOf(const std::string& log) {
  vtrim::EncodingCounter counter;
  counter.Feed(log.data(), log.size());
  counter.Finish();
  return {counter.first_lines_encoding(), counter.encoding()};
}

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// What the conversion of a UTF-8 log to code page 932 replaces.
uint64_t ReplacedInUtf8(const std::string& log) {
  const bool marked = log.starts_with(kMark);
  vtrim::Utf8ToCp932 converter(marked ? kMark.size() : 0);
  std::string out(vtrim::Cp932RoomFor(log.size()), '\0');
  const size_t from = marked ? kMark.size() : 0;
  size_t size = converter.Convert(log.data() + from, log.size() - from, out.data());
  converter.Finish(out.data() + size);
  return converter.replaced();
}

// A log that was deleted was read as what it is, and all of it converted.
void CheckDeletedLogWasWhole(const Outcome& outcome, const vtrim_fuzz::RunInput& input) {
  for (const auto& [name, bytes] : outcome.files) {
    if (name == "a.log") return;
  }
  const Reading reading = ReadingOf(input.log);
  vtrim_fuzz::Check(
      reading.first != vtrim::CaptureEncoding::kUnclear && reading.whole == reading.first,
      "a log whose encoding is unclear was deleted");
  if (reading.first == vtrim::CaptureEncoding::kUtf8) {
    vtrim_fuzz::Check(ReplacedInUtf8(input.log) == 0,
                      "a log whose conversion replaced text was deleted");
  }
  for (const auto& [name, bytes] : outcome.files) {
    vtrim_fuzz::Check(bytes.find(vtrim::kUtf8Replacement) == std::string::npos,
                      "a log whose cut wrote U+FFFD was deleted");
  }
}

// `text` from code page 932 to UTF-8, and how many bytes were replaced.
std::string InUtf8(const std::string& text, uint64_t* replaced) {
  vtrim::Cp932ToUtf8 converter;
  std::string out(vtrim::Utf8RoomFor(text.size()), '\0');
  size_t size = converter.Convert(text.data(), text.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  *replaced = converter.replaced();
  return out;
}

// The log's UTF-8 twin, where the log is one: a Shift_JIS log that
// converts to UTF-8 with nothing replaced and back to the same bytes, and
// whose twin its lines make UTF-8.
std::optional<std::string> Utf8Twin(const std::string& log) {
  if (ReadingOf(log).first != vtrim::CaptureEncoding::kShiftJis) return std::nullopt;
  uint64_t replaced = 0;
  std::string twin = InUtf8(log, &replaced);
  if (replaced != 0) return std::nullopt;
  if (log.size() % 2 == 1) twin.insert(0, kMark);
  const Reading reading = ReadingOf(twin);
  if (reading.first != vtrim::CaptureEncoding::kUtf8 || reading.whole != reading.first) {
    return std::nullopt;
  }
  if (ReplacedInUtf8(twin) != 0) return std::nullopt;
  return twin;
}

// The twin's run made the UTF-8 twins of the files that the log's run made.
void CheckTwinOutcome(const Outcome& twin, const Outcome& first,
                      const vtrim_fuzz::RunInput& input) {
  vtrim_fuzz::Check(twin.code == first.code, "the UTF-8 twin's run ended otherwise");
  if (input.letters.find('D') == std::string::npos) {
    vtrim_fuzz::Check(twin.out == first.out, "the UTF-8 twin's run said other things");
  }
  if (first.code != 0) return;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [name, bytes] : first.files) {
    if (name == "a.log" || name == "host.fmt") continue;
    uint64_t replaced = 0;
    expected.emplace_back(name, InUtf8(bytes, &replaced));
  }
  std::vector<std::pair<std::string, std::string>> made;
  for (const auto& [name, bytes] : twin.files) {
    if (name != "a.log" && name != "host.fmt") made.emplace_back(name, bytes);
  }
  vtrim_fuzz::Check(made == expected, "the UTF-8 twin cut other files");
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
  CheckDeletedLogWasWhole(first, input);
  vtrim_fuzz::Check(Run(input) == first, "the same run gave another outcome");
  const Outcome side_by_side = Run(input, false, true);
  CheckOutcome(side_by_side.code, input);
  vtrim_fuzz::Check(side_by_side.code == first.code && side_by_side.out == first.out,
                    "side by side, the run ended otherwise");
  vtrim_fuzz::Check(first.code != 0 || side_by_side == first,
                    "side by side, the run made other files");
  CheckCheckOutcome(Run(input, true), first, input);
  if (const std::optional<std::string> twin = Utf8Twin(input.log)) {
    vtrim_fuzz::RunInput twin_input = input;
    twin_input.log = *twin;
    const Outcome twin_run = Run(twin_input);
    CheckOutcome(twin_run.code, twin_input);
    CheckDeletedLogWasWhole(twin_run, twin_input);
    CheckTwinOutcome(twin_run, first, input);
  }
  return 0;
}
