// Expanding the log argument, ordering the files, and cutting each.

#include "vtrim/log_set.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "io/console.h"
#include "io/output_files.h"
#include "io/output_notes.h"
#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

constexpr const char* kCaptureFiles[] = {"telegram.log", "sendmail.log", "mail.log", "chat.log",
                                         "other.log"};

bool IsEarlier(int j, int i) {
  return log_list.date[j] < log_list.date[i] ||
         (log_list.date[j] == log_list.date[i] && log_list.time[j] < log_list.time[i]);
}

void SwapPositions(int i, int j) {
  std::swap(log_list.order[i], log_list.order[j]);
  std::swap(log_list.date[i], log_list.date[j]);
  std::swap(log_list.time[i], log_list.time[j]);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The size of each file of the LogList, in the order of its names.
std::vector<uint64_t> log_sizes;

uint64_t LogBytes() {
  uint64_t bytes = 0;
  for (uint64_t size : log_sizes) bytes += size;
  return bytes;
}

// How many times the cut of one log reads it: pass 1 and its chat sweep,
// then pass 2.
int ReadsPerLog() {
  int reads = 0;
  if (options.RunPass1) reads += SweepsChats() ? 2 : 1;
  if (options.PassMode != 1) ++reads;
  return reads;
}

// Cuts the file at LogList position `position`; true when it was cut.
bool CutLogAt(const std::string& prefix, int position) {
  const int index = log_list.order[position];
  const bool cut = CutLogFile(prefix + log_list.names[index], position) == 0;
  FinishLogInProgress(log_sizes[index]);
  return cut;
}

// The files that the format file's board entries name, as they stood when
// the first log came to be cut. A log of this run existed before its cut,
// so a board file that a later cut creates is never one of the logs: the
// board names are looked at once, not once per log, which keeps a large
// format file from costing a stat per entry for every log.
std::vector<platform::FileIdentity> board_files;
bool board_files_known = false;

const std::vector<platform::FileIdentity>& BoardFiles() {
  if (!board_files_known) {
    for (const std::string& board : KnownBoardFileNames()) {
      // The names as pass 2 opens them, in the system's character set.
      const std::string name = platform::SystemFileName(board);
      if (std::optional<platform::FileIdentity> file = platform::IdentityOf(name)) {
        board_files.push_back(*file);
      }
    }
    board_files_known = true;
  }
  return board_files;
}

// A file this run writes must never be read as a log: cutting it would
// append it to itself, and -D would delete it.
bool IsRunOutput(const std::string& path) {
  std::optional<platform::FileIdentity> log = platform::IdentityOf(path);
  if (!log) return false;
  for (const char* capture : kCaptureFiles) {
    if (platform::IdentityOf(capture) == log) return true;
  }
  for (const platform::FileIdentity& board : BoardFiles()) {
    if (board == *log) return true;
  }
  return false;
}

// Until what was cut from the log is on stable storage, the log is its
// only safe copy; and a log that changed while it was cut holds lines that
// the cut never saw. Either way it stays.
void DeleteCutLog(const std::string& path, const std::optional<platform::FileStamp>& before) {
  std::string failed;
  platform::Error why;
  if (!StoreNotedOutputs(&failed, &why)) FatalExit(ExitCode::kPointerError, failed, why);
  if (!before || platform::StampOf(path) != before) {
    SayFormat("Keep  :%s (changed while cut)\n", path.c_str());
    return;
  }
  SayFormat("Delete:%s\n", path.c_str());
  platform::RemoveFile(path);
}

}  // namespace

int FindLogFiles(const std::string& pattern, platform::Error* why) {
  std::vector<platform::FoundFile> found = platform::FindFiles(pattern, why);
  if (found.empty()) return -1;
  log_list.names.clear();
  log_list.order.clear();
  log_list.date.clear();
  log_list.time.clear();
  log_sizes.clear();
  for (size_t k = 0; k < found.size(); ++k) {
    log_list.names.push_back(found[k].name);
    log_list.order.push_back(static_cast<int>(k));
    log_list.date.push_back(found[k].dos_date);
    log_list.time.push_back(found[k].dos_time);
    log_sizes.push_back(found[k].size);
  }
  log_list.count = static_cast<int>(found.size());
  return 0;
}

