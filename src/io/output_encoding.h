// Which encoding an output file keeps, read from the file itself when a
// log's sections first go out to it.
//
// A file is decided again for each log, so that what a run that appends
// at the same time wrote meanwhile is seen; but a file that is still
// exactly as this run left it (the same file, the same length) holds only
// what it held when it was decided and the sections this run added in that
// encoding since, and keeps that decision without being read again. That
// way a run over many small logs, each adding a line to the same capture
// files, reads none of them again.

#ifndef VTRIM_IO_OUTPUT_ENCODING_H_
#define VTRIM_IO_OUTPUT_ENCODING_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "text/file_encoding.h"

namespace vtrim {

// The encodings this run decided for its output files, and the length each
// had when this run last wrote it. The passes of a log share one, side by
// side on threads of their own.
class KnownFileEncodings {
 public:
  // The encoding decided for `file` when it is `length` bytes long, still
  // as this run left it; nothing otherwise.
  std::optional<TextEncoding> Find(const platform::FileIdentity& file, uint64_t length);

  // Notes that `file` is `length` bytes long, as this run left it, and
  // kept in `encoding`.
  void Keep(const platform::FileIdentity& file, uint64_t length, TextEncoding encoding);

 private:
  struct Known {
    uint64_t length;
    TextEncoding encoding;
  };
  std::mutex mutex_;
  std::map<std::pair<uint64_t, uint64_t>, Known> files_;
};

// The encoding of the regular file `path`, `length` bytes long (more than
// none), read by the rule of text/file_encoding.h: its last bytes, or its
// first where those hold no byte of 0x80 or above, in at most two reads.
// A file that cannot be read tells nothing and takes `log_encoding`.
TextEncoding ReadFileEncoding(const std::string& path, uint64_t length, TextEncoding log_encoding);

}  // namespace vtrim

#endif  // VTRIM_IO_OUTPUT_ENCODING_H_
