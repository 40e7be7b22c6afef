// Text-mode line reads over block reads of the file.

#include "io/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "check.h"
#include "io/byte_marks.h"
#include "io/progress.h"

namespace vtrim {

namespace {

constexpr char kCtrlZ = 26;
constexpr int kMaxLineBytes = kLineSize - 1;

static_assert(LogReadAhead::kBlockSize <= LineReader::kBlockSize,
              "a shared block fits the marks of a reader's block");

}  // namespace

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path, platform::Error* why) {
  Close();
  const platform::Error error = platform::OpenForReading(path, &file_);
  if (why != nullptr) *why = error;
  if (error.failed()) return false;
  Start(path);
  return true;
}

void LineReader::Start(const std::string& path) {
  path_ = path;
  block_ = own_block_;
  block_offset_ = 0;
  pos_ = end_ = 0;
  data_ended_ = eof_ = exhausted_ = false;
  counter_ = nullptr;
  stop_ = nullptr;
  stopping_ = false;
  data_end_ = DataEnd{};
}

bool LineReader::OpenLog(const std::string& path, ReadCounter* counter, platform::Error* why) {
  if (!Open(path, why)) return false;
  counter_ = counter;
  return true;
}

void LineReader::OpenShared(LogReadAhead* ahead, int reader, const std::string& path,
                            ReadCounter* counter) {
  Close();
  Start(path);
  ahead_ = ahead;
  ahead_reader_ = reader;
  counter_ = counter;
}

void LineReader::Close() {
  if (file_.is_open()) platform::CloseFile(&file_);
  if (ahead_ != nullptr) ahead_->Leave(ahead_reader_);
  ahead_ = nullptr;
}

void LineReader::Rewind() {
  VTRIM_CHECK(ahead_ == nullptr);
  const platform::Error error = platform::SeekToStart(file_);
  if (error.failed()) FatalExit(ExitCode::kCannotOpenLog, path_, error);
  block_offset_ = 0;
  pos_ = end_ = 0;
  data_ended_ = eof_ = exhausted_ = false;
}

bool LineReader::ReadBlock() {
  size_t got = 0;
  if (ahead_ != nullptr) {
    platform::Error error;
    if (!ahead_->Next(ahead_reader_, &block_, &got, &error)) {
      if (error.failed()) FatalExit(ExitCode::kCannotOpenLog, path_, error);
      return false;
    }
  } else {
    int64_t count;
    const platform::Error error = platform::ReadSome(file_, own_block_, sizeof own_block_, &count);
    if (error.failed()) FatalExit(ExitCode::kCannotOpenLog, path_, error);
    if (count == 0) return false;
    got = static_cast<size_t>(count);
  }
  if (counter_ != nullptr) CountLogBytes(*counter_, got);
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) stopping_ = true;
  block_offset_ += end_;
  pos_ = 0;
  end_ = got;
  return true;
}

bool LineReader::Fill() {
  if (data_ended_) return false;
  if (!ReadBlock()) {
    data_ended_ = true;
    return false;
  }
  MarkLineFeeds(block_, end_, feeds_);
  next_nul_ = FindNul(0);
  const void* ctrl_z = std::memchr(block_, kCtrlZ, end_);
  ctrl_z_ =
      ctrl_z != nullptr ? static_cast<size_t>(static_cast<const char*>(ctrl_z) - block_) : end_;
  return true;
}

void LineReader::NoteCtrlZ(size_t at) {
  if (data_end_.ctrl_z) return;
  data_end_.ctrl_z = block_offset_ + at;
  data_end_.ended_early = OtherByteFollows(at + 1);
}

bool LineReader::OtherByteFollows(size_t from) {
  // The line reads are over: the block is free for the rest of the file.
  for (;;) {
    const char* const start = block_ + from;
    const char* const end = block_ + end_;
    if (std::find_if(start, end, [](char c) { return c != kCtrlZ; }) != end) return true;
    if (!ReadBlock()) return false;
    from = 0;
  }
}

void LineReader::SkipToDataEnd() {
  if (!data_ended_) {
    size_t from = pos_;
    for (;;) {
      const void* ctrl_z = std::memchr(block_ + from, kCtrlZ, end_ - from);
      if (ctrl_z != nullptr) {
        NoteCtrlZ(static_cast<size_t>(static_cast<const char*>(ctrl_z) - block_));
        break;
      }
      if (!ReadBlock()) break;
      from = 0;
    }
    data_ended_ = true;
  }
  pos_ = end_;
  eof_ = exhausted_ = true;
}

size_t LineReader::FindNul(size_t from) const {
  const void* nul = std::memchr(block_ + from, '\0', end_ - from);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - block_) : end_;
}

size_t LineReader::FindFeed(size_t from, size_t limit) const {
  size_t word = from / 64;
  uint64_t bits = feeds_[word] & (~uint64_t{0} << (from % 64));
  for (;;) {
    if (bits != 0) return std::min(64 * word + static_cast<size_t>(std::countr_zero(bits)), limit);
    if (64 * (word + 1) >= limit) return limit;
    bits = feeds_[++word];
  }
}

