// One reading of a log, shared by passes that cut it at the same time.
//
// Pass 1, the chat sweep and pass 2 each read a log from its first byte to
// its last. Run side by side, each reading the file for itself would have
// the system copy every byte three times; instead one thread reads the log
// once, block after block, into a ring of buffers, and every pass takes the
// blocks from there in order. A buffer is read again only once every pass
// has moved past the block it holds, so memory stays at the ring's size
// however long the log, and the fastest pass waits for the slowest when it
// is a whole ring ahead.
//
// A UTF-8 log's conversion to code page 932 costs about twice its reading.
// Where cores are left over, it runs beside the reading: the raw text is
// read in pieces that end after a line feed, converters convert each
// piece into a buffer of the ring on its own, and the pieces are handed to
// the passes in their order, each piece's tallies taken over by the
// reading's own conversion, so that the text and everything counted of it
// are those of one conversion of the whole log.

#ifndef VTRIM_IO_LOG_READ_AHEAD_H_
#define VTRIM_IO_LOG_READ_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/log_text.h"
#include "platform/platform.h"

namespace vtrim {

class LogReadAhead {
 public:
  // The size of each block handed out; a line reader's block.
  static constexpr size_t kBlockSize = 64 * 1024;

  LogReadAhead() = default;
  LogReadAhead(const LogReadAhead&) = delete;
  LogReadAhead& operator=(const LogReadAhead&) = delete;
  ~LogReadAhead();

  // Opens the log `path` for `readers` passes, closing the log before, if
  // any. Fails, with the system's error, when it cannot be opened. Every
  // reader of the log before must have left, and its reading be over. The
  // ring is made at the first open and kept for every log after it.
  platform::Error Open(const std::string& path, int readers);

  // Closes the log.
  void Close();

  // Reads the whole log into the ring without waiting for any reader,
  // for passes that take it one after the other: true when it fit, every
  // block then waiting for every reader; false when the log is larger
  // than the ring (it grew since it was found), and the reading must be
  // closed and the log read another way.
  bool ReadWhole();

  // The most bytes the ring holds, which ReadWhole can take.
  static constexpr uint64_t Capacity() { return uint64_t{kRingBlocks} * kBlockSize; }

  // Before ReadAll: reads the start of the log to decide how it is read
  // (io/log_text.h); the reading converts a UTF-8 log, notes the doubled
  // characters' forms in `forms` (when given), and counts the lines of the
  // whole log. A read that fails here fails again as the first block's.
  void Decide(LogEncoding* decided, LogForms* forms);

  // What the reading found of the log's text, once ReadAll has returned.
  LogTextSummary TextSummary() const { return text_.Summary(); }

  // Reads the whole log into the ring, waiting for free buffers, until the
  // end of the file, a failed read, or the moment no reader is left. Runs
  // on a thread of its own, once. A UTF-8 log's conversion runs on
  // `converters` threads more, which it starts and ends (none: on its
  // own thread): it reads the raw text in pieces cut after line feeds,
  // each converted and marked into its block beside the others, and
  // hands the blocks out in their order, with the same text and tallies
  // as one conversion of the whole.
  void ReadAll(int converters = 0);

  // A block handed out: its bytes, and the marks of its line feeds and of
  // the bytes that every read drops (io/byte_marks.h), made once for every
  // reader.
  struct Block {
    const char* data = nullptr;
    size_t size = 0;
    const uint64_t* feeds = nullptr;
    const uint64_t* drops = nullptr;
    uint64_t file_bytes = 0;  // the bytes of the file it stands for
  };

  // Gives reader `reader` its next block, the one after the block it was
  // last given, which it thereby gives back. False at the end of the file;
  // and when the read failed, with `why` set to the system's error. The
  // block stays valid until the reader's next call or Leave.
  bool Next(int reader, Block* block, platform::Error* why);

  // The reader takes no more blocks (its pass is over, or failed), so it
  // holds back no buffer.
  void Leave(int reader);

 private:
  // The first block that some reader still holds or wants: no buffer at or
  // after its slot in the ring may be read into before it is given back.
  int64_t OldestWanted() const;
  // True when the reading may go on: no reader is left, or at least
  // `free` buffers are free.
  bool ReadingMayGoOn(int64_t free) const;
  // Wakes the reading when it waits and may go on.
  void WakeReading();
  // Waits, as the reading, until at least half the ring is free; called
  // and returns with `lock` held.
  void AwaitSpace(std::unique_lock<std::mutex>& lock);
  // The block that the oldest reader must want at least for the reading
  // to go on (see wake_reading_at_).
  int64_t OldestNeeded() const;
  // Reads the next block into its buffer of the ring, which no reader
  // holds, and marks it; false, with `error_` set, at the end of the file
  // or on a failed read. The caller holds no lock.
  bool ReadBlockInto(int64_t block);

  // ReadAll's reading of a UTF-8 log in pieces, which `converters`
  // threads convert.
  void ReadInPieces(int converters);
  // A converter's thread: converts piece after piece as the reading gives
  // them, and hands out what is converted in order, until the pieces have
  // ended and every one is converted.
  void ConvertPieces();
  // Converts the next piece that waits for a converter, and hands out
  // what is converted in order where no other thread does. Called and
  // returns with `lock` held.
  void ConvertNextPiece(std::unique_lock<std::mutex>& lock);
  // Hands out, in their order, the pieces converted so far that follow
  // the last one handed out, while no other thread does. Called and
  // returns with `lock` held.
  void HandOutInOrder(std::unique_lock<std::mutex>& lock);

