// The console behind standard error and the monotonic clock on Windows:
// what the progress line is drawn with.
//
// A handle is a console exactly when GetConsoleMode accepts it. The
// progress line is written in UTF-16 with virtual-terminal processing on,
// like standard output, so that its control sequences work.

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

// A process has one console at most: two handles that are both consoles
// show on the same one.
bool StandardOutputIsStandardErrorTerminal() {
  return IsConsole(STD_OUTPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE);
}

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteStandardError(const char* data, size_t size) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
      SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    const std::wstring text = Widen(std::string_view(data, size));
    DWORD written = 0;
    WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // A file or a pipe gets the system's text as standard output does, in
  // code page 932.
  const std::string bytes = NarrowToCodePage932(Widen(std::string_view(data, size)));
  DWORD written = 0;
  WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int64_t MonotonicMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace vtrim::platform
