// The format file as the loader read it, shown by a check.
//
// A format file fails silently: a key typed wrong, a blank too many or a
// board header one character off only makes a run cut nothing. The report
// shows what the loader took from each line, with the line's number as an
// editor counts it, and points out the lines that look like such mistakes.
// It is made from the lines the loader keeps for its lookups, so a run that
// makes no report pays nothing for it.

#ifndef VTRIM_VTRIM_FORMAT_REPORT_H_
#define VTRIM_VTRIM_FORMAT_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vtrim/format_file.h"

namespace vtrim {

// Writes the report on the format file that was loaded last, found at
// `path` and read as `format` says: its path and encoding; every message
// line with its key and text, the text's end made visible; the keys left
// at their defaults; every board entry (header line and file name) and
// search entry (search text, file name, description); and the warnings,
// in the order of their lines. Texts of the file are shown in the system's
// character set, with tabs and other control bytes written out.
void ShowFormatReport(const std::string& path, const FormatReading& format);

// Each format line's number in the file loaded last, as an editor counts
// the file's lines: a piece that a long line was cut into stands on the
// line it came from.
std::vector<uint32_t> FormatFileLineNumbers();

// The Shift_JIS `text`, less a line feed at its end, between double quotes
// and with a tab and every other control byte written out ("<TAB>"), as
// the reports show a text of the format file or of a log: a blank at its
// end shows, and an escape sequence does not act on the terminal.
std::string QuotedText(std::string_view text);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_FORMAT_REPORT_H_
