// Reading a log's text: deciding its encoding from its start, and
// converting a UTF-8 log block by block.

#include "io/log_text.h"

#include <algorithm>
#include <cstring>

namespace vtrim {

namespace {

constexpr size_t kMarkSize = 3;  // EF BB BF
// The fewest bytes of UTF-8 converted into a block: a block with less room
// than their conversion needs is given out as it is.
constexpr size_t kLeastTaken = 64;

}  // namespace

void LogForms::Clear() {
  for (std::atomic<uint8_t>& form : forms_) form.store(0, std::memory_order_relaxed);
}

void LogForms::Note(const DoubledForms& forms) {
  for (int k = 0; k < kDoubledCharacterCount; ++k) {
    const DoubledForm form = forms.form(static_cast<DoubledCharacter>(k));
    if (form == DoubledForm::kUnseen) continue;
    uint8_t unseen = 0;
    forms_[k].compare_exchange_strong(unseen, static_cast<uint8_t>(form), std::memory_order_release,
                                      std::memory_order_relaxed);
  }
}

DoubledForms LogForms::Get() const {
  DoubledForms forms;
  for (int k = 0; k < kDoubledCharacterCount; ++k) {
    const auto form = static_cast<DoubledForm>(forms_[k].load(std::memory_order_acquire));
    if (form != DoubledForm::kUnseen) forms.Note(static_cast<DoubledCharacter>(k), form);
  }
  return forms;
}

LogText::LogText() = default;
LogText::~LogText() = default;

void LogText::ReadAsIs() {
  mode_ = Mode::kAsIs;
  deferred_error_ = platform::Error{};
  counting_ = false;
  byte_order_mark_ = false;
  converter_.reset();
  finished_ = false;
  carried_size_ = 0;
  piece_offset_ = 0;
  piece_line_start_ = true;
  pieced_ = 0;
  raw_pos_ = raw_end_ = 0;
  raw_offset_ = 0;
  file_ended_ = false;
  file_read_ = 0;
}

platform::Error LogText::ReadRaw(platform::FileHandle file, bool* got) {
  if (!raw_) raw_ = std::make_unique<char[]>(kBlockSize);
  int64_t count = 0;
  const platform::Error error = platform::ReadSome(file, raw_.get(), kBlockSize, &count);
  raw_offset_ = file_read_;
  raw_pos_ = 0;
  raw_end_ = static_cast<size_t>(count);
  file_read_ += static_cast<uint64_t>(count);
  *got = count > 0;
  if (error.ok() && (count == 0 || ReachedKnownEnd(count, kBlockSize))) file_ended_ = true;
  return error;
}

// A regular file's read comes short only at its end; that the bytes come
// to the length at the opening tells it apart from a read that a signal
// cut short.
bool LogText::ReachedKnownEnd(int64_t count, size_t asked) const {
  return count > 0 && static_cast<size_t>(count) < asked && length_ && file_read_ == *length_;
}

void LogText::Decide(platform::FileHandle file, LogEncoding* decided) {
  const platform::Error error = DecideFromStart(file, decided);
  if (error.failed()) {
    // The log is read as it is, and its first read fails.
    ReadAsIs();
    *decided = LogEncoding{};
    deferred_error_ = error;
  }
}

platform::Error LogText::DecideFromStart(platform::FileHandle file, LogEncoding* decided) {
  ReadAsIs();
  mode_ = Mode::kShiftJis;
  counting_ = true;
  counter_ = EncodingCounter();
  counted_to_ = 0;
  bool got = false;
  platform::Error error = ReadRaw(file, &got);
  if (error.failed()) return error;
  if (got) counter_.Feed(raw_.get(), raw_end_);
  if (file_ended_) counter_.Finish();
  counted_to_ = raw_end_;
  if (!counter_.first_lines_known()) {
    // The first block is kept while the file may end with the next read;
    // the blocks after it are counted and let go.
    std::unique_ptr<char[]> further = std::make_unique<char[]>(kBlockSize);
    bool read_on = false;
    while (!counter_.first_lines_known()) {
      int64_t count = 0;
      error = platform::ReadSome(file, further.get(), kBlockSize, &count);
      if (error.failed()) return error;
      if (count == 0) {
        counter_.Finish();
        if (!read_on) file_ended_ = true;
        break;
      }
      read_on = true;
      counter_.Feed(further.get(), static_cast<size_t>(count));
      counted_to_ += static_cast<uint64_t>(count);
    }
    if (read_on) {
      error = platform::SeekToStart(file);
      if (error.failed()) return error;
      raw_pos_ = raw_end_ = 0;
      raw_offset_ = 0;
      file_read_ = 0;
      file_ended_ = false;
    }
  }
  decided->first = counter_.first_lines_encoding();
  decided->byte_order_mark = counter_.byte_order_mark();
  decided->first_counts = counter_.first_counts();
  decided->first_lines_end = counter_.first_lines_end();
  byte_order_mark_ = decided->byte_order_mark;
  if (decided->utf8()) {
    mode_ = Mode::kUtf8;
    converter_ = std::make_unique<Utf8ToCp932>(byte_order_mark_ ? kMarkSize : 0);
  }
  return platform::Error{};
}

void LogText::Follow(const LogEncoding& decided) {
  ReadAsIs();
  byte_order_mark_ = decided.byte_order_mark;
  if (decided.utf8()) {
    mode_ = Mode::kUtf8;
    converter_ = std::make_unique<Utf8ToCp932>(byte_order_mark_ ? kMarkSize : 0);
  } else {
    mode_ = Mode::kShiftJis;
  }
}

void LogText::CountShiftJis(const char* data, size_t size, uint64_t offset) {
  if (offset + size <= counted_to_) return;
  const size_t counted = counted_to_ > offset ? static_cast<size_t>(counted_to_ - offset) : 0;
  counter_.Feed(data + counted, size - counted);
  counted_to_ = offset + size;
}

platform::Error LogText::Next(platform::FileHandle file, char* out, size_t* size,
                              uint64_t* file_bytes) {
  if (deferred_error_.failed()) {
    const platform::Error error = deferred_error_;
    deferred_error_ = platform::Error{};
    *size = 0;
    *file_bytes = 0;
    return error;
  }
  if (mode_ == Mode::kUtf8) return NextUtf8(file, out, size, file_bytes);
  return NextShiftJis(file, out, size, file_bytes);
}

platform::Error LogText::NextShiftJis(platform::FileHandle file, char* out, size_t* size,
                                      uint64_t* file_bytes) {
  size_t got = 0;
  uint64_t offset = 0;
  if (raw_pos_ < raw_end_) {
    // The block the decision read.
    got = raw_end_ - raw_pos_;
    offset = raw_offset_ + raw_pos_;
    std::memcpy(out, raw_.get() + raw_pos_, got);
    raw_pos_ = raw_end_;
  } else if (!file_ended_) {
    int64_t count = 0;
    const platform::Error error = platform::ReadSome(file, out, kBlockSize, &count);
    if (error.failed()) return error;
    got = static_cast<size_t>(count);
    offset = file_read_;
    file_read_ += got;
    if (got == 0 || ReachedKnownEnd(count, kBlockSize)) file_ended_ = true;
  }
  if (counting_) {
    if (got > 0) {
      CountShiftJis(out, got, offset);
    } else if (!finished_) {
      counter_.Finish();
    }
  }
  if (got == 0) finished_ = true;
  *size = got;
  *file_bytes = got;
  return platform::Error{};
}

platform::Error LogText::NextUtf8(platform::FileHandle file, char* out, size_t* size,
                                  uint64_t* file_bytes) {
  size_t produced = 0;
  uint64_t taken = 0;
  while (!finished_ && kBlockSize - produced >= Cp932RoomFor(kLeastTaken)) {
    if (raw_pos_ == raw_end_) {
      if (!file_ended_) {
        bool got = false;
        const platform::Error error = ReadRaw(file, &got);
        if (error.failed()) return error;
      }
      if (raw_pos_ == raw_end_) {
        produced += converter_->Finish(out + produced);
        finished_ = true;
        break;
      }
    }
    // The mark is no part of the text (the file's first block may be the
    // one the decision read).
    if (byte_order_mark_ && raw_offset_ == 0 && raw_pos_ == 0) {
      raw_pos_ = std::min(kMarkSize, raw_end_);
      taken += raw_pos_;
      if (raw_pos_ == raw_end_) continue;
    }
    const size_t room = kBlockSize - produced - Cp932RoomFor(0);
    const size_t take = std::min(raw_end_ - raw_pos_, room / 2);
    produced += converter_->Convert(raw_.get() + raw_pos_, take, out + produced);
    raw_pos_ += take;
    taken += take;
  }
  if (forms_out_ != nullptr) forms_out_->Note(converter_->forms());
  *size = produced;
  *file_bytes = taken;
  return platform::Error{};
}

platform::Error LogText::NextPiece(platform::FileHandle file, char* out, Piece* piece) {
  if (!carried_) carried_ = std::make_unique_for_overwrite<char[]>(kPieceBytes);
  size_t have = carried_size_;
  std::memcpy(out, carried_.get(), have);
  carried_size_ = 0;
  // The mark is no part of the text: it stands before the first piece.
  if (byte_order_mark_ && piece_offset_ == 0) piece_offset_ = kMarkSize;
  for (;;) {
    if (raw_pos_ < raw_end_) {
      // What the decision read and kept comes first.
      const uint64_t at = raw_offset_ + raw_pos_;
      if (at < piece_offset_) {
        raw_pos_ +=
            static_cast<size_t>(std::min<uint64_t>(piece_offset_ - at, raw_end_ - raw_pos_));
        continue;
      }
      const size_t take = std::min(raw_end_ - raw_pos_, kPieceBytes - have);
      std::memcpy(out + have, raw_.get() + raw_pos_, take);
      raw_pos_ += take;
      have += take;
    } else if (!file_ended_ && have < kPieceBytes) {
      int64_t count = 0;
      const size_t wanted = kPieceBytes - have;
      const platform::Error error = platform::ReadSome(file, out + have, wanted, &count);
      if (error.failed()) return error;
      const uint64_t at = file_read_;
      file_read_ += static_cast<uint64_t>(count);
      if (count == 0 || ReachedKnownEnd(count, wanted)) file_ended_ = true;
      // The mark that a read gives again, from the file's start.
      size_t got = static_cast<size_t>(count);
      if (at < piece_offset_ && have == 0) {
        const size_t mark = static_cast<size_t>(std::min<uint64_t>(piece_offset_ - at, got));
        std::memmove(out, out + mark, got - mark);
        got -= mark;
      }
      have += got;
    }
    if (have == kPieceBytes || (file_ended_ && raw_pos_ == raw_end_)) break;
  }
  size_t cut = have;
  piece->last = file_ended_ && raw_pos_ == raw_end_;
  if (!piece->last) {
    // The piece ends after its last line feed, so that the next begins a
    // line; one with none ends where it must, and the next goes on with
    // its line.
    while (cut > 0 && out[cut - 1] != '\n') --cut;
    if (cut == 0) cut = have;
  }
  carried_size_ = have - cut;
  std::memcpy(carried_.get(), out + cut, carried_size_);
  piece->size = cut;
  piece->offset = piece_offset_;
  piece->line_start = piece_line_start_;
  piece_offset_ += cut;
  piece->file_bytes = piece_offset_ - pieced_;
  pieced_ = piece_offset_;
  piece_line_start_ = cut > 0 && out[cut - 1] == '\n';
  return platform::Error{};
}

size_t LogText::ConvertAlone(const Piece& piece, const char* raw,
                             std::optional<Utf8ToCp932>* converter, char* out) {
  Utf8ToCp932& alone = converter->emplace(piece.offset);
  size_t size = alone.Convert(raw, piece.size, out);
  if (piece.last) size += alone.Finish(out + size);
  return size;
}

size_t LogText::TakeInOrder(const Piece& piece, const char* raw, const Utf8ToCp932* alone,
                            size_t size, char* out, bool* redone) {
  *redone = false;
  // A piece after the Ctrl-Z passes as it is, whatever its conversion
  // alone gave.
  if (alone != nullptr && converter_->AtLineStart()) {
    converter_->TakeOver(*alone);
  } else {
    size = converter_->Convert(raw, piece.size, out);
    if (piece.last) size += converter_->Finish(out + size);
    *redone = true;
  }
  if (piece.last) finished_ = true;
  if (forms_out_ != nullptr) forms_out_->Note(converter_->forms());
  return size;
}

LogTextSummary LogText::Summary() const {
  LogTextSummary summary;
  if (!counting_) return summary;
  if (mode_ == Mode::kUtf8) {
    // The data ends at the Ctrl-Z once the conversion has passed it.
    summary.counted = finished_ || converter_->ctrl_z().has_value();
    summary.counts = converter_->counts();
    summary.whole = EncodingOf(byte_order_mark_, summary.counts);
    summary.replaced = converter_->replaced();
    summary.first_replaced = converter_->first_replaced();
    summary.ctrl_z = converter_->ctrl_z();
  } else {
    summary.counted = finished_ || counter_.data_ended();
    summary.counts = counter_.counts();
    summary.whole = counter_.encoding();
  }
  return summary;
}

}  // namespace vtrim
