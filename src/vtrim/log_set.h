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

// Cuts every log file that `names` find and ends the run (code 0 after the
// last file, 8 when there is none). None or one is searched as it always
// was. Of several, each is searched as one is; one that finds nothing is
// passed over with a line on standard error, and a file that two find is
// cut once. Never returns.
[[noreturn]] void CutLogSet(const std::vector<std::string>& names);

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
// LogList: pass 1, the chat sweep, pass 2, then the deletion. Returns 0
// when the file was cut, 1 when it was passed over.
int CutLogFile(LogPasses& passes, const std::string& path, int position, uint64_t size);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_LOG_SET_H_
