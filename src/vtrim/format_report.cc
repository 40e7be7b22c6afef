// The report on a loaded format file: what each line gave, and what looks
// wrong.

#include "vtrim/format_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/console.h"
#include "log/log.h"
#include "log/message_tests.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

// The widest line the report writes, where it wraps a list.
constexpr size_t kReportWidth = 79;

// A remark on one line of the file, in Shift_JIS.
struct Warning {
  uint32_t line;
  std::string text;
};

// A message line as the loader took it.
struct MessageLine {
  uint32_t index;  // its place among the format lines
  MessageId id;
  size_t separator;        // where the byte after "=" stands in the line
  std::string_view value;  // what the loader stores, line feed included
};

// What the report is made of, gathered in one walk over the lines.
struct Reading {
  std::vector<uint32_t> numbers;  // each format line's number in the file
  std::vector<MessageLine> messages;
  std::vector<uint32_t> boards;    // the header line of each board entry
  std::vector<uint32_t> searches;  // the line of each search entry
  std::vector<Warning> warnings;
  int number_width = 1;  // the digits of the largest line number
};

std::string_view WithoutFeed(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// `text` as the report shows it: a tab and every other control byte
// written out ("<TAB>"), since a tab must match as it is and an escape
// sequence must not act on the terminal. A double-byte character is kept
// whole; a control byte is never the second byte of one.
std::string Visible(std::string_view text) {
  std::string shown;
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (IsSjisLead(byte) && at + 1 < text.size() &&
        (SjisClassTable[static_cast<unsigned char>(text[at + 1])] & kSjisTrail) != 0) {
      shown += text.substr(at, 2);
      ++at;
    } else if (byte == '\t') {
      shown += "<TAB>";
    } else if (byte == 27) {
      shown += "<ESC>";
    } else if (byte == 7) {
      shown += "<BEL>";
    } else if (byte < 0x20 || byte == 0x7F) {
      char name[8];
      std::snprintf(name, sizeof name, "<0x%02X>", byte);
      shown += name;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

std::string Quoted(std::string_view text) { return QuotedText(text); }

// "1 entry", "2 entries".
std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How the blanks and tabs at the end of `text` (less its line feed) read:
// "2 blanks", "a tab", "3 blanks and tabs"; "" when it ends in neither.
std::string TrailingBlanks(std::string_view text) {
  text = WithoutFeed(text);
  size_t blanks = 0;
  size_t tabs = 0;
  for (size_t at = text.size(); at > 0 && IsBlank(text[at - 1]); --at) {
    ++(text[at - 1] == ' ' ? blanks : tabs);
  }
  if (blanks > 0 && tabs > 0) return std::to_string(blanks + tabs) + " blanks and tabs";
  if (blanks > 0) return blanks == 1 ? "a blank" : std::to_string(blanks) + " blanks";
  if (tabs > 0) return tabs == 1 ? "a tab" : std::to_string(tabs) + " tabs";
  return "";
}

// The number of single-byte edits (an insertion, a deletion or a change)
// that turn `a` into `b`, ASCII letters compared without their case.
size_t EditDistance(std::string_view a, std::string_view b) {
  const auto folded = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "#A=", "#A= or #B=", "#A=, #B= or #C=".
std::string Alternatives(const std::vector<MessageId>& keys) {
  std::string text;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) text += k + 1 == keys.size() ? " or " : ", ";
    text += MessageKey(keys[k]);
  }
  return text;
}

// "3", "3 and 6", "3, 5 and 6".
std::string LineList(const std::vector<uint32_t>& numbers) {
  std::string text;
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (k > 0) text += k + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[k]);
  }
  return text;
}

void Warn(Reading& reading, uint32_t index, std::string text) {
  reading.warnings.push_back(Warning{reading.numbers[index], std::move(text)});
}

