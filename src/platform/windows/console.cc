// Standard output on Windows.
//
// A console is written in UTF-16 with WriteConsoleW, so Japanese shows
// right whatever code page the console is set to, and with virtual-terminal
// processing on, so the colour sequences of the status tags show as
// colours. Anything else (a file, a pipe) gets code page 932 bytes
// throughout, written as they are: no C runtime in text mode adds a CR
// before each LF.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

struct Output {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool is_console = false;
  // Bytes for a redirected output, gathered so that a run makes few writes.
  std::string pending;
};

// Standard output is looked up afresh for each write: a program (a test)
// may point it elsewhere while the tool runs, and the C runtime's dup2 on
// descriptor 1 moves the system's handle with it.
Output& StandardOutput() {
  static Output out;
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == out.handle) return out;
  out.handle = handle;
  DWORD mode = 0;
  out.is_console = GetConsoleMode(handle, &mode) != 0;
  if (out.is_console) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  } else {
    // Should anything reach stdout through the C runtime, it must not
    // translate line ends either.
    _setmode(_fileno(stdout), _O_BINARY);
  }
  return out;
}

constexpr size_t kPendingLimit = 64 * 1024;

// A failing console write is not reported: the run's outputs are its files.
void WriteBytes(Output& out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    DWORD piece = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(out.handle, bytes.data(), piece, &count, nullptr) || count == 0) return;
    bytes.remove_prefix(count);
  }
}

void WriteWide(Output& out, std::wstring_view text) {
  while (!text.empty()) {
    DWORD count = 0;
    DWORD piece = text.size() > 0x4000 ? 0x4000 : static_cast<DWORD>(text.size());
    if (!WriteConsoleW(out.handle, text.data(), piece, &count, nullptr) || count == 0) return;
    text.remove_prefix(count);
  }
}

void Pend(Output& out, std::string_view bytes) {
  out.pending.append(bytes);
  if (out.pending.size() >= kPendingLimit) {
    WriteBytes(out, out.pending);
    out.pending.clear();
  }
}

}  // namespace

// The system's text is UTF-8 inside the tool; a redirected output gets it
// in code page 932, "?" standing for what that lacks.
void WriteStandardOutput(const char* data, size_t size) {
  Output& out = StandardOutput();
  const std::wstring wide = Widen(std::string_view(data, size));
  if (out.is_console) {
    WriteWide(out, wide);
  } else {
    Pend(out, NarrowToCodePage932(wide));
  }
}

// Shift_JIS text is code page 932 already: a redirected output gets its
// bytes as they are, bytes that begin no character included.
void SjisConverter::WriteToConsole(const char* data, size_t size) {
  Output& out = StandardOutput();
  if (out.is_console) {
    WriteWide(out, WidenShiftJis(std::string_view(data, size), L"\uFFFD"));
  } else {
    Pend(out, std::string_view(data, size));
  }
}

void FlushConsole() {
  Output& out = StandardOutput();
  WriteBytes(out, out.pending);
  out.pending.clear();
}

}  // namespace vtrim::platform
