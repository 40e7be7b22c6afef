// The wildcard file search and the DOS date and time that come with each
// file found, on POSIX systems.
//
// Names are matched as platform/wildcard.h says. Results come sorted so
// that a run does not depend on the order in which the directory happens
// to hold its entries.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string_view>
#include <tuple>

#include "platform/platform.h"
#include "platform/wildcard.h"

namespace vtrim::platform {
namespace {

// Names beginning with "." are hidden here: only a pattern that begins
// with "." finds them.
bool NameMatches(std::string_view pattern, std::string_view name) {
  if (name.front() == '.' && (pattern.empty() || pattern.front() != '.')) {
    return false;
  }
  return WildcardNameMatches(pattern, name);
}

// Follows links, so a link to a file counts as that file and a dangling
// link counts as nothing.
bool IsRegularFile(const std::string& path, time_t* modified, uint64_t* size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *modified = info.st_mtime;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

using CivilTime = std::tuple<int, int, int, int, int, int>;

CivilTime Civil(const struct tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// The first and last instants that a DOS date and time can hold.
constexpr CivilTime kEarliest{1980, 1, 1, 0, 0, 0};
constexpr CivilTime kLatest{2107, 12, 31, 23, 59, 58};

}  // namespace

// The range check is done on the local broken-down time: the DOS format
// records local wall-clock time, so its limits are local ones too.
void PackDosDateTime(int64_t seconds, uint16_t* dos_date, uint16_t* dos_time) {
  time_t instant = static_cast<time_t>(seconds);
  struct tm local;
  CivilTime civil;
  if (static_cast<int64_t>(instant) == seconds && localtime_r(&instant, &local) != nullptr) {
    civil = Civil(local);
  } else {
    // Too far out for the system to convert: certainly outside the range.
    civil = seconds < 0 ? kEarliest : kLatest;
  }
  civil = std::clamp(civil, kEarliest, kLatest);
  auto [year, month, day, hour, minute, second] = civil;
  // A leap second (60) would otherwise spill into the minute field.
  second = std::min(second, 59);
  *dos_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *dos_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::vector<FoundFile> FindFiles(const std::string& pattern, Error* error) {
  std::vector<FoundFile> found;
  const std::string directory = DirectoryPart(pattern);
  const std::string_view last = std::string_view(pattern).substr(FinalComponentStart(pattern));

  if (error != nullptr) *error = Error{};
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) {
    if (error != nullptr) *error = Error{static_cast<uint32_t>(errno)};
    return found;
  }
  while (const struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (!NameMatches(last, name)) continue;
    time_t modified;
    uint64_t size;
    if (!IsRegularFile(directory + name, &modified, &size)) continue;
    FoundFile file;
    file.size = size;
    file.name = std::move(name);
    PackDosDateTime(static_cast<int64_t>(modified), &file.dos_date, &file.dos_time);
    found.push_back(std::move(file));
  }
  closedir(listing);

  // std::string compares as unsigned bytes, which is the order wanted.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

}  // namespace vtrim::platform
