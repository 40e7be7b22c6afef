// UTF-8 to Shift_JIS for test fixtures, through the system's code page 932.

#include "sjis_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>

namespace vtrim_test {

std::string Sjis(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of zero, which would throw below.
  if (utf8.empty()) return std::string();
  const int size = static_cast<int>(utf8.size());
  // Measures only. The flag makes malformed UTF-8 return 0, so the second call, on text already
  // checked, does without it.
  int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide_size <= 0) throw std::runtime_error("text not in UTF-8: " + std::string(utf8));
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_size);
  BOOL lost = FALSE;
  // Here lost turns TRUE when the default character has to stand in for one that code page 932
  // lacks.
  int out_size = WideCharToMultiByte(932, 0, wide.data(), wide_size, nullptr, 0, nullptr, &lost);
  std::string out(static_cast<size_t>(out_size), '\0');
  WideCharToMultiByte(932, 0, wide.data(), wide_size, out.data(), out_size, nullptr, &lost);
  if (lost || out_size <= 0) throw std::runtime_error("text not in CP932: " + std::string(utf8));
  return out;
}

}  // namespace vtrim_test
