// Reading a capture or format file the way a text-mode line read does.
//
// The tool's logic was built around line reads into a 256-byte buffer, and
// the exact shape of those reads decides where sections start and end, so
// this reader reproduces them: every carriage return and NUL byte is
// dropped wherever it stands, a Ctrl-Z ends the data, a line keeps its line
// feed, and one read stores at most 255 bytes, so a longer line arrives in
// pieces. It reads the file in large blocks and marks where each block's
// line feeds and dropped bytes stand; with those marks it passes over a
// run of dropped bytes at once, however long (the NUL fill that hosts sent
// after each line, the zeros at the end of a crashed capture), and copies
// a piece that stands whole in the block, its dropped bytes left out,
// without looking at its bytes one by one.
//
// A Ctrl-Z at a file's very end, or a run of them (the padding of a file
// transfer), leaves nothing unread; one inside a capture hides the rest of
// it from every read. The reader tells its caller where it met the first
// one and whether anything but Ctrl-Z follows, and leaves it to the caller
// what that means.

#ifndef VTRIM_IO_LINE_READER_H_
#define VTRIM_IO_LINE_READER_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/log_read_ahead.h"
#include "io/log_text.h"
#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"

namespace vtrim {

// The bytes that a line of interest may begin with, indexed by the
// unsigned byte value.
using FirstByteSet = std::array<bool, 256>;

// The pairs of bytes that a line of interest may begin with, a bit for
// each, at the first byte times 256 plus the second, as a read stores the
// line (a line of one byte has its line feed second).
using FirstBytePairSet = std::vector<bool>;

// Where the reads of a file found the end of its data.
struct DataEnd {
  // The offset from the file's start of its first Ctrl-Z, where the data
  // ended; nothing when the reads ran to the file's end.
  std::optional<uint64_t> ctrl_z;
  // True when a byte other than Ctrl-Z stands anywhere after that Ctrl-Z:
  // the data ended before the file did, and no read ever returns those
  // bytes.
  bool ended_early = false;
};

class LineReader {
 public:
  // The most bytes a block holds.
  static constexpr size_t kBlockSize = 64 * 1024;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens `path` for reading. False when it cannot be opened or is a
  // directory; `why`, when given, is set to the system's error.
  bool Open(const std::string& path, platform::Error* why = nullptr);

  // Opens a log as Open does; the bytes read from it count towards the
  // progress line in `counter`, which must outlive the reading. Until
  // DecideEncoding or FollowEncoding, its bytes are read as they are.
  bool OpenLog(const std::string& path, ReadCounter* counter, platform::Error* why = nullptr);

  // Before the first read of a log opened by OpenLog: reads its start to
  // decide how it is read (io/log_text.h), and reads it so; this reading
  // counts the lines of the whole log. A read that fails here leaves the
  // log read as Shift_JIS, and the first ReadLine fails as reads do.
  LogEncoding DecideEncoding();

  // Before the first read of a log opened by OpenLog: reads it as another
  // reading decided, converted where that says UTF-8.
  void FollowEncoding(const LogEncoding& decided) { text_.Follow(decided); }

  // Where the conversion of a UTF-8 log notes the doubled characters'
  // forms; none by default. Open and OpenLog keep it.
  void NoteFormsIn(LogForms* forms) { text_.NoteFormsIn(forms); }

  // What the reading found of the log's text (io/log_text.h), until the
  // next Open.
  LogTextSummary TextSummary() const { return text_.Summary(); }

  // True while a file is open for reading, or a shared reading is.
  bool is_open() const { return file_.is_open() || ahead_ != nullptr; }

  // Reads the log `path` through the blocks that `ahead` hands to its
  // reader `reader`, counting them in `counter`, instead of reading the
  // file itself; both must outlive the reading, and Rewind is not
  // allowed. Close gives the reader's place in `ahead` up.
  void OpenShared(LogReadAhead* ahead, int reader, const std::string& path, ReadCounter* counter);

  // Reads the next line into `line` (kLineSize bytes) with its line feed
  // and a terminating NUL. A read stops after a line feed or after 255
  // stored bytes and then looks no further. At the end of the data it
  // stores nothing, leaves `line` as it was and returns false. The
  // end-of-file indicator is set by a read that reaches the end of the
  // data: one that returns nothing, and one that returns a last line
  // without a line feed. A read error ends the run with exit code 2,
  // naming the file and the system's reason.
  bool ReadLine(char* line);

