// The wildcard file search and the DOS date and time that come with each
// file found, on POSIX systems.
//
// Names are matched as platform/wildcard.h says. Results come sorted so
// that a run does not depend on the order in which the directory happens
// to hold its entries.
//
// The names that a shell expanded a pattern into share one reading of
// their directory, in which a name without wildcards is looked up by its
// spelling with letters folded: a hundred thousand names then cost one
// listing and a binary search each, not a listing each.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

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
// link counts as nothing. `info` is the file's when it is one.
bool IsRegularFile(const std::string& path, struct stat* info) {
  return stat(path.c_str(), info) == 0 && S_ISREG(info->st_mode);
}

using CivilTime = std::tuple<int, int, int, int, int, int>;

CivilTime Civil(const struct tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// The first and last instants that a DOS date and time can hold.
constexpr CivilTime kEarliest{1980, 1, 1, 0, 0, 0};
constexpr CivilTime kLatest{2107, 12, 31, 23, 59, 58};

// The file `name` in `directory` as the search reports it, when it is a
// regular file (a link counts as the file it leads to). The one look at it
// tells its identity too, so that nothing need look at it again to tell
// one file from another.
bool LookAt(const std::string& directory, std::string name, FoundFile* file) {
  struct stat info;
  if (!IsRegularFile(directory + name, &info)) return false;
  file->size = static_cast<uint64_t>(info.st_size);
  file->identity =
      FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  file->name = std::move(name);
  PackDosDateTime(static_cast<int64_t>(info.st_mtime), &file->dos_date, &file->dos_time);
  return true;
}

// The entries of one directory, read once, and, where many names are to
// be looked up in it, the order of their names with ASCII letters folded.
struct Listing {
  std::string directory;
  std::vector<std::string> names;
  std::vector<size_t> by_folded_name;  // empty until IndexByFoldedName
};

bool FoldedLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldAscii(static_cast<unsigned char>(x)) < FoldAscii(static_cast<unsigned char>(y));
  });
}

// `error`, when given, is set to the system's error when the directory
// cannot be listed; the listing is then empty.
Listing ReadListing(const std::string& directory, Error* error) {
  Listing listing;
  listing.directory = directory;
  if (error != nullptr) *error = Error{};
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    if (error != nullptr) *error = Error{static_cast<uint32_t>(errno)};
    return listing;
  }
  while (const struct dirent* entry = readdir(dir)) listing.names.push_back(entry->d_name);
  closedir(dir);
  return listing;
}

void IndexByFoldedName(Listing* listing) {
  std::vector<size_t>& order = listing->by_folded_name;
  for (size_t k = 0; k < listing->names.size(); ++k) order.push_back(k);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return FoldedLess(listing->names[a], listing->names[b]); });
}

std::vector<FoundFile> SortedByName(std::vector<FoundFile> found) {
  // std::string compares as unsigned bytes, which is the order wanted.
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

// What the final component `last` of a pattern finds in the listing. A
// name without wildcards can match only names equal to it but for the case
// of letters, which stand together in the folded order once the listing is
// indexed by it.
std::vector<FoundFile> FindIn(const Listing& listing, std::string_view last) {
  std::vector<FoundFile> found;
  auto try_entry = [&](size_t k) {
    FoundFile file;
    if (NameMatches(last, listing.names[k]) && LookAt(listing.directory, listing.names[k], &file)) {
      found.push_back(std::move(file));
    }
  };
  const std::vector<size_t>& order = listing.by_folded_name;
  if (order.empty() || last.find_first_of("*?") != std::string_view::npos) {
    for (size_t k = 0; k < listing.names.size(); ++k) try_entry(k);
    return SortedByName(std::move(found));
  }
  auto begin = std::lower_bound(
      order.begin(), order.end(), last,
      [&](size_t k, std::string_view key) { return FoldedLess(listing.names[k], key); });
  auto end = std::upper_bound(begin, order.end(), last, [&](std::string_view key, size_t k) {
    return FoldedLess(key, listing.names[k]);
  });
  for (auto it = begin; it != end; ++it) try_entry(*it);
  return SortedByName(std::move(found));
}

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

std::vector<std::string> NamesBeginningWith(const std::string& directory, std::string_view prefix,
                                            Error* error) {
  std::vector<std::string> names;
  for (std::string& name : ReadListing(directory, error).names) {
    if (std::string_view(name).starts_with(prefix)) names.push_back(std::move(name));
  }
  return names;
}

std::vector<FoundFile> FindFiles(const std::string& pattern, Error* error) {
  const Listing listing = ReadListing(DirectoryPart(pattern), error);
  return FindIn(listing, std::string_view(pattern).substr(FinalComponentStart(pattern)));
}

std::vector<std::vector<FoundFile>> FindFilesOfEach(const std::vector<std::string>& patterns) {
  std::map<std::string, std::vector<size_t>> by_directory;
  for (size_t k = 0; k < patterns.size(); ++k) {
    by_directory[DirectoryPart(patterns[k])].push_back(k);
  }
  std::vector<std::vector<FoundFile>> found(patterns.size());
  for (const auto& [directory, in_it] : by_directory) {
    Listing listing = ReadListing(directory, nullptr);
    IndexByFoldedName(&listing);
    for (size_t k : in_it) {
      found[k] =
          FindIn(listing, std::string_view(patterns[k]).substr(FinalComponentStart(patterns[k])));
    }
  }
  return found;
}

// A directory of few of the names is not worth its listing: they are
// looked up one by one.
std::vector<std::optional<FileIdentity>> IdentitiesOf(const std::vector<std::string>& paths) {
  constexpr size_t kListingPays = 16;
  std::map<std::string, std::vector<size_t>> by_directory;
  for (size_t k = 0; k < paths.size(); ++k) by_directory[DirectoryPart(paths[k])].push_back(k);
  std::vector<std::optional<FileIdentity>> identities(paths.size());
  for (const auto& [directory, in_it] : by_directory) {
    Error error;
    std::unordered_set<std::string> held;
    if (in_it.size() >= kListingPays) {
      for (std::string& name : ReadListing(directory, &error).names) held.insert(std::move(name));
    }
    for (size_t k : in_it) {
      const std::string_view last =
          std::string_view(paths[k]).substr(FinalComponentStart(paths[k]));
      // A name the listing lacks names no file, unless the directory could
      // not be listed (or the name has no final component to look for).
      const bool listed = in_it.size() >= kListingPays && error.ok() && !last.empty();
      if (listed && held.count(std::string(last)) == 0) continue;
      identities[k] = IdentityOf(paths[k]);
    }
  }
  return identities;
}

}  // namespace vtrim::platform