// A line that begins with "#" and holds "=" but begins with no key: the
// key was most likely typed wrong when what stands up to its "=" is one or
// two letters from a key.
void CheckNearKey(Reading& reading, uint32_t index) {
  const std::string_view line = FormatLineAt(index);
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view written = line.substr(0, equals + 1);
  size_t nearest = 3;
  std::vector<MessageId> keys;
  for (int id = 0; id < kMessageCount; ++id) {
    const std::string_view key = MessageKey(static_cast<MessageId>(id));
    // Two edits cannot bridge a greater difference in length.
    if (written.size() > key.size() + 2 || key.size() > written.size() + 2) continue;
    const size_t distance = EditDistance(written, key);
    if (distance > nearest) continue;
    if (distance < nearest) keys.clear();
    nearest = distance;
    keys.push_back(static_cast<MessageId>(id));
  }
  if (keys.empty()) return;
  Warn(reading, index,
       Quoted(written) + " is no key" + (nearest == 0 ? " (keys are case-sensitive)" : "") +
           ": did you mean " + Alternatives(keys) + "?");
}

// A key after blanks or tabs counts for nothing: keys count only in the
// first column.
void CheckIndentedKey(Reading& reading, uint32_t index) {
  const std::string_view line = FormatLineAt(index);
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] != '#') return;
  for (int id = 0; id < kMessageCount; ++id) {
    const char* key = MessageKey(static_cast<MessageId>(id));
    if (line.substr(start).starts_with(key)) {
      Warn(reading, index,
           std::string(key) + " does not start in the first column: the line is ignored");
      return;
    }
  }
}

// What the text of one message line may hold by mistake: a first byte
// lost to the separator, blanks only, blanks at its end.
void CheckMessageText(Reading& reading, const MessageLine& message) {
  const std::string_view line = FormatLineAt(message.index);
  const std::string key = MessageKey(message.id);
  if (message.separator < line.size()) {
    const char separator = line[message.separator];
    if (!IsBlank(separator) && separator != '\n') {
      Warn(reading, message.index,
           "the text of " + key +
               " lost its first byte to the separator: write a blank after \"=\"");
    }
  }
  if (message.id == MyIDMes) {
    const std::string user_id = UserIdOf(std::string(message.value).c_str());
    if (user_id.empty()) {
      Warn(reading, message.index, key + " gives an empty ID: the chat notices begin \": \"");
    } else if (const std::string blanks = TrailingBlanks(user_id); !blanks.empty()) {
      Warn(reading, message.index, "the ID of " + key + " ends in " + blanks);
    }
    return;
  }
  if (message.value == "\n") {
    Warn(reading, message.index,
         key + " has only blanks after it: its text is a lone line feed, not the default");
  } else if (const std::string blanks = TrailingBlanks(message.value); !blanks.empty()) {
    Warn(reading, message.index,
         "the text of " + key + " ends in " + blanks + ", which the host's line must end in too");
  }
}

// The later of two lines with one key wins, an empty one included.
void CheckRepeatedKeys(Reading& reading) {
  std::array<std::vector<const MessageLine*>, kMessageCount> lines;
  for (const MessageLine& message : reading.messages) lines[message.id].push_back(&message);
  for (int id = 0; id < kMessageCount; ++id) {
    if (lines[id].size() < 2) continue;
    std::vector<uint32_t> numbers;
    for (const MessageLine* message : lines[id]) numbers.push_back(reading.numbers[message->index]);
    const MessageLine& last = *lines[id].back();
    const bool emptied = id != MyIDMes && last.value.empty();
    Warn(reading, last.index,
         std::string(MessageKey(last.id)) + " is given on lines " + LineList(numbers) + ": line " +
             std::to_string(numbers.back()) + " counts" +
             (emptied ? ", and its empty text leaves the default" : ""));
  }
}

