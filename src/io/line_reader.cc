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
static_assert(LogText::kBlockSize == LineReader::kBlockSize,
              "a block of text fills a reader's block");

// Where the first marked byte at or after `from` and before `limit`
// stands, from a block's marks, or `limit` when there is none; `from`
// stands in the block.
size_t FindMark(const uint64_t* marks, size_t from, size_t limit) {
  size_t word = from / 64;
  uint64_t bits = marks[word] & (~uint64_t{0} << (from % 64));
  for (;;) {
    if (bits != 0) return std::min(64 * word + static_cast<size_t>(std::countr_zero(bits)), limit);
    if (64 * (word + 1) >= limit) return limit;
    bits = marks[++word];
  }
}

// The number of set bits of `bits`, by sums over ever wider fields. A
// build for every x86-64 processor has no instruction for it, and the
// library routine that std::popcount then calls costs more than this.
int CountBits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// The place of the set bit of `bits` that has `n` set bits below it; the
// word holds more than `n`. The bytes' counts of set bits, summed from
// the lowest byte up, name the byte that holds it.
int NthSetBit(uint64_t bits, int n) {
  uint64_t counts = bits - ((bits >> 1) & 0x5555555555555555);
  counts = (counts & 0x3333333333333333) + ((counts >> 2) & 0x3333333333333333);
  counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0F;
  // Byte k of `sums` counts the set bits of bytes 0 to k.
  const uint64_t sums = counts * 0x0101010101010101;
  int byte = 0;
  while (static_cast<int>((sums >> (8 * byte)) & 0xFF) <= n) ++byte;
  if (byte > 0) n -= static_cast<int>((sums >> (8 * (byte - 1))) & 0xFF);
  uint64_t in_byte = (bits >> (8 * byte)) & 0xFF;
  for (; n > 0; --n) in_byte &= in_byte - 1;
  return 8 * byte + std::countr_zero(in_byte);
}

bool IsDropped(char c) { return c == '\r' || c == '\0'; }

}  // namespace

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path, platform::Error* why) {
  Close();
  std::optional<uint64_t> length;
  const platform::Error error = platform::OpenForReading(path, &file_, &length);
  if (why != nullptr) *why = error;
  if (error.failed()) return false;
  Start(path);
  text_.ReadAsIs();
  text_.KnowLength(length);
  return true;
}