bool LineReader::HasReturn(size_t from, size_t to) const {
  return from < to && std::memchr(block_ + from, '\r', to - from) != nullptr;
}

size_t LineReader::PlainRunEnd(size_t from, size_t limit) {
  if (next_nul_ < from) next_nul_ = FindNul(from);
  limit = FindFeed(from, std::min({limit, next_nul_, ctrl_z_}));
  const void* carriage_return = std::memchr(block_ + from, '\r', limit - from);
  return carriage_return != nullptr
             ? static_cast<size_t>(static_cast<const char*>(carriage_return) - block_)
             : limit;
}

// A common line has its line feed in the block, no NUL or Ctrl-Z before
// it, no carriage return but one right before the line feed, and fits one
// read. Nearly every line of a capture is one, and it comes out exactly as
// the byte-wise reading below would give it.
bool LineReader::ReadPlainLine(char* line) {
  const char* start = block_ + pos_;
  // 254 stored bytes, a dropped carriage return and the line feed.
  const size_t window_end = pos_ + std::min<size_t>(end_ - pos_, kMaxLineBytes + 1);
  const size_t feed_at = FindFeed(pos_, window_end);
  if (feed_at == window_end) return false;
  const size_t feed = feed_at - pos_;
  if (next_nul_ < pos_) next_nul_ = FindNul(pos_);
  if (feed_at > next_nul_ || feed_at > ctrl_z_) return false;
  size_t text = feed;
  if (text > 0 && start[text - 1] == '\r') --text;
  if (text >= static_cast<size_t>(kMaxLineBytes)) return false;
  if (HasReturn(pos_, pos_ + text)) return false;
  VTRIM_CHECK(text + 2 <= static_cast<size_t>(kLineSize));  // the line feed and the NUL fit
  // memmove, not memcpy: compilers expand a short memcpy of bounded length
  // inline, which is slower than the library's copy for lines like these.
  std::memmove(line, start, text);
  line[text] = '\n';
  line[text + 1] = '\0';
  pos_ += feed + 1;
  return true;
}

void LineReader::SkipPlainLines(const FirstByteSet& wanted) {
  // The position is kept here, not in the member, while the lines go by,
  // and so are the marks of the line feeds at or after it in its word:
  // each line's end is then the lowest mark left, with no load between one
  // line and the next.
  size_t pos = pos_;
  size_t word = pos / 64;
  uint64_t feeds = pos < end_ ? feeds_[word] & (~uint64_t{0} << (pos % 64)) : 0;
  while (pos < end_) {
    const char first = block_[pos];
    if (wanted[static_cast<unsigned char>(first)] || first == '\r' || first == '\0' ||
        first == kCtrlZ) {
      break;
    }
    // At most 254 bytes before the line feed: whatever of them a read
    // drops, the line is one piece.
    const size_t window_end = pos + std::min<size_t>(end_ - pos, kMaxLineBytes);
    while (feeds == 0 && 64 * (word + 1) < window_end) feeds = feeds_[++word];
    if (feeds == 0) break;
    const size_t feed_at = 64 * word + static_cast<size_t>(std::countr_zero(feeds));
    if (feed_at >= window_end || feed_at > ctrl_z_) break;
    pos = feed_at + 1;
    feeds &= feeds - 1;
  }
  pos_ = pos;
}

bool LineReader::ReadLineBeginningWith(const FirstByteSet& wanted, char* line) {
  for (;;) {
    if (stopping_) return false;
    SkipPlainLines(wanted);
    if (!ReadLine(line)) return false;
    if (wanted[static_cast<unsigned char>(line[0])]) return true;
  }
}

bool LineReader::ReadLine(char* line) {
  if (pos_ < end_ && ReadPlainLine(line)) return true;
  return ReadLineInPieces(line);
}

bool LineReader::ReadLineInPieces(char* line) {
  int stored = 0;
  bool at_end = false;
  while (stored < kMaxLineBytes) {
    if (pos_ == end_ && !Fill()) {
      at_end = true;
      break;
    }
    // Copy up to the next byte that needs a decision of its own.
    const char* start = block_ + pos_;
    size_t room = static_cast<size_t>(kMaxLineBytes - stored);
    size_t span = end_ - pos_ < room ? end_ - pos_ : room;
    const size_t plain = PlainRunEnd(pos_, pos_ + span) - pos_;
    std::memcpy(line + stored, start, plain);
    stored += static_cast<int>(plain);
    pos_ += plain;
    if (plain == span) continue;
    char c = block_[pos_++];
    if (c == '\n') {
      line[stored++] = '\n';
      break;
    }
    if (c == kCtrlZ) {
      NoteCtrlZ(pos_ - 1);
      data_ended_ = true;
      pos_ = end_;
      at_end = true;
      break;
    }
    // Carriage returns and NUL bytes are dropped wherever they stand.
  }
  if (at_end) {
    eof_ = true;
    if (stored == 0) {
      exhausted_ = true;
      return false;
    }
  }
  VTRIM_CHECK(stored <= kMaxLineBytes);
  line[stored] = '\0';
  return true;
}

}  // namespace vtrim
