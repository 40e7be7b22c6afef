// Appending to a capture or board file.
//
// Output files are never truncated: every section is appended to what
// earlier runs left. Each line feed is written as a carriage return and a
// line feed, as the captures' readers expect. Writes go through a fixed
// buffer that is flushed when full and on Close(); a write or close that
// fails ends the run with exit code 6, so a run never reports success with
// a section missing from disk.

#ifndef VTRIM_IO_CAPTURE_FILE_H_
#define VTRIM_IO_CAPTURE_FILE_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace vtrim {

class CaptureFile {
 public:
  CaptureFile() = default;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // A file still open here is being abandoned by a fatal exit: what is
  // buffered is written if it can be, and errors are ignored.
  ~CaptureFile();

  // Opens `path` for appending, creating it when missing. False when it
  // cannot be opened (a directory, a name the system refuses) and when it
  // is the guarded log file.
  bool OpenAppend(const std::string& path);

  // Appends the NUL-terminated `text`.
  void Write(const char* text);

  // Flushes and closes; a failure ends the run with exit code 6.
  void Close();

  bool is_open() const { return file_.is_open(); }

 private:
  void Flush();
  void Append(const char* bytes, size_t size);

  platform::FileHandle file_;
  size_t used_ = 0;
  char buffer_[16 * 1024];
};

// Makes `path`, the log being cut, a file that no capture file may be: a
// board file name from the format file or from a search line can name the
// log itself, and appending to the log while reading it would feed the cut
// its own output without end. An empty path lifts the guard.
void GuardLogFile(const std::string& path);

}  // namespace vtrim

#endif  // VTRIM_IO_CAPTURE_FILE_H_
