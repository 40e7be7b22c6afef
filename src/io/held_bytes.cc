// Held-back bytes: memory first, then an anonymous temporary file.

#include "io/held_bytes.h"

#include <algorithm>
#include <utility>

namespace vtrim {

namespace {

// The most bytes read back at a time.
constexpr uint64_t kReadPiece = 256 * 1024;

}  // namespace

HeldBytes::HeldBytes(std::string directory, size_t memory_limit)
    : directory_(std::move(directory)), memory_limit_(memory_limit) {}

HeldBytes::~HeldBytes() { Clear(); }

void HeldBytes::Append(std::string_view bytes) {
  memory_.append(bytes);
  size_ += bytes.size();
  if (memory_.size() > memory_limit_) Spill();
}

bool HeldBytes::Spill() {
  if (file_failed_) return false;
  if (!file_.is_open() && platform::OpenTemporaryFile(directory_, &file_).failed()) {
    file_failed_ = true;
    return false;
  }
  if (platform::WriteAll(file_, memory_.data(), memory_.size()).failed()) {
    // What the file took cannot be trusted: it is read back no further than
    // what it held before, and memory keeps the rest.
    file_failed_ = true;
    return false;
  }
  in_file_ += memory_.size();
  memory_.clear();
  return true;
}

bool HeldBytes::ReadBack(std::string* buffer, uint64_t* read, platform::Error* error) {
  if (*read == 0) {
    *error = platform::SeekToStart(file_);
    if (error->failed()) return false;
  }
  if (*read >= in_file_) return false;
  const uint64_t left = in_file_ - *read;
  buffer->resize(static_cast<size_t>(std::min<uint64_t>(left, kReadPiece)));
  int64_t got = 0;
  *error = platform::ReadSome(file_, buffer->data(), buffer->size(), &got);
  if (error->failed()) return false;
  // A file that ends before what it was given is a file that lost it.
  if (got <= 0) {
    *error = platform::InputOutputError();
    return false;
  }
  buffer->resize(static_cast<size_t>(got));
  *read += static_cast<uint64_t>(got);
  return true;
}

void HeldBytes::Clear() {
  if (file_.is_open()) platform::CloseFile(&file_);
  memory_.clear();
  memory_.shrink_to_fit();
  in_file_ = size_ = 0;
  file_failed_ = false;
}

}  // namespace vtrim
