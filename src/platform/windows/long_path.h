// The form in which a path is handed to the W calls of Win32, whatever its
// length, and the full path name that it rests on.
//
// Without the system's long-path support (which the manifest asks for, and
// which Windows grants only where it is enabled), those calls refuse a path
// whose full form does not fit in MAX_PATH characters, the closing null
// included. The "\\?\" form of the full path has no such limit, but the
// system takes it as it stands: no "." or "..", no "/", no relative
// names. So a path that fits is passed as it is, and only one that does not
// is made absolute and normal and given the prefix.

#ifndef VTRIM_PLATFORM_WINDOWS_LONG_PATH_H_
#define VTRIM_PLATFORM_WINDOWS_LONG_PATH_H_

#include <string>
#include <string_view>

namespace vtrim::platform {

// `path` (UTF-8, relative or absolute, "\" or "/" separators, "." and ".."
// components) in UTF-16 for the W calls. A path whose full form is shorter
// than MAX_PATH (at most 259 characters) comes back as it is, only widened.
// A longer one comes back as the full path after "\\?\" ("\\?\C:\..."), or
// after "\\?\UNC\" for a share ("\\?\UNC\server\share\..."). A path that
// already begins with "\\?\" or "\\.\", or whose full form the system does
// not give, comes back as it is.
std::wstring WidePath(std::string_view path);

// The full path name of `path` as the system makes it from the text alone,
// asking nothing on disk and with no limit on the length: a relative path
// joined to the current directory (of its drive, for "C:name"), "/" made
// "\", "." and ".." components removed. Empty when the system gives none.
std::wstring FullPath(const std::wstring& path);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_WINDOWS_LONG_PATH_H_