void LineReader::Start(const std::string& path) {
  path_ = path;
  block_ = own_block_;
  feeds_ = own_feeds_;
  drops_ = own_drops_;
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

LogEncoding LineReader::DecideEncoding() {
  LogEncoding decided;
  text_.Decide(file_, &decided);
  return decided;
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
  text_.ReadAsIs();
  block_offset_ = 0;
  pos_ = end_ = 0;
  data_ended_ = eof_ = exhausted_ = false;
}

bool LineReader::ReadBlock() {
  size_t got = 0;
  uint64_t file_bytes = 0;
  if (ahead_ != nullptr) {
    platform::Error error;
    LogReadAhead::Block block;
    if (!ahead_->Next(ahead_reader_, &block, &error)) {
      if (error.failed()) FatalExit(ExitCode::kCannotOpenLog, path_, error);
      return false;
    }
    block_ = block.data;
    feeds_ = block.feeds;
    drops_ = block.drops;
    got = block.size;
    file_bytes = block.file_bytes;
  } else {
    // An empty block of text that stands for bytes of the file (a
    // byte-order mark alone) still counts them.
    const platform::Error error = text_.Next(file_, own_block_, &got, &file_bytes);
    if (error.failed()) FatalExit(ExitCode::kCannotOpenLog, path_, error);
    if (counter_ != nullptr && file_bytes > 0 && got == 0) CountLogBytes(*counter_, file_bytes);
    if (got == 0) return false;
  }
  if (counter_ != nullptr) CountLogBytes(*counter_, file_bytes);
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
  // A shared block comes with its marks.
  if (ahead_ == nullptr) MarkLineFeedsAndDrops(own_block_, end_, own_feeds_, own_drops_);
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

size_t LineReader::NextKept(size_t from) const {
  if (from >= end_) return end_;
  size_t word = from / 64;
  uint64_t kept = ~drops_[word] & (~uint64_t{0} << (from % 64));
  while (kept == 0) {
    if (64 * (word + 1) >= end_) return end_;
    kept = ~drops_[++word];
  }
  // Past the block's end no byte is marked as dropped, so the search
  // stops there at the latest.
  return std::min(64 * word + static_cast<size_t>(std::countr_zero(kept)), end_);
}

std::optional<size_t> LineReader::PieceEnd(size_t from) const {
  int needed = kMaxLineBytes;
  uint64_t from_here = ~uint64_t{0} << (from % 64);
  for (size_t word = from / 64; 64 * word < end_; ++word, from_here = ~uint64_t{0}) {
    const uint64_t in_block =
        64 * (word + 1) <= end_ ? ~uint64_t{0} : (uint64_t{1} << (end_ % 64)) - 1;
    const uint64_t kept = ~drops_[word] & from_here & in_block;
    const uint64_t feeds = feeds_[word] & from_here;
    if (feeds != 0) {
      // The kept bytes up to the line feed, which is one of them.
      const int feed = std::countr_zero(feeds);
      const uint64_t up_to_feed = kept & (~uint64_t{0} >> (63 - feed));
      if (CountBits(up_to_feed) <= needed) return 64 * word + static_cast<size_t>(feed) + 1;
    }
    const int count = CountBits(kept);
    if (count >= needed) return 64 * word + static_cast<size_t>(NthSetBit(kept, needed - 1)) + 1;
    needed -= count;
  }
  return std::nullopt;
}

size_t LineReader::CopyKept(size_t from, size_t to, char* out) const {
  size_t stored = 0;
  while (from < to) {
    const size_t dropped = FindMark(drops_, from, to);
    // memmove, not memcpy: compilers expand a short memcpy of bounded
    // length inline, which is slower than the library's copy for runs as
    // long as a line.
    std::memmove(out + stored, block_ + from, dropped - from);
    stored += dropped - from;
    if (dropped == to) break;
    from = std::min(NextKept(dropped), to);
  }
  return stored;
}

std::optional<size_t> LineReader::PlainTextEnd(size_t first, size_t feed_at) const {
  size_t text_end = feed_at;
  if (text_end > first && block_[text_end - 1] == '\r') --text_end;
  if (FindMark(drops_, first, text_end) != text_end) return std::nullopt;
  return text_end;
}

// A line feed within 255 bytes ends a piece, whatever of them a read
// drops; past that, the kept bytes decide.
bool LineReader::FindPieceStart(PieceStart* start) const {
  size_t first = pos_;
  if (IsDropped(block_[first])) {
    first = NextKept(first);
    if (first == end_) return false;
  }
  const size_t window_end = first + std::min<size_t>(end_ - first, kMaxLineBytes);
  *start = PieceStart{first, FindMark(feeds_, first, window_end), window_end};
  return true;
}

// Nearly every line of a capture stands whole in its block, and most hold
// no dropped byte but the carriage return before the line feed: such a
// line is found with the line-feed marks alone and copied in one move.
// The piece comes out exactly as the run-by-run reading below would give
// it.
bool LineReader::ReadWholePiece(char* line) {
  PieceStart start;
  if (!FindPieceStart(&start)) return false;
  const size_t first = start.first;
  const size_t feed_at = start.feed_at;
  size_t stored;
  if (feed_at < start.window_end) {
    if (feed_at > ctrl_z_) return false;
    if (const std::optional<size_t> text_end = PlainTextEnd(first, feed_at)) {
      // memmove, not memcpy: see CopyKept.
      std::memmove(line, block_ + first, *text_end - first);
      stored = *text_end - first;
    } else {
      stored = CopyKept(first, feed_at, line);
    }
    line[stored++] = '\n';
    pos_ = feed_at + 1;
  } else {
    const std::optional<size_t> piece_end = PieceEnd(first);
    if (!piece_end || *piece_end > ctrl_z_) return false;
    stored = CopyKept(first, *piece_end, line);
    pos_ = *piece_end;
  }
  VTRIM_CHECK(stored <= static_cast<size_t>(kMaxLineBytes));
  line[stored] = '\0';
  size_ = stored;
  return true;
}

bool LineReader::ReadWholeLineInPlace(std::string_view* text) {
  PieceStart start;
  if (pos_ >= end_ || !FindPieceStart(&start)) return false;
  const size_t first = start.first;
  const size_t feed_at = start.feed_at;
  if (feed_at == start.window_end || feed_at > ctrl_z_) return false;
  const std::optional<size_t> text_end = PlainTextEnd(first, feed_at);
  if (!text_end) return false;
  *text = std::string_view(block_ + first, *text_end - first);
  pos_ = feed_at + 1;
  size_ = *text_end - first + 1;
  return true;
}

size_t LineReader::ReadWholeLinesInPlace(const FirstByteSet& last, std::string_view* texts,
                                         size_t most) {
  // As in SkipPlainLinesInBlock, the marks of the line feeds at or after
  // the position in its word are kept from line to line. A line that
  // begins with a dropped byte stops the run: ReadWholeLineInPlace takes
  // it, once.
  size_t count = 0;
  size_t pos = pos_;
  if (pos < end_ && IsDropped(block_[pos])) {
    if (most == 0 || !ReadWholeLineInPlace(&texts[0])) return 0;
    count = 1;
    pos = pos_;
    const std::string_view& text = texts[0];
    if (last[static_cast<unsigned char>(text.empty() ? '\n' : text[0])]) return count;
  }
  size_t word = pos / 64;
  uint64_t feeds = pos < end_ ? feeds_[word] & (~uint64_t{0} << (pos % 64)) : 0;
  while (count < most && pos < end_) {
    const char first = block_[pos];
    if (IsDropped(first)) break;
    size_t feed_at;
    if (feeds != 0) {
      feed_at = 64 * word + static_cast<unsigned>(std::countr_zero(feeds));
    } else {
      const size_t window_end = pos + std::min<size_t>(end_ - pos, kMaxLineBytes);
      while (feeds == 0 && 64 * (word + 1) < window_end) feeds = feeds_[++word];
      feed_at = feeds != 0 ? 64 * word + static_cast<unsigned>(std::countr_zero(feeds)) : end_;
    }
    // A line feed within 255 bytes, before the Ctrl-Z if any.
    if (feed_at >= end_ || feed_at - pos >= static_cast<size_t>(kMaxLineBytes) ||
        feed_at > ctrl_z_) {
      break;
    }
    const std::optional<size_t> text_end = PlainTextEnd(pos, feed_at);
    if (!text_end) break;
    texts[count++] = std::string_view(block_ + pos, *text_end - pos);
    size_ = *text_end - pos + 1;
    pos = feed_at + 1;
    feeds &= feeds - 1;
    if (last[static_cast<unsigned char>(first)]) break;
  }
  pos_ = pos;
  return count;
}

bool LineReader::PassesOverPair(const FirstBytePairSet* pairs, size_t pos, size_t data_end) const {
  // With a third byte the line is more than its pair: a caller's test of
  // the whole line (one that leaves out a lone last byte, say) begins with
  // the same two bytes.
  if (pairs == nullptr || pos + 2 >= data_end) return false;
  const char second = block_[pos + 1];
  if (IsDropped(second) || IsDropped(block_[pos + 2])) return false;
  return !(*pairs)[static_cast<size_t>(static_cast<unsigned char>(block_[pos])) << 8 |
                   static_cast<unsigned char>(second)];
}

void LineReader::SkipPlainLines(const FirstByteSet& wanted, const FirstBytePairSet* pairs) {
  // At the block's end nothing of a piece has been passed over (a run of
  // dropped bytes may have been), so the next block may be skipped too.
  while (pos_ < end_ || Fill()) {
    if (!SkipPlainLinesInBlock(wanted, pairs)) return;
  }
}

bool LineReader::SkipPlainLinesInBlock(const FirstByteSet& wanted, const FirstBytePairSet* pairs) {
  // The position is kept here, not in the member, while the lines go by,
  // and so are the marks of the line feeds at or after it in its word:
  // each line's end is then the lowest mark left, with no load between one
  // line and the next. The block's data ends at its Ctrl-Z, if any.
  const size_t data_end = ctrl_z_;
  size_t pos = pos_;
  size_t word = pos / 64;
  uint64_t feeds = feeds_[word] & (~uint64_t{0} << (pos % 64));
  while (pos < end_) {
    char first = block_[pos];
    // (Both bytes that a read drops are at most a carriage return.)
    if (static_cast<unsigned char>(first) <= '\r' && IsDropped(first)) {
      pos = NextKept(pos);
      if (pos == end_) break;
      word = pos / 64;
      feeds = feeds_[word] & (~uint64_t{0} << (pos % 64));
      first = block_[pos];
    }
    if (wanted[static_cast<unsigned char>(first)] && !PassesOverPair(pairs, pos, data_end)) {
      pos_ = pos;
      return false;
    }
    // A line feed within 255 bytes ends the piece, whatever of them a read
    // drops, if it stands before the Ctrl-Z; at the Ctrl-Z none does.
    size_t feed_at;
    if (feeds != 0) {
      feed_at = 64 * word + static_cast<unsigned>(std::countr_zero(feeds));
    } else {
      const size_t window_end = pos + std::min<size_t>(data_end - pos, kMaxLineBytes);
      while (feeds == 0 && 64 * (word + 1) < window_end) feeds = feeds_[++word];
      feed_at = feeds != 0 ? 64 * word + static_cast<unsigned>(std::countr_zero(feeds)) : end_;
    }
    if (feed_at - pos < static_cast<size_t>(kMaxLineBytes) && feed_at < data_end) {
      pos = feed_at + 1;
      feeds &= feeds - 1;
      continue;
    }
    // A long line, or one with many dropped bytes: where this piece ends,
    // and so where the next begins, is a count of kept bytes.
    const std::optional<size_t> piece_end = PieceEnd(pos);
    if (!piece_end || *piece_end > data_end) {
      pos_ = pos;
      return false;
    }
    pos = *piece_end;
    if (pos < end_) {
      word = pos / 64;
      feeds = feeds_[word] & (~uint64_t{0} << (pos % 64));
    }
  }
  pos_ = end_;
  return true;
}

bool LineReader::ReadLineBeginningWith(const FirstByteSet& wanted, char* line) {
  for (;;) {
    if (stopping_) return false;
    SkipPlainLines(wanted);
    if (!ReadLine(line)) return false;
    if (wanted[static_cast<unsigned char>(line[0])]) return true;
  }
}

bool LineReader::ReadLineBeginningWith(const FirstByteSet& wanted, const FirstBytePairSet* pairs,
                                       char* line, std::optional<std::string_view>* in_place) {
  for (;;) {
    if (stopping_) return false;
    SkipPlainLines(wanted, pairs);
    std::string_view text;
    if (ReadWholeLineInPlace(&text)) {
      if (!wanted[static_cast<unsigned char>(text.empty() ? '\n' : text[0])]) continue;
      *in_place = text;
      return true;
    }
    if (!ReadLine(line)) return false;
    if (wanted[static_cast<unsigned char>(line[0])]) {
      in_place->reset();
      return true;
    }
  }
}

bool LineReader::ReadLine(char* line) {
  if (pos_ < end_ && ReadWholePiece(line)) return true;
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
    // Carriage returns and NUL bytes are dropped wherever they stand, a
    // run of them at once.
    pos_ = NextKept(pos_);
    if (pos_ == end_) continue;
    // Copy up to the next byte that needs a decision of its own: a
    // dropped byte, a line feed, the Ctrl-Z, or the end of the room.
    const size_t room = static_cast<size_t>(kMaxLineBytes - stored);
    const size_t span_end = pos_ + std::min(end_ - pos_, room);
    const size_t run_end =
        std::min(FindMark(feeds_, pos_, FindMark(drops_, pos_, span_end)), ctrl_z_);
    std::memcpy(line + stored, block_ + pos_, run_end - pos_);
    stored += static_cast<int>(run_end - pos_);
    pos_ = run_end;
    if (pos_ == span_end) continue;
    if (block_[pos_] == '\n') {
      line[stored++] = '\n';
      ++pos_;
      break;
    }
    if (pos_ == ctrl_z_) {
      NoteCtrlZ(pos_);
      data_ended_ = true;
      pos_ = end_;
      at_end = true;
      break;
    }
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
  size_ = static_cast<size_t>(stored);
  return true;
}

}  // namespace vtrim
