// Raw file access (cutting back an append that went only part of the way
// included), the small files written in place that journal a run, locks,
// deletion, the environment, the console and file identity on POSIX
// systems.
//
// File descriptors travel in FileHandle::value so that the rest of the tool
// never sees a system type. Every call that a signal may interrupt is
// retried, so that a stray signal never looks like a failed read or write.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

// The error that the call just made left in errno.
Error LastError() { return Error{static_cast<uint32_t>(errno)}; }

// No error when the call succeeded; otherwise the one it left in errno.
Error ErrorUnless(bool succeeded) { return succeeded ? Error{} : LastError(); }

FileIdentity IdentityIn(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Keeps `fd` in `file` only when it names something other than a
// directory: a directory opens fine for reading but cannot be read as text,
// and is refused as a write would be.
Error AdoptUnlessDirectory(int fd, FileHandle* file, std::optional<uint64_t>* length = nullptr) {
  struct stat info;
  Error error;
  if (fstat(fd, &info) != 0) {
    error = LastError();
  } else if (S_ISDIR(info.st_mode)) {
    error = Error{EISDIR};
  }
  if (error.failed()) {
    close(fd);
    return error;
  }
  file->value = fd;
  if (length != nullptr) {
    *length = S_ISREG(info.st_mode) ? std::optional<uint64_t>(static_cast<uint64_t>(info.st_size))
                                    : std::nullopt;
  }
  return Error{};
}

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens an existing file first, and creates it exclusively only when it is
// missing: that way the open itself says whether it made the file, at no
// cost for the files that exist. O_EXCL refuses a dangling symbolic link
// (it never follows one); that case is left to an ordinary create, which
// makes the link's target, and counted as made.
int OpenAppendDescriptor(const std::string& path, bool* created) {
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC;
  *created = false;
  int fd = OpenRetrying(path, kAppend);
  if (fd >= 0 || errno != ENOENT) return fd;
  *created = true;
  fd = OpenRetrying(path, kAppend | O_CREAT | O_EXCL);
  if (fd >= 0 || errno != EEXIST) return fd;
  return OpenRetrying(path, kAppend | O_CREAT);
}

Error OpenWithFlags(const std::string& path, int flags, FileHandle* file,
                    std::optional<uint64_t>* length = nullptr) {
  file->value = -1;
  if (length != nullptr) length->reset();
  int fd = OpenRetrying(path, flags);
  if (fd < 0) return LastError();
  return AdoptUnlessDirectory(fd, file, length);
}

}  // namespace

// The C library's text. The run takes only the character type from the
// user's locale, so the text is the C locale's: plain ASCII, which every
// console shows as it is.
std::string ErrorReason(Error error) { return std::strerror(static_cast<int>(error.code)); }

Error InputOutputError() { return Error{EIO}; }

Error OpenForReading(const std::string& path, FileHandle* file) {
  return OpenWithFlags(path, O_RDONLY | O_CLOEXEC, file);
}

// The length comes from the fstat that refuses a directory.
Error OpenForReading(const std::string& path, FileHandle* file, std::optional<uint64_t>* length) {
  return OpenWithFlags(path, O_RDONLY | O_CLOEXEC, file, length);
}

// O_APPEND rather than a seek: every write lands at the end even if the
// file grows underneath us. The 0666 mode leaves the choice to the umask.
// A directory cannot be opened for writing, so no check for one is needed.
Error OpenForAppend(const std::string& path, FileHandle* file, bool* created) {
  file->value = -1;
  bool made;
  int fd = OpenAppendDescriptor(path, &made);
  if (created != nullptr) *created = made;
  if (fd < 0) return LastError();
  file->value = fd;
  return Error{};
}

// Where the system can make a file without a name (O_TMPFILE), nothing
// can ever find it; elsewhere the name it was made under is removed at
// once.
Error OpenTemporaryFile(const std::string& directory, FileHandle* file) {
  file->value = -1;
  const std::string place = directory.empty() ? "." : directory;
#ifdef O_TMPFILE
  const int unnamed = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    file->value = unnamed;
    return Error{};
  }
#endif
  std::string name = place + "/.vtrim-held-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return LastError();
  unlink(name.c_str());
  file->value = fd;
  return Error{};
}

Error ReadSome(FileHandle file, char* data, size_t size, int64_t* count) {
  ssize_t got;
  do {
    got = read(Descriptor(file), data, size);
  } while (got < 0 && errno == EINTR);
  *count = got < 0 ? 0 : static_cast<int64_t>(got);
  return ErrorUnless(got >= 0);
}

Error ReadAt(FileHandle file, uint64_t offset, char* data, size_t size, int64_t* count) {
  size_t got = 0;
  *count = 0;
  while (got < size) {
    const ssize_t piece =
        pread(Descriptor(file), data + got, size - got, static_cast<off_t>(offset + got));
    if (piece < 0 && errno == EINTR) continue;
    if (piece < 0) return LastError();
    if (piece == 0) break;
    got += static_cast<size_t>(piece);
  }
  *count = static_cast<int64_t>(got);
  return Error{};
}

