// The text of a log as every pass reads it: its own bytes for a capture in
// Shift_JIS, its conversion to code page 932 for one saved in UTF-8.
//
// A capture in UTF-8 is cut as its Shift_JIS twin, so that every test of a
// line, every 255-byte piece and every name made from the log is the one
// its twin gives. Before the cut reads a line, the start of the log
// decides how it is read: its byte-order mark, or its first lines that
// hold a byte of 0x80 or above (text/capture_encoding.h). From then on
// each block of the text is read, and converted where the log is UTF-8, as
// it is wanted: the text is streamed, never held. The reading that counts
// goes on counting the lines of the whole log, so that a log whose whole
// says another thing than its first lines did can be told apart.

#ifndef VTRIM_IO_LOG_TEXT_H_
#define VTRIM_IO_LOG_TEXT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "text/capture_encoding.h"
#include "text/cp932.h"

namespace vtrim {

// What the start of a log said of how to read it.
struct LogEncoding {
  // By the first lines; an unclear log is read as Shift_JIS.
  CaptureEncoding first = CaptureEncoding::kShiftJis;
  bool byte_order_mark = false;
  LineCounts first_counts;
  uint64_t first_lines_end = 0;  // the offset in the file where the first lines ended

  bool utf8() const { return first == CaptureEncoding::kUtf8; }
};

// What one reading of a whole log found, for the reading that counts.
struct LogTextSummary {
  bool counted = false;  // the reading counted and reached the end of the data
  LineCounts counts;     // over the whole log
  CaptureEncoding whole = CaptureEncoding::kShiftJis;
  // The characters that the conversion of a UTF-8 log cut as "〓".
  uint64_t replaced = 0;
  std::optional<uint64_t> first_replaced;  // its offset in the file
  // The file's offset of its first Ctrl-Z, where the text was converted.
  std::optional<uint64_t> ctrl_z;
};

// For each character that Unicode holds twice, the form the log being cut
// used first, for the output files kept in UTF-8 (text/cp932.h). The
// reading of the log notes them as it converts, and every pass reads them
// when its sections go out, on threads of their own side by side: a form,
// once noted, never changes, and a section can hold a doubled character
// only once the reading has met it.
class LogForms {
 public:
  void Clear();
  void Note(const DoubledForms& forms);
  DoubledForms Get() const;

 private:
  std::atomic<uint8_t> forms_[kDoubledCharacterCount] = {};
};

class LogText {
 public:
  // The size of the blocks Next fills, and of the raw reads.
  static constexpr size_t kBlockSize = 64 * 1024;

  LogText();
  ~LogText();
  LogText(const LogText&) = delete;
  LogText& operator=(const LogText&) = delete;

  // Reads the bytes as they are, deciding nothing and counting nothing:
  // a format file, or a log that nothing needs to be known of.
  void ReadAsIs();

  // Reads the start of the open file `file`, at its first byte, as far as
  // its first lines go, and decides from them how it is read; the bytes it
  // read are not read again where they fit one block (a short log costs no
  // more reads than before), else the file is read again from its start.
  // This reading counts the lines of the whole log. A read that fails here
  // leaves the log read as Shift_JIS, and the first Next gives its error,
  // so that the pass that reads the log fails where it always did.
  void Decide(platform::FileHandle file, LogEncoding* decided);

  // The open file's length as it was opened, where known: a read that
  // comes short of a block at exactly that length is taken as the file's
  // end, with no further read to learn it (a short log costs one read).
  // A file that grows after that read is cut as it stood, as one that
  // grows after the read that gave nothing.
  void KnowLength(std::optional<uint64_t> length) { length_ = length; }

  // Reads a log that another reading decided on, from its first byte:
  // converted where `decided` says UTF-8, counting nothing of its own.
  void Follow(const LogEncoding& decided);

  // Where the reading notes the doubled characters' forms, if anywhere.
  void NoteFormsIn(LogForms* forms) { forms_out_ = forms; }

  // Reads the next block of the text into `out` (kBlockSize bytes) and
  // sets `size` to its size, 0 at the end of the file, and `file_bytes`
  // to how many bytes of the file were read for it.
  platform::Error Next(platform::FileHandle file, char* out, size_t* size, uint64_t* file_bytes);

  // What the reading found, once Next has given 0 or the text's data has
  // ended at a Ctrl-Z.
  LogTextSummary Summary() const;

  // ---- A UTF-8 log converted piece by piece, on several threads ----
  //
  // In place of Next: the raw text is read in pieces, each converted on
  // its own (ConvertAlone), at the same time as the others, and each then
  // taken in the text's order (TakeInOrder), which gives exactly the text
  // and the tallies of Next's one conversion.

