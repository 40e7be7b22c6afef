// The rule that tells a UTF-8 capture from a Shift_JIS one, over single
// lines and over a capture's blocks.

#include "text/capture_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "check.h"
#include "text/utf8.h"
#include "text/utf8_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtrim {

namespace {

constexpr unsigned char kCtrlZ = 26;

bool IsDropped(unsigned char byte) { return byte == '\r' || byte == '\0'; }

// The high bytes that begin no UTF-8 sequence: trail bytes, C0 and C1
// (overlong forms only), F5 to FF. The first high byte of nearly every
// Shift_JIS line is one.
constexpr auto kNoLeadOfUtf8 = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x80; byte <= 0xC1; ++byte) table[byte] = true;
  for (int byte = 0xF5; byte <= 0xFF; ++byte) table[byte] = true;
  return table;
}();

// The marks of the `count` bytes (at most 64) at `data`, one at a time:
// bit k of `highs` for a byte of 0x80 or above, of `feeds` for a line feed.
void MarkBytewise(const unsigned char* data, size_t count, uint64_t* highs, uint64_t* feeds) {
  uint64_t high = 0;
  uint64_t feed = 0;
  for (size_t k = 0; k < count; ++k) {
    high |= static_cast<uint64_t>(data[k] >> 7) << k;
    feed |= static_cast<uint64_t>(data[k] == '\n') << k;
  }
  *highs = high;
  *feeds = feed;
}

#if defined(__SSE2__)
// The marks of 64 bytes: the sign bits of the bytes themselves are the
// high bytes, those of a compare the line feeds. The compares with Ctrl-Z
// are gathered in `ctrl_z`.
void MarkWord(const unsigned char* data, uint64_t* highs, uint64_t* feeds, __m128i* ctrl_z) {
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i end = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  uint64_t high_bits = 0;
  uint64_t feed_bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
    high_bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(bytes)))
                 << (16 * part);
    feed_bits |=
        static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))))
        << (16 * part);
    *ctrl_z = _mm_or_si128(*ctrl_z, _mm_cmpeq_epi8(bytes, end));
  }
  *highs = high_bits;
  *feeds = feed_bits;
}
#endif

// Marks `size` bytes, a word of marks for each 64 (the bits past `size`
// clear), and returns where the first Ctrl-Z stands, or `size`.
size_t MarkBytes(const unsigned char* data, size_t size, uint64_t* highs, uint64_t* feeds) {
  const size_t whole_words = size / 64;
  bool ctrl_z = false;
#if defined(__SSE2__)
  __m128i ends = _mm_setzero_si128();
  for (size_t word = 0; word < whole_words; ++word) {
    MarkWord(data + 64 * word, highs + word, feeds + word, &ends);
  }
  ctrl_z = _mm_movemask_epi8(ends) != 0;
#else
  for (size_t word = 0; word < whole_words; ++word) {
    MarkBytewise(data + 64 * word, 64, highs + word, feeds + word);
  }
  ctrl_z = true;  // looked for below
#endif
  if (size % 64 != 0) {
    MarkBytewise(data + 64 * whole_words, size % 64, highs + whole_words, feeds + whole_words);
    ctrl_z = true;
  }
  if (!ctrl_z) return size;
  const void* found = std::memchr(data, kCtrlZ, size);
  return found != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(found) - data)
                          : size;
}

// Where the first mark at or after `from` and before `size` stands, or
// `size` when there is none.
size_t NextMark(const uint64_t* marks, size_t from, size_t size) {
  if (from >= size) return size;
  size_t word = from / 64;
  uint64_t bits = marks[word] & (~uint64_t{0} << (from % 64));
  const size_t words = (size + 63) / 64;
  while (bits == 0) {
    if (++word == words) return size;
    bits = marks[word];
  }
  return std::min(size, 64 * word + static_cast<size_t>(std::countr_zero(bits)));
}

