// Output files kept open for a log's cut, with whole sections written
// together under the file's lock.

#include "io/output_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "check.h"
#include "io/console.h"
#include "log/log.h"

namespace vtrim {

namespace {

// The file's length before a write under its lock, which a write that
// fails cuts it back to; false for a file that cannot be cut back.
bool LengthBeforeWrite(const OutputFile& file, uint64_t* length) {
  if (file.counted != nullptr) {
    // What the file would be by now: its length when first looked at, and
    // what was counted for it since.
    if (!file.counted->length_known) return false;
    *length = file.counted->length + file.counted->bytes;
    return true;
  }
  return file.regular && platform::FileLength(file.handle, length);
}

// Writes `size` bytes under the lock the caller holds; when that fails,
// cuts the file back to `start`, if known, before the lock goes, and gives
// the write's error, `undone` telling whether the cut-back was made. A
// failed cut-back can do no more than the write did: the run ends with
// code 6 either way, but a journal's note of the write must then stay, for
// the next run to cut the file back. In a set that counts, this is where
// the bytes are counted: they are exactly those that would reach the file.
platform::Error WriteOrCutBack(const OutputFile& file, const char* data, size_t size,
                               bool start_known, uint64_t start, bool* undone) {
  *undone = false;
  if (file.counted != nullptr) {
    file.counted->bytes += size;
    return platform::Error{};
  }
  const platform::Error written = platform::WriteAll(file.handle, data, size);
  if (written.failed() && start_known) *undone = platform::CutFileBack(file.handle, start).ok();
  return written;
}

// A place of the set holds a file while the file is open, or, in a set
// that counts, while it is being counted.
bool InUse(const OutputFile& file) { return file.handle.is_open() || file.counted != nullptr; }

// A name as the system resolves it, asking it nothing: absolute, without
// "." and "..", in one case where case does not count. What tells apart
// the names of files that do not exist yet.
std::string ResolvedName(const std::string& path) {
  std::string key = platform::AbsoluteNormalPath(path);
  if (platform::FileNamesIgnoreCase()) {
    for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return key;
}

// The key of a counted file among those of its set.
std::string CountKey(const std::optional<platform::FileIdentity>& identity,
                     const std::string& resolved) {
  std::string key(1, identity ? 'I' : 'N');
  if (!identity) return key += resolved;
  key += std::to_string(identity->device);
  key += ':';
  return key += std::to_string(identity->inode);
}

// True when the file holds no part of the write: it went out whole, or
// what it wrote was cut back.
bool WholeAfter(const platform::Error& written, bool undone) { return written.ok() || undone; }

}  // namespace

OutputSet::OutputSet(int max_open) : files_(static_cast<size_t>(max_open)) {}

OutputSet::~OutputSet() { Abandon(); }

const std::string& OutputSet::FirstName(const OutputFile& file) {
  if (file.counted != nullptr) return file.counted->name;
  return file.first_name;
}

// The sections begun and not yet ended, over every file; only the checks
// ask, so a release build has no call of it.
int OutputSet::OpenSectionCount() const {
  int count = 0;
  for (const OutputFile& file : files_) count += file.open_sections;
  return count;
}

WriteGate* OutputSet::GateFor(const OutputFile& file) const {
  return file.regular ? gate_ : nullptr;
}

void OutputSet::UseRunGuards(RunJournals* journals, WriteGate* gate) {
  journals_ = journals;
  gate_ = gate;
}

// At the first lock of a file that the run really took: a run killed in
// the middle of a section may have left part of it at the file's end,
// which its journal tells. The user is told of a cut-back; a failure is
// for the caller to end the run with, writing nothing more to the file.
platform::Error OutputSet::UndoKilledRuns(OutputFile& file, std::string* failed) {
  if (journals_ == nullptr || !file.regular || file.killed_runs_undone) return platform::Error{};
  file.killed_runs_undone = true;
  RunJournals::Undo undo;
  const platform::Error error =
      journals_->OnFirstLock(FirstName(file), file.handle, file.identity, &undo, failed);
  if (undo.cut) {
    NoticeFormat(
        "vtrim: %s: cut back from %llu to %llu bytes, the part of a section that a "
        "killed run left\n",
        FirstName(file).c_str(), static_cast<unsigned long long>(undo.from),
        static_cast<unsigned long long>(undo.to));
  }
  return error;
}

// Called under a pass through the gate, so that once the gate is closed
// every note that stands is one of a section under way or of a write that
// failed and could not be undone.
void OutputSet::NoteBefore(OutputFile& file, uint64_t length) {
  if (journals_ != nullptr) journals_->Note(FirstName(file), file.identity, length, &file.note);
}

void OutputSet::ClearNote(OutputFile& file) {
  if (journals_ != nullptr) journals_->Clear(&file.note);
}

// Writes what the buffer holds (see MakeHeld), or keeps it back. When part
// of an open section goes out, the section spills from then on.
void OutputSet::WriteHeld(OutputFile& file) {
  if (file.used == 0) return;
  if (file.kept != nullptr) {
    KeepHeld(file);
    return;
  }
  const bool spills = file.used > file.whole;
  if (HasOwnWriters()) {
    HandOver(file, HandedWrite::Kind::kHeld);
    file.spilling = file.spilling || spills;
    return;
  }
  const size_t used = file.used;
  const size_t whole = file.whole;
  file.used = file.whole = 0;
  MakeHeld(file, file.buffer, used, whole, MakerHere());
  file.spilling = file.spilling || spills;
  StartOwnWritersFor(file);
}

// Ends a section that spilled: the rest of it goes out (see
// MakeFinishSpill).
void OutputSet::FinishSpill(OutputFile& file) {
  file.spilling = false;
  if (HasOwnWriters()) {
    if (file.used > 0) {
      HandOver(file, HandedWrite::Kind::kFinishSpill);
    } else {
      Hand(HandedWrite{HandedWrite::Kind::kFinishSpill, &file, nullptr, 0, 0});
    }
    return;
  }
  const size_t used = file.used;
  file.used = file.whole = 0;
  MakeFinishSpill(file, file.buffer, used, MakerHere());
}

// Makes room in a full buffer that holds whole sections before an open
// one: the whole sections go out (see MakeWholeSections), and the open
// section's bytes move to the buffer's start to go out with the sections
// after it. Only a section that fills the buffer alone spills.
void OutputSet::WriteWholeSections(OutputFile& file) {
  const size_t rest = file.used - file.whole;
  if (HasOwnWriters()) {
    // The buffer goes with the write; the open section moves to another.
    char* const next = TakeFreeBuffer(&file);
    std::memcpy(next, file.buffer + file.whole, rest);
    file.used = file.whole;
    HandOver(file, HandedWrite::Kind::kWholeSections);
    file.buffer = next;
    file.used = rest;
    file.whole = 0;
    return;
  }
  MakeWholeSections(file, file.buffer, file.whole, MakerHere());
  std::memmove(file.buffer, file.buffer + file.whole, rest);
  file.used = rest;
  file.whole = 0;
  StartOwnWritersFor(file);
}

void OutputSet::HandOver(OutputFile& file, HandedWrite::Kind kind) {
  Hand(HandedWrite{kind, &file, file.buffer, file.used, file.whole});
  --held_by_files_;
  file.buffer = nullptr;
  file.used = file.whole = 0;
}

void OutputSet::Hand(HandedWrite write) {
  write.order = ++writes_;
  std::exception_ptr failure = WriterFor(*write.file).Hand(write);
  if (failure && !own_writer_failure_) own_writer_failure_ = std::move(failure);
}

// A file's writes stay with one writer for as long as it holds its place
// in the set, so that they are made in their order; files in different
// places are written at the same time.
WriteBehind& OutputSet::WriterFor(const OutputFile& file) {
  const auto place = static_cast<size_t>(&file - files_.data());
  return *writers_[place % writers_.size()];
}

void OutputSet::MakeWrite(const HandedWrite& write, const WriteMaker& maker) {
  OutputFile& file = *write.file;
  try {
    switch (write.kind) {
      case HandedWrite::Kind::kHeld:
        MakeHeld(file, write.buffer, write.used, write.whole, maker);
        break;
      case HandedWrite::Kind::kWholeSections:
        MakeWholeSections(file, write.buffer, write.used, maker);
        break;
      case HandedWrite::Kind::kFinishSpill:
        MakeFinishSpill(file, write.buffer, write.used, maker);
        break;
    }
  } catch (...) {
    NoteFailure(maker.order, std::current_exception());
    throw;
  }
}

void OutputSet::NoteFailure(uint64_t order, std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(notes_mutex_);
  if (!first_failure_ || order < first_failure_order_) {
    first_failure_ = std::move(failure);
    first_failure_order_ = order;
  }
}

void OutputSet::ThrowFirstFailure(std::exception_ptr learnt) {
  std::exception_ptr first;
  {
    std::lock_guard<std::mutex> lock(notes_mutex_);
    first = first_failure_;
  }
  std::rethrow_exception(first ? first : learnt);
}

// A buffer converted need not wait for the write: the pass may fill it
// again meanwhile, which saves it making one more.
void OutputSet::GiveBackConverted(char* data, const void* out, WriteBehind* behind) {
  if (behind != nullptr && data != nullptr && out != data) behind->GiveBack(data);
}

void OutputSet::AllowOwnWriters(int writers) {
  writers_allowed_ = counting_ ? 0 : std::clamp(writers, 0, kMostWriters);
}

void OutputSet::StartOwnWritersFor(const OutputFile& file) {
  if (writers_allowed_ == 0 || HasOwnWriters() || file.encoding != TextEncoding::kUtf8) return;
  for (int k = 0; k < writers_allowed_; ++k) {
    writers_.push_back(
        std::make_unique<WriteBehind>([this, k](const HandedWrite& write, WriteBehind& behind) {
          MakeWrite(write, WriteMaker{&behind, static_cast<size_t>(k), write.order});
        }));
  }
}

void OutputSet::DrainWriters() {
  for (const std::unique_ptr<WriteBehind>& writer : writers_) writer->Drain(&free_buffers_);
}

// Every writer is ended, whatever one of them threw: the failure the run
// ends with is that of the first write handed over among those that failed.
void OutputSet::EndOwnWriters() {
  writers_allowed_ = 0;
  if (!HasOwnWriters()) return;
  std::vector<std::unique_ptr<WriteBehind>> writers = std::move(writers_);
  writers_.clear();
  std::exception_ptr failure = std::exchange(own_writer_failure_, nullptr);
  for (const std::unique_ptr<WriteBehind>& writer : writers) {
    try {
      writer->Finish(&free_buffers_);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) ThrowFirstFailure(failure);
}

// Writes `used` bytes, the first `whole` of them whole sections. Whole
// sections go out in one write under the file's lock. When part of an open
// section goes with them, the lock stays held until that section ends, so
// that no other run's section gets between its parts, and the place where
// that section began is kept for undoing any of its later writes. Each
// write, and each change of what an interrupt's routine reads, is made
// under a pass through the gate; a write that a kill could stop part-way
// is noted in the journal first, from the length the file had before this
// write (a kill undone goes back to before the whole sections of this
// write too: they went out under a lock not yet released, and the log they
// came from is cut again).
void OutputSet::MakeHeld(OutputFile& file, char* data, size_t used, size_t whole,
                         const WriteMaker& maker) {
  if (file.failed) return;
  platform::Error written;
  bool undone = false;
  if (file.under_way) {
    const FileBytes out = InFileEncoding(file, data, used, 0, true, maker);
    GiveBackConverted(data, out.data, maker.behind);
    WriteGate::Pass pass(GateFor(file));
    written = WriteOrCutBack(file, out.data, out.size, file.section_start_known, file.section_start,
                             &undone);
    if (written.ok()) NoteWritten(file, out.size);
    if (written.failed()) {
      if (undone) ClearNote(file);
      file.under_way = false;
    }
  } else {
    file.lock_held = platform::LockFile(file.handle);
    if (file.lock_held) {
      std::string failed;
      const platform::Error undo = UndoKilledRuns(file, &failed);
      if (undo.failed()) {
        // The file may hold what a killed run left: nothing more of this
        // run's goes after it.
        file.failed = true;
        platform::UnlockFile(file.handle);
        file.lock_held = false;
        FatalExit(ExitCode::kPointerError, failed, undo);
      }
    }
    uint64_t start = 0;
    const bool start_known = LengthBeforeWrite(file, &start);
    KnowEncoding(file, start_known, start);
    const FileBytes out = InFileEncoding(file, data, used, whole, false, maker);
    GiveBackConverted(data, out.data, maker.behind);
    const bool spills = used > whole;
    WriteGate::Pass pass(GateFor(file));
    if (start_known && (spills || WriteNeedsNote(start, out.size))) NoteBefore(file, start);
    written = WriteOrCutBack(file, out.data, out.size, start_known, start, &undone);
    if (written.ok()) NoteWritten(file, out.size);
    if (spills && written.ok()) {
      file.under_way = true;
      file.section_start = start + out.whole;
      file.section_start_known = start_known;
    } else if (WholeAfter(written, undone)) {
      ClearNote(file);
    }
  }
  if (!file.under_way && file.lock_held) {
    platform::UnlockFile(file.handle);
    file.lock_held = false;
  }
  if (written.failed()) {
    file.failed = true;
    FatalExit(ExitCode::kPointerError, FirstName(file), written);
  }
}

// Writes the rest of a section that spilled, clears its note, and
// releases its lock.
void OutputSet::MakeFinishSpill(OutputFile& file, char* data, size_t used,
                                const WriteMaker& maker) {
  if (file.failed) return;
  platform::Error written;
  {
    // A file kept in UTF-8 may hold back the lead byte that ended the last
    // write: the section's end says what it was.
    FileBytes out{nullptr, 0, 0};
    if (used > 0 || file.to_utf8) out = InFileEncoding(file, data, used, used, true, maker);
    GiveBackConverted(data, out.data, maker.behind);
    WriteGate::Pass pass(GateFor(file));
    bool undone = false;
    if (out.size > 0) {
      written = WriteOrCutBack(file, out.data, out.size, file.section_start_known,
                               file.section_start, &undone);
      if (written.ok()) NoteWritten(file, out.size);
    }
    if (WholeAfter(written, undone)) ClearNote(file);
    file.under_way = false;
  }
  if (file.lock_held) platform::UnlockFile(file.handle);
  file.lock_held = false;
  if (written.failed()) {
    file.failed = true;
    FatalExit(ExitCode::kPointerError, FirstName(file), written);
  }
}

// Writes the `whole` bytes of whole sections at `data` in one write under
// the file's lock.
void OutputSet::MakeWholeSections(OutputFile& file, char* data, size_t whole,
                                  const WriteMaker& maker) {
  if (file.failed) return;
  const bool locked = platform::LockFile(file.handle);
  if (locked) {
    std::string failed;
    const platform::Error undo = UndoKilledRuns(file, &failed);
    if (undo.failed()) {
      file.failed = true;
      platform::UnlockFile(file.handle);
      FatalExit(ExitCode::kPointerError, failed, undo);
    }
  }
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  KnowEncoding(file, start_known, start);
  const FileBytes out = InFileEncoding(file, data, whole, whole, false, maker);
  GiveBackConverted(data, out.data, maker.behind);
  platform::Error written;
  {
    WriteGate::Pass pass(GateFor(file));
    if (start_known && WriteNeedsNote(start, out.size)) NoteBefore(file, start);
    bool undone = false;
    written = WriteOrCutBack(file, out.data, out.size, start_known, start, &undone);
    if (written.ok()) NoteWritten(file, out.size);
    if (WholeAfter(written, undone)) ClearNote(file);
  }
  if (locked) platform::UnlockFile(file.handle);
  if (written.failed()) {
    // What failed is not tried again when the run's last writes are made.
    file.failed = true;
    FatalExit(ExitCode::kPointerError, FirstName(file), written);
  }
}

// Writes what an abandoned file holds, ignoring errors but undoing a write
// that fails, as MakeHeld and MakeFinishSpill do. A section that spilled
// ends with what it holds, its note cleared. A file whose write failed
// gets nothing more.
void OutputSet::WriteAbandoned(OutputFile& file) {
  if (file.failed) return;
  bool undone = false;
  if (file.under_way) {
    const FileBytes out =
        InFileEncoding(file, file.buffer, file.used, file.used, true, MakerHere());
    WriteGate::Pass pass(GateFor(file));
    platform::Error written;
    if (out.size > 0) {
      written = WriteOrCutBack(file, out.data, out.size, file.section_start_known,
                               file.section_start, &undone);
    }
    if (WholeAfter(written, undone)) ClearNote(file);
    file.under_way = false;
    return;
  }
  if (file.used == 0) return;
  const bool locked = platform::LockFile(file.handle);
  std::string failed;
  if (locked && UndoKilledRuns(file, &failed).failed()) {
    platform::UnlockFile(file.handle);
    return;
  }
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  KnowEncoding(file, start_known, start);
  const FileBytes out = InFileEncoding(file, file.buffer, file.used, file.used, false, MakerHere());
  {
    WriteGate::Pass pass(GateFor(file));
    if (start_known && WriteNeedsNote(start, out.size)) NoteBefore(file, start);
    const platform::Error written =
        WriteOrCutBack(file, out.data, out.size, start_known, start, &undone);
    if (WholeAfter(written, undone)) ClearNote(file);
  }
  if (locked) platform::UnlockFile(file.handle);
}

void OutputSet::CutBackSectionsUnderWay(std::vector<std::string>* cut,
                                        std::vector<std::string>* not_cut) {
  for (OutputFile& file : files_) {
    if (!file.under_way || !file.section_start_known) continue;
    if (platform::CutFileBack(file.handle, file.section_start).failed()) {
      not_cut->push_back(file.first_name);
      continue;
    }
    ClearNote(file);
    cut->push_back(file.first_name);
  }
}

// ---- The encoding each file keeps ------------------------------------------

void OutputSet::StartLog(TextEncoding log_encoding, const LogForms* forms,
                         KnownFileEncodings* known) {
  log_encoding_ = log_encoding;
  forms_ = forms;
  known_ = known;
  replacements_ = OutputReplacements{};
  first_failure_ = nullptr;
}

// A file that is new or empty, or is no regular file (never read), takes
// the log's encoding; so does one that tells nothing (ASCII only), and one
// whose length cannot be learned. The length is noted at every write under
// the lock, for the next one.
void OutputSet::KnowEncoding(OutputFile& file, bool length_known, uint64_t length) {
  file.end_known = length_known;
  file.end = length;
  if (file.encoding_known) return;
  file.encoding_known = true;
  file.encoding = log_encoding_;
  if (!file.regular || !length_known || length == 0) return;
  const std::optional<TextEncoding> known =
      known_ != nullptr ? known_->Find(file.identity, length) : std::nullopt;
  file.encoding = known ? *known : ReadFileEncoding(FirstName(file), length, log_encoding_);
}

// The bytes that reach `file` for the first `size` bytes of its buffer, of
// which the first `whole` are sections that have ended: the bytes as they
// are for a file kept in Shift_JIS; for one kept in UTF-8, their
// conversion, in the set's scratch buffer, `whole` of the result being the
// size of those sections' part. A conversion ends with the whole sections
// (a lead byte that ends them is a byte of no character), and one that
// `goes_on` takes up the section that the last write left open.
OutputSet::FileBytes OutputSet::InFileEncoding(OutputFile& file, const char* data, size_t size,
                                               size_t whole, bool goes_on,
                                               const WriteMaker& maker) {
  if (file.encoding == TextEncoding::kShiftJis) return FileBytes{data, size, whole};
  if (!goes_on || !file.to_utf8)
    file.to_utf8.emplace(forms_ != nullptr ? forms_->Get() : DoubledForms());
  std::unique_ptr<char[]>& scratch = scratch_[maker.writer];
  if (!scratch) {
    scratch = std::make_unique<char[]>(Utf8RoomFor(kOutputBufferSize) + 2 * Utf8RoomFor(0));
  }
  Cp932ToUtf8& converter = *file.to_utf8;
  const uint64_t replaced = converter.replaced();
  char* const out = scratch.get();
  size_t converted = whole > 0 ? converter.Convert(data, whole, out) : 0;
  if (whole > 0 || whole == size) converted += converter.Finish(out + converted);
  const size_t converted_whole = converted;
  if (size > whole) converted += converter.Convert(data + whole, size - whole, out + converted);
  if (converter.replaced() > replaced) {
    std::lock_guard<std::mutex> lock(notes_mutex_);
    if (replacements_.count == 0 || maker.order < first_replacement_order_) {
      first_replacement_order_ = maker.order;
      const std::string_view bytes(out, converted);
      const size_t at = bytes.find(kUtf8Replacement);
      replacements_.file = FirstName(file);
      replacements_.offset.reset();
      if (file.end_known && at != std::string_view::npos) replacements_.offset = file.end + at;
    }
    replacements_.count += converter.replaced() - replaced;
  }
  return FileBytes{out, converted, converted_whole};
}

void OutputSet::NoteWritten(OutputFile& file, size_t written) {
  if (!file.end_known) return;
  file.end += written;
  if (known_ != nullptr && file.regular) known_->Keep(file.identity, file.end, file.encoding);
}

void OutputSet::ReleaseBuffer(OutputFile& file) {
  if (file.buffer == nullptr) return;
  VTRIM_CHECK(free_buffers_.size() < buffers_.size());
  free_buffers_.push_back(file.buffer);
  --held_by_files_;
  file.buffer = nullptr;
  file.used = file.whole = 0;
}

// The file whose buffer is taken when none is free: among those with no
// open section, the one whose last section began longest ago. A file that
// took a few bytes long ago would otherwise sit on its buffer while the
// files being written shared the rest, and each of their writes would carry
// a fraction of a buffer. Failing that, any other.
OutputFile* OutputSet::BufferVictim(const OutputFile* wanting) {
  OutputFile* best = nullptr;
  for (OutputFile& file : files_) {
    if (file.buffer == nullptr || &file == wanting || file.open_sections > 0) continue;
    if (best == nullptr || file.last_use < best->last_use) best = &file;
  }
  if (best != nullptr) return best;
  for (OutputFile& file : files_) {
    if (file.buffer != nullptr && &file != wanting) return &file;
  }
  return nullptr;
}

void OutputSet::ForgetNames(OutputFile& file) {
  for (const std::string& name : file.names) by_name_.erase(name);
  file.names.clear();
}

// Writes, closes and forgets one file; a failing close ends the run.
void OutputSet::CloseOne(OutputFile& file) {
  WriteHeld(file);
  ReleaseBuffer(file);
  // Its writes are made before its descriptor goes.
  if (HasOwnWriters()) WriterFor(file).Drain(&free_buffers_);
  const std::string path = FirstName(file);
  ForgetNames(file);
  file.counted = nullptr;
  if (!file.handle.is_open()) return;
  const platform::Error closed = platform::CloseFile(&file.handle);
  if (closed.failed()) FatalExit(ExitCode::kPointerError, path, closed);
}

// A place for one more open file, closing the least recently used one with
// no open section when every place is taken.
OutputFile* OutputSet::FreePlace() {
  OutputFile* oldest = nullptr;
  for (OutputFile& file : files_) {
    if (!InUse(file)) return &file;
    if (file.open_sections == 0 && (oldest == nullptr || file.last_use < oldest->last_use)) {
      oldest = &file;
    }
  }
  if (oldest != nullptr) CloseOne(*oldest);
  return oldest;
}

OutputFile* OutputSet::OpenByName(const std::string& path, platform::Error* why) {
  if (counting_) return CountByName(path);
  // The place is made first: closing a file may end the run, and no
  // descriptor may be left open outside the set when it does.
  OutputFile* place = FreePlace();
  if (place == nullptr) return nullptr;
  platform::FileHandle handle;
  bool created = false;
  const platform::Error opened = platform::OpenForAppend(path, &handle, &created);
  if (why != nullptr) *why = opened;
  if (opened.failed()) return nullptr;
  // Only a regular file holds written bytes that the system may still
  // lose; a device or a pipe has had them already, and refuses a sync.
  bool regular = false;
  std::optional<platform::FileIdentity> identity = platform::IdentityOf(handle, &regular);
  if (!identity || (guarded_log_ && *identity == *guarded_log_)) {
    platform::CloseFile(&handle);
    return nullptr;
  }
  if (regular) notes_.Note(path, *identity, created);
  for (OutputFile& file : files_) {
    if (file.handle.is_open() && file.identity == *identity) {
      // Another name of a file already open: one descriptor is enough.
      platform::CloseFile(&handle);
      return &file;
    }
  }
  // What an interrupt's routine reads of a file changes only under a pass.
  const WriteGate::Pass pass = WriteGate::Pass::WithoutWrite(gate_);
  *place = OutputFile{};
  place->handle = handle;
  place->identity = *identity;
  place->regular = regular;
  if (kept_names_.count(path) != 0) place->kept = KeptFor(path, *identity);
  return place;
}

// The file is looked at, not opened. A file met before under another name
// (the same identity, or where it does not exist the same resolved name)
// is counted as one.
OutputFile* OutputSet::CountByName(const std::string& path) {
  OutputFile* place = FreePlace();
  if (place == nullptr) return nullptr;
  platform::AppendTarget target;
  const platform::Error examined = platform::ExamineAppendTarget(path, &target);
  const std::string resolved = target.identity ? std::string() : ResolvedName(path);
  auto [known, added] = counted_by_key_.emplace(CountKey(target.identity, resolved), nullptr);
  if (added) {
    counted_.emplace_back();
    known->second = &counted_.back();
    known->second->name = path;
    known->second->identity = target.identity;
    known->second->resolved = resolved;
    known->second->length_known = target.identity && target.regular;
    known->second->length = target.length;
    if (examined.failed()) {
      known->second->refusal = platform::ErrorReason(examined);
    } else if (target.identity && guarded_log_ && *target.identity == *guarded_log_) {
      known->second->refusal = "it is the log being cut";
    }
  }
  for (OutputFile& file : files_) {
    if (file.counted == known->second) return &file;
  }
  *place = OutputFile{};
  place->counted = known->second;
  place->identity = target.identity.value_or(platform::FileIdentity{});
  place->regular = target.regular;
  return place;
}

std::string CountedFile::Key() const { return CountKey(identity, resolved); }

void OutputSet::StartCounting() { counting_ = true; }

std::vector<CountedFile> OutputSet::TakeCounts() {
  for (const OutputFile& file : files_) VTRIM_CHECK(file.counted == nullptr);
  std::vector<CountedFile> counts(std::make_move_iterator(counted_.begin()),
                                  std::make_move_iterator(counted_.end()));
  counted_.clear();
  counted_by_key_.clear();
  return counts;
}

void OutputSet::GuardLogFile(const std::optional<platform::FileIdentity>& log) {
  guarded_log_ = log;
}

OutputFile* OutputSet::BeginSection(const std::string& path, platform::Error* why) {
  OutputFile* file;
  auto known = by_name_.find(path);
  if (known != by_name_.end()) {
    file = known->second;
  } else {
    file = OpenByName(path, why);
    if (file == nullptr) return nullptr;
    if (file->names.empty() && file->first_name.empty()) file->first_name = path;
    file->names.push_back(path);
    by_name_.emplace(path, file);
  }
  if (file->counted != nullptr && file->open_sections == 0) ++file->counted->sections;
  ++file->open_sections;
  VTRIM_CHECK(OpenSectionCount() <= 2);
  file->last_use = ++use_clock_;
  return file;
}

// The set makes kBuffers buffers at most. While its own threads write, the
// files hold kInFlight fewer for each, so that the buffers handed over with
// writes always come back to a pass that waits for them. A thread gives
// each back once its bytes are converted; the pass waits for them only
// once it has made all kBuffers, as many as the set makes when it writes
// alone to as many files (waiting sooner, it would wait for nearly every
// buffer it takes, and the thread for nearly every write).
char* OutputSet::TakeFreeBuffer(const OutputFile* wanting) {
  for (const std::unique_ptr<WriteBehind>& writer : writers_) writer->TakeBuffers(&free_buffers_);
  const int most_held = kBuffers - static_cast<int>(WriteBehind::kInFlight * writers_.size());
  while (held_by_files_ >= most_held) {
    OutputFile* victim = BufferVictim(wanting);
    VTRIM_CHECK(victim != nullptr);
    WriteHeld(*victim);
    ReleaseBuffer(*victim);
  }
  if (free_buffers_.empty() && buffers_.size() < kBuffers) {
    buffers_.push_back(std::make_unique<char[]>(kOutputBufferSize));
    free_buffers_.reserve(kBuffers);
    free_buffers_.push_back(buffers_.back().get());
  }
  for (const std::unique_ptr<WriteBehind>& writer : writers_) {
    if (!free_buffers_.empty()) break;
    writer->AwaitBuffers(&free_buffers_);
  }
  VTRIM_CHECK(!free_buffers_.empty());
  char* buffer = free_buffers_.back();
  free_buffers_.pop_back();
  ++held_by_files_;
  return buffer;
}

void OutputSet::MakeRoom(OutputFile* file) {
  if (file->buffer != nullptr) {
    if (file->kept == nullptr && !file->spilling && file->whole > 0 && file->whole < file->used) {
      WriteWholeSections(*file);
    } else {
      WriteHeld(*file);
    }
    // A buffer handed to the set's own thread went with its write.
    if (file->buffer != nullptr) return;
  }
  file->buffer = TakeFreeBuffer(file);
  file->used = file->whole = 0;
}

void OutputSet::EndSection(OutputFile* file) {
  VTRIM_CHECK(file->open_sections > 0);
  if (--file->open_sections > 0) return;
  file->whole = file->used;
  if (file->kept != nullptr) {
    file->kept->section_ends.push_back(file->kept->bytes.size() + file->used);
  } else if (file->spilling) {
    FinishSpill(*file);
  } else if (!file->regular) {
    WriteHeld(*file);
  }
  if (own_writer_failure_ && OpenSectionCount() == 0) {
    // Another writer may still make a write handed over before the one
    // that failed; where that fails too, the pass ends with it.
    DrainWriters();
    ThrowFirstFailure(std::exchange(own_writer_failure_, nullptr));
  }
}

void OutputSet::LeaveSection(OutputFile* file) {
  VTRIM_CHECK(file->open_sections > 0);
  if (--file->open_sections == 0) file->whole = file->used;
}

void OutputSet::WriteAll() {
  for (OutputFile& file : files_) {
    if (InUse(file)) WriteHeld(file);
  }
}

void OutputSet::CloseAll() {
  VTRIM_CHECK(kept_.empty());
  for (OutputFile& file : files_) {
    if (InUse(file)) CloseOne(file);
  }
  by_name_.clear();
}

void OutputSet::Abandon() {
  if (HasOwnWriters()) {
    // What was handed over is written; the failure that brought the run
    // here is the one it ends with.
    try {
      EndOwnWriters();
    } catch (...) {
    }
  }
  own_writer_failure_ = nullptr;
  writers_allowed_ = 0;
  for (OutputFile& file : files_) {
    if (!InUse(file)) continue;
    // Sections kept back for after an earlier pass are dropped with the
    // run: that pass did not end as it should.
    if (file.kept == nullptr) WriteAbandoned(file);
    WriteGate::Pass pass(gate_);
    if (file.lock_held) platform::UnlockFile(file.handle);
    file.used = 0;
    ReleaseBuffer(file);
    if (file.handle.is_open()) platform::CloseFile(&file.handle);
    // A note that still stands (a write that failed and could not be
    // undone) stays in the journal, which the run's end then keeps.
    file = OutputFile{};
  }
  by_name_.clear();
  kept_.clear();
  kept_names_.clear();
}

// A set that counts keeps nothing back: a file's counts come out the same
// in any order, and what was kept would wait in a temporary file.
void OutputSet::KeepBack(const std::vector<std::string>& names) {
  if (counting_) return;
  kept_names_.insert(names.begin(), names.end());
}

KeptSections* OutputSet::KeptFor(const std::string& path, const platform::FileIdentity& identity) {
  for (const std::unique_ptr<KeptSections>& kept : kept_) {
    if (kept->identity == identity) return kept.get();
  }
  kept_.push_back(std::make_unique<KeptSections>(path, identity));
  return kept_.back().get();
}

void OutputSet::KeepHeld(OutputFile& file) {
  file.kept->bytes.Append(std::string_view(file.buffer, file.used));
  file.used = file.whole = 0;
}

void OutputSet::WriteKeptSections() {
  kept_names_.clear();
  for (OutputFile& file : files_) {
    if (file.kept == nullptr) continue;
    if (file.used > 0) KeepHeld(file);
    file.kept = nullptr;
  }
  for (const std::unique_ptr<KeptSections>& kept : kept_) WriteKept(*kept);
  kept_.clear();
}

// The kept sections go through the same writes as sections being cut:
// whole sections together under the file's lock, a long one spilling.
void OutputSet::WriteKept(KeptSections& kept) {
  OutputFile* file = nullptr;
  uint64_t at = 0;
  size_t next = 0;
  const platform::Error read = kept.bytes.Replay([&](const char* data, size_t size) {
    while (size > 0 && next < kept.section_ends.size()) {
      if (file == nullptr) {
        platform::Error why;
        file = BeginSection(kept.path, &why);
        if (file == nullptr) FatalExit(ExitCode::kCannotOpenLog, kept.path, why);
      }
      const size_t piece =
          static_cast<size_t>(std::min<uint64_t>(size, kept.section_ends[next] - at));
      Append(file, data, piece);
      at += piece;
      data += piece;
      size -= piece;
      // Sections that hold nothing end here too, writing nothing.
      while (next < kept.section_ends.size() && at == kept.section_ends[next]) {
        EndSection(file);
        file = nullptr;
        ++next;
        if (next < kept.section_ends.size() && at == kept.section_ends[next]) {
          file = BeginSection(kept.path);
        }
      }
    }
  });
  if (file != nullptr) LeaveSection(file);
  if (read.failed()) FatalExit(ExitCode::kPointerError, kept.path, read);
}

void OutputSet::Append(OutputFile* file, const char* bytes, size_t size) {
  while (size > 0) {
    if (file->buffer == nullptr || file->used == kOutputBufferSize) MakeRoom(file);
    VTRIM_CHECK(file->used < kOutputBufferSize);
    const size_t room = std::min(size, kOutputBufferSize - file->used);
    std::memcpy(file->buffer + file->used, bytes, room);
    file->used += room;
    bytes += room;
    size -= room;
  }
}

}  // namespace vtrim
