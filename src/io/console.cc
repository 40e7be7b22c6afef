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

// The free functions' standard output all passes through here. The progress display is told of the
// bytes before they go out, so the two calls must keep this order.
void Write(const char* data, size_t size) {
  MakeWayForConsole(data, size);
  platform::WriteStandardOutput(data, size);
}

// Measures first with a null buffer, then formats into a string of that size. The first vsnprintf
// uses up `args`, so the second needs its own copy. A formatting error or an empty result gives an
// empty string.
std::string Formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (size > 0) {
    // One byte more than the text, for the NUL that vsnprintf writes; the second resize cuts it
    // off again. Six characters take seven bytes here and end as six.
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
  // 27 is the escape character, so colour 0 gives the reset sequence ESC[0m.
  if (options.UseEscapes) SayFormat("%c[%dm", 27, colour);
}

void StatusTag(int colour, const char* text, bool line_feed) {
  SayColour(colour);
  Say(text);
  SayColour(0);
  if (line_feed) Say("\n");
}

void FlushSay() { platform::FlushConsole(); }

// Silence is tested before holding, so a silenced console keeps nothing either.
void Console::Put(bool sjis, const char* data, size_t size) {
  if (silent_) return;
  if (!holding_) {
    MakeWayForConsole(data, size);
    if (sjis) {
      converter_.WriteToConsole(data, size);
    } else {
      platform::WriteStandardOutput(data, size);
    }
    return;
  }
  const auto length = static_cast<uint32_t>(size);
  char head[5] = {sjis ? 'S' : 'T'};
  std::memcpy(head + 1, &length, sizeof length);
  held_.Append(std::string_view(head, sizeof head));
  held_.Append(std::string_view(data, size));
}

void Console::Hold() { holding_ = true; }

void Console::Silence() { silent_ = true; }

void Console::WriteHeld() {
  // Cleared before the replay, since Put would otherwise append each piece to held_ again.
  holding_ = false;
  // The pieces come back in pieces of their own size, so a kept piece may
  // straddle two of them; what is not yet whole waits here.
  std::string pending;
  held_.Replay([this, &pending](const char* data, size_t size) {
    pending.append(data, size);
    size_t at = 0;
    // A kept "ok\n" is 5 + 3 bytes. If 6 of them come first, the 1 byte after the head is less
    // than 3, so all 6 wait; with the other 2, the piece is put and `at` becomes 8.
    while (pending.size() - at >= 5) {
      uint32_t length;
      std::memcpy(&length, pending.data() + at + 1, sizeof length);
      if (pending.size() - at - 5 < length) break;
      Put(pending[at] == 'S', pending.data() + at + 5, length);
      at += 5 + length;
    }
    pending.erase(0, at);
  });
}

void Console::DropHeld() {
  holding_ = false;
  held_.Clear();
}

void Console::Say(const char* text) { Put(false, text, std::strlen(text)); }

void Console::SaySjis(const char* text) { Put(true, text, std::strlen(text)); }

void Console::SaySjis(const char* prefix, const char* text) {
  // Two pieces, because only the second may go through the converter.
  Say(prefix);
  SaySjis(text);
}

void Console::SayFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  if (!text.empty()) Put(false, text.data(), text.size());
}

void Console::SayColour(int colour) {
  if (options.UseEscapes) SayFormat("%c[%dm", 27, colour);
}

void Console::StatusTag(int colour, const char* text, bool line_feed) {
  SayColour(colour);
  Say(text);
  SayColour(0);
  if (line_feed) Say("\n");
}

}  // namespace vtrim
