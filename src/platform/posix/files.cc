// Raw file access, deletion, the environment, the console and file
// identity on POSIX systems.
//
// File descriptors travel in FileHandle::value so that the rest of the tool
// never sees a system type. Every call that a signal may interrupt is
// retried, so that a stray signal never looks like a failed read or write.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

FileIdentity IdentityIn(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Keeps `fd` in `file` only when it names something other than a
// directory: a directory opens fine for reading but cannot be read as text.
bool AdoptUnlessDirectory(int fd, FileHandle* file) {
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return false;
  }
  file->value = fd;
  return true;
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

bool OpenWithFlags(const std::string& path, int flags, FileHandle* file) {
  file->value = -1;
  int fd = OpenRetrying(path, flags);
  if (fd < 0) return false;
  return AdoptUnlessDirectory(fd, file);
}

}  // namespace

bool OpenForReading(const std::string& path, FileHandle* file) {
  return OpenWithFlags(path, O_RDONLY | O_CLOEXEC, file);
}

// O_APPEND rather than a seek: every write lands at the end even if the
// file grows underneath us. The 0666 mode leaves the choice to the umask.
// A directory cannot be opened for writing, so no check for one is needed.
bool OpenForAppend(const std::string& path, FileHandle* file, bool* created) {
  file->value = -1;
  bool made;
  int fd = OpenAppendDescriptor(path, &made);
  if (created != nullptr) *created = made;
  if (fd < 0) return false;
  file->value = fd;
  return true;
}

long ReadSome(FileHandle file, char* data, size_t size) {
  ssize_t count;
  do {
    count = read(Descriptor(file), data, size);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

bool WriteAll(FileHandle file, const char* data, size_t size) {
  while (size > 0) {
    ssize_t count = write(Descriptor(file), data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

bool SeekToStart(FileHandle file) { return lseek(Descriptor(file), 0, SEEK_SET) == 0; }

// close() is not retried on EINTR: on Linux the descriptor is already gone
// by then and a retry could close one that another open has just reused.
bool CloseFile(FileHandle* file) {
  int result = close(Descriptor(*file));
  file->value = -1;
  return result == 0;
}

bool IsRegularFile(FileHandle file) {
  struct stat info;
  return fstat(Descriptor(file), &info) == 0 && S_ISREG(info.st_mode);
}

// flock, not fcntl locks: a record lock is dropped when any descriptor of
// the file closes, and two runs must exclude each other for as long as a
// section is being written. A file system without flock (ENOLCK, EINVAL)
// still gets the data: the lock only keeps runs apart, it never stops one.
bool LockFile(FileHandle file) {
  int result;
  do {
    result = flock(Descriptor(file), LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void UnlockFile(FileHandle file) { flock(Descriptor(file), LOCK_UN); }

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

void DeleteFile(const std::string& path) {
  int result;
  do {
    result = unlink(path.c_str());
  } while (result != 0 && errno == EINTR);
}

bool SyncFile(FileHandle file) {
  int result;
  do {
    result = fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SyncDirectory(const std::string& directory) {
  FileHandle handle;
  handle.value =
      OpenRetrying(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!handle.is_open()) return false;
  bool synced = SyncFile(handle);
  return CloseFile(&handle) && synced;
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

void WriteConsole(const char* data, size_t size) { fwrite(data, 1, size, stdout); }

void FlushConsole() { fflush(stdout); }

}  // namespace vtrim::platform
