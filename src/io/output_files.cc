// Output files kept open for a log's cut, with whole sections written
// together under the file's lock.

#include "io/output_files.h"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "check.h"
#include "io/output_notes.h"
#include "log/log.h"

namespace vtrim {

namespace {

// At most this many files are open at once. A log's cut seldom writes more
// than a few hundred files; past that, the least recently used is closed
// and opened again when its next section comes.
constexpr int kMaxOpenFiles = 256;

// All held-back bytes together stay within kBuffers * kOutputBufferSize.
// A file holds a buffer from its first byte until the buffer is wanted
// elsewhere; sections nest two deep at most (a sent telegram inside a
// board capture), so the set never runs short of a buffer to take back.
constexpr int kBuffers = 16;

OutputFile files[kMaxOpenFiles];
char buffers[kBuffers][kOutputBufferSize];
char* free_buffers[kBuffers];
int free_buffer_count = -1;  // the set is filled at first use
uint64_t use_clock = 0;

// The names already opened in this cut, so that each name is opened once.
std::unordered_map<std::string, OutputFile*> by_name;

std::optional<platform::FileIdentity> guarded_log;

// The name a failure of `file` is reported under: the first that led to it.
const std::string& FirstName(const OutputFile& file) {
  static const std::string kNone;
  return file.names.empty() ? kNone : file.names.front();
}

// The sections begun and not yet ended, over every file; only the checks
// ask, so a release build has no call of it.
[[maybe_unused]] int OpenSectionCount() {
  int count = 0;
  for (const OutputFile& file : files) count += file.open_sections;
  return count;
}

void FillBufferSet() {
  if (free_buffer_count >= 0) return;
  for (int k = 0; k < kBuffers; ++k) free_buffers[k] = buffers[k];
  free_buffer_count = kBuffers;
}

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

// Writes what the buffer holds. Whole sections go out in one write under
// the file's lock. When part of an open section goes with them, the lock
// stays held until that section ends, so that no other run's section gets
// between its parts, and the place where that section began is kept for
// undoing any of its later writes.
void WriteHeld(OutputFile& file) {
  if (file.used == 0) return;
  platform::Error written;
  if (file.spilling) {
    written =
        WriteOrCutBack(file, file.buffer, file.used, file.section_start_known, file.section_start);
  } else {
    file.lock_held = platform::LockFile(file.handle);
    uint64_t start = 0;
    const bool start_known = LengthBeforeWrite(file, &start);
    written = WriteOrCutBack(file, file.buffer, file.used, start_known, start);
    if (file.used > file.whole) {
      file.spilling = true;
      file.section_start = start + file.whole;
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
void FinishSpill(OutputFile& file) {
  const platform::Error written =
      file.used == 0 ? platform::Error{}
                     : WriteOrCutBack(file, file.buffer, file.used, file.section_start_known,
                                      file.section_start);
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
void WriteWholeSections(OutputFile& file) {
  const bool locked = platform::LockFile(file.handle);
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  const platform::Error written = WriteOrCutBack(file, file.buffer, file.whole, start_known, start);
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
void WriteAbandoned(OutputFile& file) {
  if (file.used == 0) return;
  if (file.spilling) {
    WriteOrCutBack(file, file.buffer, file.used, file.section_start_known, file.section_start);
    return;
  }
  const bool locked = platform::LockFile(file.handle);
  uint64_t start = 0;
  const bool start_known = LengthBeforeWrite(file, &start);
  WriteOrCutBack(file, file.buffer, file.used, start_known, start);
  if (locked) platform::UnlockFile(file.handle);
}

void ReleaseBuffer(OutputFile& file) {
  if (file.buffer == nullptr) return;
  VTRIM_CHECK(free_buffer_count < kBuffers);
  free_buffers[free_buffer_count++] = file.buffer;
  file.buffer = nullptr;
  file.used = file.whole = 0;
}

// The file whose buffer is taken when none is free: among those with no
// open section, the one whose last section began longest ago. A file that
// took a few bytes long ago would otherwise sit on its buffer while the
// files being written shared the rest, and each of their writes would carry
// a fraction of a buffer. Failing that, any other.
OutputFile* BufferVictim(const OutputFile* wanting) {
  OutputFile* best = nullptr;
  for (OutputFile& file : files) {
    if (file.buffer == nullptr || &file == wanting || file.open_sections > 0) continue;
    if (best == nullptr || file.last_use < best->last_use) best = &file;
  }
  if (best != nullptr) return best;
  for (OutputFile& file : files) {
    if (file.buffer != nullptr && &file != wanting) return &file;
  }
  return nullptr;
}

void ForgetNames(OutputFile& file) {
  for (const std::string& name : file.names) by_name.erase(name);
  file.names.clear();
}

// Writes, closes and forgets one file; a failing close ends the run.
void CloseOne(OutputFile& file) {
  WriteHeld(file);
  ReleaseBuffer(file);
  const std::string path = FirstName(file);
  ForgetNames(file);
  const platform::Error closed = platform::CloseFile(&file.handle);
  if (closed.failed()) FatalExit(ExitCode::kPointerError, path, closed);
}

// A place for one more open file, closing the least recently used one with
// no open section when every place is taken.
OutputFile* FreePlace() {
  OutputFile* oldest = nullptr;
  for (OutputFile& file : files) {
    if (!file.handle.is_open()) return &file;
    if (file.open_sections == 0 && (oldest == nullptr || file.last_use < oldest->last_use)) {
      oldest = &file;
    }
  }
  if (oldest != nullptr) CloseOne(*oldest);
  return oldest;
}

OutputFile* OpenByName(const std::string& path, platform::Error* why) {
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
  if (!identity || (guarded_log && *identity == *guarded_log)) {
    platform::CloseFile(&handle);
    return nullptr;
  }
  // Only a regular file holds written bytes that the system may still
  // lose; a device or a pipe has had them already, and refuses a sync.
  const bool regular = platform::IsRegularFile(handle);
  if (regular) NoteOutput(path, *identity, created);
  for (OutputFile& file : files) {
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
  return place;
}

}  // namespace

void GuardLogFile(const std::string& path) {
  guarded_log = path.empty() ? std::nullopt : platform::IdentityOf(path);
}

OutputFile* BeginSection(const std::string& path, platform::Error* why) {
  OutputFile* file;
  auto known = by_name.find(path);
  if (known != by_name.end()) {
    file = known->second;
  } else {
    file = OpenByName(path, why);
    if (file == nullptr) return nullptr;
    file->names.push_back(path);
    by_name.emplace(path, file);
  }
  ++file->open_sections;
  VTRIM_CHECK(OpenSectionCount() <= 2);
  file->last_use = ++use_clock;
  return file;
}

void MakeRoom(OutputFile* file) {
  if (file->buffer != nullptr) {
    if (!file->spilling && file->whole > 0 && file->whole < file->used) {
      WriteWholeSections(*file);
    } else {
      WriteHeld(*file);
    }
    return;
  }
  FillBufferSet();
  if (free_buffer_count == 0) {
    OutputFile* victim = BufferVictim(file);
    VTRIM_CHECK(victim != nullptr);
    WriteHeld(*victim);
    ReleaseBuffer(*victim);
  }
  file->buffer = free_buffers[--free_buffer_count];
  file->used = file->whole = 0;
}

void EndSection(OutputFile* file) {
  VTRIM_CHECK(file->open_sections > 0);
  if (--file->open_sections > 0) return;
  file->whole = file->used;
  if (file->spilling) {
    FinishSpill(*file);
  } else if (!file->regular) {
    WriteHeld(*file);
  }
}

void LeaveSection(OutputFile* file) {
  VTRIM_CHECK(file->open_sections > 0);
  if (--file->open_sections == 0) file->whole = file->used;
}

void WriteOutputFiles() {
  for (OutputFile& file : files) {
    if (file.handle.is_open()) WriteHeld(file);
  }
}

void CloseOutputFiles() {
  for (OutputFile& file : files) {
    if (file.handle.is_open()) CloseOne(file);
  }
  by_name.clear();
}

void AbandonOutputFiles() {
  for (OutputFile& file : files) {
    if (!file.handle.is_open()) continue;
    WriteAbandoned(file);
    if (file.lock_held) platform::UnlockFile(file.handle);
    file.used = 0;
    ReleaseBuffer(file);
    platform::CloseFile(&file.handle);
    file = OutputFile{};
  }
  by_name.clear();
}

}  // namespace vtrim
