// Board search capture: a board that the user reached by a search line.
//
// A search line ('"' and ';' at its start) tells which board the host is
// about to list. The board file is named from the format file's search
// entry, or with -L from the search line itself; the capture then waits for
// the listing header and appends what follows to that board file until the
// host's menu or prompt ends the search. Telegrams that arrive or are sent
// meanwhile go to their own extractors. Another search line, while waiting
// or capturing, starts the next board.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/console.h"
#include "log/message_tests.h"
#include "platform/platform.h"
#include "stdlog/stdlog.h"
#include "text/sjis.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

// What the naming phase found for one search line.
struct SearchBoard {
  std::string file_name;    // Shift_JIS, as the format file or the log has it
  std::string description;  // shown after "Searching:", line feed included
};

// How the waiting and capturing phases end.
enum class SearchStep {
  kListing,  // the listing header came: capture
  kRestart,  // a new search line came: name the next board
  kDone,     // the search is over
};

// The host's listing headings are matched byte for byte, line feed
// included.
bool IsListingHeader(Pass& pass, const char* line) {
  for (MessageId heading : {ContentMes, BaseNoteMes, ResManMes, BinaryMes}) {
    if (EqualsBytes(pass, line, heading)) return true;
  }
  return false;
}

// True when the byte at `at` is the trail byte of a whole Shift_JIS
// character that begins at the byte before it.
bool IsTrailOfCharacter(const std::string& name, size_t at) {
  return at < name.size() && IsSjisLead(static_cast<unsigned char>(name[at - 1])) &&
         (SjisClassTable[static_cast<unsigned char>(name[at])] & kSjisTrail) != 0;
}

// True for a byte that DOS and Windows refuse in a file name: the control
// bytes, the separators and drive colon, the wildcards, the quote and the
// redirections.
bool IsRefusedInName(char byte) {
  return static_cast<unsigned char>(byte) < 0x20 ||
         std::string_view("\\/:*?\"<>|").find(byte) != std::string_view::npos;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k] >= 'a' && text[k] <= 'z' ? static_cast<char>(text[k] - 32) : text[k];
    if (c != upper[k]) return false;
  }
  return true;
}

// True when Windows takes `name` for a device: its part before the first
// dot, less trailing blanks, is a device name in any case.
bool NamesDevice(const std::string& name) {
  std::string_view base = std::string_view(name).substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsIgnoringCase(base, device)) return true;
  }
  return base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
         (EqualsIgnoringCase(base.substr(0, 3), "COM") ||
          EqualsIgnoringCase(base.substr(0, 3), "LPT"));
}

// With -L: the name is the board path between the quotes, its first four
// semicolons made underscores, cut to 8 bytes, with ".log" after it. The
// path comes from the log, and the files it names must be ones that every
// system can hold, so that an archive cut on one system can be copied to
// another as it is: every byte that DOS or Windows refuses in a name
// becomes "_" (so the board file also stays in the current directory), and
// a name that Windows would take for a device gets "_" in front. The rule
// is the same on every system. Trail bytes are passed over, so a character
// whose trail byte is "\" or "|" stays whole.
void MakeAutoLogName(const char* line, SearchBoard* board) {
  const char* start = line + 2;
  const char* quote = std::strchr(start, '"');
  size_t length = quote != nullptr ? static_cast<size_t>(quote - start) : std::strlen(start);
  if (quote == nullptr && length > 0 && start[length - 1] == '\n') --length;
  std::string name(start, length);
  int semicolons = 0;
  for (char& byte : name) {
    if (byte == ';' && semicolons < 4) {
      byte = '_';
      ++semicolons;
    }
  }
  if (name.size() >= 8) name.resize(8);
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsTrailOfCharacter(name, i + 1)) {
      ++i;
    } else if (IsRefusedInName(name[i])) {
      name[i] = '_';
    }
  }
  board->file_name = (NamesDevice(name) ? "_" : "") + name + ".log";
  board->description = line;
}

// Without -L: the format file's search entry is the search text, one
// separator byte, then the file name and the description. The entry comes
// from the user's own configuration, so its name is taken as given, a path
// included. False when no entry matches.
bool LookupSearchEntry(const char* line, SearchBoard* board) {
  std::string entry;
  if (!LookupSearch(line, &entry)) return false;
  // The entry matched the search line less its last byte; the byte after
  // that is the separator, which the entry may lack.
  size_t search_size = std::strlen(line);
  if (search_size > 0) --search_size;
  SplitSearchEntry(entry, search_size, &board->file_name, &board->description);
  return true;
}