  static constexpr int kRingBlocks = 32;
  // The raw pieces read and not yet handed out: enough for the converters
  // to have the next at hand, few enough that memory stays small.
  static constexpr int kRawPieces = 8;

  static constexpr size_t kMarkWords = kBlockSize / 64;

  platform::FileHandle file_;
  LogText text_;  // the log's text, read by ReadAll alone once decided
  std::unique_ptr<char[]> ring_;
  std::unique_ptr<uint64_t[]> feeds_;  // kMarkWords for each block of the ring
  std::unique_ptr<uint64_t[]> drops_;
  // Block b, while it is read, is blocks_[b % kRingBlocks]: in the ring's
  // buffer of the same number, or, read in pieces, in its piece's buffer.
  Block blocks_[kRingBlocks];

  std::mutex mutex_;
  // The reading waits on `space_` for free buffers and the readers on
  // `data_` for blocks; each side is woken only when it waits, and the
  // reading only once half the ring is free, so that the threads meet a
  // few times a ring rather than at every block.
  std::condition_variable space_;
  std::condition_variable data_;
  bool reading_waits_ = false;
  // A reader that has caught up with the reading waits for a few blocks,
  // not for one: woken for every block, the passes would each sleep and
  // wake again for every block the reading hands out. Of each reader that
  // waits, the number read_ must come to (kGone for one that does not
  // wait), and the least of them.
  static constexpr int64_t kCatchUpBlocks = 4;
  std::vector<int64_t> wake_reader_at_;
  int64_t wake_readers_at_ = kGone;
  // Wakes the readers that wait when the blocks one of them waits for are
  // read, or the reading has ended.
  void WakeReaders();
  // Notes in wake_readers_at_ the least of wake_reader_at_.
  void NoteReadersWaiting();
  // Each reader's block: the index of the block it holds (-1 before its
  // first), or kGone once it has left. A reader moves its own on without
  // the lock, and takes a block that is read already without it too: with
  // three passes and the converters at one lock, most of the time a block
  // cost went to waiting for the lock, not for the block.
  std::unique_ptr<std::atomic<int64_t>[]> held_;
  int readers_ = 0;
  // The blocks read so far, and handed out; changed under the lock, after
  // the block's place in blocks_ is filled in.
  std::atomic<int64_t> read_ = 0;
  // While the reading waits for buffers, the least block that the oldest
  // reader must want before it may go on; kGone while it does not wait, or
  // when what it waits for is not the readers' (the converters'). A reader
  // that moves to it or past takes the lock to wake the reading.
  std::atomic<int64_t> wake_reading_at_ = kGone;
  bool ended_ = false;     // no block comes after the `read_` ones
  platform::Error error_;  // why the reading ended, when it failed
  // The blocks whose buffers the reading has taken: read_, or, read in
  // pieces, every piece read, converted or not.
  int64_t begun_ = 0;

  // The reading in pieces: each piece read, in the order of the text, has
  // the raw buffer of its number modulo kRawPieces, and the buffer of the
  // ring of its number modulo kPieceBuffers, which takes two blocks (the
  // ring's buffers two by two): its text is handed out as one block or
  // two. The pieces from handed_ on wait for their conversion or their
  // turn. A piece's buffer is free once the blocks of the piece that had
  // it before are given back: kPieceBuffers pieces of at most two blocks
  // each keep every block of the ring's numbering in one of them.
  static constexpr int kPieceBuffers = kRingBlocks / 2;
  static constexpr size_t kPieceBufferBytes = 2 * kBlockSize;
  char* RawPiece(int64_t piece) const;
  char* PieceText(int64_t piece) const;
  uint64_t* PieceMarks(const std::unique_ptr<uint64_t[]>& marks, int64_t piece) const;
  // True when piece `piece` may be read into its buffers.
  bool PieceMayBegin(int64_t piece) const;
  int64_t blocks_after_[kPieceBuffers] = {};  // of each piece handed out, the block after its last
  struct PieceWork {
    LogText::Piece piece;
    std::optional<Utf8ToCp932> alone;  // its conversion on its own, where it had one
    bool converted = false;            // on its own, into its block
    bool ready = false;                // it may be handed out
    size_t size = 0;                   // the size of its text on its own
  };
  bool in_pieces_ = false;
  std::unique_ptr<char[]> raw_pieces_;
  PieceWork works_[kRawPieces];
  int64_t taken_ = 0;  // by a converter
  int64_t handed_ = 0;
  bool pieces_ended_ = false;  // no piece comes after the begun_ ones
  bool handing_out_ = false;   // a thread hands pieces out
  // The converters wait on `pieces_` for a piece to convert.
  std::condition_variable pieces_;
  int converters_waiting_ = 0;

  static constexpr int64_t kGone = INT64_MAX;
};

}  // namespace vtrim

#endif  // VTRIM_IO_LOG_READ_AHEAD_H_
