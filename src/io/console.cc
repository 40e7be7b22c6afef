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

std::string Formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(size));
  }
  va_end(again);
  return text;
}

}  // namespace

void Say(const char* text) { Write(text, std::strlen(text)); }

void SayFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  if (!text.empty()) Write(text.data(), text.size());
}

void Notice(std::string_view text) {
  // In the order of the run's events where both outputs go to one place.
  platform::FlushConsole();
  MakeWayForStandardError();
  platform::WriteStandardError(text.data(), text.size());
}

void NoticeFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  Notice(text);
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

void PassConsole::Say(const char* text) { vtrim::Say(text); }

void PassConsole::SaySjis(const char* text) {
  const size_t size = std::strlen(text);
  MakeWayForConsole(text, size);
  converter_.WriteToConsole(text, size);
}

void PassConsole::SaySjis(const char* prefix, const char* text) {
  Say(prefix);
  SaySjis(text);
}

void PassConsole::SayFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  if (!text.empty()) Write(text.data(), text.size());
}

void PassConsole::SayColour(int colour) { vtrim::SayColour(colour); }

void PassConsole::StatusTag(int colour, const char* text, bool line_feed) {
  vtrim::StatusTag(colour, text, line_feed);
}

}  // namespace vtrim