// Names the board file for the search line in `line`. False when the
// search is not one the format file knows.
bool NameBoardFile(const char* line, SearchBoard* board) {
  if (options.AutoLogName) {
    MakeAutoLogName(line, board);
    return true;
  }
  return LookupSearchEntry(line, board);
}

// The description ends with its own line feed, so the colour reset comes
// after it and no line feed is added.
void ShowSearching(Pass& pass, const SearchBoard& board) {
  if (!options.ShowStatus) return;
  pass.console.SayColour(35);
  pass.console.SaySjis("Searching:", board.description.c_str());
  pass.console.SayColour(0);
}

// Passes over what the host shows before the listing header. Only a
// telegram sent meanwhile is captured; one that arrives ends the search.
SearchStep WaitForListing(char* line, Pass& pass, char* look_ahead) {
  for (;;) {
    if (!pass.log.ReadLine(line)) return SearchStep::kDone;
    if (BeginsWithLength(pass, line, TeleMes, 0)) {
      CaptureTelegram(line, pass);
      return SearchStep::kDone;
    }
    if (IsSearchLine(line)) return SearchStep::kRestart;
    if (BeginsWithLength(pass, line, TopMenuMes, 0)) return SearchStep::kDone;
    if (BeginsWithLength(pass, line, HeaderMes, 1)) return SearchStep::kDone;
    if (BeginsWith(pass, line, SendForMes, 5)) CaptureSendRun(line, look_ahead, pass);
    if (IsListingHeader(pass, line)) return SearchStep::kListing;
  }
}

// Appends the listing to the board file. The line in `line` is the listing
// header. The host's menu and prompt are tested with shorter bounds here
// than while waiting.
SearchStep CaptureListing(char* line, Pass& pass, char* look_ahead, const SearchBoard& board) {
  CaptureFile file;
  OpenCapture(pass, file, pass.console.converter().FileName(board.file_name).c_str());
  if (!options.DropHeader) {
    file.Write(line);
    if (options.DisplayCut) pass.console.SaySjis("Log:", line);
  }
  for (;;) {
    // A last line without a line feed is the host's unfinished prompt:
    // it is not written.
    if (!pass.log.ReadLine(line) || pass.log.eof()) {
      file.Close();
      return SearchStep::kDone;
    }
    if (BeginsWith(pass, line, SendForMes, 5)) {
      CaptureSendRun(line, look_ahead, pass);
      // The host's notice that the telegram went out.
      pass.log.ReadLine(look_ahead);
      continue;
    }
    if (IsListingHeader(pass, line) && options.DropHeader) continue;
    if (BeginsWithLength(pass, line, TeleHeadMes, 0) || BeginsWithLength(pass, line, TeleMes, 0)) {
      file.Close();
      CaptureTelegram(line, pass);
      return SearchStep::kDone;
    }
    if (BeginsWith(pass, line, TopMenuMes, 10) || BeginsWithLength(pass, line, HeaderMes, 2)) {
      file.Close();
      return SearchStep::kDone;
    }
    if (IsSearchLine(line)) {
      file.Close();
      return SearchStep::kRestart;
    }
    file.Write(line);
    if (options.DisplayCut) pass.console.SaySjis("Log:", line);
  }
}

}  // namespace

std::vector<std::string> SearchFileNames() {
  std::vector<std::string> names;
  for (std::string_view line : SearchEntryLines()) {
    const std::string entry(line);
    // A search line matches an entry over any of its first bytes: the
    // quote, the semicolon, and as many more as the log's line has.
    for (size_t search_size = 1; search_size < entry.size(); ++search_size) {
      std::string name;
      std::string description;
      SplitSearchEntry(entry, search_size, &name, &description);
      if (!name.empty() && (names.empty() || names.back() != name))
        names.push_back(std::move(name));
    }
  }
  return names;
}

void CaptureSearch(char* line, Pass& pass) {
  char look_ahead[kLineSize] = "";
  for (;;) {
    SearchBoard board;
    if (!NameBoardFile(line, &board)) return;
    ShowSearching(pass, board);
    SearchStep step = WaitForListing(line, pass, look_ahead);
    if (step == SearchStep::kListing) step = CaptureListing(line, pass, look_ahead, board);
    if (step != SearchStep::kRestart) return;
  }
}

}  // namespace vtrim
