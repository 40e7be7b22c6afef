// The ring of blocks that passes side by side take a log's bytes from.

#include "io/log_read_ahead.h"

#include <algorithm>

#include "io/byte_marks.h"

namespace vtrim {

LogReadAhead::~LogReadAhead() { Close(); }

platform::Error LogReadAhead::Open(const std::string& path, int readers) {
  Close();
  std::optional<uint64_t> length;
  const platform::Error opened = platform::OpenForReading(path, &file_, &length);
  if (opened.failed()) return opened;
  text_.KnowLength(length);
  if (ring_ == nullptr) {
    ring_ = std::make_unique<char[]>(kRingBlocks * kBlockSize);
    feeds_ = std::make_unique<uint64_t[]>(kRingBlocks * kMarkWords);
    drops_ = std::make_unique<uint64_t[]>(kRingBlocks * kMarkWords);
  }
  held_.assign(static_cast<size_t>(readers), -1);
  read_ = 0;
  ended_ = false;
  error_ = platform::Error{};
  return opened;
}

void LogReadAhead::Decide(LogEncoding* decided, LogForms* forms) {
  text_.Decide(file_, decided);
  text_.NoteFormsIn(forms);
}

void LogReadAhead::Close() {
  if (file_.is_open()) platform::CloseFile(&file_);
}

bool LogReadAhead::ReadBlockInto(int64_t block) {
  const size_t slot = static_cast<size_t>(block % kRingBlocks);
  size_t got = 0;
  uint64_t file_bytes = 0;
  char* const data = ring_.get() + slot * kBlockSize;
  // The text, converted here once where the log is UTF-8, and its marks
  // too, rather than by every reader.
  const platform::Error error = text_.Next(file_, data, &got, &file_bytes);
  if (error.failed() || got == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    return false;
  }
  MarkLineFeedsAndDrops(data, got, feeds_.get() + slot * kMarkWords,
                        drops_.get() + slot * kMarkWords);
  sizes_[slot] = got;
  file_bytes_[slot] = file_bytes;
  return true;
}

bool LogReadAhead::ReadWhole() {
  for (int64_t block = 0; block < kRingBlocks; ++block) {
    if (!ReadBlockInto(block)) {
      ended_ = true;
      return true;
    }
    read_ = block + 1;
  }
  // A full ring may still have the end of the file to come.
  return false;
}

int64_t LogReadAhead::OldestWanted() const {
  int64_t oldest = kGone;
  // A reader that has taken no block yet wants block 0.
  for (int64_t held : held_) oldest = std::min(oldest, std::max<int64_t>(held, 0));
  return oldest;
}

bool LogReadAhead::ReadingMayGoOn(int64_t free) const {
  const int64_t oldest = OldestWanted();
  return oldest == kGone || read_ + free <= oldest + kRingBlocks;
}

void LogReadAhead::WakeReading() {
  if (reading_waits_ && ReadingMayGoOn(kRingBlocks / 2)) space_.notify_one();
}

void LogReadAhead::ReadAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!ReadingMayGoOn(1)) {
      reading_waits_ = true;
      space_.wait(lock, [this] { return ReadingMayGoOn(kRingBlocks / 2); });
      reading_waits_ = false;
    }
    if (OldestWanted() == kGone) break;
    // The buffer is no reader's now, and none looks at it until it is
    // counted as read below.
    const int64_t block = read_;
    lock.unlock();
    const bool read = ReadBlockInto(block);
    lock.lock();
    if (!read) break;
    ++read_;
    if (readers_waiting_ > 0) data_.notify_all();
  }
  ended_ = true;
  data_.notify_all();
}

bool LogReadAhead::Next(int reader, Block* block, platform::Error* why) {
  std::unique_lock<std::mutex> lock(mutex_);
  int64_t& held = held_[static_cast<size_t>(reader)];
  ++held;
  // Giving the old block back may free the buffers the reading waits for.
  WakeReading();
  if (held >= read_ && !ended_) {
    ++readers_waiting_;
    data_.wait(lock, [this, held] { return held < read_ || ended_; });
    --readers_waiting_;
  }
  if (held >= read_) {
    *why = error_;
    return false;
  }
  const size_t slot = static_cast<size_t>(held % kRingBlocks);
  block->data = ring_.get() + slot * kBlockSize;
  block->size = sizes_[slot];
  block->feeds = feeds_.get() + slot * kMarkWords;
  block->drops = drops_.get() + slot * kMarkWords;
  block->file_bytes = file_bytes_[slot];
  return true;
}

void LogReadAhead::Leave(int reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[static_cast<size_t>(reader)] = kGone;
  WakeReading();
}

}  // namespace vtrim
