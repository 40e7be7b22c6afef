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

bool IsDropped(unsigned char byte) { return (byte == '\r') | (byte == '\0'); }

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

// How many bits of `marks` are set, where few are: without an instruction
// for it, std::popcount is a call.
uint64_t Count(uint64_t marks) {
  uint64_t count = 0;
  for (; marks != 0; marks &= marks - 1) ++count;
  return count;
}

}  // namespace

LineKind KindOfLine(std::string_view line) {
  std::string text;
  for (char c : line) {
    if (!IsDropped(static_cast<unsigned char>(c))) text += c;
  }
  const auto high = [&text](size_t at) { return static_cast<unsigned char>(text[at]) >= 0x80; };
  size_t at = 0;
  while (at < text.size() && !high(at)) ++at;
  if (at == text.size()) return LineKind::kAscii;
  // The first high byte alone is line noise.
  if (at + 1 == text.size() || !high(at + 1)) ++at;
  int wide = 0;
  int broken = 0;
  bool wide_before_broken = false;
  while (at < text.size()) {
    const size_t size = Utf8SequenceSize(std::string_view(text).substr(at));
    if (size == 0) {
      if (broken == 0) wide_before_broken = wide > 0;
      ++broken;
      ++at;
      continue;
    }
    if (size == 3 && IsWideLead(static_cast<unsigned char>(text[at]))) ++wide;
    at += size;
  }
  if (broken == 0) {
    if (wide >= kWideCharactersOfAUtf8Line) return LineKind::kUtf8;
    return wide > 0 ? LineKind::kWeakUtf8 : LineKind::kNeither;
  }
  if (wide_before_broken && broken <= kBrokenBytesOfADamagedLine) return LineKind::kWeakUtf8;
  return LineKind::kShiftJis;
}

