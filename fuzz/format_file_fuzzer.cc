// Fuzzes the format-file loader and its two lookups.
//
// The input is a format file. After loading, the message table must be
// what a plain reading of the message-line rules gives: the value after
// the key and one separator byte with its blanks and tabs skipped, the
// later line winning, the user's ID cut to 8 bytes with ": " after it,
// the defaults for what stays empty, the ID before both chat messages, and
// every length. Then every line of the file that begins with "0" is looked
// up as a board header, and every line that begins with a double quote and
// a semicolon as a search line, and each lookup must find what a plain
// scan of the lines finds.

#include <array>
#include <cstring>

#include "fuzz_support.h"
#include "log/log.h"
#include "text/sjis.h"
#include "vtrim/fatal_exit.h"
#include "vtrim/format_file.h"

namespace {

std::string scratch_file;
std::array<std::string, vtrim::kMessageCount> defaults;

void Load(std::string_view bytes) {
  vtrim_fuzz::WriteWholeFile(scratch_file, bytes);
  vtrim::ResetRunState();
  vtrim::FormatFileName = scratch_file;
  vtrim::LoadFormatFile(vtrim::FormatFileName);
  vtrim_fuzz::Check(vtrim::FormatFileName == scratch_file, "the format file's path changed");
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
  scratch_file = vtrim_fuzz::MakeScratchDirectory() + "/host.fmt";
  Load("");
  defaults = vtrim::messages.text;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    Load(bytes);
    const std::vector<vtrim_fuzz::ReferenceRead> lines = vtrim_fuzz::ReferenceReads(bytes);
    CheckMessages(lines);
    CheckBoardNames(lines);
    CheckLookups(lines);
  } catch (const vtrim::RunEnd&) {
    vtrim_fuzz::Fail("loading or a lookup ended the run");
  }
  return 0;
}
