// The set of log files of a run, and the per-file driver.
//
// The log names of the command line (one name or wildcard pattern, or the
// names a shell expanded one into) are expanded into the LogList, each
// falling back to the directory named by LOG when it matches nothing here;
// the files are cut oldest first, each by both passes, and deleted
// afterwards when asked.

#ifndef VTRIM_VTRIM_LOG_SET_H_
#define VTRIM_VTRIM_LOG_SET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "vtrim/log_passes.h"

namespace vtrim {

// What a log's cut made of its text: whether all of it was read as what it
// is, and where not, what -D makes of that.
enum class TextVerdict {
  kWhole,
  kUnclear,          // its lines leave its encoding unclear
  kNotAllConverted,  // characters were replaced, reading it or writing files kept in UTF-8
};

struct LogTextFaults {
  TextVerdict verdict = TextVerdict::kWhole;
  std::string words;  // the fault as the user is told it; empty when whole
};

// What a check does in a run's place (vtrim/check_run.cc). The logs are
// found, ordered and cut as a run cuts them, every pass on the same path;
// the check makes the passes' output sets count instead of writing and
// their consoles silent, and is told, log by log, what they met. The run's
// own lines are not shown, and no log is deleted.
class LogSetCheck {
 public:
  virtual ~LogSetCheck() = default;

  // The file `path` is not cut: `why` says what it is.
  virtual void PassedOver(const std::string& path, const char* why) = 0;

  // The passes are about to cut the log `path` of `size` bytes.
  virtual void BeforeLog(LogPasses& passes, const std::string& path, uint64_t size) = 0;

  // The passes have cut it, their files are closed, its data ended as
  // `end` says, and its text was cut as `text` says. With -D, `keep` is why
  // the run would keep the log (as its Keep line says it), or nullptr where
  // it would delete it.
  virtual void AfterLog(LogPasses& passes, const std::string& path, const DataEnd& end,
                        const LogTextFaults& text, const char* keep) = 0;

  // Every log has been cut.
  virtual void AfterLogs() = 0;
};

// Cuts every log file that `names` find and ends the run (code 0 after the
// last file, 8 when there is none). None or one is searched as it always
// was. Of several, each is searched as one is; one that finds nothing is
// passed over with a line on standard error, and a file that two find is
// cut once. With `check`, the run is that check's. Never returns.
[[noreturn]] void CutLogSet(const std::vector<std::string>& names, LogSetCheck* check = nullptr);

// Fills the LogList with every file matching `pattern`, in name order, each
// to be cut under `directory` (a prefix ending in a separator). Returns 0
// when any matched, -1 (LogList untouched) otherwise; `why`, when given, is
// set to the system's error when the directory could not be listed.
int FindLogFiles(const std::string& pattern, const std::string& directory,
                 platform::Error* why = nullptr);

// The LOG directory with a separator at its end; ends the run with code 8
// when LOG is not set.
std::string LogDirectory();

// Orders the LogList positions by date and time, oldest first.
void SortLogList();

// 1 for a path whose ending marks a kind of file that is never a log, or
// whose final component names a run's journal.
int IsSkippedFile(const std::string& path);

// Cuts one log file of `size` bytes, the one at `position` in the
// LogList: pass 1, the chat sweep, pass 2, then the deletion; with
// `check`, for that check. Returns 0 when the file was cut, 1 when it was
// passed over.
int CutLogFile(LogPasses& passes, const std::string& path, int position, uint64_t size,
               LogSetCheck* check = nullptr);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_LOG_SET_H_
