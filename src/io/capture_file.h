// Appending one section to a capture or board file.
//
// Output files are never truncated: every section is appended to what
// earlier runs left. Each line feed is written as a carriage return and a
// line feed, as the captures' readers expect. A CaptureFile is one
// section's view of its file: OpenAppend begins the section and Close ends
// it. The file itself stays open, its bytes held back, until the log's cut
// ends (see io/output_files.h); a write or close that fails ends the run
// with exit code 6 by then, so a run never reports success with a section
// missing from disk.

#ifndef VTRIM_IO_CAPTURE_FILE_H_
#define VTRIM_IO_CAPTURE_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "io/output_files.h"

namespace vtrim {

class CaptureFile {
 public:
  CaptureFile() = default;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // A section still open here is being abandoned by a fatal exit: its
  // bytes stay held back for OutputSet::Abandon, and nothing is written.
  ~CaptureFile();

  // Begins a section of `path` in `outputs`, opening the file for
  // appending and creating it when missing. False when it cannot be opened
  // (a directory, a name the system refuses), `why` (when given) then set
  // to the system's error, and when it is the guarded log file, with no
  // error. `outputs` must outlive the section.
  bool OpenAppend(OutputSet& outputs, const std::string& path, platform::Error* why = nullptr);

  // Appends the NUL-terminated `text`.
  void Write(const char* text);

  // Appends `line`, a line of `size` bytes as a read stored it (its line
  // feed, if any, last), without looking for its end.
  void WriteLine(const char* line, size_t size);

  // Appends the line whose bytes before its line feed are `text`, which
  // holds no line feed or NUL: as WriteLine would append it as a read
  // stored it.
  void WriteLineText(std::string_view text);

  // Appends the lines whose texts before their line feeds are `texts`,
  // all standing in one array, each as WriteLineText would, in turn. Where
  // a text is followed there by a carriage return, a line feed and the
  // next text, as a capture's lines stand in a reader's block, those lines
  // go into the buffer in one copy.
  void WriteLineTexts(const std::string_view* texts, size_t count);

  // Ends the section; a failure to write it ends the run with exit code 6.
  void Close();

  bool is_open() const { return file_ != nullptr; }

 private:
  void Append(const char* bytes, size_t size);

  // Appends the `size` bytes of `text` and a CR LF in one copy; false, and
  // nothing appended, when the buffer has no room for them.
  bool AppendWholeLine(const char* text, size_t size);

  // Appends a CR LF, in the buffer's room or a new buffer's.
  void AppendLineEnd();

  // Writes `text` a line at a time, whatever room the buffer has.
  void WriteInPieces(const char* text);

  OutputSet* outputs_ = nullptr;
  OutputFile* file_ = nullptr;
};

}  // namespace vtrim

#endif  // VTRIM_IO_CAPTURE_FILE_H_
