// The journals of a run: their bytes, their making, and the undoing of what
// a dead run's notes name.

#include "io/journal.h"

#include <atomic>
#include <cstring>

namespace vtrim {

struct JournalDirectory {
  std::string prefix;  // the directory as first spelt: "" or ending in a separator
  platform::FileIdentity identity;
  // The run's journal here, while it is open.
  std::string path;
  platform::FileHandle file;
  platform::MappedFile map;
  uint32_t journal = 0;  // counts the journals the run made here
  uint32_t slots = 0;    // slots used so far
  std::vector<uint32_t> empty_slots;
  int standing = 0;       // notes standing in it
  bool unsynced = false;  // changed since it was last synced
  bool unusable = false;  // no journal can be kept here this run
  // The journals of other runs that the listing found here.
  bool listed = false;
  std::vector<std::string> others;
};

namespace {

constexpr char kMagic[8] = {'V', 'T', 'R', 'I', 'M', 'J', 'N', 'L'};
constexpr char kNoteTag[4] = {'N', 'O', 'T', 'E'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kPiece = 4096;
// A run's journal is 4 KiB long; a file much longer is none of ours.
constexpr size_t kLongestJournal = 1 << 20;
// The names a run tries in a directory before it gives up there: each is
// taken only by a journal left by an earlier process of the same id.
constexpr int kNameTries = 64;
constexpr uint32_t kSlotsOfOwnJournal =
    static_cast<uint32_t>((kJournalSize - kJournalHeaderSize) / kJournalSlotSize);

void PutLittle(uint64_t value, int bytes, std::string* out) {
  for (int k = 0; k < bytes; ++k) out->push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

uint64_t GetLittle(std::string_view bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int k = count - 1; k >= 0; --k) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
  }
  return value;
}

uint64_t Fnv64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

uint32_t Fnv32(uint32_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The check of slot `slot` whose last 24 bytes are `body`.
uint32_t SlotCheck(uint32_t slot, std::string_view body) {
  const char number[4] = {static_cast<char>(slot & 0xFF), static_cast<char>((slot >> 8) & 0xFF),
                          static_cast<char>((slot >> 16) & 0xFF),
                          static_cast<char>((slot >> 24) & 0xFF)};
  return Fnv32(Fnv32(2166136261u, std::string_view(number, 4)), body);
}

uint64_t SlotOffset(uint32_t slot) {
  return kJournalHeaderSize + uint64_t{slot} * kJournalSlotSize;
}

std::string FinalName(const std::string& path) {
  return path.substr(platform::FinalComponentStart(path));
}

// The whole of a small file, from its start; false when it cannot be read
// or is longer than any journal.
bool ReadSmallFile(platform::FileHandle file, std::string* bytes) {
  char block[4096];
  for (;;) {
    int64_t count = 0;
    if (platform::ReadSome(file, block, sizeof block, &count).failed()) return false;
    if (count == 0) return true;
    bytes->append(block, static_cast<size_t>(count));
    if (bytes->size() > kLongestJournal) return false;
  }
}

// True when `path` still names the file open as `file`: a journal removed
// by another run between its open and its lock is one no longer.
bool StillNamed(const std::string& path, platform::FileHandle file) {
  const std::optional<platform::FileIdentity> named = platform::IdentityOf(path);
  return named && named == platform::IdentityOf(file);
}

// Stores a note's bytes into its slot with the tag last, and a cleared
// slot's with the tag first, so that a kill in the middle of the store
// leaves a slot whose tag or check is wrong: no note, at a time when no
// write of its section is under way.
void StoreNote(char* slot, const std::string& bytes) {
  std::memcpy(slot + 4, bytes.data() + 4, kJournalSlotSize - 4);
  std::atomic_signal_fence(std::memory_order_release);
  std::memcpy(slot, bytes.data(), 4);
}

void StoreCleared(char* slot) {
  std::memset(slot, 0, 4);
  std::atomic_signal_fence(std::memory_order_release);
  std::memset(slot + 4, 0, kJournalSlotSize - 4);
}

}  // namespace

bool IsJournalName(std::string_view name) { return name.starts_with(kJournalNamePrefix); }

bool WriteNeedsNote(uint64_t start, size_t size) {
  if (size == 0) return false;
  return start / kPiece != (start + size - 1) / kPiece;
}

std::string JournalHeader(uint64_t process_id) {
  std::string header(kMagic, sizeof kMagic);
  PutLittle(kVersion, 4, &header);
  PutLittle(kJournalSlotSize, 4, &header);
  PutLittle(process_id, 8, &header);
  PutLittle(Fnv64(header), 8, &header);
  return header;
}

std::string JournalSlot(uint32_t slot, const std::optional<JournalNote>& note) {
  if (!note) return std::string(kJournalSlotSize, '\0');
  std::string body;
  PutLittle(note->identity.device, 8, &body);
  PutLittle(note->identity.inode, 8, &body);
  PutLittle(note->length, 8, &body);
  std::string bytes(kNoteTag, sizeof kNoteTag);
  PutLittle(SlotCheck(slot, body), 4, &bytes);
  return bytes + body;
}

// The version is read before the check: a later version may check its
// header otherwise, and its journals must not be taken for garbage.
JournalContents ParseJournal(std::string_view bytes) {
  JournalContents contents;
  if (bytes.size() < kJournalHeaderSize ||
      bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
    return contents;
  }
  if (GetLittle(bytes, 8, 4) != kVersion) {
    contents.kind = JournalContents::Kind::kOtherVersion;
    return contents;
  }
  if (GetLittle(bytes, 12, 4) != kJournalSlotSize ||
      GetLittle(bytes, 24, 8) != Fnv64(bytes.substr(0, 24))) {
    return contents;
  }
  contents.kind = JournalContents::Kind::kJournal;
  const size_t slots = (bytes.size() - kJournalHeaderSize) / kJournalSlotSize;
  for (size_t k = 0; k < slots; ++k) {
    const std::string_view slot =
        bytes.substr(SlotOffset(static_cast<uint32_t>(k)), kJournalSlotSize);
    if (slot.substr(0, sizeof kNoteTag) != std::string_view(kNoteTag, sizeof kNoteTag)) continue;
    if (GetLittle(slot, 4, 4) != SlotCheck(static_cast<uint32_t>(k), slot.substr(8))) continue;
    JournalNote note;
    note.identity.device = GetLittle(slot, 8, 8);
    note.identity.inode = GetLittle(slot, 16, 8);
    note.length = GetLittle(slot, 24, 8);
    contents.notes.emplace_back(static_cast<uint32_t>(k), note);
  }
  return contents;
}

RunJournals::RunJournals() = default;

RunJournals::~RunJournals() { RemoveAll(); }

// Directories are told apart by identity, so that two spellings of one
// share its journal; each spelling is looked up once.
JournalDirectory* RunJournals::DirectoryOf(const std::string& path) {
  const std::string prefix = platform::DirectoryPart(path);
  auto known = by_spelling_.find(prefix);
  if (known != by_spelling_.end()) return known->second;
  const std::optional<platform::FileIdentity> identity =
      platform::IdentityOf(prefix.empty() ? "." : prefix);
  if (!identity) return nullptr;
  JournalDirectory* directory = nullptr;
  for (const std::unique_ptr<JournalDirectory>& seen : directories_) {
    if (seen->identity == *identity) directory = seen.get();
  }
  if (directory == nullptr) {
    directories_.push_back(std::make_unique<JournalDirectory>());
    directory = directories_.back().get();
    directory->prefix = prefix;
    directory->identity = *identity;
  }
  by_spelling_.emplace(prefix, directory);
  return directory;
}

// The lock comes before the header, and the name is checked under it: a
// run that met the new file before its lock was taken may have taken it
// for a dead run's torn journal and removed it, and notes stored in a
// removed file would protect nothing.
bool RunJournals::MakeJournal(JournalDirectory* directory) {
  const std::string stem = directory->prefix + std::string(kJournalNamePrefix) +
                           std::to_string(platform::ProcessId()) + "-";
  for (int k = 0; k < kNameTries; ++k) {
    const std::string path = stem + std::to_string(k);
    platform::FileHandle file;
    bool taken = false;
    if (platform::CreateHiddenFile(path, &file, &taken).failed()) {
      if (taken) continue;
      return false;
    }
    // A journal that no other run can tell alive from dead would be
    // honoured while this run still writes: without locks, none is kept.
    const bool locked = platform::LockFile(file);
    if (!locked || !StillNamed(path, file)) {
      if (!locked) platform::RemoveFile(path);
      platform::CloseFile(&file);
      if (!locked) return false;
      continue;
    }
    const std::string header = JournalHeader(platform::ProcessId());
    platform::MappedFile map;
    if (platform::WriteAt(file, 0, header.data(), header.size()).failed() ||
        platform::MapFile(file, kJournalSize, &map).failed()) {
      platform::RemoveFile(path);
      platform::CloseFile(&file);
      return false;
    }
    directory->path = path;
    directory->file = file;
    directory->map = map;
    ++directory->journal;
    directory->slots = 0;
    directory->empty_slots.clear();
    directory->standing = 0;
    directory->unsynced = true;
    return true;
  }
  return false;
}

bool RunJournals::Note(const std::string& path, const platform::FileIdentity& identity,
                       uint64_t length, OutputNote* note) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (note->directory == nullptr) note->directory = DirectoryOf(path);
  JournalDirectory* directory = note->directory;
  if (directory == nullptr || directory->unusable) return false;
  if (!directory->file.is_open()) {
    if (!MakeJournal(directory)) {
      directory->unusable = true;
      return false;
    }
  }
  // A note of a journal that went meanwhile no longer stands anywhere.
  if (note->standing && note->journal != directory->journal) note->standing = false;
  if (!note->standing) {
    if (!directory->empty_slots.empty()) {
      note->slot = directory->empty_slots.back();
      directory->empty_slots.pop_back();
    } else if (directory->slots < kSlotsOfOwnJournal) {
      note->slot = directory->slots++;
    } else {
      return false;
    }
    note->journal = directory->journal;
    note->standing = true;
    ++directory->standing;
  } else {
    // A note moved is first cleared: a kill in the midst of the store then
    // leaves no note, never a mixture of the old and the new.
    StoreCleared(directory->map.data + SlotOffset(note->slot));
  }
  StoreNote(directory->map.data + SlotOffset(note->slot),
            JournalSlot(note->slot, JournalNote{identity, length}));
  directory->unsynced = true;
  return true;
}

void RunJournals::Clear(OutputNote* note) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!note->standing) return;
  note->standing = false;
  JournalDirectory* directory = note->directory;
  if (!directory->file.is_open() || note->journal != directory->journal) return;
  StoreCleared(directory->map.data + SlotOffset(note->slot));
  directory->empty_slots.push_back(note->slot);
  --directory->standing;
  directory->unsynced = true;
}