CaptureEncoding EncodingOf(bool byte_order_mark, const LineCounts& counts) {
  if (byte_order_mark) return CaptureEncoding::kUtf8;
  // In whole numbers, exactly: S <= (U + W) / 10 and W <= S / 10 rounded
  // to the nearest, U <= (U + S) / 1000.
  const uint64_t utf8 = counts.utf8 + counts.weak_utf8;
  if (utf8 >= 1 && 10 * counts.shift_jis <= utf8 + 5) return CaptureEncoding::kUtf8;
  if (1000 * counts.utf8 <= counts.utf8 + counts.shift_jis &&
      10 * counts.weak_utf8 <= counts.shift_jis + 5) {
    return CaptureEncoding::kShiftJis;
  }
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
// start over the bytes that are neither (a carry out of the word: the last
// line has no high byte yet). A first high byte with a high byte right
// after it decides its line; one without (alone: noise, where a byte that
// counts comes after it) leaves the line to its next high byte or line
// feed, found by another such addition. Where the byte that decides begins
// no UTF-8 sequence, the line is a Shift_JIS one.
size_t EncodingCounter::SkimLines(const unsigned char* data, size_t at, size_t size) {
  // In locals, kept in registers. `looking`: the line being read has no
  // high byte yet; `seeking`: its first high byte, at `alone_at`, was
  // alone, and its next high byte or line feed is looked for; neither: it
  // is a Shift_JIS line, counted.
  const uint64_t* const highs_of = highs_of_;
  const uint64_t* const feeds_of = feeds_of_;
  uint64_t looking = state_ == kNoHighByte ? 1 : 0;
  uint64_t seeking = 0;
  size_t alone_at = 0;
  uint64_t shift_jis = 0;
  uint64_t neither = 0;
  // Where a line must be read byte by byte, and how it is left for that
  // (with its first high byte at `first_at`, for kFirstAlone).
  size_t left_at = size;
  LineState left_as = kNoHighByte;
  size_t first_at = 0;
  // One word of marks: `highs` and `feeds` cleared outside the count,
  // `next_high` whether the byte after the word's last is a high byte,
  // `lowest` the place of the word's first byte counted, `top` of its last.
  // True where a line is left to be read byte by byte.
  const auto skim_word = [&](size_t word, uint64_t highs, uint64_t feeds, uint64_t next_high,
                             uint64_t lowest, uint64_t top) {
    if (highs == 0) [[unlikely]] {
      // ASCII only: a line feed ends every line, a line that was looking
      // for the byte after its alone first high byte with nothing but that.
      if (feeds != 0) {
        neither += seeking;
        seeking = 0;
        looking = 1;
      }
      return false;
    }
    const uint64_t followed = highs >> 1 | next_high << 63;
    const uint64_t stops = highs | feeds;
    // Where lines begin: after each line feed, and at the first byte when
    // the line before the word has no high byte yet.
    const uint64_t starts = feeds << 1 | (lowest & -looking);
    const uint64_t runs = ~stops + starts;
    const uint64_t firsts = runs & stops & highs;
    const uint64_t alone = firsts & ~followed;
    // From the byte after each alone first high byte, and from the first
    // byte for the line carried in, to the next stop.
    const uint64_t seeks = alone << 1 | (lowest & -seeking);
    const uint64_t sought = ~stops + seeks;
    const uint64_t nexts = sought & stops;
    const uint64_t seconds = nexts & highs;
    // Most words decide two lines at most, and most lines are settled by
    // the byte that decides them: those are counted without a branch.
    // (With no line to decide, the word's last byte is looked at for
    // nothing: a count of trailing zeros that may meet none would be a
    // branch too.)
    const uint64_t deciders = (firsts & ~alone) | seconds;
    const uint64_t rest = deciders & (deciders - 1);
    const size_t base = 64 * word;
    const unsigned bit1 = static_cast<unsigned>(__builtin_ctzll(deciders | top));
    const unsigned bit2 = static_cast<unsigned>(__builtin_ctzll(rest | top));
    // Before a second high byte, a carriage return or a NUL byte may hide
    // that the first was not alone (in place of a first one, the byte
    // itself is looked at again).
    const size_t second1 = seconds >> bit1 & 1;
    const size_t second2 = seconds >> bit2 & 1;
    // (In whole numbers and bitwise operations: the branches of && and ||
    // would be guessed wrong for every other word.)
    const unsigned settled1 = unsigned{kNoLeadOfUtf8[data[base + bit1]]} &
                              (unsigned{IsDropped(data[base + bit1 - second1])} ^ 1);
    const unsigned settled2 = unsigned{kNoLeadOfUtf8[data[base + bit2]]} &
                              (unsigned{IsDropped(data[base + bit2 - second2])} ^ 1);
    const unsigned all_settled = unsigned{(rest & (rest - 1)) == 0} &
                                 (unsigned{deciders == 0} | settled1) &
                                 (unsigned{rest == 0} | settled2);
    if (all_settled != 0) [[likely]] {
      shift_jis += static_cast<uint64_t>(deciders != 0) + static_cast<uint64_t>(rest != 0);
    } else {
      for (uint64_t left = deciders; left != 0; left &= left - 1) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(left));
        const size_t decider = base + bit;
        const uint64_t second = seconds >> bit & 1;
        if (kNoLeadOfUtf8[data[decider]] && !IsDropped(data[decider - second])) {
          ++shift_jis;
          continue;
        }
        const Decided decided = DecideRarely(data, decider, second != 0,
                                             alone & ((uint64_t{1} << bit) - 1), word, alone_at);
        if (decided.shift_jis) {
          ++shift_jis;
          continue;
        }
        // The lines before it in the word are counted.
        neither += Count(nexts & feeds & ((uint64_t{1} << bit) - 1));
        left_at = decided.at;
        left_as = decided.state;
        first_at = decided.at - 1;
        return true;
      }
    }
    // The lines with nothing but an alone first high byte, rare in text.
    if (const uint64_t noise_ends = nexts & feeds; noise_ends != 0) [[unlikely]] {
      neither += Count(noise_ends);
    }
    // What the last of the word's lines goes on with into the next word: a
    // carry out of either addition, or a line feed or an alone first high
    // byte in the word's last place.
    looking = static_cast<uint64_t>(runs < starts) | feeds >> 63;
    seeking = static_cast<uint64_t>(sought < seeks) | alone >> 63;
    if ((seeking & static_cast<uint64_t>(alone != 0)) != 0) [[unlikely]] {
      alone_at = base + 63 - static_cast<unsigned>(std::countl_zero(alone));
    }
    return false;
  };
  const size_t first_word = at / 64;
  const size_t words = (size + 63) / 64;
  for (size_t word = first_word; word < words; ++word) {
    if (word == first_word || word + 1 == words) [[unlikely]] {
      // The first word begins at `at`; the last ends at `size`, and the
      // byte after it is not this count's.
      const uint64_t from = word == first_word ? ~uint64_t{0} << (at % 64) : ~uint64_t{0};
      const bool last = word + 1 == words;
      const uint64_t upto =
          last && size % 64 != 0 ? (uint64_t{1} << (size % 64)) - 1 : ~uint64_t{0};
      const uint64_t next_high = last ? 0 : highs_of[word + 1] & 1;
      if (skim_word(word, highs_of[word] & from & upto, feeds_of[word] & from & upto, next_high,
                    from & -from, ~(upto >> 1) & upto)) {
        goto done;
      }
    } else if (skim_word(word, highs_of[word], feeds_of[word], highs_of[word + 1] & 1, 1,
                         uint64_t{1} << 63)) {
      goto done;
    }
  }
  if (seeking != 0) {
    // Its first high byte is noise once a byte that counts has come after
    // it; until then it may still begin a sequence.
    size_t after = alone_at + 1;
    while (after < size && IsDropped(data[after])) ++after;
    left_as = after < size ? kAfterNoise : kFirstAlone;
    first_at = alone_at;
  } else {
    left_as = looking != 0 ? kNoHighByte : kCounted;
  }
