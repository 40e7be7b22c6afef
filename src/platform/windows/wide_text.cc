// UTF-8, UTF-16 and code page 932 through MultiByteToWideChar and
// WideCharToMultiByte.

#include "platform/windows/wide_text.h"

#include <optional>

#include "text/sjis.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

constexpr UINT kShiftJis = 932;

// The sizes the conversions take are ints; the tool's texts are far below
// that, and a larger one is cut rather than overflowing the count.
int CountOf(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

std::wstring ToWide(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int count = CountOf(bytes.size());
  int wide = MultiByteToWideChar(code_page, 0, bytes.data(), count, nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), count, result.data(), wide);
  return result;
}

std::string FromWide(UINT code_page, std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int count = CountOf(utf16.size());
  // UTF-8 takes no default character; code page 932 gets "?" for the
  // characters it lacks, rather than a look-alike ("e" for "\u00E9").
  const bool utf8 = code_page == CP_UTF8;
  const char* stand_in = utf8 ? nullptr : "?";
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int size =
      WideCharToMultiByte(code_page, flags, utf16.data(), count, nullptr, 0, stand_in, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, utf16.data(), count, result.data(), size, stand_in,
                      nullptr);
  return result;
}

// The conversion, or nothing when any byte does not convert.
std::optional<std::wstring> StrictlyWide(UINT code_page, std::string_view bytes) {
  const int count = CountOf(bytes.size());
  int wide = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring result(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), count, result.data(), wide);
  return result;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string Narrow(std::wstring_view utf16) { return FromWide(CP_UTF8, utf16); }

// Most text converts whole; only text with a byte that does not is taken
// one character at a time, to find the bytes to replace.
std::wstring WidenShiftJis(std::string_view bytes, std::wstring_view replacement) {
  if (bytes.empty()) return std::wstring();
  if (std::optional<std::wstring> whole = StrictlyWide(kShiftJis, bytes)) return *whole;
  std::wstring result;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t size =
        IsSjisLead(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
    if (std::optional<std::wstring> character = StrictlyWide(kShiftJis, bytes.substr(at, size))) {
      result += *character;
      at += size;
    } else {
      result += replacement;
      ++at;
    }
  }
  return result;
}

std::string NarrowToCodePage932(std::wstring_view utf16) { return FromWide(kShiftJis, utf16); }

std::optional<std::string> StrictlyNarrowToCodePage932(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int count = CountOf(utf16.size());
  BOOL refused = FALSE;
  int size = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, utf16.data(), count, nullptr, 0,
                                 "?", &refused);
  if (size <= 0 || refused) return std::nullopt;
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, utf16.data(), count, result.data(), size,
                      "?", nullptr);
  return result;
}

}  // namespace vtrim::platform
