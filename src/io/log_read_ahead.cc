// The ring of blocks that passes side by side take a log's bytes from.

#include "io/log_read_ahead.h"

#include <algorithm>
#include <thread>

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
    // Left as they are: only the pages that blocks fill come to take
    // memory (a UTF-8 log's pieces fill part of theirs).
    ring_ = std::make_unique_for_overwrite<char[]>(kRingBlocks * kBlockSize);
    feeds_ = std::make_unique_for_overwrite<uint64_t[]>(kRingBlocks * kMarkWords);
    drops_ = std::make_unique_for_overwrite<uint64_t[]>(kRingBlocks * kMarkWords);
  }
  if (readers != readers_) {
    held_ = std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(readers));
    readers_ = readers;
  }
  for (int reader = 0; reader < readers; ++reader) held_[reader] = -1;
  wake_reader_at_.assign(static_cast<size_t>(readers), kGone);
  wake_readers_at_ = kGone;
  read_ = 0;
  wake_reading_at_ = kGone;
  begun_ = 0;
  in_pieces_ = false;
  taken_ = 0;
  handed_ = 0;
  pieces_ended_ = false;
  handing_out_ = false;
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
  Block& taken = blocks_[slot];
  taken.data = data;
  taken.size = got;
  taken.feeds = feeds_.get() + slot * kMarkWords;
  taken.drops = drops_.get() + slot * kMarkWords;
  taken.file_bytes = file_bytes;
  MarkLineFeedsAndDrops(data, got, feeds_.get() + slot * kMarkWords,
                        drops_.get() + slot * kMarkWords);
  return true;
}

bool LogReadAhead::ReadWhole() {
  for (int64_t block = 0; block < kRingBlocks; ++block) {
    if (!ReadBlockInto(block)) {
      ended_ = true;
      return true;
    }
    read_ = begun_ = block + 1;
  }
  // A full ring may still have the end of the file to come.
  return false;
}

int64_t LogReadAhead::OldestWanted() const {
  int64_t oldest = kGone;
  // A reader that has taken no block yet wants block 0.
  for (int reader = 0; reader < readers_; ++reader) {
    oldest = std::min(oldest, std::max<int64_t>(held_[reader], 0));
  }
  return oldest;
}

bool LogReadAhead::ReadingMayGoOn(int64_t free) const {
  const int64_t oldest = OldestWanted();
  if (oldest == kGone) return true;
  if (in_pieces_) {
    // A piece's raw buffer is free once the piece before it by the whole
    // pool has been handed out; so much free, in pieces, as in blocks.
    if (begun_ >= handed_ + kRawPieces) return false;
    return PieceMayBegin(begun_ + (free > 1 ? kPieceBuffers / 2 : 1) - 1);
  }
  return begun_ + free <= oldest + kRingBlocks;
}

bool LogReadAhead::PieceMayBegin(int64_t piece) const {
  const int64_t before = piece - kPieceBuffers;
  if (before < 0) return true;
  return before < handed_ && blocks_after_[before % kPieceBuffers] <= OldestWanted();
}

char* LogReadAhead::RawPiece(int64_t piece) const {
  return raw_pieces_.get() + static_cast<size_t>(piece % kRawPieces) * LogText::kPieceBytes;
}

char* LogReadAhead::PieceText(int64_t piece) const {
  return ring_.get() + static_cast<size_t>(piece % kPieceBuffers) * kPieceBufferBytes;
}

uint64_t* LogReadAhead::PieceMarks(const std::unique_ptr<uint64_t[]>& marks, int64_t piece) const {
  return marks.get() + static_cast<size_t>(piece % kPieceBuffers) * 2 * kMarkWords;
}

// The mark for the readers is set before their blocks are looked at: a
// reader that moves on meanwhile then sees it and takes the lock to wake
// the reading, or the look here sees that reader's block.
void LogReadAhead::WakeReading() {
  if (!reading_waits_) return;
  wake_reading_at_ = OldestNeeded();
  if (ReadingMayGoOn(kRingBlocks / 2)) space_.notify_one();
}

int64_t LogReadAhead::OldestNeeded() const {
  if (!in_pieces_) return begun_ + kRingBlocks / 2 - kRingBlocks;
  if (begun_ >= handed_ + kRawPieces) return kGone;
  const int64_t before = begun_ + kPieceBuffers / 2 - 1 - kPieceBuffers;
  if (before < 0 || before >= handed_) return kGone;
  return blocks_after_[before % kPieceBuffers];
}

void LogReadAhead::AwaitSpace(std::unique_lock<std::mutex>& lock) {
  reading_waits_ = true;
  space_.wait(lock, [this] {
    wake_reading_at_ = OldestNeeded();
    return ReadingMayGoOn(kRingBlocks / 2);
  });
  wake_reading_at_ = kGone;
  reading_waits_ = false;
}

void LogReadAhead::ReadAll(int converters) {
  if (converters > 0 && text_.ConvertsUtf8()) {
    ReadInPieces(converters);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!ReadingMayGoOn(1)) AwaitSpace(lock);
    if (OldestWanted() == kGone) break;
    // The buffer is no reader's now, and none looks at it until it is
    // counted as read below.
    const int64_t block = read_;
    lock.unlock();
    const bool read = ReadBlockInto(block);
    lock.lock();
    if (!read) break;
    begun_ = ++read_;
    WakeReaders();
  }
  ended_ = true;
  data_.notify_all();
}

