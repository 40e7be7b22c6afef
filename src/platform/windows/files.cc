// Raw file access (cutting back an append that went only part of the way
// included), the small files written in place that journal a run, locks,
// deletion, the environment and file identity on Windows.
//
// Handles travel in FileHandle::value so that the rest of the tool never
// sees a system type. Every file is opened sharing read, write and delete,
// so that a run never keeps another program from a capture or board file.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/file_time.h"
#include "platform/windows/long_path.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

// The error that the call just made left as the thread's last error.
Error LastError() { return Error{GetLastError()}; }

// No error when the call succeeded; otherwise the one it left.
Error ErrorUnless(bool succeeded) { return succeeded ? Error{} : LastError(); }

Error Adopt(HANDLE handle, FileHandle* file) {
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file->value = reinterpret_cast<intptr_t>(handle);
  return Error{};
}

FileIdentity IdentityIn(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The volume serial number and file index, as for every file on a disk.
// A device (which an output name may stand for) has no file index; its
// identity is then the 128-bit id of the file, folded into 64 bits, which
// every handle of it gives alike.
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) return IdentityIn(info);
  FILE_ID_INFO id;
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return std::nullopt;
  uint64_t halves[2];
  static_assert(sizeof halves == sizeof id.FileId);
  std::memcpy(halves, &id.FileId, sizeof halves);
  return FileIdentity{id.VolumeSerialNumber, halves[0] ^ halves[1]};
}

// Opens `path` only to ask about the file. FILE_FLAG_BACKUP_SEMANTICS lets
// a directory be asked too; no access to the contents is needed, so a file
// that another program holds open exclusively still answers.
HANDLE OpenToAsk(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Windows locks byte ranges, and a locked range refuses the writes of every
// other handle, this process's own included. The lock that keeps two runs'
// sections apart therefore covers one byte at the very top of the offset
// range, where no data ever lies: like flock, it keeps out only those who
// ask for it, and the handle that holds it still appends freely.
OVERLAPPED LockPlace() {
  OVERLAPPED where = {};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  return where;
}

}  // namespace

// The system's text in the user's language, without the line end that
// FormatMessage puts after it; a code it has no text for is shown as its
// number.
std::string ErrorReason(Error error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ')) {
    reason.pop_back();
  }
  if (reason.empty()) return "error " + std::to_string(error.code);
  return Narrow(reason);
}

// Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
Error OpenForReading(const std::string& path, FileHandle* file) {
  file->value = -1;
  return Adopt(CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr),
               file);
}

// Learning the length would take one more call.
Error OpenForReading(const std::string& path, FileHandle* file, std::optional<uint64_t>* length) {
  length->reset();
  return OpenForReading(path, file);
}

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
// end, as one piece, even while another process appends; OPEN_ALWAYS
// creates a missing file and never truncates one, and says which it did.
Error OpenForAppend(const std::string& path, FileHandle* file, bool* created) {
  file->value = -1;
  HANDLE handle =
      CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  if (created != nullptr) *created = code != ERROR_ALREADY_EXISTS;
  if (handle == INVALID_HANDLE_VALUE) return Error{code};
  return Adopt(handle, file);
}

Error InputOutputError() { return Error{ERROR_READ_FAULT}; }

// A hidden file that the system deletes when its one handle closes, which
// it does when the process ends, however it ends.
Error OpenTemporaryFile(const std::string& directory, FileHandle* file) {
  file->value = -1;
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = (directory.empty() ? std::string(".\\") : directory) + ".vtrim-held-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    HANDLE handle = CreateFileW(
        WidePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return Adopt(handle, file);
    if (GetLastError() != ERROR_FILE_EXISTS) return LastError();
  }
  return Error{ERROR_FILE_EXISTS};
}

// The end of a pipe's writer reads as the end of the file.
Error ReadSome(FileHandle file, char* data, size_t size, int64_t* count) {
  DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  *count = 0;
  if (!ReadFile(Handle(file), data, wanted, &got, nullptr)) {
    const DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE ? Error{} : Error{code};
  }
  *count = static_cast<int64_t>(got);
  return Error{};
}

