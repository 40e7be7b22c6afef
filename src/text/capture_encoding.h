// Telling a capture saved in UTF-8 from one in Shift_JIS, line by line.
//
// A capture says nothing of its encoding but by its bytes, and it may hold
// both: a terminal switched to UTF-8 half-way through a session, a UTF-8
// line pasted into a Shift_JIS one, line noise. So lines decide, not bytes,
// and only lines that hold a byte of 0x80 or above (a high byte). A line's
// high bytes are read as UTF-8 from its start:
//
// - its first high byte, where the byte after it is below 0x80 or the line
//   ends there, is line noise and is passed over (no UTF-8 character is a
//   single byte of 0x80 or above);
// - a byte that belongs to no well-formed UTF-8 sequence (no overlong
//   form, no surrogate, no sequence that the line's end cuts off) is a
//   broken byte;
// - a wide character is one of three bytes from U+2000 to U+9FFF or from
//   U+F000 to U+FFFF (first byte E2 to E9, or EF): the punctuation,
//   symbols, kana and kanji of Japanese text, and the full-width forms.
//   Other characters (Hangul, private use, four bytes) are well formed but
//   not wide.
//
// By those, a line is
//
// - a UTF-8 line: no broken byte, and three wide characters or more;
// - a weak UTF-8 line: no broken byte and one or two wide characters; or
//   one to three broken bytes, the first of them after a wide character
//   (UTF-8 with a byte damaged: one byte replaced breaks three at most);
// - neither: no broken byte and no wide character (two-byte sequences
//   only, as pairs of half-width katakana in Shift_JIS can be: "ﾃｽ" is
//   C3 BD), or nothing but the noise byte;
// - a Shift_JIS line: any other.
//
// Shift_JIS text is well-formed UTF-8 here and there by chance: a kanji
// of the second level in rows E0 to EA with a second byte of 80 to BF,
// and a character after it whose first byte is 80 to BF and whose second
// is ASCII, make a character of three bytes (E8 A8 83 65, "...テ"). A line
// of Shift_JIS may hold one or two of those, rarely; three wide ones with
// no broken byte beside them, practically never. So a weak line says
// less: it helps a capture to UTF-8, but it does not alone keep one from
// Shift_JIS.
//
// With U, W and S the numbers of UTF-8, weak UTF-8 and Shift_JIS lines, a
// capture is
//
// - UTF-8 when it begins with the byte-order mark, or when U + W >= 1 and
//   S <= (U + W) / 10, that tenth rounded to the nearest whole number, a
//   half up (some line noise does not change what a capture is: one
//   Shift_JIS line among five UTF-8 ones, two among fifteen);
// - Shift_JIS when U <= (U + S) / 1000, exactly, and W <= S / 10, rounded
//   in the same way (a capture with no UTF-8 or weak line included);
// - unclear otherwise.
//
// Lines are the reader's: carriage returns and NUL bytes do not count
// (one inside a sequence does not break it, and the byte after the first
// high byte is the next one that counts), a line ends at its line feed
// however long it is, and the data ends at the first Ctrl-Z.

#ifndef VTRIM_TEXT_CAPTURE_ENCODING_H_
#define VTRIM_TEXT_CAPTURE_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vtrim {

// How many wide characters a line without a broken byte needs to be a
// UTF-8 line; with fewer (but one) it is a weak one.
inline constexpr int kWideCharactersOfAUtf8Line = 3;

// How many broken bytes a weak UTF-8 line may hold, the first of them
// after a wide character.
inline constexpr int kBrokenBytesOfADamagedLine = 3;

// What a line's bytes say of its encoding.
enum class LineKind : uint8_t {
  kAscii,     // no byte of 0x80 or above
  kUtf8,      // a UTF-8 line
  kWeakUtf8,  // a weak UTF-8 line
  kShiftJis,  // a Shift_JIS line
  kNeither,   // high bytes that make neither
};

// The kind of one line: `line` is its bytes without the line feed, as a
// file holds them (carriage returns and NUL bytes are passed over). The
// rule on its own, for the tests and for callers with a single line.
LineKind KindOfLine(std::string_view line);

// The lines of a text that hold a byte of 0x80 or above, by kind.
struct LineCounts {
  uint64_t utf8 = 0;       // U
  uint64_t shift_jis = 0;  // S
  uint64_t neither = 0;
  uint64_t weak_utf8 = 0;  // W (last: the three before keep their places)

  uint64_t high() const { return utf8 + shift_jis + neither + weak_utf8; }
  bool operator==(const LineCounts&) const = default;
};

enum class CaptureEncoding : uint8_t { kShiftJis, kUtf8, kUnclear };

