// Reading a capture or format file the way a text-mode line read does.
//
// The tool's logic was built around line reads into a 256-byte buffer, and
// the exact shape of those reads decides where sections start and end, so
// this reader reproduces them: every carriage return and NUL byte is
// dropped wherever it stands, a Ctrl-Z ends the data, a line keeps its line
// feed, and one read stores at most 255 bytes, so a longer line arrives in
// pieces. It reads the file in large blocks.

#ifndef VTRIM_IO_LINE_READER_H_
#define VTRIM_IO_LINE_READER_H_

#include <string>

#include "log/log.h"
#include "platform/platform.h"

namespace vtrim {

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens `path` for reading. False when it cannot be opened or is a
  // directory.
  bool Open(const std::string& path);

  // Reads the next line into `line` (kLineSize bytes) with its line feed
  // and a terminating NUL. A read stops after a line feed or after 255
  // stored bytes and then looks no further. At the end of the data it
  // stores nothing, leaves `line` as it was and returns false. The
  // end-of-file indicator is set by a read that reaches the end of the
  // data: one that returns nothing, and one that returns a last line
  // without a line feed. A read error ends the run with exit code 2.
  bool ReadLine(char* line);

  // The end-of-file indicator.
  bool eof() const { return eof_; }

  // True once a read has returned nothing.
  bool exhausted() const { return exhausted_; }

  // Goes back to the first line and clears both indicators.
  void Rewind();

  void Close();

 private:
  // Refills the block; false at the end of the file.
  bool Fill();

  platform::FileHandle file_;
  std::string path_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool data_ended_ = false;  // end of file or Ctrl-Z met
  bool eof_ = false;
  bool exhausted_ = false;
  char block_[64 * 1024];
};

}  // namespace vtrim

#endif  // VTRIM_IO_LINE_READER_H_
