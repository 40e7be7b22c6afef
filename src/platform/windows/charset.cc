// The system's character set on Windows, the names made from Shift_JIS
// text, and a format file saved in UTF-8 made Shift_JIS.
//
// Inside the tool the system's text is UTF-8 on Windows whatever the
// machine's code pages: the command line, the environment and the file
// names come from the W functions, which hold every character. Shift_JIS
// names are therefore converted from code page 932 to UTF-8, as on a POSIX
// system whose locale is UTF-8.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "text/utf8.h"

namespace vtrim::platform {
namespace {

// The characters that Unicode holds twice for one code of code page 932,
// the form that an input method on other systems types first: the Windows
// table converts only the second, the form it maps that code to. The last
// two, the yen sign and the overline, are what 5C and 7E show in a
// Japanese font; the C library's table converts them so, and here they
// are mapped the same way, so that a file gives the same bytes on both.
struct Twin {
  wchar_t other;
  wchar_t windows;
};
constexpr Twin kTwins[] = {
    {L'\u301C', L'\uFF5E'},  // wave dash, 81 60
    {L'\u2016', L'\u2225'},  // double vertical line, 81 61
    {L'\u2212', L'\uFF0D'},  // minus sign, 81 7C
    {L'\u00A2', L'\uFFE0'},  // cent sign, 81 91
    {L'\u00A3', L'\uFFE1'},  // pound sign, 81 92
    {L'\u00AC', L'\uFFE2'},  // not sign, 81 CA
    {L'\u2014', L'\u2015'},  // em dash, 81 5C
    {L'\u00A5', L'\u005C'},  // yen sign, 5C
    {L'\u203E', L'\u007E'},  // overline, 7E
};

std::wstring WithWindowsTwins(std::wstring text) {
  for (wchar_t& c : text) {
    for (const Twin& twin : kTwins) {
      if (c == twin.other) c = twin.windows;
    }
  }
  return text;
}

std::optional<std::string> ShiftJisOf(std::string_view utf8) {
  return StrictlyNarrowToCodePage932(WithWindowsTwins(Widen(utf8)));
}

}  // namespace

// Nothing to read: the set inside is always UTF-8, and the console's
// encoding is settled when standard output is first written.
void StartSystemText() {}

// The Windows conversions keep no state: a converter has none of its own.
struct SjisConverter::State {};

SjisConverter::SjisConverter() = default;

SjisConverter::~SjisConverter() = default;

std::string SjisConverter::FileName(std::string_view sjis_name) {
  return Narrow(WidenShiftJis(sjis_name, L"_"));
}

// A redirected output gets code page 932 bytes, which Shift_JIS text is.
std::string_view SjisConverter::ConsoleText(std::string_view sjis) { return sjis; }

// Most files convert whole; only one with a character that code page 932
// lacks is taken one character at a time, to find that character.
size_t ConvertUtf8ToShiftJis(std::string_view utf8, std::string* sjis) {
  if (std::optional<std::string> whole = ShiftJisOf(utf8)) {
    *sjis = std::move(*whole);
    return utf8.size();
  }
  sjis->clear();
  size_t at = 0;
  while (at < utf8.size()) {
    size_t size = Utf8SequenceSize(utf8.substr(at));
    if (size == 0) size = 1;
    std::optional<std::string> character = ShiftJisOf(utf8.substr(at, size));
    if (!character) return at;
    *sjis += *character;
    at += size;
  }
  return at;
}

// The system's text is UTF-8 inside the tool.
std::string SystemTextFromUtf8(std::string_view utf8) { return std::string(utf8); }

}  // namespace vtrim::platform