// The rule over the counts: UTF-8 with the byte-order mark, or when
// U + W >= 1 and S <= (U + W) / 10 (to the nearest); Shift_JIS when
// U <= (U + S) / 1000 and W <= S / 10 (to the nearest); unclear otherwise.
CaptureEncoding EncodingOf(bool byte_order_mark, const LineCounts& counts);

// Counts the lines of a capture as its blocks are read, for the whole
// capture and for its first lines.
//
// Before a cut starts, the tool must know how to read the capture, and it
// decides from its first lines: the first kFirstLines lines that hold a
// byte of 0x80 or above, looked for no further than the first
// kFirstLinesLimit bytes of the file (the whole capture when it has
// fewer). The counts then go on over the whole capture, and a capture
// whose whole counts say another thing than its first lines did was read
// the wrong way for some of it.
//
// The counting rides on marks of the high bytes and line feeds, made
// sixteen bytes at a compare where the processor has SSE2: most lines of
// a Shift_JIS capture are settled at their first or second high byte, for
// a word of 64 bytes at a time, and the rest of them passed over; in
// UTF-8, kana and kanji are checked with one load of four bytes each.
class EncodingCounter {
 public:
  static constexpr uint64_t kFirstLines = 1000;
  static constexpr uint64_t kFirstLinesLimit = uint64_t{16} << 20;

  // Tells the counter, before the first Feed, that the bytes it will be
  // fed begin inside a file, not at its start: they hold no byte-order
  // mark, and their offsets count from the first of them.
  void BeginInsideFile() { start_done_ = true; }

  // Counts the next `size` bytes of the file (the first block begins at
  // the file's first byte). Bytes after the first Ctrl-Z are not looked
  // at.
  void Feed(const char* data, size_t size);

  // Marks the first `size` bytes of `data` for FeedMarked: bit k of
  // highs[w] is set when byte 64 * w + k is 0x80 or above, of feeds[w]
  // when it is a line feed (as MarkLineFeeds of io/byte_marks.h marks
  // them); each array holds (size + 63) / 64 words, the bits past `size`
  // clear. Returns where the first Ctrl-Z stands, or `size`. A reader that
  // marks the line feeds of its blocks anyway can mark them here instead,
  // and have both the marks and the Ctrl-Z for one pass over the block.
  static size_t MarkBlock(const char* data, size_t size, uint64_t* highs, uint64_t* feeds);

  // Counts the next `size` bytes of the file as Feed does, from marks that
  // the caller made with MarkBlock (`data_end` being what it returned):
  // the marks are read, not made again. They must stay valid for the call
  // only.
  void FeedMarked(const char* data, size_t size, const uint64_t* highs, const uint64_t* feeds,
                  size_t data_end);

  // Ends the file: its last line, if it has no line feed, is counted; a
  // sequence that the file ends in the middle of is no UTF-8.
  void Finish();

  // True when the file began with the byte-order mark (EF BB BF), which
  // is part of no line.
  bool byte_order_mark() const { return byte_order_mark_; }

  // The counts over the lines fed so far; over the whole capture once
  // Finish has been called or a Ctrl-Z has ended its data.
  const LineCounts& counts() const { return counts_; }

  // True once the first lines are known: kFirstLines high lines were
  // counted, kFirstLinesLimit bytes fed, a Ctrl-Z met or Finish called.
  // Until then first_counts() is the same as counts().
  bool first_lines_known() const { return first_known_; }

  // The counts over the first lines. Where the limit of bytes ended them,
  // the line it cut counts as far as it went, and a sequence it cut off
  // does not count against it.
  const LineCounts& first_counts() const { return first_known_ ? first_counts_ : counts_; }

  // The offset in the file at which the first lines ended: after the line
  // feed of the last of them, at the limit, at the Ctrl-Z or at the end of
  // the file. Meaningful once first_lines_known().
  uint64_t first_lines_end() const { return first_end_; }

  // The rule over the whole counts and over the first lines.
  CaptureEncoding encoding() const { return EncodingOf(byte_order_mark_, counts_); }
  CaptureEncoding first_lines_encoding() const {
    return EncodingOf(byte_order_mark_, first_counts());
  }

  // True once a Ctrl-Z has ended the data.
  bool data_ended() const { return data_ended_; }

  // How many bytes have been fed.
  uint64_t bytes_fed() const { return fed_; }

 private:
  // What is known of the line being read.
  enum LineState : uint8_t {
    kNoHighByte,  // none of its bytes is 0x80 or above yet
    kFirstAlone,  // its first high byte (first_high_) has been read, and no
                  // byte after it yet but carriage returns and NUL bytes
    kAfterNoise,  // its first high byte was line noise, and no high byte
                  // has come since
    kValidating,  // its high bytes are being read as UTF-8
    kSettled,     // it is a Shift_JIS line, whatever follows
    kCounted,     // and it has been counted
  };