  // Reads the next line as ReadLine would when it stands whole in the
  // block, ends in a line feed, and holds no byte that a read drops but a
  // carriage return right before that line feed: `text` is then set to its
  // bytes before the line feed (and that carriage return) where they stand
  // in the block, valid until the next read, and size() is their count and
  // the line feed's. A caller that copies such a line on copies it once,
  // not once into a line and again from there. False, nothing read and
  // `text` as it was, for any other line, and at the end of the data: a
  // ReadLine then reads it. Neither indicator is set by it.
  bool ReadWholeLineInPlace(std::string_view* text);

  // Reads up to `most` lines one after the other as ReadWholeLineInPlace
  // would, their texts into `texts`, and stops after one that begins with
  // a byte of `last` (an empty one with its line feed), and before any
  // line that it would not read (which ReadLine then reads); returns how
  // many it read. size() is then the last one's. The texts stay valid
  // until the next read. A caller that copies most lines as they stand and
  // looks closer at few gets them with few calls, and the reader finds
  // each line's end from the one before's, without looking again.
  size_t ReadWholeLinesInPlace(const FirstByteSet& last, std::string_view* texts, size_t most);

  // Reads lines as ReadLine does until one begins with a byte of `wanted`
  // and returns that one in `line`; false when a read returns nothing, and
  // once the reader has been told to stop. The lines passed over are never
  // stored, which is what makes a scan that looks at few lines fast. A pass
  // calls this only between sections, so a stop never cuts one short.
  bool ReadLineBeginningWith(const FirstByteSet& wanted, char* line);

  // Reads as ReadLineBeginningWith does, but a line found that
  // ReadWholeLineInPlace would read is read so: `in_place` is then set to
  // its text, and `line` is left as it was. Any other line found is stored
  // in `line`, and `in_place` set to nothing. With `pairs`, a line whose
  // first three bytes stand in the block, none of them dropped, and whose
  // first two are not among `pairs` is passed over like a line that begins
  // with no byte of `wanted`; other lines whose first two bytes are not
  // among them may still be returned.
  bool ReadLineBeginningWith(const FirstByteSet& wanted, const FirstBytePairSet* pairs, char* line,
                             std::optional<std::string_view>* in_place);

  // From the next block on, ReadLineBeginningWith returns false once
  // `*stop` is true: a pass that runs beside an earlier one that failed
  // ends at the end of its section. `stop` must outlive the reading;
  // Open and OpenShared forget it.
  void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

  // Passes over the rest of the data unread, as reads until one returns
  // nothing would, but with one search for a Ctrl-Z in each block; both
  // indicators are set after it.
  void SkipToDataEnd();

  // Where the data ended, once a read has met its end. The check of what
  // follows a Ctrl-Z reads on from it only as far as the first byte that
  // is not one, and is made once: it holds across Rewind.
  const DataEnd& data_end() const { return data_end_; }

  // The bytes that the last read stored in its line, its line feed
  // included: the line's length, found without looking at it again.
  size_t size() const { return size_; }

  // The end-of-file indicator.
  bool eof() const { return eof_; }

  // True once a read has returned nothing.
  bool exhausted() const { return exhausted_; }

  // Goes back to the first line and clears both indicators.
  void Rewind();

  void Close();

 private:
  // Makes the reader ready for the first line of `path`.
  void Start(const std::string& path);

  // Reads the next block of the file in place of this one; false at the
  // end of the file.
  bool ReadBlock();

  // Refills the block and marks it; false at the end of the file.
  bool Fill();

  // Notes the Ctrl-Z at `at` in the block as where the data ended, unless
  // a read before a rewind did, and whether a byte other than Ctrl-Z
  // follows it.
  void NoteCtrlZ(size_t at);

  // True when a byte other than Ctrl-Z stands at or after `from` in the
  // block or anywhere in the rest of the file; reads no further than that
  // byte's block.
  bool OtherByteFollows(size_t from);

