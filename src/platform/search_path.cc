// The lookup of a name as the system looks up a command: the name, then
// each directory of PATH.

#include "platform/search_path.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

// The directories of PATH, in order. Empty entries are dropped: treating
// them as the current directory would search it a second time, out of
// turn, and the name itself is always tried there first anyway.
std::vector<std::string> SearchPathEntries() {
  std::vector<std::string> entries;
  std::optional<std::string> value = GetEnvironment("PATH");
  if (!value) return entries;
  const std::string& path = *value;
  const char separator = SearchPathListSeparator();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(separator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) entries.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

}  // namespace

std::optional<std::string> FindOnSearchPath(const std::string& name) {
  const size_t final_start = FinalComponentStart(name);
  if (final_start == name.size()) return std::nullopt;
  if (name.find_first_of("*?") != std::string::npos) return std::nullopt;

  if (IsRegularFileAt(name)) return SearchHitName(name);
  const std::string final_component = name.substr(final_start);
  for (const std::string& entry : SearchPathEntries()) {
    std::string candidate = WithTrailingSeparator(entry) + final_component;
    if (IsRegularFileAt(candidate)) return SearchHitName(candidate);
  }
  return std::nullopt;
}

}  // namespace vtrim::platform