done:
  counts_.shift_jis += shift_jis;
  counts_.neither += neither;
  if (left_as == kFirstAlone) first_high_ = data[first_at];
  state_ = left_as;
  wide_ = broken_ = 0;
  return left_at;
}

// A decider that begins a sequence, or that a carriage return or NUL byte
// stands before: what its line is, or where it is read byte by byte.
EncodingCounter::Decided EncodingCounter::DecideRarely(const unsigned char* data, size_t decider,
                                                       bool second, uint64_t alone_before,
                                                       size_t word, size_t alone_at) {
  if (second && IsDropped(data[decider - 1])) {
    // The first high byte was noise only if a byte that counts stands
    // between the two.
    const size_t first =
        alone_before != 0 ? 64 * word + 63 - std::countl_zero(alone_before) : alone_at;
    size_t between = first + 1;
    while (between < decider && IsDropped(data[between])) ++between;
    if (between == decider) return {false, first + 1, kFirstAlone};
  }
  if (kNoLeadOfUtf8[data[decider]]) return {true, 0, kCounted};
  // The line may be UTF-8: it is read byte by byte from the byte that
  // decides it, a high byte after it or after the noise.
  return {false, decider, kValidating};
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
      first_high_ = data[at++];
      state_ = kFirstAlone;
      continue;
    }
    if (state_ == kFirstAlone) {
      // What comes after the first high byte decides whether it is noise.
      while (at < size && IsDropped(data[at])) ++at;
      if (at == size) return at;
      if (data[at] < 0x80) {
        state_ = kAfterNoise;
      } else {
        BeginWithFirstHigh();
        if (state_ == kValidating) at = ResumeSequence(data, at, size);
      }
      continue;
    }
    if (state_ == kAfterNoise) {
      at = NextOfEither(highs_of_, feeds_of_, at, size);
      if (at == size) return at;
      if (data[at] == '\n') {
        ++at;
        EndLine(offset + at);
        return at;
      }
      state_ = kValidating;
      continue;
    }
    if (state_ == kSettled || state_ == kCounted) {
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
    // At a character's first byte, in a line being read as UTF-8: the runs
    // of ASCII and of three-byte characters (kana and kanji) that make most
    // of such a line go by in this loop, in locals.
    int wide = 0;
    bool line_ended = false;
    for (;;) {
      for (uint32_t word; size - at >= 4 && IsThreeByteCharacter(word = LoadWord(data + at));) {
        wide += static_cast<int>(WideOfThreeByteCharacter(word));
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
    const Utf8Lead rule = Utf8LeadOf(data[at]);
    if (rule.size == 0) {
      Break(1);
      ++at;
      continue;
    }
    wanted_ = rule.size - 1;
    held_ = 1;
    next_low_ = rule.low;
    next_high_ = rule.high;
    open_wide_ = rule.size == 3 && IsWideLead(data[at]);
    at = ResumeSequence(data, at + 1, size);
  }
  return at;
}

void EncodingCounter::BeginWithFirstHigh() {
  state_ = kValidating;
  const Utf8Lead rule = Utf8LeadOf(first_high_);
  if (rule.size == 0) {
    Break(1);
    return;
  }
  wanted_ = rule.size - 1;
  held_ = 1;
  next_low_ = rule.low;
  next_high_ = rule.high;
  open_wide_ = rule.size == 3 && IsWideLead(first_high_);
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
      Break(held_);
      return at;
    }
    next_low_ = 0x80;
    next_high_ = 0xBF;
    --wanted_;
    ++held_;
    ++at;
  }
  if (wanted_ == 0 && open_wide_) {
    ++wide_;
    open_wide_ = false;
  }
  return at;
}

