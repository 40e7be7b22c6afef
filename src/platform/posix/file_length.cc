// The length of an open file and cutting it back, on POSIX systems: what
// undoes an append that went only part of the way.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vtrim::platform {

bool FileLength(FileHandle file, uint64_t* length) {
  struct stat info;
  if (fstat(static_cast<int>(file.value), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *length = static_cast<uint64_t>(info.st_size);
  return true;
}

// ftruncate leaves an O_APPEND descriptor as it was: the next write still
// goes to the end, which is now `length`.
Error CutFileBack(FileHandle file, uint64_t length) {
  int result;
  do {
    result = ftruncate(static_cast<int>(file.value), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Error{} : Error{static_cast<uint32_t>(errno)};
}

}  // namespace vtrim::platform