// Pass 2 takes the first line equal to a log line, and the line after it
// for the file's name.
void CheckBoardEntries(Reading& reading) {
  std::unordered_map<std::string_view, uint32_t> first_header;
  for (uint32_t index : reading.boards) {
    const std::string_view header = FormatLineAt(index);
    const std::string shown = "board header " + Quoted(header);
    const auto [first, inserted] = first_header.emplace(ComparedHeaderPart(header), index);
    if (!inserted) {
      const std::string first_number = std::to_string(reading.numbers[first->second]);
      Warn(reading, index,
           shown + " is given again (first on line " + first_number + "): only line " +
               first_number + " can match");
    }
    const std::string missing = "no file name after " + shown + ": ";
    if (index + 1 == FormatLineCount()) {
      Warn(reading, index, missing + "it is the last line, so it matches nothing");
      continue;
    }
    const std::string_view name = WithoutFeed(FormatLineAt(index + 1));
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
      Warn(reading, index, missing + "the next line is blank");
    } else if (name.starts_with('0') || name.starts_with('#')) {
      Warn(reading, index,
           missing + "the next line, taken for it, begins with \"" +
               std::string(name.substr(0, 1)) + "\"");
    }
  }
}

// The search text of a search entry: the search line as a log holds it,
// up to its closing quote; without one, up to the first blank or tab.
size_t SearchTextSize(std::string_view entry) {
  const size_t quote = entry.find('"', 1);
  if (quote != std::string_view::npos) return quote + 1;
  const size_t blank = entry.find_first_of(" \t\n");
  return blank == std::string_view::npos ? entry.size() : blank;
}

// The board search takes the first line that begins with the search line.
void CheckSearchEntries(Reading& reading) {
  std::unordered_map<std::string_view, uint32_t> first_entry;
  for (uint32_t index : reading.searches) {
    const std::string_view entry = FormatLineAt(index);
    const std::string_view search = entry.substr(0, SearchTextSize(entry));
    const auto [first, inserted] = first_entry.emplace(search, index);
    if (inserted) continue;
    const std::string first_number = std::to_string(reading.numbers[first->second]);
    Warn(reading, index,
         "search line " + Visible(search) + " is given again (first on line " + first_number +
             "): only line " + first_number + " is used");
  }
}

// One read takes at most 255 bytes, so a longer line is read as several.
void CheckLongLines(Reading& reading) {
  for (uint32_t index = 0; index < FormatLineCount(); ++index) {
    if (index > 0 && reading.numbers[index - 1] == reading.numbers[index]) continue;
    uint32_t pieces = 1;
    while (index + pieces < FormatLineCount() &&
           reading.numbers[index + pieces] == reading.numbers[index]) {
      ++pieces;
    }
    if (pieces == 1) continue;
    Warn(reading, index,
         "this line is longer than 255 bytes, line feed included: it is read as " +
             std::to_string(pieces) + " lines");
  }
}

// Walks the lines once, as the loader and the lookups take them.
Reading ReadFormatLines() {
  Reading reading;
  reading.numbers = FormatFileLineNumbers();
  const uint32_t last_number = reading.numbers.empty() ? 1 : reading.numbers.back();
  reading.number_width = static_cast<int>(std::to_string(last_number).size());
  char line[kLineSize];
  for (uint32_t index = 0; index < FormatLineCount(); ++index) {
    const std::string_view piece = FormatLineAt(index);
    line[piece.copy(line, piece.size())] = '\0';
    MessageId id;
    const char* value;
    if (line[0] == '#' && SplitMessageLine(line, &id, &value)) {
      reading.messages.push_back(MessageLine{index, id, std::string_view(MessageKey(id)).size(),
                                             piece.substr(static_cast<size_t>(value - line))});
      CheckMessageText(reading, reading.messages.back());
    } else if (line[0] == '#') {
      CheckNearKey(reading, index);
    } else {
      CheckIndentedKey(reading, index);
    }
    if (line[0] == '0') reading.boards.push_back(index);
    if (IsSearchLine(line)) reading.searches.push_back(index);
  }
  CheckRepeatedKeys(reading);
  CheckBoardEntries(reading);
  CheckSearchEntries(reading);
  CheckLongLines(reading);
  return reading;
}

