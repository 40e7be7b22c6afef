// The conversions between the tool's text and what Win32 takes.
//
// Inside the tool the system's text (arguments, paths, the environment) is
// UTF-8; the W functions of Win32 take UTF-16. Shift_JIS text is code page
// 932, converted by the system's own tables.

#ifndef VTRIM_PLATFORM_WINDOWS_WIDE_TEXT_H_
#define VTRIM_PLATFORM_WINDOWS_WIDE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace vtrim::platform {

// UTF-8 as UTF-16; a byte that is not part of a valid UTF-8 sequence
// becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// Shift_JIS (code page 932) bytes as UTF-16. Each byte that begins no
// character (a lead byte whose character a cut split, a byte that is no
// Shift_JIS) becomes `replacement`, and the bytes after it convert as
// they are.
std::wstring WidenShiftJis(std::string_view bytes, std::wstring_view replacement);

// UTF-16 in code page 932; a character that it cannot hold becomes "?".
std::string NarrowToCodePage932(std::wstring_view utf16);

// UTF-16 in code page 932, or nothing when it holds a character that code
// page 932 lacks (no look-alike stands in for one).
std::optional<std::string> StrictlyNarrowToCodePage932(std::wstring_view utf16);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_WINDOWS_WIDE_TEXT_H_