std::string LogDirectory() {
  std::optional<std::string> value = platform::GetEnvironment("LOG");
  if (!value) FatalExit(ExitCode::kNoLogFile);
  return platform::WithTrailingSeparator(*value);
}

void SortLogList() {
  int n = log_list.count;
  // The first file found goes last; the exchange sort below then keeps
  // files of equal date in the order this leaves them.
  for (int k = 0; k + 1 < n; ++k) SwapPositions(k, k + 1);
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = n - 1; j > i; --j) {
      if (IsEarlier(j, i)) SwapPositions(i, j);
    }
  }
}

int IsSkippedFile(const std::string& path) {
  size_t size = path.size();
  if (size < 3) return 0;
  char ending[4] = {UpperAscii(path[size - 3]), UpperAscii(path[size - 2]),
                    UpperAscii(path[size - 1]), '\0'};
  static const char* const kSkipped[] = {"FMT", "COM", "EXE", "OBJ", "BIN",
                                         "SYS", "LZH", "TEL", "CFG"};
  for (const char* skipped : kSkipped) {
    if (std::string_view(ending) == skipped) return 1;
  }
  return ending[0] == 'O' && ending[1] == 'V' ? 1 : 0;
}

int CutLogFile(const std::string& path, int position) {
  if (IsSkippedFile(path) || IsRunOutput(path)) return 1;
  std::optional<platform::FileStamp> before;
  if (options.DeleteLog) before = platform::StampOf(path);
  StartOutputNotes(options.DeleteLog != 0);
  // However the cut ends, no output file stays open past it; a fatal exit
  // writes what it can and closes the rest.
  struct OpenOutputs {
    ~OpenOutputs() { AbandonOutputFiles(); }
  } open_outputs;
  GuardLogFile(path);
  if (options.RunPass1) {
    ScanPass1(path, position);
    WriteOutputFiles();
  }
  if (options.PassMode != 1) ScanPass2(path);
  // Everything reaches its file before the log may be deleted.
  CloseOutputFiles();
  GuardLogFile("");
  if (options.DeleteLog) DeleteCutLog(path, before);
  return 0;
}

void CutLogSet(const std::string& pattern) {
  board_files.clear();
  board_files_known = false;
  // Each file is cut in the directory it was found in: a pattern's own
  // directory part counts, under the current or the LOG directory.
  std::string prefix = platform::DirectoryPart(pattern);
  if (FindLogFiles(pattern) == 0) {
    if (!platform::IsAbsolute(prefix)) prefix = platform::CurrentDirectoryPrefix() + prefix;
  } else {
    std::string searched = LogDirectory() + pattern;
    platform::Error why;
    if (FindLogFiles(searched, &why) != 0) {
      FatalExit(ExitCode::kNoLogFile, platform::DirectoryPart(searched), why);
    }
    prefix = platform::DirectoryPart(searched);
  }
  SayFormat("%d file(s) found\n", log_list.count);
  PlanProgress(log_list.count, LogBytes(), ReadsPerLog(), !options.ShowStatus);

  int cut = 0;
  if (log_list.count == 1) {
    if (CutLogAt(prefix, 0)) {
      cut = 1;
    } else {
      Say("Find FormatFile only !!\n");
    }
  } else {
    Say("Now Sorting...\n");
    SortLogList();
    for (int k = 0; k < log_list.count; ++k) {
      if (CutLogAt(prefix, k)) ++cut;
    }
  }
  SayFormat("\nCutted %d file(s)\n", cut);
  FatalExit(ExitCode::kFin);
}

}  // namespace vtrim
