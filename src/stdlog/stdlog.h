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

#include "io/capture_file.h"
#include "io/line_reader.h"
#include "log/log.h"

namespace vtrim {

// A board search: names the board file, waits for the listing header and
// appends the listing to the board file.
void CaptureSearch(char* line, LineReader& log);

// A run of addressee lines and the text line after it: one sent telegram.
// On return `line` holds the last addressee line and `look_ahead` the line
// after the run.
void CaptureSendRun(char* line, char* look_ahead, LineReader& log);

// Writes the sent telegram named by the addressee line and the text line.
void CaptureSentTelegram(const char* destination_line, const char* text_line);

// A listing of received telegrams, to "telegram.log".
void CaptureTelegram(char* line, LineReader& log);

// Mail that was read, to "mail.log".
void CaptureMail(char* line, LineReader& log);

// A mail being sent, to "sendmail.log".
void CaptureSentMail(char* line, LineReader& log);

// A listing met outside a board search, to "other.log".
void CaptureOther(char* line, LineReader& log);

// One chat, to "chat.log".
void CaptureChat(char* line, LineReader& log, int position);

// The two forms of the line that marks where a log file's entries begin.
enum class StampForm { kZeroFilled, kBlankFilled };

// Appends the time-stamp line of LogList position `position` to `file`.
void TimeStampLine(CaptureFile& file, int position, StampForm form);

// Opens `path` for appending, appends the time-stamp line and closes it;
// a file that cannot be opened ends the run with exit code 2.
void AppendTimeStamp(const char* path, int position, StampForm form);

// Opens a capture file for appending, or ends the run with exit code 2.
void OpenCapture(CaptureFile& file, const char* path);

// Replays `line` as the screen showed it (NormalizeLine) and returns it.
// A line too long for the screen's row writes "Too long string data." and
// ends the run with exit code 6.
char* ReplayLine(char* line);

}  // namespace vtrim

#endif  // VTRIM_STDLOG_STDLOG_H_