  // Counts `size` bytes that stand at `offset` in the file, with no
  // byte-order mark among them, up to a Ctrl-Z, which ends the data.
  void CountBytes(const unsigned char* data, size_t size, uint64_t offset);

  // Counts `size` bytes (at most kPieceSize) that stand at `offset` in the
  // file, marking them first, up to a Ctrl-Z; returns how many it counted,
  // fewer than `size` where a Ctrl-Z stopped it.
  size_t CountPiece(const unsigned char* data, size_t size, uint64_t offset);

  // Counts the bytes from `at` up to `size` of `data` (which stands at
  // `offset` in the file and holds no Ctrl-Z before `size`), from the marks
  // in highs_of_ and feeds_of_, whose bit 0 is data[0].
  void CountMarked(const unsigned char* data, size_t at, size_t size, uint64_t offset);

  // Ends the data at `offset` in the file (a Ctrl-Z), and with it the line
  // being read.
  void EndData(uint64_t offset);

  // Counts the lines from `at` on, the first lines being known, while the
  // marks settle them: a line whose first high byte (or, where that one is
  // alone, its second) begins no UTF-8 sequence is a Shift_JIS line, a
  // line with nothing but an alone first high byte is neither, and the
  // rest of either is passed over. Returns where a line must be read byte
  // by byte (the state then set for ReadLine), or `size`.
  size_t SkimLines(const unsigned char* data, size_t at, size_t size);

  // What SkimLines does with a line that a byte does not settle at once:
  // counts it as Shift_JIS, or leaves it at `at` in `state`.
  struct Decided {
    bool shift_jis;
    size_t at;
    LineState state;
  };

  // Decides the line whose deciding high byte is `decider` when it begins
  // a UTF-8 sequence or a carriage return or NUL byte stands before it:
  // `second` when the line's first high byte was alone, at the last bit of
  // `alone_before` (the alone first high bytes before it in word `word`)
  // or else at `alone_at`.
  static Decided DecideRarely(const unsigned char* data, size_t decider, bool second,
                              uint64_t alone_before, size_t word, size_t alone_at);

  // Counts from `at` on up to the end of the line being read, or of the
  // piece (at `offset` in the file); returns where it stopped. A line that
  // it settles once the first lines are known is counted at once, and its
  // end left to SkimLines.
  size_t ReadLine(const unsigned char* data, size_t at, size_t size, uint64_t offset);

  // Begins the line's reading as UTF-8 with its first high byte, which
  // first_high_ holds, and which a high byte follows.
  void BeginWithFirstHigh();

  // Goes on with the open UTF-8 sequence over the bytes from `at` on,
  // passing over carriage returns and NUL bytes; returns where the next
  // character begins, or `size` with the sequence still open. A byte that
  // cannot go on with it breaks the bytes held, and is not taken.
  size_t ResumeSequence(const unsigned char* data, size_t at, size_t size);

  // Counts `count` broken bytes of the line being read, which settles it as
  // Shift_JIS where it can no longer be a weak UTF-8 line.
  void Break(int count);

  // The kind of the line being read as far as it went: a sequence still
  // open does not count against it.
  LineKind KindSoFar() const;

  // Ends the line being read and counts it as the kind its bytes made it;
  // `next_offset` is where the next line begins in the file.
  void EndLine(uint64_t next_offset);

  // Takes the counts over the first lines, which end at `offset` in the
  // file; `cut` when the limit of bytes cut the line being read.
  void KnowFirstLines(uint64_t offset, bool cut);

  static constexpr size_t kPieceSize = 4096;

  LineCounts counts_;
  LineCounts first_counts_;
  bool first_known_ = false;
  uint64_t first_end_ = 0;
  bool byte_order_mark_ = false;
  bool data_ended_ = false;
  bool finished_ = false;
  uint64_t fed_ = 0;
  // The first bytes of the file while they may still be the mark.
  unsigned char start_[3] = {};
  size_t start_size_ = 0;
  bool start_done_ = false;

  LineState state_ = kNoHighByte;
  unsigned char first_high_ = 0;  // the line's first high byte, in kFirstAlone
  int wide_ = 0;                  // the line's wide characters so far
  int broken_ = 0;                // and its broken bytes
  bool wide_before_broken_ = false;
  // The open UTF-8 sequence: how many trail bytes it still wants, the
  // range of the next one, how many bytes it holds.
  int wanted_ = 0;
  unsigned char next_low_ = 0x80;
  unsigned char next_high_ = 0xBF;
  bool open_wide_ = false;
  int held_ = 0;

  uint64_t highs_[kPieceSize / 64];
  uint64_t feeds_[kPieceSize / 64];
  // The marks being counted from: the piece's own, or the caller's.
  const uint64_t* highs_of_ = highs_;
  const uint64_t* feeds_of_ = feeds_;
};

}  // namespace vtrim

#endif  // VTRIM_TEXT_CAPTURE_ENCODING_H_
