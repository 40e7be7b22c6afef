// The length of an open file and cutting it back, on Windows: what undoes
// an append that went only part of the way.

#include <cstdint>

#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

}  // namespace

bool FileLength(FileHandle file, uint64_t* length) {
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
  HANDLE writer = ReOpenFile(Handle(file), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writer == INVALID_HANDLE_VALUE) return Error{GetLastError()};
  LARGE_INTEGER place;
  place.QuadPart = static_cast<LONGLONG>(length);
  Error error;
  if (!SetFilePointerEx(writer, place, nullptr, FILE_BEGIN) || !SetEndOfFile(writer)) {
    error = Error{GetLastError()};
  }
  if (!CloseHandle(writer) && error.ok()) error = Error{GetLastError()};
  return error;
}

}  // namespace vtrim::platform
