// The wildcard file search and the DOS date and time that come with each
// file found, on Windows.
//
// The directory is listed whole and each name matched as
// platform/wildcard.h says, rather than handing the pattern to
// FindFirstFileW: the system would also match the short 8.3 names it keeps
// beside the real ones, finding files whose names do not match at all.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/wildcard.h"
#include "platform/windows/file_time.h"
#include "platform/windows/long_path.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

// A local wall-clock time as the ticks of a FILETIME.
uint64_t LocalTicks(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME civil = {};
  civil.wYear = year;
  civil.wMonth = month;
  civil.wDay = day;
  civil.wHour = hour;
  civil.wMinute = minute;
  civil.wSecond = second;
  FILETIME time;
  SystemTimeToFileTime(&civil, &time);
  return Ticks(time);
}

void PackLimit(bool latest, uint16_t* dos_date, uint16_t* dos_time) {
  *dos_date = latest ? static_cast<uint16_t>((127 << 9) | (12 << 5) | 31) : (1 << 5) | 1;
  *dos_time = latest ? static_cast<uint16_t>((23 << 11) | (59 << 5) | 29) : 0;
}

// The DOS format records local wall-clock time, so its limits are local
// ones too: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
void PackFileTime(const FILETIME& utc, uint16_t* dos_date, uint16_t* dos_time) {
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
  static const uint64_t earliest = LocalTicks(1980, 1, 1, 0, 0, 0);
  static const uint64_t past_latest = LocalTicks(2108, 1, 1, 0, 0, 0);
  const uint64_t ticks = Ticks(local);
  if (ticks < earliest || ticks >= past_latest ||
      !FileTimeToDosDateTime(&local, dos_date, dos_time)) {
    PackLimit(ticks >= past_latest, dos_date, dos_time);
  }
}

// NTFS keeps a directory in the order of its names with the letters in
// upper case; names equal that way (which one directory cannot hold) fall
// back to their bytes, so the order never depends on the listing.
bool ListsBefore(const FoundFile& a, const FoundFile& b) {
  const auto folded_less = [](char x, char y) {
    return FoldAscii(static_cast<unsigned char>(x)) < FoldAscii(static_cast<unsigned char>(y));
  };
  if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                   folded_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                   folded_less)) {
    return false;
  }
  return a.name < b.name;
}

// What the DOS search with no attribute bits gives: plain files, neither
// directories nor hidden nor system files.
bool IsListedFile(const WIN32_FIND_DATAW& entry) {
  constexpr DWORD kLeftOut =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (entry.dwFileAttributes & kLeftOut) == 0;
}

}  // namespace

void PackDosDateTime(int64_t seconds, uint16_t* dos_date, uint16_t* dos_time) {
  // Instants before 1601 or too late for a FILETIME are outside the range
  // by far.
  constexpr int64_t kLastSeconds = INT64_MAX / kTicksPerSecond - kEpochSeconds;
  if (seconds < -kEpochSeconds || seconds > kLastSeconds) {
    PackLimit(seconds > 0, dos_date, dos_time);
    return;
  }
  const uint64_t ticks = static_cast<uint64_t>(seconds + kEpochSeconds) * kTicksPerSecond;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  PackFileTime(utc, dos_date, dos_time);
}

// A directory with no entry at all (a drive's empty root) lists nothing,
// and that is no error.
std::vector<FoundFile> FindFiles(const std::string& pattern, Error* error) {
  std::vector<FoundFile> found;
  const std::string directory = DirectoryPart(pattern);
  const std::string_view last = std::string_view(pattern).substr(FinalComponentStart(pattern));

  if (error != nullptr) *error = Error{};
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileExW(WidePath(directory + "*").c_str(), FindExInfoBasic, &entry,
                                    FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (error != nullptr && code != ERROR_FILE_NOT_FOUND) *error = Error{code};
    return found;
  }
  do {
    if (!IsListedFile(entry)) continue;
    std::string name = Narrow(entry.cFileName);
    if (!WildcardNameMatches(last, name)) continue;
    FoundFile file;
    file.name = std::move(name);
    PackFileTime(entry.ftLastWriteTime, &file.dos_date, &file.dos_time);
    file.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    found.push_back(std::move(file));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);

  std::sort(found.begin(), found.end(), ListsBefore);
  return found;
}

// The system matches the pattern, which is quicker in a large directory;
// the long name is then checked, since a short 8.3 name may have matched.
std::vector<std::string> NamesBeginningWith(const std::string& directory, std::string_view prefix,
                                            Error* error) {
  std::vector<std::string> names;
  if (error != nullptr) *error = Error{};
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileExW(WidePath(directory + std::string(prefix) + "*").c_str(),
                                    FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (error != nullptr && code != ERROR_FILE_NOT_FOUND) *error = Error{code};
    return names;
  }
  do {
    std::string name = Narrow(entry.cFileName);
    if (std::string_view(name).starts_with(prefix)) names.push_back(std::move(name));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return names;
}

// Neither cmd nor PowerShell expands a pattern, so the names never come
// by the thousand here: each is searched on its own.
std::vector<std::vector<FoundFile>> FindFilesOfEach(const std::vector<std::string>& patterns) {
  std::vector<std::vector<FoundFile>> found;
  for (const std::string& pattern : patterns) found.push_back(FindFiles(pattern));
  return found;
}

// The names are looked up one by one: a listing would have to fold their
// case and forms as the file system does.
std::vector<std::optional<FileIdentity>> IdentitiesOf(const std::vector<std::string>& paths) {
  std::vector<std::optional<FileIdentity>> identities;
  identities.reserve(paths.size());
  for (const std::string& path : paths) identities.push_back(IdentityOf(path));
  return identities;
}

}  // namespace vtrim::platform
