// The pass 1 extractors and what they share.
//
// The scan loop reads each line of the log into one line buffer and, when a
// line opens a section, hands the buffer and the log to the extractor for
// that kind. The extractor reads on into the same buffer, appends what
// belongs to its section to its capture file, and returns with the line
// that ended the section still in the buffer, for the scan loop to test
// further.

#ifndef VTRIM_STDLOG_STDLOG_H_
#define VTRIM_STDLOG_STDLOG_H_

#include <string>
#include <vector>

#include "io/capture_file.h"
#include "log/log.h"
#include "log/pass.h"

namespace vtrim {

// A board search: names the board file, waits for the listing header and
// appends the listing to the board file.
void CaptureSearch(char* line, Pass& pass);

// Every board file name, as the format file gives it (Shift_JIS), that a
// board search without -L may append to for some search line of a log.
std::vector<std::string> SearchFileNames();

// A run of addressee lines and the text line after it: one sent telegram.
// On return `line` holds the last addressee line and `look_ahead` the line
// after the run.
void CaptureSendRun(char* line, char* look_ahead, Pass& pass);

// Writes the sent telegram named by the addressee line and the text line.
void CaptureSentTelegram(Pass& pass, const char* destination_line, const char* text_line);

// A listing of received telegrams, to "telegram.log".
void CaptureTelegram(char* line, Pass& pass);

// Mail that was read, to "mail.log".
void CaptureMail(char* line, Pass& pass);

// A mail being sent, to "sendmail.log".
void CaptureSentMail(char* line, Pass& pass);

// A listing met outside a board search, to "other.log".
void CaptureOther(char* line, Pass& pass);

// One chat, to "chat.log".
void CaptureChat(char* line, Pass& pass);

// The two forms of the line that marks where a log file's entries begin.
enum class StampForm { kZeroFilled, kBlankFilled };

// Appends the time-stamp line of the pass's log to `file`.
void TimeStampLine(const Pass& pass, CaptureFile& file, StampForm form);

// Opens `path` for appending, appends the time-stamp line and closes it;
// a file that cannot be opened ends the run with exit code 2.
void AppendTimeStamp(Pass& pass, const char* path, StampForm form);

// Opens a capture file of the pass for appending, or ends the run with
// exit code 2.
void OpenCapture(Pass& pass, CaptureFile& file, const char* path);

// Replays `line` as the screen showed it (NormalizeLine) and returns it.
// A line too long for the screen's row writes "Too long string data." and
// ends the run with exit code 6.
char* ReplayLine(Pass& pass, char* line);

}  // namespace vtrim

#endif  // VTRIM_STDLOG_STDLOG_H_
