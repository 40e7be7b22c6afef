// A check: what the format file says and what a run would cut, before
// anything is written.
//
// A check finds the format file as a run does and shows it as the loader
// read it: its encoding, every message line, board entry and search entry,
// and the lines that look like mistakes. It writes, creates and deletes no
// file, and ends with the code that a run would end with for what it meets.

#ifndef VTRIM_VTRIM_CHECK_RUN_H_
#define VTRIM_VTRIM_CHECK_RUN_H_

#include <string>
#include <vector>

namespace vtrim {

// Loads the format file `format_name` (its extension already given) as a
// run does, replacing the name by the path found, and reports on it and on
// the logs that `log_names` name. A format file that cannot be opened ends
// the check with code 4, as it ends a run. Ends through FatalExit, with
// code 0 after the report; never returns.
[[noreturn]] void RunCheck(std::string& format_name, const std::vector<std::string>& log_names);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_CHECK_RUN_H_
