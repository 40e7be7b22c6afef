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

#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace vtrim {

// Gives the name the extension ".fmt": whatever follows the first "." of
// its final component is replaced, and a name without one gets it added.
void ApplyFormatExtension(std::string& name);

// Finds the format file (the name itself, then along PATH), replaces `name`
// by the absolute path found, reads every message line and completes the
// message table with defaults, the ID prefix and the lengths. A file that
// cannot be opened ends the run with code 4.
void LoadFormatFile(std::string& name);

// The format-file key of a message ("#TeleMes=" for TeleMes).
const char* MessageKey(MessageId id);

// Stores the value of one message line, if the line begins with a key.
void ParseMessageLine(const char* line);

// A board entry that matched a header line.
struct BoardEntry {
  std::string matched_line;  // the format-file line, line feed included
  std::string name_line;     // the line after it, line feed included
};

// Finds the first format-file line equal (character for character) to
// `header` that has a line after it, among the lines read when the file
// was loaded.
bool LookupBoard(const char* header, BoardEntry* entry);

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
