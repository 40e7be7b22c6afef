// Paths for the W calls of Win32: as they are while they fit in MAX_PATH,
// in the "\\?\" form beyond; and the full path name that form is made of.

#include "platform/windows/long_path.h"

#include <string>
#include <string_view>

#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

// Already in a form that the system passes on unparsed ("\\?\", and "\\.\"
// for devices); "/" stands for "\" in the full forms too.
bool IsDevicePath(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && separator(path[3]);
}

}  // namespace

// GetFullPathNameW drops the blanks and dots that end the last component,
// as the system does with every path it parses, so the "\\?\" form made
// from the full path names the file that the path names wherever it fits.
std::wstring FullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring buffer(size, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  buffer.resize(length);
  return buffer;
}

// The length that decides is the full path's: the system joins a relative
// path to the current directory before it measures. The full path is
// asked for every path, so that one short as written but long in full is
// caught too; it is cheap, and files are opened once per section, not per
// line.
std::wstring WidePath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (IsDevicePath(wide)) return wide;
  const std::wstring full = FullPath(wide);
  if (full.size() < MAX_PATH || IsDevicePath(full)) return wide;
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return wide;
}

}  // namespace vtrim::platform
