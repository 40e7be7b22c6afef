// A check: what the format file says and what a run would cut, before
// anything is written.
//
// A check finds the format file as a run does and shows it as the loader
// read it: its encoding, every message line, board entry and search entry,
// and the lines that look like mistakes. Then it finds the logs as a run
// does and runs every pass over each, as a run with the same options would,
// over output sets that count instead of writing: for each log it shows
// how often each key's test held, the sections each board entry cut, the
// board lines that no entry names, and what -D would do; at the end, what
// the run would append to each file, byte for byte. It writes, creates and
// deletes no file, and ends with the code that a run would end with for
// what it meets.

#ifndef VTRIM_VTRIM_CHECK_RUN_H_
#define VTRIM_VTRIM_CHECK_RUN_H_

#include <string>
#include <vector>

namespace vtrim {

// Loads the format file `format_name` (its extension already given) as a
// run does, replacing the name by the path found, and reports on it and on
// the logs that `log_names` name (none: the format file alone). What ends a
// run ends the check with the run's code: 4 when the format file cannot be
// opened, 8 when the names find no log, 2 when a log cannot be opened or
// read. A file that a run could not open for appending is a warning line
// of the report. Ends through FatalExit, with code 0 after the report;
// never returns.
[[noreturn]] void RunCheck(std::string& format_name, const std::vector<std::string>& log_names);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_CHECK_RUN_H_