// Each piece is read at its own offset: a handle opened without
// FILE_FLAG_OVERLAPPED reads synchronously from the offset given.
Error ReadAt(FileHandle file, uint64_t offset, char* data, size_t size, int64_t* count) {
  size_t got = 0;
  *count = 0;
  while (got < size) {
    const uint64_t at = offset + got;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = size - got;
    const DWORD wanted = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD piece = 0;
    if (!ReadFile(Handle(file), data + got, wanted, &piece, &place)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return Error{code};
    }
    if (piece == 0) break;
    got += piece;
  }
  *count = static_cast<int64_t>(got);
  return Error{};
}

// A write that the system takes without error but with no byte written
// would repeat for ever: it counts as a full disk.
Error WriteAll(FileHandle file, const char* data, size_t size) {
  while (size > 0) {
    DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!WriteFile(Handle(file), data, piece, &count, nullptr)) return LastError();
    if (count == 0) return Error{ERROR_DISK_FULL};
    data += count;
    size -= count;
  }
  return Error{};
}

Error SeekToStart(FileHandle file) {
  LARGE_INTEGER start = {};
  return ErrorUnless(SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN) != 0);
}

Error CloseFile(FileHandle* file) {
  const Error error = ErrorUnless(CloseHandle(Handle(*file)) != 0);
  file->value = -1;
  return error;
}

