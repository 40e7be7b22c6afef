// The ticks of a Win32 FILETIME and where the epoch falls among them,
// shared by the dates of the file search and the stamps of files.

#ifndef VTRIM_PLATFORM_WINDOWS_FILE_TIME_H_
#define VTRIM_PLATFORM_WINDOWS_FILE_TIME_H_

#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {

// A FILETIME counts 100-nanosecond ticks from 1601; the epoch is this many
// seconds later.
inline constexpr int64_t kTicksPerSecond = 10000000;
inline constexpr int64_t kEpochSeconds = 11644473600;

// The ticks that `time` holds, its two halves joined.
inline uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_WINDOWS_FILE_TIME_H_
