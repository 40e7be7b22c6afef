// The time-stamp line: where in a capture file one log file's entries begin.

#include <cstdio>

#include "stdlog/stdlog.h"

namespace vtrim {

namespace {
// Three BLACK SQUARE characters in Shift_JIS.
constexpr char kMark[] = "\x81\xA1\x81\xA1\x81\xA1";
}  // namespace

// pass.position must already index the log_list entry whose date and time are to be printed.
void TimeStampLine(const Pass& pass, CaptureFile& file, StampForm form) {
  unsigned date = log_list.date[pass.position];
  unsigned time = log_list.time[pass.position];
  // The forms differ only in padding: month 3 prints as "03" or " 3".
  const char* format = form == StampForm::kZeroFilled
                           ? "%s    %s %02d-%02d-%02d %02d:%02d:%02d   %s\n"
                           : "%s    %s %2d-%2d-%2d %2d:%2d:%2d   %s\n";
  char text[128];
  // Both values are in MS-DOS packed form: date 0x586F gives 44 + 1980, month 3, day 15. Seconds
  // are stored halved, so an even number is always printed.
  std::snprintf(text, sizeof text, format, kMark, "TIME:", static_cast<int>((date >> 9) + 1980),
                static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
                static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                static_cast<int>((time & 31) * 2), kMark);
  file.Write(text);
}

// Opens in append mode, so the line follows what the file already holds.
void AppendTimeStamp(Pass& pass, const char* path, StampForm form) {
  CaptureFile file;
  OpenCapture(pass, file, path);
  TimeStampLine(pass, file, form);
  file.Close();
}

void OpenCapture(Pass& pass, CaptureFile& file, const char* path) {
  platform::Error why;
  // The error is read only when the open fails.
  if (!file.OpenAppend(pass.outputs, path, &why)) FatalExit(ExitCode::kCannotOpenLog, path, why);
}

}  // namespace vtrim