void EncodingCounter::Break(int count) {
  if (broken_ == 0) wide_before_broken_ = wide_ > 0;
  broken_ += count;
  open_wide_ = false;
  if (!wide_before_broken_ || broken_ > kBrokenBytesOfADamagedLine) state_ = kSettled;
}

LineKind EncodingCounter::KindSoFar() const {
  switch (state_) {
    case kNoHighByte: return LineKind::kAscii;
    case kFirstAlone:
    case kAfterNoise: return LineKind::kNeither;
    case kSettled:
    case kCounted: return LineKind::kShiftJis;
    case kValidating: break;
  }
  if (broken_ > 0) return LineKind::kWeakUtf8;  // not settled: damaged UTF-8
  if (wide_ >= kWideCharactersOfAUtf8Line) return LineKind::kUtf8;
  return wide_ > 0 ? LineKind::kWeakUtf8 : LineKind::kNeither;
}

namespace {

void CountKind(LineKind kind, LineCounts* counts) {
  switch (kind) {
    case LineKind::kAscii: break;
    case LineKind::kUtf8: ++counts->utf8; break;
    case LineKind::kWeakUtf8: ++counts->weak_utf8; break;
    case LineKind::kShiftJis: ++counts->shift_jis; break;
    case LineKind::kNeither: ++counts->neither; break;
  }
}

}  // namespace

void EncodingCounter::EndLine(uint64_t next_offset) {
  // A sequence that the line's end cuts off is no UTF-8.
  if (state_ == kValidating && wanted_ > 0) {
    wanted_ = 0;
    Break(held_);
  }
  // A line counted when it was settled is not counted again.
  if (state_ != kCounted) CountKind(KindSoFar(), &counts_);
  state_ = kNoHighByte;
  wide_ = broken_ = 0;
  wanted_ = 0;
  open_wide_ = false;
  if (!first_known_ && counts_.high() == kFirstLines) KnowFirstLines(next_offset, false);
}

void EncodingCounter::KnowFirstLines(uint64_t offset, bool cut) {
  first_counts_ = counts_;
  if (cut) CountKind(KindSoFar(), &first_counts_);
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