  // Where the line at the position begins, its first kept byte, and where
  // the first line feed within 255 bytes of that stands in the block
  // (`window_end`, the end of those bytes or of the block, when none
  // does). False when the block holds only dropped bytes from there on.
  struct PieceStart {
    size_t first;
    size_t feed_at;
    size_t window_end;
  };
  bool FindPieceStart(PieceStart* start) const;

  // Reads the next piece when it stands whole in the block: the first byte
  // that the read keeps and all up to the piece's end (after its line feed
  // or its 255th kept byte), with no Ctrl-Z before that end. False, and
  // nothing read, otherwise.
  bool ReadWholePiece(char* line);

  // Reads the next line as ReadLine does, a run of bytes at a time, across
  // blocks, up to a Ctrl-Z or the end of the data.
  bool ReadLineInPieces(char* line);

  // Passes over the pieces that come next while each stands whole in the
  // block and its first kept byte is not in `wanted`; it stops, nothing
  // read, at the first other one. Runs of dropped bytes between pieces are
  // passed over into the blocks that follow.
  // With `pairs`, a line whose first byte is in `wanted` is passed over
  // too when its first three bytes stand in the block before any Ctrl-Z,
  // none of them dropped, and its first two are not among `pairs`.
  void SkipPlainLines(const FirstByteSet& wanted, const FirstBytePairSet* pairs = nullptr);

  // True when `pairs` is given and the line that begins at `pos`, a kept
  // byte, has its first three bytes, none of them dropped, before
  // `data_end`, and its first two are not among `pairs`.
  bool PassesOverPair(const FirstBytePairSet* pairs, size_t pos, size_t data_end) const;

  // Does the work of SkipPlainLines within the block: true when it passed
  // over everything up to the block's end, false when it stopped before.
  bool SkipPlainLinesInBlock(const FirstByteSet& wanted, const FirstBytePairSet* pairs);

  // Where the first byte at or after `from` that a read keeps stands in
  // the block, or the block's end.
  size_t NextKept(size_t from) const;

  // Where the piece that begins at `from`, a kept byte, ends: the place
  // after its line feed or after its 255th kept byte, whichever comes
  // first. Nothing when neither stands in the block. (A Ctrl-Z counts as a
  // kept byte here; the callers look for it themselves.)
  std::optional<size_t> PieceEnd(size_t from) const;

  // Where the text of the line that begins at `first`, a kept byte, and
  // ends at the line feed at `feed_at` ends, the carriage return before the
  // line feed left out: the line's bytes up to there can be taken as they
  // stand. Nothing when a byte that a read drops stands among them.
  std::optional<size_t> PlainTextEnd(size_t first, size_t feed_at) const;

  // Copies the kept bytes at or after `from` and before `to` to `out`, and
  // returns how many there were.
  size_t CopyKept(size_t from, size_t to, char* out) const;

  platform::FileHandle file_;
  LogText text_;                   // what the blocks of file_ hold: the log's text
  LogReadAhead* ahead_ = nullptr;  // where the blocks come from, when not from file_
  int ahead_reader_ = 0;
  std::string path_;           // the open file's, for the reason a read fails
  uint64_t block_offset_ = 0;  // where the block stands in the file
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t ctrl_z_ = 0;        // the block's first Ctrl-Z, or end_
  bool data_ended_ = false;  // end of file or Ctrl-Z met
  bool eof_ = false;
  size_t size_ = 0;  // what the last read stored
  bool exhausted_ = false;
  ReadCounter* counter_ = nullptr;  // where the bytes read are counted, if anywhere
  const std::atomic<bool>* stop_ = nullptr;
  bool stopping_ = false;  // *stop_ was true when a block was last read
  DataEnd data_end_;
  // The block's line feeds, and its carriage returns and NULs, a bit each:
  // the reader's own marks, or those that `ahead_` made.
  const uint64_t* feeds_ = own_feeds_;
  const uint64_t* drops_ = own_drops_;
  uint64_t own_feeds_[kBlockSize / 64];
  uint64_t own_drops_[kBlockSize / 64];
  const char* block_ = own_block_;  // the block's bytes: own_block_ or ahead's
  char own_block_[kBlockSize];
};

}  // namespace vtrim

#endif  // VTRIM_IO_LINE_READER_H_