platform::Error RunJournals::MakeClearsDurable(std::string* failed) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const std::unique_ptr<JournalDirectory>& directory : directories_) {
    if (!directory->file.is_open() || !directory->unsynced) continue;
    const platform::Error synced = platform::SyncMappedFile(directory->file, directory->map);
    if (synced.failed()) {
      *failed = directory->path;
      return synced;
    }
    directory->unsynced = false;
  }
  return platform::Error{};
}

platform::Error RunJournals::OnFirstLock(const std::string& path, platform::FileHandle file,
                                         const platform::FileIdentity& identity, Undo* undo,
                                         std::string* failed) {
  std::lock_guard<std::mutex> hold(mutex_);
  *undo = Undo{};
  if (!looked_at_.insert({identity.device, identity.inode}).second) return platform::Error{};
  JournalDirectory* directory = DirectoryOf(path);
  if (directory == nullptr) return platform::Error{};
  if (!directory->listed) {
    directory->others = platform::NamesBeginningWith(directory->prefix, kJournalNamePrefix);
    directory->listed = true;
  }
  const std::string own = directory->file.is_open() ? FinalName(directory->path) : std::string();
  std::vector<std::string>& others = directory->others;
  for (size_t k = 0; k < others.size();) {
    if (others[k] == own) {
      ++k;
      continue;
    }
    bool drop = false;
    const platform::Error error =
        HonourJournal(directory->prefix + others[k], path, file, identity, undo, failed, &drop);
    if (drop) {
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
    if (error.failed()) return error;
  }
  return platform::Error{};
}

std::vector<FoundJournal> JournalsIn(const std::string& directory) {
  std::vector<FoundJournal> found;
  const std::string prefix = directory.empty() ? "" : platform::WithTrailingSeparator(directory);
  for (const std::string& name : platform::NamesBeginningWith(directory, kJournalNamePrefix)) {
    if (!IsJournalName(name)) continue;
    platform::FileHandle handle;
    if (platform::OpenForReading(prefix + name, &handle).failed()) continue;
    FoundJournal journal;
    journal.path = prefix + name;
    // Closing the handle lets go of the lock that the try may have taken.
    journal.run_alive = platform::TryLockFile(handle) == platform::LockTry::kHeldElsewhere;
    std::string bytes;
    if (ReadSmallFile(handle, &bytes)) journal.contents = ParseJournal(bytes);
    platform::CloseFile(&handle);
    found.push_back(std::move(journal));
  }
  return found;
}

// `drop` is set when the journal need not be looked at again by this run:
// it is gone, or it will never be honoured by it.
platform::Error RunJournals::HonourJournal(const std::string& journal, const std::string& output,
                                           platform::FileHandle file,
                                           const platform::FileIdentity& identity, Undo* undo,
                                           std::string* failed, bool* drop) {
  platform::FileHandle handle;
  if (platform::OpenForUpdate(journal, &handle).failed()) {
    *drop = true;
    return platform::Error{};
  }
  // Closing the handle releases the lock taken through it.
  struct Closer {
    platform::FileHandle* handle;
    ~Closer() { platform::CloseFile(handle); }
  } closer{&handle};
  const platform::LockTry lock = platform::TryLockFile(handle);
  if (lock != platform::LockTry::kTaken) {
    *drop = lock == platform::LockTry::kNoLocks;
    return platform::Error{};
  }
  if (!StillNamed(journal, handle)) {
    *drop = true;
    return platform::Error{};
  }
  std::string bytes;
  const bool read = ReadSmallFile(handle, &bytes);
  const JournalContents contents =
      read ? ParseJournal(bytes) : JournalContents{JournalContents::Kind::kGarbage, {}};
  if (contents.kind == JournalContents::Kind::kOtherVersion) {
    *drop = true;
    return platform::Error{};
  }
  if (contents.kind == JournalContents::Kind::kGarbage) {
    platform::RemoveFile(journal);
    *drop = true;
    return platform::Error{};
  }
  size_t left = contents.notes.size();
  for (const auto& [slot, note] : contents.notes) {
    if (note.identity != identity) continue;
    uint64_t length = 0;
    if (platform::FileLength(file, &length) && length > note.length) {
      const platform::Error cut = platform::CutFileBack(file, note.length);
      if (cut.failed()) {
        *failed = output;
        return cut;
      }
      if (!undo->cut) undo->from = length;
      undo->cut = true;
      undo->to = note.length;
    }
    const std::string empty = JournalSlot(slot, std::nullopt);
    const platform::Error cleared =
        platform::WriteAt(handle, SlotOffset(slot), empty.data(), empty.size());
    if (cleared.failed()) {
      // The note would cut the file again past what this run appends: its
      // journal goes instead, or the run must write nothing more there.
      platform::RemoveFile(journal);
      *drop = true;
      if (!StillNamed(journal, handle)) return platform::Error{};
      *failed = journal;
      return cleared;
    }
    --left;
  }
  if (left == 0) {
    platform::RemoveFile(journal);
    *drop = true;
  }
  return platform::Error{};
}

void RunJournals::RemoveAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const std::unique_ptr<JournalDirectory>& directory : directories_) {
    if (!directory->file.is_open()) continue;
    platform::UnmapFile(&directory->map);
    if (directory->standing == 0) platform::RemoveFile(directory->path);
    platform::CloseFile(&directory->file);
    directory->standing = 0;
    directory->unusable = false;
  }
}

}  // namespace vtrim
