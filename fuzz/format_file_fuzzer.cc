// Fuzzes the format-file loader and its two lookups.
//
// The input is a format file. Its text as the reads give it is first taken
// the way a plain reading of the encoding rule says: UTF-8 when it begins
// with the byte-order mark, or when every byte above 127 belongs to a
// well-formed sequence and one sequence is of U+0800 or above; then
// converted (the C library's table, called here directly), unless a byte
// after the mark is no UTF-8 or a character has no Shift_JIS form, in which
// case the bytes are read as they are and the loader must have said so on
// standard error, with the right line. Its lines are those of the result.
// After loading, the message table must be what a plain reading of the
// message-line rules gives: the value after the key and one separator byte
// with its blanks and tabs skipped, the later line winning, the user's ID
// cut to 8 bytes with ": " after it, the defaults for what stays empty, the
// ID before both chat messages, and every length. Then every line that
// begins with "0" is looked up as a board header, and every line that
// begins with a double quote and a semicolon as a search line, and each
// lookup must find what a plain scan of the lines finds. Last, the report
// that a check makes of the file is written (to a silenced standard
// output), so that it meets every line the loader can be given.

#include <iconv.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "log/log.h"
#include "text/sjis.h"
#include "vtrim/fatal_exit.h"
#include "vtrim/format_file.h"
#include "vtrim/format_report.h"

namespace {

std::string scratch_file;
std::string error_file;  // the loader's standard error
std::array<std::string, vtrim::kMessageCount> defaults;
iconv_t from_utf8;

// Points standard error at error_file while it lives.
class ErrorCapture {
 public:
  ErrorCapture() : saved_(dup(STDERR_FILENO)) {
    const int file = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved_ < 0 || file < 0) vtrim_fuzz::Fail("cannot capture standard error");
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~ErrorCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

 private:
  int saved_;
};

// Loads the file and returns what the loader wrote on standard error;
// `reading` gets what the loader says of the file's bytes.
std::string Load(std::string_view bytes, vtrim::FormatReading* reading = nullptr) {
  vtrim_fuzz::WriteWholeFile(scratch_file, bytes);
  vtrim::ResetRunState();
  vtrim::FormatFileName = scratch_file;
  {
    ErrorCapture capture;
    vtrim::LoadFormatFile(vtrim::FormatFileName, reading);
  }
  vtrim_fuzz::Check(vtrim::FormatFileName == scratch_file, "the format file's path changed");
  std::string notice;
  vtrim_fuzz::ReadWholeFile(error_file, &notice);
  return notice;
}

// The size of the well-formed UTF-8 sequence at the start of `text`, by the
// code point it spells: a form longer than the code point needs, a
// surrogate and a code point above U+10FFFF are none. 0 when none begins
// there; `code_point` gets the code point.
size_t ReferenceSequence(std::string_view text, uint32_t* code_point) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t size = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    size = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < size) return 0;
  for (size_t k = 1; k < size; ++k) {
    const unsigned char byte = static_cast<unsigned char>(text[k]);
    if ((byte & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte & 0x3F);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[size] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code_point = value;
  return size;
}

// Where the first byte that begins no sequence stands, or the size.
size_t ReferenceBrokenAt(std::string_view text) {
  uint32_t code_point = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t size = ReferenceSequence(text.substr(at), &code_point);
    if (size == 0) return at;
    at += size;
  }
  return text.size();
}

bool ReferenceIsUtf8(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  if (ReferenceBrokenAt(text) < text.size()) return false;
  uint32_t code_point = 0;
  for (size_t at = 0; at < text.size();) {
    at += ReferenceSequence(text.substr(at), &code_point);
    if (code_point >= 0x800) return true;
  }
  return false;
}

// The C library's conversion of the whole text, or where it stopped.
bool LibraryShiftJis(std::string_view utf8, std::string* sjis, size_t* stopped_at) {
  iconv(from_utf8, nullptr, nullptr, nullptr, nullptr);
  std::string in(utf8);
  std::string out(in.size() + 16, '\0');
  char* from = in.data();
  size_t left = in.size();
  char* to = out.data();
  size_t room = out.size();
  if (iconv(from_utf8, &from, &left, &to, &room) == static_cast<size_t>(-1)) {
    *stopped_at = static_cast<size_t>(from - in.data());
    return false;
  }
  out.resize(out.size() - room);
  *sjis = out;
  return true;
}

// The reads of the file as the loader must take it, and the line that the
// loader must name on standard error (0 for none).
std::vector<vtrim_fuzz::ReferenceRead> ReferenceFormatReads(std::string_view bytes,
                                                            size_t* notice_line) {
  *notice_line = 0;
  const std::vector<vtrim_fuzz::ReferenceRead> as_is = vtrim_fuzz::ReferenceReads(bytes);
  std::string text;
  for (const vtrim_fuzz::ReferenceRead& read : as_is) text += read.line;
  if (!ReferenceIsUtf8(text)) return as_is;
  std::string_view utf8 = text;
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  size_t refused = ReferenceBrokenAt(utf8);
  std::string sjis;
  if (refused == utf8.size() && LibraryShiftJis(utf8, &sjis, &refused)) {
    return vtrim_fuzz::ReferenceReads(sjis);
  }
  *notice_line = 1 + static_cast<size_t>(std::count(utf8.begin(), utf8.begin() + refused, '\n'));
  return as_is;
}

