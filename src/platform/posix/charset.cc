// The system's character set on POSIX systems: the locale's set, the
// conversion of Shift_JIS text into it with iconv(3), and that of a format
// file saved in UTF-8 into Shift_JIS.
//
// The C library's own tables for code page 932 (Shift_JIS with its NEC and
// IBM extensions) do the work. Each SjisConverter keeps its converters
// open and opens them again only when the set changes, so a pass opens
// them at most once a run; where the set needs no conversion, none is
// opened and text goes out as the bytes it is. The C library's table from UTF-8 already gives
// both Unicode forms of each doubled character its one code.

#include "platform/posix/charset.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "text/sjis.h"
#include "text/utf8.h"

namespace vtrim::platform {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kOtherReplacement[] = "?";
constexpr char kFileNameReplacement[] = "_";

// The set that StartSystemText last read, as nl_langinfo names it; set
// before any pass runs, and only read while passes run.
std::string system_codeset;

// The name in upper case without "-" and "_": the C library and users
// spell one set in several ways ("Shift_JIS", "SHIFT-JIS", "shift_jis").
std::string PlainName(const std::string& codeset) {
  std::string name;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return name;
}

// ASCII, where any byte above 127 means nothing to the system and the
// bytes are best left as they are, and the names of Shift_JIS itself.
bool NeedsNoConversion(const std::string& codeset) {
  static const char* const kAsIs[] = {"ANSIX3.41968", "ASCII",   "USASCII",    "SHIFTJIS",
                                      "SJIS",         "MSKANJI", "CSSHIFTJIS", "CP932",
                                      "WINDOWS31J",   "MS932",   "IBM943"};
  const std::string name = PlainName(codeset);
  for (const char* as_is : kAsIs) {
    if (name == as_is) return true;
  }
  return false;
}

// How many bytes to pass over where the converter stopped at `in`: both
// bytes of a whole character that the system's set lacks, so that its
// trail byte is not shown as a character of its own, and otherwise the one
// byte that begins no character.
size_t RefusedSize(iconv_t judge, char* in, size_t left) {
  const bool lead = left >= 2 && IsSjisLead(static_cast<unsigned char>(in[0]));
  if (judge == kNoConverter || !lead) return 1;
  char* from = in;
  size_t from_left = 2;
  char out[8];
  char* to = out;
  size_t room = sizeof out;
  iconv(judge, nullptr, nullptr, nullptr, nullptr);
  const bool whole = iconv(judge, &from, &from_left, &to, &room) != static_cast<size_t>(-1);
  return whole && from_left == 0 ? 2 : 1;
}

// Converts the `left` bytes at `in` with `converter`, appending to `out`,
// until they are all done (true) or the converter stops in front of bytes
// that do not convert (false: EILSEQ for bytes that make no character of
// the set, EINVAL for a character cut off at the end), `in` and `left` then
// telling where.
bool ConvertUntilRefused(iconv_t converter, char** in, size_t* left, std::string* out) {
  char chunk[256];
  while (*left > 0) {
    char* to = chunk;
    size_t room = sizeof chunk;
    const size_t result = iconv(converter, in, left, &to, &room);
    out->append(chunk, static_cast<size_t>(to - chunk));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

}  // namespace

// A converter's own converters of the C library, for the set they were
// opened for.
struct SjisConverter::State {
  std::string codeset;
  iconv_t to_system = kNoConverter;  // code page 932 to the system's set
  // Code page 932 to UTF-8, open only for sets other than UTF-8: it tells
  // a character that the system's set lacks from bytes that are none.
  iconv_t judge = kNoConverter;
  bool utf8 = false;
  // The console text of the latest line, kept so that its room is reused.
  std::string console_text;

  ~State() { Close(); }

  void Close() {
    if (to_system != kNoConverter) iconv_close(to_system);
    if (judge != kNoConverter) iconv_close(judge);
    to_system = judge = kNoConverter;
    utf8 = false;
  }

  // Opens the converters for the system's set, unless they are open for it.
  void Ready() {
    if (codeset == system_codeset) return;
    Close();
    codeset = system_codeset;
    if (codeset.empty() || NeedsNoConversion(codeset)) return;
    to_system = iconv_open(codeset.c_str(), "CP932");
    if (to_system == kNoConverter) return;
    utf8 = PlainName(codeset) == "UTF8";
    if (!utf8) judge = iconv_open("UTF-8", "CP932");
  }

  // Appends `sjis` converted to the system's set, `replacement` standing
  // for each byte passed over.
  void AppendConverted(std::string_view sjis, const char* replacement, std::string* out);
};

void SjisConverter::State::AppendConverted(std::string_view sjis, const char* replacement,
                                           std::string* out) {
  iconv(to_system, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a pointer to non-const input, which it only reads.
  char* in = const_cast<char*>(sjis.data());
  size_t left = sjis.size();
  while (!ConvertUntilRefused(to_system, &in, &left, out)) {
    const size_t passed = RefusedSize(judge, in, left);
    for (size_t k = 0; k < passed; ++k) out->append(replacement);
    in += passed;
    left -= passed;
  }
  // A set with shift states gets back to its initial state.
  char chunk[16];
  char* to = chunk;
  size_t room = sizeof chunk;
  iconv(to_system, nullptr, nullptr, &to, &room);
  out->append(chunk, static_cast<size_t>(to - chunk));
}

void StartSystemTextIn(const char* codeset) { system_codeset = codeset != nullptr ? codeset : ""; }

void StartSystemText() {
  setlocale(LC_CTYPE, "");
  StartSystemTextIn(nl_langinfo(CODESET));
}

SjisConverter::SjisConverter() : state_(std::make_unique<State>()) {}

SjisConverter::~SjisConverter() = default;

std::string_view SjisConverter::ConsoleText(std::string_view sjis) {
  state_->Ready();
  if (state_->to_system == kNoConverter) return sjis;
  state_->console_text.clear();
  state_->AppendConverted(sjis, state_->utf8 ? kUtf8Replacement : kOtherReplacement,
                          &state_->console_text);
  return state_->console_text;
}

void SjisConverter::WriteToConsole(const char* data, size_t size) {
  const std::string_view text = ConsoleText(std::string_view(data, size));
  WriteStandardOutput(text.data(), text.size());
}

std::string SjisConverter::FileName(std::string_view sjis_name) {
  state_->Ready();
  if (state_->to_system == kNoConverter) return std::string(sjis_name);
  std::string name;
  state_->AppendConverted(sjis_name, kFileNameReplacement, &name);
  return name;
}

// A format file is converted once a run, so its converter is opened for
// the call alone.
size_t ConvertUtf8ToShiftJis(std::string_view utf8, std::string* sjis) {
  sjis->clear();
  // Shift_JIS never takes more bytes than UTF-8 for a character.
  sjis->reserve(utf8.size());
  const iconv_t from_utf8 = iconv_open("CP932", "UTF-8");
  // A C library without the table converts nothing: the first character
  // is refused.
  if (from_utf8 == kNoConverter) return 0;
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  // Stopped in front of a character that code page 932 lacks, or done.
  ConvertUntilRefused(from_utf8, &in, &left, sjis);
  iconv_close(from_utf8);
  return static_cast<size_t>(in - utf8.data());
}
// One character at a time, so that each one the set lacks is passed over
// alone.
std::string SystemTextFromUtf8(std::string_view utf8) {
  const std::string& set = system_codeset;
  if (set.empty() || NeedsNoConversion(set) || PlainName(set) == "UTF8") return std::string(utf8);
  const iconv_t to_set = iconv_open(set.c_str(), "UTF-8");
  if (to_set == kNoConverter) return std::string(utf8);
  std::string text;
  char out[32];
  size_t at = 0;
  while (at < utf8.size()) {
    size_t size = Utf8SequenceSize(utf8.substr(at));
    if (size == 0) size = 1;
    char* in = const_cast<char*>(utf8.data() + at);
    size_t left = size;
    char* to = out;
    size_t room = sizeof out;
    if (iconv(to_set, &in, &left, &to, &room) == static_cast<size_t>(-1)) {
      text += '?';
    } else {
      text.append(out, static_cast<size_t>(to - out));
    }
    at += size;
  }
  // A set with shift states gets back to its initial state.
  char* to = out;
  size_t room = sizeof out;
  iconv(to_set, nullptr, nullptr, &to, &room);
  text.append(out, static_cast<size_t>(to - out));
  iconv_close(to_set);
  return text;
}

}  // namespace vtrim::platform