// "  line  8  ", the start of every line that stands for a line of the
// file.
std::string LineStart(const Reading& reading, uint32_t number) {
  char start[32];
  std::snprintf(start, sizeof start, "  line %*u  ", reading.number_width, number);
  return start;
}

void ShowEncoding(const FormatReading& format) {
  switch (format.encoding) {
    case FormatEncoding::kShiftJis: Say("Encoding : Shift_JIS\n"); break;
    case FormatEncoding::kUtf8Converted:
      Say(format.byte_order_mark
              ? "Encoding : UTF-8 with a byte-order mark, converted to Shift_JIS\n"
              : "Encoding : UTF-8, converted to Shift_JIS\n");
      break;
    case FormatEncoding::kUtf8ReadAsShiftJis:
      SayFormat("Encoding : UTF-8, but read as Shift_JIS: line %llu: %s\n",
                static_cast<unsigned long long>(format.reason_line), format.reason.c_str());
      Say("           (its Japanese texts match no capture until that line is changed)\n");
      break;
  }
}

// True when the key's text is the built-in one: no line gives it, or the
// line that counts gives it empty.
bool StandsAtDefault(MessageId id, const std::array<const MessageLine*, kMessageCount>& counting) {
  if (counting[id] == nullptr) return true;
  return id != MyIDMes && counting[id]->value.empty();
}

void ShowMessageLines(Console& console, const Reading& reading,
                      const std::array<const MessageLine*, kMessageCount>& counting) {
  const size_t given = static_cast<size_t>(
      std::count_if(counting.begin(), counting.end(), [](auto line) { return line != nullptr; }));
  if (given == 0) {
    Say("Keys     : none given\n");
    return;
  }
  console.SaySjis(("Keys     : " + Counted(given, "key", "keys") + " given, on " +
                   Counted(reading.messages.size(), "line", "lines") + "\n")
                      .c_str());
  for (const MessageLine& message : reading.messages) {
    char key[16];
    std::snprintf(key, sizeof key, "%-13s", MessageKey(message.id));
    std::string shown = LineStart(reading, reading.numbers[message.index]) + key + " ";
    std::vector<std::string> notes;
    if (message.id == MyIDMes) {
      const std::string user_id = UserIdOf(std::string(message.value).c_str());
      shown += Quoted(user_id);
      notes.push_back(WithoutFeed(message.value).size() > user_id.size()
                          ? "the user's ID, cut to 8 bytes"
                          : "the user's ID");
      notes.push_back("chat notices begin " + Quoted(user_id + ": "));
    } else {
      shown += Quoted(message.value);
      if (message.value.empty()) {
        notes.push_back(counting[message.id] == &message ? "empty: the default stands" : "empty");
      } else if (message.value == "\n") {
        notes.push_back("a lone line feed");
      } else if (message.value == DefaultMessage(message.id)) {
        notes.push_back("the same as the default");
      }
    }
    if (!message.value.empty() && !message.value.ends_with('\n')) notes.push_back("no line feed");
    if (counting[message.id] != &message) {
      notes.push_back("line " + std::to_string(reading.numbers[counting[message.id]->index]) +
                      " counts");
    }
    for (size_t k = 0; k < notes.size(); ++k) shown += (k == 0 ? "  (" : "; ") + notes[k];
    if (!notes.empty()) shown += ")";
    console.SaySjis((shown + "\n").c_str());
  }
}

void ShowDefaults(const std::array<const MessageLine*, kMessageCount>& counting) {
  std::vector<MessageId> defaults;
  for (int id = 0; id < kMessageCount; ++id) {
    if (StandsAtDefault(static_cast<MessageId>(id), counting)) {
      defaults.push_back(static_cast<MessageId>(id));
    }
  }
  if (defaults.empty()) {
    Say("Defaults : none\n");
    return;
  }
  SayFormat("Defaults : %llu %s\n", static_cast<unsigned long long>(defaults.size()),
            defaults.size() == 1 ? "key" : "keys");
  std::string row = " ";
  for (MessageId id : defaults) {
    const std::string key = MessageKey(id);
    if (row.size() + 1 + key.size() > kReportWidth) {
      Say((row + "\n").c_str());
      row = " ";
    }
    row += " " + key;
  }
  Say((row + "\n").c_str());
}

