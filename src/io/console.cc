// Console output: the system's text as it is, Shift_JIS text converted.

#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"

namespace vtrim {

namespace {

void Write(const char* data, size_t size) {
  MakeWayForConsole(data, size);
  platform::WriteStandardOutput(data, size);
}

}  // namespace

void Say(const char* text) { Write(text, std::strlen(text)); }

void SaySjis(const char* text) {
  const size_t size = std::strlen(text);
  MakeWayForConsole(text, size);
  platform::WriteConsoleSjis(text, size);
}

void SaySjis(const char* prefix, const char* text) {
  Say(prefix);
  SaySjis(text);
}

void SayFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    Write(text.data(), static_cast<size_t>(size));
  }
  va_end(again);
}

void SayColour(int colour) {
  if (options.UseEscapes) SayFormat("%c[%dm", 27, colour);
}

void StatusTag(int colour, const char* text, bool line_feed) {
  SayColour(colour);
  Say(text);
  SayColour(0);
  if (line_feed) Say("\n");
}

void FlushSay() { platform::FlushConsole(); }

}  // namespace vtrim