// The same over two sets of marks at once.
size_t NextOfEither(const uint64_t* first, const uint64_t* second, size_t from, size_t size) {
  if (from >= size) return size;
  size_t word = from / 64;
  uint64_t bits = (first[word] | second[word]) & (~uint64_t{0} << (from % 64));
  const size_t words = (size + 63) / 64;
  while (bits == 0) {
    if (++word == words) return size;
    bits = first[word] | second[word];
  }
  return std::min(size, 64 * word + static_cast<size_t>(std::countr_zero(bits)));
}

}  // namespace

LineKind KindOfLine(std::string_view line) {
  std::string text;
  for (char c : line) {
    if (!IsDropped(static_cast<unsigned char>(c))) text += c;
  }
  bool high = false;
  int wide = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t size = Utf8SequenceSize(std::string_view(text).substr(at));
    if (size == 0) return LineKind::kShiftJis;
    high = high || size > 1;
    if (size >= 3) ++wide;
    at += size;
  }
  if (wide >= kWideCharactersOfAUtf8Line) return LineKind::kUtf8;
  return high ? LineKind::kNeither : LineKind::kAscii;
}

CaptureEncoding EncodingOf(bool byte_order_mark, const LineCounts& counts) {
  if (byte_order_mark) return CaptureEncoding::kUtf8;
  // In whole numbers: S <= U / 10 and U <= (U + S) / 1000, exactly.
  if (counts.utf8 >= 1 && 10 * counts.shift_jis <= counts.utf8) return CaptureEncoding::kUtf8;
  if (1000 * counts.utf8 <= counts.utf8 + counts.shift_jis) return CaptureEncoding::kShiftJis;
  return CaptureEncoding::kUnclear;
}

// ---- The counter -----------------------------------------------------------

void EncodingCounter::Feed(const char* data, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const uint64_t offset = fed_;
  fed_ += size;
  if (finished_ || data_ended_) return;
  size_t used = 0;
  // The mark is the file's first three bytes, which may come in more than
  // one block. Bytes that begin like it are held until they are all known.
  while (!start_done_ && used < size) {
    start_[start_size_++] = bytes[used++];
    if (start_[start_size_ - 1] !=
        static_cast<unsigned char>(kUtf8ByteOrderMark[start_size_ - 1])) {
      start_done_ = true;
      // Counted as any other bytes: those held from earlier blocks, then
      // this block whole.
      const size_t earlier = start_size_ - used;
      CountBytes(start_, earlier, 0);
      CountBytes(bytes, size, offset);
      return;
    }
    if (start_size_ == kUtf8ByteOrderMark.size()) {
      start_done_ = true;
      byte_order_mark_ = true;
    }
  }
  if (start_done_) CountBytes(bytes + used, size - used, offset + used);
}

size_t EncodingCounter::MarkBlock(const char* data, size_t size, uint64_t* highs, uint64_t* feeds) {
  return MarkBytes(reinterpret_cast<const unsigned char*>(data), size, highs, feeds);
}

