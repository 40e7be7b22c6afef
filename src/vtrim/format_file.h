// The format file: the host's messages, board entries and search entries.
//
// A format file describes one host. Its message lines ("#TeleMes= ...")
// give the texts by which log lines are recognised, and built-in defaults
// fill every message it leaves out. Its board entries (a board header line
// as the host prints it, then the name of the board file) and search
// entries (a search line, then the board file name and a description) tell
// where boards go. Lines of all kinds may stand in any order.

#ifndef VTRIM_VTRIM_FORMAT_FILE_H_
#define VTRIM_VTRIM_FORMAT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace vtrim {

// Gives the name the extension ".fmt": whatever follows the first "." of
// its final component is replaced, and a name without one gets it added.
void ApplyFormatExtension(std::string& name);

// How the loader took the format file's bytes.
enum class FormatEncoding {
  kShiftJis,           // read as it is
  kUtf8Converted,      // UTF-8, converted to Shift_JIS before any line was read
  kUtf8ReadAsShiftJis  // taken for UTF-8, but read as it is: see `reason`
};

// What a load found out about the file beyond its lines, for a report of
// it. A run asks for none of this.
struct FormatReading {
  FormatEncoding encoding = FormatEncoding::kShiftJis;
  bool byte_order_mark = false;  // the file began with the UTF-8 mark
  // Why a file taken for UTF-8 was read as Shift_JIS, in the system's text
  // ("byte 0xB6 is not UTF-8"), and the line (counted from 1) it is on.
  std::string reason;
  size_t reason_line = 0;
  // Where a Ctrl-Z ended the data with more than Ctrl-Z after it, hiding
  // the rest of the file from every read: its offset in the file.
  std::optional<uint64_t> early_end;
};

// Finds the format file (the name itself, then along PATH), replaces `name`
// by the absolute path found, reads every message line and completes the
// message table with defaults, the ID prefix and the lengths. A file that
// cannot be opened ends the run with code 4. With `reading`, also says how
// the file's bytes were taken.
void LoadFormatFile(std::string& name, FormatReading* reading = nullptr);

// The format-file key of a message ("#TeleMes=" for TeleMes).
const char* MessageKey(MessageId id);

// The built-in text of a message ("" for MyIDMes, which has none).
const char* DefaultMessage(MessageId id);

// Finds the key that `line` begins with and where its value starts: the
// byte after "=" is passed over whatever it is, then blanks and tabs. The
// value runs to the end of the line, its line feed included; it is empty
// when the line ends at the "=" or at that byte. False when the line
// begins with no key.
bool SplitMessageLine(const char* line, MessageId* id, const char** value);

// The user's ID that the value of a "#MyIDMes=" line gives: the value
// less its line feed, cut to its first 8 bytes.
std::string UserIdOf(const char* value);

// Stores the value of one message line, if the line begins with a key.
void ParseMessageLine(const char* line);

// The lines of the format file as the last load took them, in file order:
// Shift_JIS, each a piece of at most 255 bytes as one read gives it, line
// feed included where the piece ends the file's line.
uint32_t FormatLineCount();
std::string_view FormatLineAt(uint32_t index);

// The part of a board header line that the board lookup compares with a
// log line: two lines with equal parts match the same log lines.
std::string_view ComparedHeaderPart(std::string_view line);

// The file name and the description of a search entry whose search text
// is its first `search_size` bytes: after one separator byte and blanks,
// the name runs to the first blank (with none, the first tab; with
// neither, the line's end less its line feed); the description follows
// after blanks, line feed included.
void SplitSearchEntry(std::string_view entry, size_t search_size, std::string* file_name,
                      std::string* description);

// A board entry that matched a header line.
struct BoardEntry {
  std::string matched_line;  // the format-file line, line feed included
  std::string name_line;     // the line after it, line feed included
  uint32_t line = 0;         // the matched line's place among the format lines
};

// Finds the first format-file line equal (character for character) to
// `header`, a line as a read stored it, that has a line after it, among
// the lines read when the file was loaded.
bool LookupBoard(std::string_view header, BoardEntry* entry);

// False when LookupBoard finds nothing for any line that a read stored,
// ending in its line feed or three bytes long or more, that begins with
// the bytes `first` and `second` (the line feed, for a line of one byte
// and its line feed); true when it may find something.
bool BoardHeaderMayBegin(char first, char second);

// The pairs of first bytes for which BoardHeaderMayBegin is true, as a
// reader passes over lines by them.
const std::vector<bool>& BoardHeaderStarts();

// Finds the first format-file line whose first bytes equal the search line
// less its last byte, among the lines read when the file was loaded.
bool LookupSearch(const char* search_line, std::string* format_line);

// The format-file lines that a search line can match: those beginning
// with a double quote, as read when the file was loaded.
std::vector<std::string_view> SearchEntryLines();

// The board file names the format file gives (each line that follows a
// line beginning with "0", less its line feed), as read when it was
// loaded: Shift_JIS bytes, not yet in the system's character set.
const std::vector<std::string>& KnownBoardFileNames();

}  // namespace vtrim

#endif  // VTRIM_VTRIM_FORMAT_FILE_H_