void CheckNotice(const std::string& notice, size_t line, const vtrim::FormatReading& reading) {
  vtrim_fuzz::Check((reading.encoding == vtrim::FormatEncoding::kUtf8ReadAsShiftJis) == (line != 0),
                    "the reading's encoding disagrees with the notice");
  vtrim_fuzz::Check(reading.reason_line == line, "the reading names another line than the notice");
  if (line == 0) {
    vtrim_fuzz::Check(notice.empty(), "a notice for a file that converts or is Shift_JIS");
    return;
  }
  const std::string start = "vtrim: " + scratch_file + ":" + std::to_string(line) + ": ";
  const std::string end = "; the file is read as Shift_JIS\n";
  vtrim_fuzz::Check(
      notice.starts_with(start) && notice.ends_with(end) && notice.find('\n') == notice.size() - 1,
      "no notice, or a wrong one, for a file read as Shift_JIS after all");
}

std::string WithoutLineFeed(const std::string& line) {
  if (!line.empty() && line.back() == '\n') return line.substr(0, line.size() - 1);
  return line;
}

void CheckMessages(const std::vector<vtrim_fuzz::ReferenceRead>& lines) {
  std::array<std::string, vtrim::kMessageCount> expected;
  int ids_given = 0;
  for (const vtrim_fuzz::ReferenceRead& read : lines) {
    const std::string& line = read.line;
    for (int id = 0; id < vtrim::kMessageCount; ++id) {
      const char* key = vtrim::MessageKey(static_cast<vtrim::MessageId>(id));
      const size_t key_size = std::strlen(key);
      if (line.compare(0, key_size, key) != 0) continue;
      size_t start = key_size + 1;
      if (start > line.size()) start = line.size();
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      const std::string value = line.substr(start);
      if (id == vtrim::MyIDMes) {
        expected[id] = WithoutLineFeed(value).substr(0, 8) + ": ";
        ++ids_given;
      } else {
        expected[id] = value;
      }
      break;
    }
  }
  for (int id = 0; id < vtrim::kMessageCount; ++id) {
    if (id != vtrim::MyIDMes && expected[id].empty()) expected[id] = defaults[id];
  }
  if (ids_given > 0) {
    expected[vtrim::EntChatMes] = expected[vtrim::MyIDMes] + expected[vtrim::EntChatMes];
    expected[vtrim::RemChatMes] = expected[vtrim::MyIDMes] + expected[vtrim::RemChatMes];
  }
  vtrim_fuzz::Check((vtrim::options.MyIdGiven != 0) == (ids_given > 0), "wrong MyIdGiven");
  for (int id = 0; id < vtrim::kMessageCount; ++id) {
    vtrim_fuzz::Check(vtrim::messages.text[id] == expected[id], "wrong message text");
    if (id == vtrim::MyIDMes || id == vtrim::EntChatMes || id == vtrim::RemChatMes) continue;
    vtrim_fuzz::Check(vtrim::Len(static_cast<vtrim::MessageId>(id)) == expected[id].size(),
                      "wrong message length");
  }
}

void CheckBoardNames(const std::vector<vtrim_fuzz::ReferenceRead>& lines) {
  std::vector<std::string> expected;
  for (size_t k = 1; k < lines.size(); ++k) {
    if (lines[k - 1].line[0] == '0') expected.push_back(WithoutLineFeed(lines[k].line));
  }
  vtrim_fuzz::Check(vtrim::KnownBoardFileNames() == expected, "wrong board file names");
}

void CheckLookups(const std::vector<vtrim_fuzz::ReferenceRead>& lines) {
  for (const vtrim_fuzz::ReferenceRead& read : lines) {
    const std::string& line = read.line;
    if (line[0] == '0') {
      size_t match = 0;
      while (vtrim::SjisCompare(lines[match].line.c_str(), line.c_str()) != 0) ++match;
      vtrim::BoardEntry entry;
      const bool found = vtrim::LookupBoard(line.c_str(), &entry);
      vtrim_fuzz::Check(found == (match + 1 < lines.size()), "wrong board lookup");
      if (found) {
        vtrim_fuzz::Check(entry.matched_line == lines[match].line, "wrong board line");
        vtrim_fuzz::Check(entry.name_line == lines[match + 1].line, "wrong board name line");
      }
    }
    if (line.size() >= 2 && line[0] == '"' && line[1] == ';') {
      const size_t compared = line.size() - 1;
      size_t match = 0;
      while (std::strncmp(lines[match].line.c_str(), line.c_str(), compared) != 0) ++match;
      std::string entry;
      vtrim_fuzz::Check(vtrim::LookupSearch(line.c_str(), &entry), "a search line not found");
      vtrim_fuzz::Check(entry == lines[match].line, "wrong search entry");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vtrim_fuzz::SilenceStdout();
  // A sanitizer's report must reach the real standard error even while
  // the loader's is captured.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(dup(STDERR_FILENO))));
  const std::string scratch = vtrim_fuzz::MakeScratchDirectory();
  scratch_file = scratch + "/host.fmt";
  error_file = scratch + "/stderr";
  from_utf8 = iconv_open("CP932", "UTF-8");
  if (from_utf8 == reinterpret_cast<iconv_t>(-1)) vtrim_fuzz::Fail("no CP932 in iconv");
  Load("");
  defaults = vtrim::messages.text;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    vtrim::FormatReading reading;
    const std::string notice = Load(bytes, &reading);
    size_t notice_line = 0;
    const std::vector<vtrim_fuzz::ReferenceRead> lines = ReferenceFormatReads(bytes, &notice_line);
    CheckNotice(notice, notice_line, reading);
    CheckMessages(lines);
    CheckBoardNames(lines);
    CheckLookups(lines);
    vtrim::ShowFormatReport(scratch_file, reading);
  } catch (const vtrim::RunEnd&) {
    vtrim_fuzz::Fail("loading or a lookup ended the run");
  }
  return 0;
}