void LogReadAhead::ReadInPieces(int converters) {
  if (raw_pieces_ == nullptr)
    raw_pieces_ = std::make_unique_for_overwrite<char[]>(kRawPieces * LogText::kPieceBytes);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    in_pieces_ = true;
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < converters; ++k) {
    threads.emplace_back([this] {
      ConvertPieces();
      platform::PassOnInterruptsSentHere();
    });
  }
  platform::Error failed;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!ReadingMayGoOn(1)) {
      // Rather than wait for the converters, the reading converts a piece
      // itself where one waits for them.
      if (taken_ < begun_) {
        ConvertNextPiece(lock);
        continue;
      }
      AwaitSpace(lock);
    }
    if (OldestWanted() == kGone) break;
    // Neither the raw buffer nor the piece's buffer of the ring is
    // anyone's now, and no other thread looks at them until the piece is
    // counted as begun below.
    PieceWork& work = works_[begun_ % kRawPieces];
    char* const raw = RawPiece(begun_);
    lock.unlock();
    failed = text_.NextPiece(file_, raw, &work.piece);
    lock.lock();
    if (failed.failed()) break;
    work.converted = work.ready = false;
    ++begun_;
    if (converters_waiting_ > 0) pieces_.notify_one();
    if (work.piece.last) break;
  }
  pieces_ended_ = true;
  pieces_.notify_all();
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  lock.lock();
  // Every piece read has been handed out: the error, where a read failed,
  // comes after them.
  error_ = failed;
  ended_ = true;
  in_pieces_ = false;
  data_.notify_all();
}

void LogReadAhead::ConvertPieces() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (taken_ == begun_ && !pieces_ended_) {
      ++converters_waiting_;
      pieces_.wait(lock, [this] { return taken_ < begun_ || pieces_ended_; });
      --converters_waiting_;
    }
    if (taken_ == begun_) return;
    ConvertNextPiece(lock);
  }
}

void LogReadAhead::ConvertNextPiece(std::unique_lock<std::mutex>& lock) {
  const int64_t number = taken_++;
  PieceWork& work = works_[number % kRawPieces];
  lock.unlock();
  // A piece that begins in the middle of a line is converted in its turn.
  if (work.piece.line_start) {
    char* const data = PieceText(number);
    work.size = LogText::ConvertAlone(work.piece, RawPiece(number), &work.alone, data);
    MarkLineFeedsAndDrops(data, work.size, PieceMarks(feeds_, number), PieceMarks(drops_, number));
    work.converted = true;
  }
  lock.lock();
  work.ready = true;
  if (!handing_out_) HandOutInOrder(lock);
}

void LogReadAhead::HandOutInOrder(std::unique_lock<std::mutex>& lock) {
  handing_out_ = true;
  while (handed_ < begun_ && works_[handed_ % kRawPieces].ready) {
    const int64_t number = handed_;
    PieceWork& work = works_[number % kRawPieces];
    const bool wanted = OldestWanted() != kGone;
    lock.unlock();
    char* const data = PieceText(number);
    uint64_t* const feeds = PieceMarks(feeds_, number);
    uint64_t* const drops = PieceMarks(drops_, number);
    size_t size = 0;
    if (wanted) {
      bool redone = false;
      size = text_.TakeInOrder(work.piece, RawPiece(number),
                               work.converted ? &*work.alone : nullptr, work.size, data, &redone);
      if (redone) MarkLineFeedsAndDrops(data, size, feeds, drops);
    }
    lock.lock();
    ++handed_;
    // The piece's text goes out as a block, or two where it is longer than
    // one; only the text's last piece may come to no text, which no block
    // then stands for.
    for (size_t from = 0; from < size; from += kBlockSize) {
      Block& block = blocks_[read_ % kRingBlocks];
      block.data = data + from;
      block.size = std::min(kBlockSize, size - from);
      block.feeds = feeds + from / 64;
      block.drops = drops + from / 64;
      block.file_bytes = from == 0 ? work.piece.file_bytes : 0;
      ++read_;
    }
    blocks_after_[number % kPieceBuffers] = read_;
    if (size > 0) WakeReaders();
    // The piece's raw buffer is free.
    WakeReading();
  }
  handing_out_ = false;
}

bool LogReadAhead::Next(int reader, Block* block, platform::Error* why) {
  std::atomic<int64_t>& held = held_[reader];
  const int64_t wanted = held.load(std::memory_order_relaxed) + 1;
  // Giving the old block back may free the buffers the reading waits for.
  held = wanted;
  if (wanted >= wake_reading_at_) {
    std::lock_guard<std::mutex> lock(mutex_);
    WakeReading();
  }
  // A block read already stays in its place until this reader gives it
  // back, so it is taken without the lock.
  if (wanted < read_.load(std::memory_order_acquire)) {
    *block = blocks_[wanted % kRingBlocks];
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (wanted >= read_ && !ended_) {
    // This reader holds no block now: the reading can go on to the ones
    // it waits for whatever the other readers hold.
    const int64_t enough = wanted + kCatchUpBlocks;
    wake_reader_at_[static_cast<size_t>(reader)] = enough;
    NoteReadersWaiting();
    data_.wait(lock, [this, enough] { return read_ >= enough || ended_; });
    wake_reader_at_[static_cast<size_t>(reader)] = kGone;
    NoteReadersWaiting();
  }
  if (wanted >= read_) {
    *why = error_;
    return false;
  }
  *block = blocks_[wanted % kRingBlocks];
  return true;
}

// No reader waits while wake_readers_at_ is kGone, which read_ never reaches.
void LogReadAhead::WakeReaders() {
  if (read_ >= wake_readers_at_) data_.notify_all();
}

void LogReadAhead::NoteReadersWaiting() {
  wake_readers_at_ = kGone;
  for (int64_t at : wake_reader_at_) wake_readers_at_ = std::min(wake_readers_at_, at);
}

void LogReadAhead::Leave(int reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[reader] = kGone;
  WakeReading();
}

}  // namespace vtrim