Error WriteAll(FileHandle file, const char* data, size_t size) {
  while (size > 0) {
    ssize_t count = write(Descriptor(file), data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += count;
    size -= static_cast<size_t>(count);
  }
  return Error{};
}

Error SeekToStart(FileHandle file) {
  return ErrorUnless(lseek(Descriptor(file), 0, SEEK_SET) == 0);
}

// close() is not retried on EINTR: on Linux the descriptor is already gone
// by then and a retry could close one that another open has just reused.
Error CloseFile(FileHandle* file) {
  const Error error = ErrorUnless(close(Descriptor(*file)) == 0);
  file->value = -1;
  return error;
}

bool IsRegularFile(FileHandle file) {
  struct stat info;
  return fstat(Descriptor(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileLength(FileHandle file, uint64_t* length) {
  if (!file.is_open()) return false;
  struct stat info;
  if (fstat(Descriptor(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *length = static_cast<uint64_t>(info.st_size);
  return true;
}

// ftruncate leaves an O_APPEND descriptor as it was: the next write still
// goes to the end, which is now `length`.
Error CutFileBack(FileHandle file, uint64_t length) {
  int result;
  do {
    result = ftruncate(Descriptor(file), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return ErrorUnless(result == 0);
}

// flock, not fcntl locks: a record lock is dropped when any descriptor of
// the file closes, and two runs must exclude each other for as long as a
// section is being written. A file system without flock (ENOLCK, EINVAL)
// still gets the data: the lock only keeps runs apart, it never stops one.
bool LockFile(FileHandle file) {
  if (!file.is_open()) return false;
  int result;
  do {
    result = flock(Descriptor(file), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void UnlockFile(FileHandle file) { flock(Descriptor(file), LOCK_UN); }

LockTry TryLockFile(FileHandle file) {
  int result;
  do {
    result = flock(Descriptor(file), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockTry::kTaken;
  return errno == EWOULDBLOCK ? LockTry::kHeldElsewhere : LockTry::kNoLocks;
}

// O_EXCL makes the name this call's alone, and refuses to follow a link
// that someone put there.
Error CreateHiddenFile(const std::string& path, FileHandle* file, bool* taken) {
  file->value = -1;
  const int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
  *taken = fd < 0 && errno == EEXIST;
  if (fd < 0) return LastError();
  file->value = fd;
  return Error{};
}

Error OpenForUpdate(const std::string& path, FileHandle* file) {
  return OpenWithFlags(path, O_RDWR | O_CLOEXEC, file);
}

Error WriteAt(FileHandle file, uint64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = pwrite(Descriptor(file), data, size, static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += count;
    size -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return Error{};
}

// A store past the file's end would raise SIGBUS, so the file is made long
// enough first.
Error MapFile(FileHandle file, size_t size, MappedFile* mapped) {
  *mapped = MappedFile{};
  uint64_t length = 0;
  if (!FileLength(file, &length)) return Error{EINVAL};
  if (length < size) {
    const Error grown = CutFileBack(file, size);
    if (grown.failed()) return grown;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor(file), 0);
  if (data == MAP_FAILED) return LastError();
  mapped->data = static_cast<char*>(data);
  mapped->size = size;
  return Error{};
}

void UnmapFile(MappedFile* mapped) {
  if (mapped->data != nullptr) munmap(mapped->data, mapped->size);
  *mapped = MappedFile{};
}

Error SyncMappedFile(FileHandle file, const MappedFile& mapped) {
  if (mapped.data != nullptr && msync(mapped.data, mapped.size, MS_SYNC) != 0) return LastError();
  return SyncFile(file);
}

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityIn(info);
}

std::optional<FileIdentity> IdentityOf(FileHandle file) {
  struct stat info;
  if (fstat(Descriptor(file), &info) != 0) return std::nullopt;
  return IdentityIn(info);
}

std::optional<FileIdentity> IdentityOf(FileHandle file, bool* regular) {
  struct stat info;
  *regular = false;
  if (fstat(Descriptor(file), &info) != 0) return std::nullopt;
  *regular = S_ISREG(info.st_mode);
  return IdentityIn(info);
}

// The rights are asked for the effective user, as open checks them. A
// missing file is made by open in the directory its name ends in.
Error ExamineAppendTarget(const std::string& path, AppendTarget* target) {
  *target = AppendTarget{};
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Error{EISDIR};
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return LastError();
    target->identity = IdentityIn(info);
    target->regular = S_ISREG(info.st_mode);
    if (target->regular) target->length = static_cast<uint64_t>(info.st_size);
    return Error{};
  }
  if (errno != ENOENT) return LastError();
  if (path.empty()) return Error{ENOENT};
  if (path.back() == '/') return Error{EISDIR};
  const std::string part = DirectoryPart(path);
  const char* directory = part.empty() ? "." : part.c_str();
  if (stat(directory, &info) != 0) return LastError();
  if (!S_ISDIR(info.st_mode)) return Error{ENOTDIR};
  if (faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  return Error{};
}

void RemoveFile(const std::string& path) {
  int result;
  do {
    result = unlink(path.c_str());
  } while (result != 0 && errno == EINTR);
}

Error SyncFile(FileHandle file) {
  int result;
  do {
    result = fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return ErrorUnless(result == 0);
}

// The sync's error comes first: it is the one that says the entries may
// be lost.
Error SyncDirectory(const std::string& directory) {
  FileHandle handle;
  handle.value =
      OpenRetrying(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!handle.is_open()) return LastError();
  const Error synced = SyncFile(handle);
  const Error closed = CloseFile(&handle);
  return synced.failed() ? synced : closed;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.identity = IdentityIn(info);
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  stamp.modified_nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return stamp;
}

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void WriteStandardOutput(const char* data, size_t size) { fwrite(data, 1, size, stdout); }

void FlushConsole() { fflush(stdout); }

}  // namespace vtrim::platform
