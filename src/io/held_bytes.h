// Bytes kept back for later, in memory while they are few and in a
// temporary file once they are many.
//
// A pass that runs beside an earlier one must not write what the earlier
// one might still write before it: its console lines, and its sections for
// a file that both passes write, wait until the earlier pass is over. What
// waits can be as large as a log's whole cut, so past a limit it goes to a
// temporary file that the system removes however the run ends, and memory
// stays at the limit.

#ifndef VTRIM_IO_HELD_BYTES_H_
#define VTRIM_IO_HELD_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vtrim {

class HeldBytes {
 public:
  // Keeps at most `memory_limit` bytes in memory; more go to a temporary
  // file in `directory` ("" is the current one).
  explicit HeldBytes(std::string directory = "", size_t memory_limit = kDefaultMemoryLimit);
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes();

  static constexpr size_t kDefaultMemoryLimit = 1024 * 1024;

  // Keeps `bytes` after those kept before. A temporary file that cannot be
  // made or written keeps everything in memory instead: only memory, not
  // the bytes, is at stake.
  void Append(std::string_view bytes);

  // How many bytes are kept.
  uint64_t size() const { return size_; }

  // Hands every kept byte to `take`, in order, in pieces, and forgets them.
  // `take` is called as take(const char* data, size_t size). Fails, with
  // the system's error, when the temporary file cannot be read back; the
  // pieces handed over until then stand.
  template <typename Take>
  platform::Error Replay(Take take);

  // Forgets every kept byte.
  void Clear();

 private:
  // Moves what memory holds to the file; false when there is no file.
  bool Spill();
  // Reads the next piece of the file into `buffer`, `*read` counting what
  // was read back before; false at its end or on `*error`.
  bool ReadBack(std::string* buffer, uint64_t* read, platform::Error* error);

  std::string directory_;
  size_t memory_limit_;
  std::string memory_;
  platform::FileHandle file_;
  bool file_failed_ = false;
  uint64_t in_file_ = 0;
  uint64_t size_ = 0;
};

template <typename Take>
platform::Error HeldBytes::Replay(Take take) {
  platform::Error error;
  if (in_file_ > 0) {
    std::string piece;
    uint64_t read = 0;
    while (ReadBack(&piece, &read, &error)) take(piece.data(), piece.size());
  }
  if (error.ok() && !memory_.empty()) take(memory_.data(), memory_.size());
  Clear();
  return error;
}

}  // namespace vtrim

#endif  // VTRIM_IO_HELD_BYTES_H_