void ShowBoards(Console& console, const Reading& reading) {
  if (reading.boards.empty()) {
    Say("Boards   : none\n");
    return;
  }
  SayFormat("Boards   : %s\n", Counted(reading.boards.size(), "entry", "entries").c_str());
  for (uint32_t index : reading.boards) {
    std::string shown = LineStart(reading, reading.numbers[index]) + Quoted(FormatLineAt(index));
    shown += index + 1 < FormatLineCount() ? " -> " + Quoted(FormatLineAt(index + 1))
                                           : " -> (no file name)";
    console.SaySjis((shown + "\n").c_str());
  }
}

void ShowSearches(Console& console, const Reading& reading) {
  if (reading.searches.empty()) {
    Say("Searches : none\n");
    return;
  }
  SayFormat("Searches : %s%s\n", Counted(reading.searches.size(), "entry", "entries").c_str(),
            options.AutoLogName ? ", not used with -L" : "");
  for (uint32_t index : reading.searches) {
    const std::string_view entry = FormatLineAt(index);
    const size_t search_size = SearchTextSize(entry);
    std::string name;
    std::string description;
    SplitSearchEntry(entry, search_size, &name, &description);
    std::string shown = LineStart(reading, reading.numbers[index]) +
                        Visible(entry.substr(0, search_size)) + " -> " + Quoted(name);
    if (!WithoutFeed(description).empty()) shown += "  " + Visible(WithoutFeed(description));
    console.SaySjis((shown + "\n").c_str());
  }
}

void ShowWarnings(Console& console, Reading& reading) {
  if (reading.warnings.empty()) {
    Say("Warnings : none\n");
    return;
  }
  std::stable_sort(reading.warnings.begin(), reading.warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  SayFormat("Warnings : %llu\n", static_cast<unsigned long long>(reading.warnings.size()));
  for (const Warning& warning : reading.warnings) {
    console.SaySjis((LineStart(reading, warning.line) + warning.text + "\n").c_str());
  }
}

}  // namespace

std::vector<uint32_t> FormatFileLineNumbers() {
  std::vector<uint32_t> numbers;
  numbers.reserve(FormatLineCount());
  uint32_t number = 1;
  for (uint32_t index = 0; index < FormatLineCount(); ++index) {
    numbers.push_back(number);
    if (FormatLineAt(index).ends_with('\n')) ++number;
  }
  return numbers;
}

std::string QuotedText(std::string_view text) { return "\"" + Visible(WithoutFeed(text)) + "\""; }

void ShowFormatReport(const std::string& path, const FormatReading& format) {
  Reading reading = ReadFormatLines();
  if (format.early_end) {
    // The data ended on the line after the last one read.
    const uint32_t count = FormatLineCount();
    const uint32_t number =
        count == 0 ? 1 : reading.numbers.back() + (FormatLineAt(count - 1).ends_with('\n') ? 1 : 0);
    reading.number_width =
        std::max(reading.number_width, static_cast<int>(std::to_string(number).size()));
    reading.warnings.push_back(
        Warning{number, "a Ctrl-Z ends the file's data here, at byte offset " +
                            std::to_string(*format.early_end) + ": no line after it is read"});
  }
  std::array<const MessageLine*, kMessageCount> counting{};
  for (const MessageLine& message : reading.messages) counting[message.id] = &message;

  Say("-- FORMAT FILE --\n");
  Say(("Path     : " + path + "\n").c_str());
  ShowEncoding(format);
  // The format file's Shift_JIS text goes out through a converter of the
  // report's own.
  Console console;
  ShowMessageLines(console, reading, counting);
  ShowDefaults(counting);
  ShowBoards(console, reading);
  ShowSearches(console, reading);
  ShowWarnings(console, reading);
}

}  // namespace vtrim
