// Output files kept open for a log's cut, with whole sections written
// together under the file's lock.

#include "io/output_files.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "check.h"
#include "log/log.h"

namespace vtrim {

namespace {

// The file's length before a write under its lock, which a write that
// fails cuts it back to; false for a file that cannot be cut back.
bool LengthBeforeWrite(const OutputFile& file, uint64_t* length) {
  return file.regular && platform::FileLength(file.handle, length);
}

// Writes `size` bytes under the lock the caller holds; when that fails,
// cuts the file back to `start`, if known, before the lock goes, and gives
// the write's error. A failed cut-back can do no more than the write did:
// the run ends with code 6 either way.
platform::Error WriteOrCutBack(const OutputFile& file, const char* data, size_t size,
                               bool start_known, uint64_t start) {
  const platform::Error written = platform::WriteAll(file.handle, data, size);
  if (written.failed() && start_known) platform::CutFileBack(file.handle, start);
  return written;
}

}  // namespace

OutputSet::OutputSet(int max_open) : files_(static_cast<size_t>(max_open)) {}

OutputSet::~OutputSet() { Abandon(); }

const std::string& OutputSet::FirstName(const OutputFile& file) {
  static const std::string kNone;
  return file.names.empty() ? kNone : file.names.front();
}

// The sections begun and not yet ended, over every file; only the checks
// ask, so a release build has no call of it.
int OutputSet::OpenSectionCount() const {
  int count = 0;
  for (const OutputFile& file : files_) count += file.open_sections;
  return count;
}

// Writes what the buffer holds. Whole sections go out in one write under
// the file's lock. When part of an open section goes with them, the lock
// stays held until that section ends, so that no other run's section gets
// between its parts, and the place where that section began is kept for
// undoing any of its later writes.
void OutputSet::WriteHeld(OutputFile& file) {
  if (file.used == 0) return;
  if (file.kept != nullptr) {
    KeepHeld(file);
    return;
  }
  platform::Error written;
  if (file.spilling) {
    const FileBytes out = InFileEncoding(file, file.used, 0, true);
    written =
        WriteOrCutBack(file, out.data, out.size, file.section_start_known, file.section_start);
    if (written.ok()) NoteWritten(file, out.size);
  } else {
    file.lock_held = platform::LockFile(file.handle);
    uint64_t start = 0;
    const bool start_known = LengthBeforeWrite(file, &start);
    KnowEncoding(file, start_known, start);
    const FileBytes out = InFileEncoding(file, file.used, file.whole, false);
    written = WriteOrCutBack(file, out.data, out.size, start_known, start);
    if (written.ok()) NoteWritten(file, out.size);
    if (file.used > file.whole) {
      file.spilling = true;
      file.section_start = start + out.whole;
      file.section_start_known = start_known;
    }
  }
  file.used = file.whole = 0;
  if (!file.spilling && file.lock_held) {
    platform::UnlockFile(file.handle);
    file.lock_held = false;
  }
  if (written.failed()) FatalExit(ExitCode::kPointerError, FirstName(file), written);
}

// Writes the rest of a section that spilled and releases its lock.
void OutputSet::FinishSpill(OutputFile& file) {
  platform::Error written;
  // A file kept in UTF-8 may hold back the lead byte that ended the last
  // write: the section's end says what it was.
  if (file.used > 0 || file.to_utf8) {
    const FileBytes out = InFileEncoding(file, file.used, file.used, true);
    if (out.size > 0) {
      written =
          WriteOrCutBack(file, out.data, out.size, file.section_start_known, file.section_start);
      if (written.ok()) NoteWritten(file, out.size);
    }
  }
  file.used = file.whole = 0;
  if (file.lock_held) platform::UnlockFile(file.handle);
  file.lock_held = false;
  file.spilling = false;
  if (written.failed()) FatalExit(ExitCode::kPointerError, FirstName(file), written);
}

// Makes room in a full buffer that holds whole sections before an open
// one: the whole sections go out in one write under the file's lock, and
// the open section's bytes move to the buffer's start to go out with the
// sections after it. Only a section that fills the buffer alone spills.
void OutputSet::WriteWholeSections(OutputFile& file) {
  const bool locked = platform::LockFile(file.handle);
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  KnowEncoding(file, start_known, start);
  const FileBytes out = InFileEncoding(file, file.whole, file.whole, false);
  const platform::Error written = WriteOrCutBack(file, out.data, out.size, start_known, start);
  if (written.ok()) NoteWritten(file, out.size);
  if (locked) platform::UnlockFile(file.handle);
  if (written.failed()) {
    // What failed is not tried again when the run's last writes are made.
    file.used = file.whole = 0;
    FatalExit(ExitCode::kPointerError, FirstName(file), written);
  }
  std::memmove(file.buffer, file.buffer + file.whole, file.used - file.whole);
  file.used -= file.whole;
  file.whole = 0;
}

// Writes what an abandoned file holds, ignoring errors but undoing a write
// that fails, as WriteHeld does.
void OutputSet::WriteAbandoned(OutputFile& file) {
  if (file.used == 0) return;
  if (file.spilling) {
    const FileBytes out = InFileEncoding(file, file.used, file.used, true);
    WriteOrCutBack(file, out.data, out.size, file.section_start_known, file.section_start);
    return;
  }
  const bool locked = platform::LockFile(file.handle);
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  KnowEncoding(file, start_known, start);
  const FileBytes out = InFileEncoding(file, file.used, file.used, false);
  WriteOrCutBack(file, out.data, out.size, start_known, start);
  if (locked) platform::UnlockFile(file.handle);
}

// ---- The encoding each file keeps ------------------------------------------

void OutputSet::StartLog(TextEncoding log_encoding, const LogForms* forms,
                         KnownFileEncodings* known) {
  log_encoding_ = log_encoding;
  forms_ = forms;
  known_ = known;
  replacements_ = OutputReplacements{};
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
OutputSet::FileBytes OutputSet::InFileEncoding(OutputFile& file, size_t size, size_t whole,
                                               bool goes_on) {
  if (file.encoding == TextEncoding::kShiftJis) return FileBytes{file.buffer, size, whole};
  if (!goes_on || !file.to_utf8)
    file.to_utf8.emplace(forms_ != nullptr ? forms_->Get() : DoubledForms());
  if (!scratch_) {
    scratch_ = std::make_unique<char[]>(Utf8RoomFor(kOutputBufferSize) + 2 * Utf8RoomFor(0));
  }
  Cp932ToUtf8& converter = *file.to_utf8;
  const uint64_t replaced = converter.replaced();
  char* const out = scratch_.get();
  size_t converted = whole > 0 ? converter.Convert(file.buffer, whole, out) : 0;
  if (whole > 0 || whole == size) converted += converter.Finish(out + converted);
  const size_t converted_whole = converted;
  if (size > whole)
    converted += converter.Convert(file.buffer + whole, size - whole, out + converted);
  if (converter.replaced() > replaced) {
    if (replacements_.count == 0) {
      const std::string_view bytes(out, converted);
      const size_t at = bytes.find(kUtf8Replacement);
      replacements_.file = FirstName(file);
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
  const std::string path = FirstName(file);
  ForgetNames(file);
  const platform::Error closed = platform::CloseFile(&file.handle);
  if (closed.failed()) FatalExit(ExitCode::kPointerError, path, closed);
}

// A place for one more open file, closing the least recently used one with
// no open section when every place is taken.
OutputFile* OutputSet::FreePlace() {
  OutputFile* oldest = nullptr;
  for (OutputFile& file : files_) {
    if (!file.handle.is_open()) return &file;
    if (file.open_sections == 0 && (oldest == nullptr || file.last_use < oldest->last_use)) {
      oldest = &file;
    }
  }
  if (oldest != nullptr) CloseOne(*oldest);
  return oldest;
}

OutputFile* OutputSet::OpenByName(const std::string& path, platform::Error* why) {
  // The place is made first: closing a file may end the run, and no
  // descriptor may be left open outside the set when it does.
  OutputFile* place = FreePlace();
  if (place == nullptr) return nullptr;
  platform::FileHandle handle;
  bool created = false;
  const platform::Error opened = platform::OpenForAppend(path, &handle, &created);
  if (why != nullptr) *why = opened;
  if (opened.failed()) return nullptr;
  std::optional<platform::FileIdentity> identity = platform::IdentityOf(handle);
  if (!identity || (guarded_log_ && *identity == *guarded_log_)) {
    platform::CloseFile(&handle);
    return nullptr;
  }
  // Only a regular file holds written bytes that the system may still
  // lose; a device or a pipe has had them already, and refuses a sync.
  const bool regular = platform::IsRegularFile(handle);
  if (regular) notes_.Note(path, *identity, created);
  for (OutputFile& file : files_) {
    if (file.handle.is_open() && file.identity == *identity) {
      // Another name of a file already open: one descriptor is enough.
      platform::CloseFile(&handle);
      return &file;
    }
  }
  *place = OutputFile{};
  place->handle = handle;
  place->identity = *identity;
  place->regular = regular;
  if (kept_names_.count(path) != 0) place->kept = KeptFor(path, *identity);
  return place;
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
    file->names.push_back(path);
    by_name_.emplace(path, file);
  }
  ++file->open_sections;
  VTRIM_CHECK(OpenSectionCount() <= 2);
  file->last_use = ++use_clock_;
  return file;
}

char* OutputSet::TakeFreeBuffer(const OutputFile* wanting) {
  if (free_buffers_.empty() && buffers_.size() < kBuffers) {
    buffers_.push_back(std::make_unique<char[]>(kOutputBufferSize));
    free_buffers_.reserve(kBuffers);
    free_buffers_.push_back(buffers_.back().get());
  }
  if (free_buffers_.empty()) {
    OutputFile* victim = BufferVictim(wanting);
    VTRIM_CHECK(victim != nullptr);
    WriteHeld(*victim);
    ReleaseBuffer(*victim);
  }
  char* buffer = free_buffers_.back();
  free_buffers_.pop_back();
  return buffer;
}

void OutputSet::MakeRoom(OutputFile* file) {
  if (file->buffer != nullptr) {
    if (file->kept == nullptr && !file->spilling && file->whole > 0 && file->whole < file->used) {
      WriteWholeSections(*file);
    } else {
      WriteHeld(*file);
    }
    return;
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
}

void OutputSet::LeaveSection(OutputFile* file) {
  VTRIM_CHECK(file->open_sections > 0);
  if (--file->open_sections == 0) file->whole = file->used;
}

void OutputSet::WriteAll() {
  for (OutputFile& file : files_) {
    if (file.handle.is_open()) WriteHeld(file);
  }
}

void OutputSet::CloseAll() {
  VTRIM_CHECK(kept_.empty());
  for (OutputFile& file : files_) {
    if (file.handle.is_open()) CloseOne(file);
  }
  by_name_.clear();
}

void OutputSet::Abandon() {
  for (OutputFile& file : files_) {
    if (!file.handle.is_open()) continue;
    // Sections kept back for after an earlier pass are dropped with the
    // run: that pass did not end as it should.
    if (file.kept == nullptr) WriteAbandoned(file);
    if (file.lock_held) platform::UnlockFile(file.handle);
    file.used = 0;
    ReleaseBuffer(file);
    platform::CloseFile(&file.handle);
    file = OutputFile{};
  }
  by_name_.clear();
  kept_.clear();
  kept_names_.clear();
}

void OutputSet::KeepBack(const std::vector<std::string>& names) {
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