// A disk file, and not a directory (which only FILE_FLAG_BACKUP_SEMANTICS
// opens).
bool IsRegularFile(FileHandle file) {
  if (GetFileType(Handle(file)) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(Handle(file), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileLength(FileHandle file, uint64_t* length) {
  if (!file.is_open()) return false;
  if (GetFileType(Handle(file)) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(file), &size) || size.QuadPart < 0) return false;
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

// An output file is opened for appending only, and such a handle may not
// set the end of the file: a second handle to the same file, with write
// access, does it. It takes no lock of its own; the caller holds the
// section lock of the first handle, which lies far beyond any data, and
// the appending handle's next write goes to the new end.
Error CutFileBack(FileHandle file, uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return Error{ERROR_INVALID_PARAMETER};
  HANDLE writer = ReOpenFile(Handle(file), GENERIC_WRITE, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) return LastError();
  LARGE_INTEGER place;
  place.QuadPart = static_cast<LONGLONG>(length);
  Error error =
      ErrorUnless(SetFilePointerEx(writer, place, nullptr, FILE_BEGIN) && SetEndOfFile(writer));
  const Error closed = ErrorUnless(CloseHandle(writer) != 0);
  return error.failed() ? error : closed;
}

// LockFileEx waits while another handle holds the range. A file system
// without locks refuses, and the file is written without one.
bool LockFile(FileHandle file) {
  if (!file.is_open()) return false;
  OVERLAPPED where = LockPlace();
  return LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0;
}

void UnlockFile(FileHandle file) {
  OVERLAPPED where = LockPlace();
  UnlockFileEx(Handle(file), 0, 1, 0, &where);
}

// Another handle's lock on the range refuses at once with a lock
// violation; any other refusal means that the file system has no locks.
LockTry TryLockFile(FileHandle file) {
  OVERLAPPED where = LockPlace();
  if (LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where)) {
    return LockTry::kTaken;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockTry::kHeldElsewhere : LockTry::kNoLocks;
}

// CREATE_NEW makes the name this call's alone.
Error CreateHiddenFile(const std::string& path, FileHandle* file, bool* taken) {
  file->value = -1;
  HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  const DWORD code = GetLastError();
  *taken =
      handle == INVALID_HANDLE_VALUE && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
  if (handle == INVALID_HANDLE_VALUE) return Error{code};
  return Adopt(handle, file);
}

// Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
Error OpenForUpdate(const std::string& path, FileHandle* file) {
  file->value = -1;
  return Adopt(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
               file);
}

// On a handle opened for synchronous access, the offset that an OVERLAPPED
// carries makes WriteFile a positioned write.
Error WriteAt(FileHandle file, uint64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (!WriteFile(Handle(file), data, piece, &count, &where)) return LastError();
    if (count == 0) return Error{ERROR_DISK_FULL};
    data += count;
    size -= count;
    offset += count;
  }
  return Error{};
}

// A mapping larger than the file makes the file that long.
Error MapFile(FileHandle file, size_t size, MappedFile* mapped) {
  *mapped = MappedFile{};
  const uint64_t wide = size;
  HANDLE mapping =
      CreateFileMappingW(Handle(file), nullptr, PAGE_READWRITE, static_cast<DWORD>(wide >> 32),
                         static_cast<DWORD>(wide), nullptr);
  if (mapping == nullptr) return LastError();
  void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (data == nullptr) {
    const Error error = LastError();
    CloseHandle(mapping);
    return error;
  }
  mapped->data = static_cast<char*>(data);
  mapped->size = size;
  mapped->mapping = reinterpret_cast<intptr_t>(mapping);
  return Error{};
}

void UnmapFile(MappedFile* mapped) {
  if (mapped->data != nullptr) UnmapViewOfFile(mapped->data);
  if (mapped->mapping != -1) CloseHandle(reinterpret_cast<HANDLE>(mapped->mapping));
  *mapped = MappedFile{};
}

// FlushViewOfFile starts the writing of the view's pages; FlushFileBuffers
// waits until they and the rest of the file are stored.
Error SyncMappedFile(FileHandle file, const MappedFile& mapped) {
  if (mapped.data != nullptr && !FlushViewOfFile(mapped.data, mapped.size)) return LastError();
  return SyncFile(file);
}

uint64_t ProcessId() { return GetCurrentProcessId(); }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  HANDLE handle = OpenToAsk(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

std::optional<FileIdentity> IdentityOf(FileHandle file) { return IdentityOfHandle(Handle(file)); }

std::optional<FileIdentity> IdentityOf(FileHandle file, bool* regular) {
  *regular = IsRegularFile(file);
  return IdentityOfHandle(Handle(file));
}

// CreateFile refuses a directory and a read-only file with the same
// error; a missing file is made in the directory its name ends in, whose
// own read-only mark Windows ignores.
Error ExamineAppendTarget(const std::string& path, AppendTarget* target) {
  *target = AppendTarget{};
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return Error{ERROR_ACCESS_DENIED};
    }
    HANDLE handle = OpenToAsk(path);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    target->identity = IdentityOfHandle(handle);
    target->regular = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER size;
    if (target->regular && GetFileSizeEx(handle, &size)) {
      target->length = static_cast<uint64_t>(size.QuadPart);
    }
    CloseHandle(handle);
    return Error{};
  }
  const DWORD code = GetLastError();
  if (code != ERROR_FILE_NOT_FOUND) return Error{code};
  const std::string directory = DirectoryPart(path);
  const DWORD parent = GetFileAttributesW(WidePath(directory.empty() ? "." : directory).c_str());
  if (parent == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((parent & FILE_ATTRIBUTE_DIRECTORY) == 0) return Error{ERROR_DIRECTORY};
  return Error{};
}

void RemoveFile(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

// FlushFileBuffers wants a handle that may write, and the files synced are
// often open for reading only: such a file is opened again from its handle
// for appending, which changes nothing in it, and flushed through that.
Error SyncFile(FileHandle file) {
  if (FlushFileBuffers(Handle(file))) return Error{};
  if (GetLastError() != ERROR_ACCESS_DENIED) return LastError();
  HANDLE writer = ReOpenFile(Handle(file), FILE_APPEND_DATA, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) return LastError();
  const Error flushed = ErrorUnless(FlushFileBuffers(writer) != 0);
  CloseHandle(writer);
  return flushed;
}

// Nothing to do: NTFS journals its directories, so the entry of a file
// whose data has been flushed is found after a crash without a flush of
// the directory (which Win32 does not offer for directories anyway).
Error SyncDirectory(const std::string&) { return Error{}; }

// The last-write time to the 100 nanoseconds that FILETIME counts, taken
// from the epoch as on POSIX.
std::optional<FileStamp> StampOf(const std::string& path) {
  HANDLE handle = OpenToAsk(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  const int64_t ticks =
      static_cast<int64_t>(Ticks(info.ftLastWriteTime)) - kEpochSeconds * kTicksPerSecond;
  FileStamp stamp;
  stamp.identity = IdentityIn(info);
  stamp.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modified_seconds = ticks / kTicksPerSecond;
  stamp.modified_nanoseconds = ticks % kTicksPerSecond * 100;
  return stamp;
}

// An empty value and a missing one both come back as 0 characters; only
// the error code tells them apart.
std::optional<std::string> GetEnvironment(const char* name) {
  const std::wstring wide_name = Widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;
  value.resize(length);
  return Narrow(value);
}

}  // namespace vtrim::platform