void EncodingCounter::FeedMarked(const char* data, size_t size, const uint64_t* highs,
                                 const uint64_t* feeds, size_t data_end) {
  if (!start_done_ || finished_ || data_ended_) {
    // The file's first bytes, or bytes no longer looked at.
    Feed(data, size);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const uint64_t offset = fed_;
  fed_ += size;
  highs_of_ = highs;
  feeds_of_ = feeds;
  size_t at = 0;
  if (!first_known_ && offset + data_end >= kFirstLinesLimit) {
    // The first lines end at the limit at the latest.
    const size_t limit = static_cast<size_t>(kFirstLinesLimit - offset);
    CountMarked(bytes, 0, limit, offset);
    if (!first_known_) KnowFirstLines(kFirstLinesLimit, true);
    at = limit;
  }
  CountMarked(bytes, at, data_end, offset);
  if (data_end < size) EndData(offset + data_end);
}

void EncodingCounter::EndData(uint64_t offset) {
  // The line being read ends with the data.
  if (state_ != kNoHighByte) EndLine(offset);
  data_ended_ = true;
  if (!first_known_) KnowFirstLines(offset, false);
}

void EncodingCounter::CountBytes(const unsigned char* data, size_t size, uint64_t offset) {
  size_t at = 0;
  while (at < size && !data_ended_) {
    size_t piece = std::min(size - at, kPieceSize);
    // The first lines end at the limit at the latest.
    const uint64_t piece_offset = offset + at;
    if (!first_known_ && piece_offset + piece > kFirstLinesLimit) {
      piece = static_cast<size_t>(kFirstLinesLimit - piece_offset);
    }
    if (piece > 0) {
      const size_t counted = CountPiece(data + at, piece, piece_offset);
      if (counted < piece) {
        EndData(piece_offset + counted);
        return;
      }
    }
    at += piece;
    if (!first_known_ && offset + at == kFirstLinesLimit) KnowFirstLines(kFirstLinesLimit, true);
  }
}

size_t EncodingCounter::CountPiece(const unsigned char* data, size_t size, uint64_t offset) {
  VTRIM_CHECK(size <= kPieceSize);
  const size_t ctrl_z = MarkBytes(data, size, highs_, feeds_);
  highs_of_ = highs_;
  feeds_of_ = feeds_;
  // Nothing from a Ctrl-Z on is looked at.
  CountMarked(data, 0, ctrl_z, offset);
  return ctrl_z;
}

void EncodingCounter::CountMarked(const unsigned char* data, size_t at, size_t size,
                                  uint64_t offset) {
  while (at < size) {
    // Once the first lines are known, no line end needs a decision of its
    // own, and the lines are skimmed a word of marks at a time.
    if (first_known_ && (state_ == kNoHighByte || state_ == kCounted)) {
      at = SkimLines(data, at, size);
    } else {
      at = ReadLine(data, at, size, offset);
    }
  }
}

// Over the word of marks at a time: the first byte of each line that is a
// high byte or a line feed (whichever comes first) is found for all the
// word's lines at once, by an addition whose carries run from each line's
// start over the bytes that are neither; where that byte is a high byte
// that no UTF-8 sequence can begin with, the line is a Shift_JIS one.
size_t EncodingCounter::SkimLines(const unsigned char* data, size_t at, size_t size) {
  // In locals: the stores through `data`'s type could change any member.
  // `looking`: the line being read has no high byte yet (else it is a
  // Shift_JIS line, counted).
  bool looking = state_ == kNoHighByte;
  uint64_t shift_jis = 0;
  const size_t words = (size + 63) / 64;
  uint64_t from = ~uint64_t{0} << (at % 64);
  for (size_t word = at / 64; word < words; ++word, from = ~uint64_t{0}) {
    // Marks past `size` (in the last word) are not this count's.
    const uint64_t upto =
        word + 1 == words && size % 64 != 0 ? (uint64_t{1} << (size % 64)) - 1 : ~uint64_t{0};
    const uint64_t highs = highs_of_[word] & from & upto;
    const uint64_t feeds = feeds_of_[word] & from & upto;
    // Where lines begin: after each line feed, and at the first byte when
    // the line before the word has no high byte yet.
    const uint64_t starts = feeds << 1 | (looking ? from & -from : 0);
    const uint64_t stops = highs | feeds;
    const uint64_t firsts = (~stops + starts) & stops & highs;
    for (uint64_t left = firsts; left != 0; left &= left - 1) {
      const size_t first = 64 * word + static_cast<size_t>(std::countr_zero(left));
      if (!kNoLeadOfUtf8[data[first]]) {
        // The line may be UTF-8: it is read byte by byte.
        counts_.shift_jis += shift_jis;
        state_ = kValidating;
        wide_ = 0;
        return first;
      }
      ++shift_jis;
    }
    // The line that goes on into the next word: a Shift_JIS one when the
    // word's last first byte stands after its last line feed.
    if (const uint64_t ends = firsts | feeds; ends != 0) {
      looking = (firsts >> (63 - std::countl_zero(ends)) & 1) == 0;
    }
  }
  counts_.shift_jis += shift_jis;
  state_ = looking ? kNoHighByte : kCounted;
  return size;
}

// One line at a time: to the line's end, or to the end of the piece. Until
// the first lines are known each line is counted at its end, where the
// count of lines may end them.
size_t EncodingCounter::ReadLine(const unsigned char* data, size_t at, size_t size,
                                 uint64_t offset) {
  while (at < size) {
    if (state_ == kNoHighByte) {
      // Lines without a high byte count for nothing: on to the first high
      // byte, whatever line it is in.
      at = NextMark(highs_of_, at, size);
      if (at == size) return at;
      state_ = kValidating;
      wide_ = 0;
    } else if (state_ == kSettled || state_ == kCounted) {
      if (first_known_ && state_ == kSettled) {
        // Counted now, and its end skimmed.
        ++counts_.shift_jis;
        state_ = kCounted;
        return at;
      }
      at = NextMark(feeds_of_, at, size);
      if (at == size) return at;
      ++at;
      EndLine(offset + at);
      return at;
    }
    if (wanted_ > 0) {
      at = ResumeSequence(data, at, size);
      if (at == size || state_ == kSettled) continue;
    }
    // At a character's first byte, in a line whose high bytes are UTF-8 so
    // far: the runs of ASCII and of three-byte characters (kana and kanji)
    // that make most of such a line go by in this loop, in locals.
    int wide = 0;
    bool line_ended = false;
    for (;;) {
      while (size - at >= 4 && IsThreeByteCharacter(LoadWord(data + at))) {
        ++wide;
        at += 3;
      }
      if (at == size || data[at] >= 0x80) break;
      at = NextOfEither(highs_of_, feeds_of_, at, size);
      if (at < size && data[at] == '\n') {
        ++at;
        line_ended = true;
        break;
      }
    }
    wide_ += wide;
    if (line_ended) {
      EndLine(offset + at);
      return at;
    }
    if (at == size) return at;
    const unsigned char first = data[at];
    const Utf8Lead rule = Utf8LeadOf(first);
    if (rule.size == 0) {
      state_ = kSettled;
      continue;
    }
    wanted_ = rule.size - 1;
    next_low_ = rule.low;
    next_high_ = rule.high;
    open_wide_ = rule.size >= 3;
    at = ResumeSequence(data, at + 1, size);
  }
  return at;
}

size_t EncodingCounter::ResumeSequence(const unsigned char* data, size_t at, size_t size) {
  while (wanted_ > 0 && at < size) {
    const unsigned char byte = data[at];
    if (IsDropped(byte)) {
      ++at;
      continue;
    }
    if (byte < next_low_ || byte > next_high_) {
      wanted_ = 0;
      state_ = kSettled;
      return at;
    }
    next_low_ = 0x80;
    next_high_ = 0xBF;
    --wanted_;
    ++at;
  }
  if (wanted_ == 0 && open_wide_) ++wide_;
  return at;
}

void EncodingCounter::EndLine(uint64_t next_offset) {
  // A sequence that the line's end cuts off is no UTF-8.
  if (state_ == kCounted) {
    // Counted when it was settled.
  } else if (state_ == kSettled || wanted_ > 0) {
    ++counts_.shift_jis;
  } else if (state_ == kValidating) {
    ++(wide_ >= kWideCharactersOfAUtf8Line ? counts_.utf8 : counts_.neither);
  }
  state_ = kNoHighByte;
  wide_ = 0;
  wanted_ = 0;
  if (!first_known_ && counts_.high() == kFirstLines) KnowFirstLines(next_offset, false);
}

void EncodingCounter::KnowFirstLines(uint64_t offset, bool cut) {
  first_counts_ = counts_;
  if (cut) {
    if (state_ == kSettled) {
      ++first_counts_.shift_jis;
    } else if (state_ == kValidating) {
      ++(wide_ >= kWideCharactersOfAUtf8Line ? first_counts_.utf8 : first_counts_.neither);
    }
  }
  first_known_ = true;
  first_end_ = offset;
}

void EncodingCounter::Finish() {
  if (finished_) return;
  if (!start_done_) {
    // A file shorter than the mark that begins like it.
    start_done_ = true;
    CountBytes(start_, start_size_, 0);
  }
  if (!data_ended_ && state_ != kNoHighByte) EndLine(fed_);
  if (!first_known_) KnowFirstLines(fed_, false);
  finished_ = true;
}

}  // namespace vtrim
