// Path handling on Windows: splitting, the current directory, the command
// search path and the full path name.
//
// Both "\" and "/" separate components, and a path may begin with a drive
// ("C:"). Paths are UTF-8 inside the tool, so no byte of a multibyte
// character can be taken for a separator.

#include <string>

#include "platform/platform.h"
#include "platform/search_path.h"
#include "platform/wildcard.h"
#include "platform/windows/long_path.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  return path.substr(0, FinalComponentStart(path));
}

// After the last separator, or after the drive of a path like "C:name".
size_t FinalComponentStart(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  return HasDrive(path) ? 2 : 0;
}

// "C:\x", "\\server\share\x" and "\x" (the root of the current drive) do
// not depend on the current directory; "C:x" does, on that of drive C.
bool IsAbsolute(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return HasDrive(path) && path.size() >= 3 && IsSeparator(path[2]);
}

// Should the current directory be unreachable, ".\" still lets relative
// names be opened.
std::string CurrentDirectoryPrefix() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return ".\\";
  std::wstring buffer(size, L'\0');
  DWORD length = GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return ".\\";
  buffer.resize(length);
  return WithTrailingSeparator(Narrow(buffer));
}

// The test is on the last byte and on "\" alone, as the system of old made
// it; a "/" before the added "\" does no harm, since Win32 takes a doubled
// separator as one.
std::string WithTrailingSeparator(const std::string& directory) {
  if (!directory.empty() && directory.back() == '\\') return directory;
  return directory + "\\";
}

char SearchPathListSeparator() { return ';'; }

bool IsRegularFileAt(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A found file is named by its full path in upper case: names are not
// case-sensitive here, so this is the same file, shown as the system of
// old showed it. Only ASCII letters change.
std::string SearchHitName(const std::string& path) {
  std::string full = AbsoluteNormalPath(path);
  for (char& c : full) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return full;
}

// On the text alone, as the POSIX version works: "." and ".." go,
// separators become "\", and nothing on disk is asked.
bool FileNamesIgnoreCase() { return true; }

std::string AbsoluteNormalPath(const std::string& path) {
  const std::wstring full = FullPath(Widen(path));
  return full.empty() ? path : Narrow(full);
}

}  // namespace vtrim::platform
