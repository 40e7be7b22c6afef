// Path handling on POSIX systems: splitting, the current directory, the
// command search path and lexical normalisation.
//
// Everything here works on bytes with "/" as the only separator, so
// Shift_JIS file names pass through unchanged.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/search_path.h"

namespace vtrim::platform {

std::string DirectoryPart(const std::string& path) {
  return path.substr(0, FinalComponentStart(path));
}

size_t FinalComponentStart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// getcwd has no fixed upper bound on its length, so the buffer grows until
// the path fits. Should the current directory be unreachable (removed, or a
// parent unreadable), "./" still lets relative names be opened.
std::string CurrentDirectoryPrefix() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "./";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return WithTrailingSeparator(buffer);
}

std::string WithTrailingSeparator(const std::string& directory) {
  if (!directory.empty() && directory.back() == '/') return directory;
  return directory + "/";
}

char SearchPathListSeparator() { return ':'; }

bool IsRegularFileAt(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string SearchHitName(const std::string& path) { return AbsoluteNormalPath(path); }

bool FileNamesIgnoreCase() { return false; }

std::string AbsoluteNormalPath(const std::string& path) {
  const std::string full = IsAbsolute(path) ? path : CurrentDirectoryPrefix() + path;
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string component = full.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(std::move(component));
    }
    start = end + 1;
  }
  if (components.empty()) return "/";
  std::string result;
  for (const std::string& component : components) result += "/" + component;
  return result;
}

}  // namespace vtrim::platform