  // True when the text is converted from UTF-8, and may be read so.
  bool ConvertsUtf8() const { return mode_ == Mode::kUtf8 && deferred_error_.ok(); }

  // The most raw bytes of a piece: its conversion surely fits two blocks.
  static constexpr size_t kPieceBytes = (2 * kBlockSize - Cp932RoomFor(0)) / 2;
  static_assert(Cp932RoomFor(kPieceBytes) <= 2 * kBlockSize);

  // A piece of the raw text.
  struct Piece {
    size_t size = 0;          // its bytes
    uint64_t offset = 0;      // where its first byte stands in the file
    uint64_t file_bytes = 0;  // the bytes of the file it stands for (with the mark)
    // It begins a line (the log's first, or one after a line feed), so
    // that it converts alone as in the whole text.
    bool line_start = true;
    bool last = false;  // the text ends with it
  };

  // Reads the next piece of the raw text (after the byte-order mark) into
  // `out`, which has room for kPieceBytes: up to its last line feed where
  // it holds one, else kPieceBytes bytes or the rest of the file; an empty
  // piece, the last, at the end of the file. A read that fails gives its
  // error, and the bytes read before it and not given yet are lost.
  platform::Error NextPiece(platform::FileHandle file, char* out, Piece* piece);

  // Converts `piece` (its bytes at `raw`, a line's start) on its own into
  // `out`, which has room for two blocks, with `converter` begun afresh;
  // returns the size of its text.
  static size_t ConvertAlone(const Piece& piece, const char* raw,
                             std::optional<Utf8ToCp932>* converter, char* out);

  // Takes the next piece of the text, in order: `alone` is its conversion
  // on its own, of `size` bytes in `out`, or nothing where it was not
  // converted so. Where the text up to it converts it as ConvertAlone
  // did, its tallies are taken over; else it is converted here, from
  // `raw`, into `out`, and `redone` is set. Returns the size of its text,
  // and notes the doubled characters' forms met so far.
  size_t TakeInOrder(const Piece& piece, const char* raw, const Utf8ToCp932* alone, size_t size,
                     char* out, bool* redone);

 private:
  enum class Mode : uint8_t { kAsIs, kShiftJis, kUtf8 };

  platform::Error DecideFromStart(platform::FileHandle file, LogEncoding* decided);
  // Reads the next raw block into raw_; false at the end of the file.
  platform::Error ReadRaw(platform::FileHandle file, bool* got);
  // Whether a read of `asked` bytes that gave `count`, the file now read
  // to file_read_, reached the end that the file's length says.
  bool ReachedKnownEnd(int64_t count, size_t asked) const;
  // Counts a Shift_JIS block that stands at `offset` in the file, where no
  // count has taken it yet.
  void CountShiftJis(const char* data, size_t size, uint64_t offset);
  platform::Error NextShiftJis(platform::FileHandle file, char* out, size_t* size,
                               uint64_t* file_bytes);
  platform::Error NextUtf8(platform::FileHandle file, char* out, size_t* size,
                           uint64_t* file_bytes);

  Mode mode_ = Mode::kAsIs;
  bool counting_ = false;
  bool byte_order_mark_ = false;
  EncodingCounter counter_;
  uint64_t counted_to_ = 0;  // the file's bytes the counter has taken
  std::unique_ptr<Utf8ToCp932> converter_;
  bool finished_ = false;  // the end of the file met, the conversion ended
  LogForms* forms_out_ = nullptr;
  platform::Error deferred_error_;  // what the decision's read met, for the first Next

  // The pieces: the raw bytes after the last one's last line feed, which
  // begin the next, where the next begins, and the file's bytes that
  // pieces have stood for.
  std::unique_ptr<char[]> carried_;
  size_t carried_size_ = 0;
  uint64_t piece_offset_ = 0;
  bool piece_line_start_ = true;
  uint64_t pieced_ = 0;

  // The raw bytes read and not yet taken: raw_[raw_pos_, raw_end_) stands
  // at raw_offset_ + raw_pos_ in the file.
  std::unique_ptr<char[]> raw_;
  size_t raw_pos_ = 0;
  size_t raw_end_ = 0;
  uint64_t raw_offset_ = 0;
  bool file_ended_ = false;  // a read gave 0, or the known end; no more is read
  std::optional<uint64_t> length_;
  uint64_t file_read_ = 0;  // the bytes read from the file so far
};

}  // namespace vtrim

#endif  // VTRIM_IO_LOG_TEXT_H_
