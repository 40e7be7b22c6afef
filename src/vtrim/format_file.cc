// Loading the format file into the message table, and its lookups.

#include "vtrim/format_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "io/console.h"
#include "io/line_reader.h"
#include "log/log.h"
#include "platform/platform.h"
#include "text/cp932.h"
#include "text/sjis.h"
#include "text/skip_blanks.h"
#include "text/utf8.h"

namespace vtrim {

namespace {

struct KeyEntry {
  const char* key;
  const char* default_text;
};

// Every key with its built-in default, in message order. The defaults are
// the host's texts in Shift_JIS.
// clang-format off
const KeyEntry kKeys[kMessageCount] = {
    {"#NumberMes=", "\x94\xD4\x8D\x86\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :"},  // 番号を入力してください :  (24 bytes)
    {"#MoveMes=", "\x88\xDA\x93\xAE\x90\xE6\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :"},  // 移動先を入力してください :  (26 bytes)
    {"#SelectMes=", "\x91I\x91\xF0\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 ( [W] \x8E\xBF\x96\xE2\x82\xF0\x8F\x91\x82\xAD [R] \x93\xC7\x82\xDE/\x89\xF1\x93\x9A [yy-mm-dd] \x93\xFA\x95t ) :"},  // 選択してください ( [W] 質問を書く [R] 読む/回答 [yy-mm-dd] 日付 ) :  (67 bytes)
    {"#AnsMes=", "** \x83\x8C\x83X\x83|\x83\x93\x83X\x81i\x89\xF1\x93\x9A\x81j\x82\xCC\x92\xF1\x8B\x9F\x82\xC9\x8A\xB4\x8E\xD3\x82\xB5\x82\xDC\x82\xB7 **\n"},  // ** レスポンス（回答）の提供に感謝します **  (43 bytes)
    {"#NoAnsMes=", "** \x83\x8C\x83X\x83|\x83\x93\x83X\x81i\x89\xF1\x93\x9A\x81j\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 **\n"},  // ** レスポンス（回答）がありません **  (37 bytes)
    {"#SearchMes=", "\x8C\x9F\x8D\xF5\x95\xB6\x8E\x9A\x97\xF1\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :"},  // 検索文字列を入力してください :  (30 bytes)
    {"#TeleMes=", "** \x93" "d\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD **\n"},  // ** 電報が届きました **  (23 bytes)
    {"#TeleHeadMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-  (46 bytes)
    {"#SendMes=", "** \x93" "d\x95\xF1\x82\xF0\x91\x97\x82\xE8\x82\xDC\x82\xB5\x82\xBD **\n"},  // ** 電報を送りました **  (23 bytes)
    {"#SendMenuMes=", "\x82\xB1\x82\xCC\x93\xE0\x97" "e\x82\xC5\x82\xE6\x82\xA2\x82\xC5\x82\xB7\x82\xA9 ( Y \x82\xDC\x82\xBD\x82\xCD N ) :"},  // この内容でよいですか ( Y または N ) :  (37 bytes)
    {"#SendIDMes=", "\x91\x97\x82\xE8\x90\xE6\x82\xCC\x82h\x82" "c\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :"},  // 送り先のＩＤを入力してください :  (32 bytes)
    {"#SendForMes=", "\x91\x97\x82\xE8\x90\xE6 \x81i"},  // 送り先 （  (9 bytes)
    {"#CodeMes=", "\x93" "d\x95\xB6\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 ( \x82Q\x82P\x95\xB6\x8E\x9A ) :"},  // 電文を入力してください ( ２１文字 ) :  (37 bytes)
    {"#OverMes=", "** \x88\xC8\x8F\xE3 **\n"},  // ** 以上 **  (11 bytes)
    {"#BaseNoteMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -BASENOTE-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -BASENOTE-  (46 bytes)
    {"#ResponseMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-  (46 bytes)
    {"#MailMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-  (42 bytes)
    {"#MailSelMes=", "\x93\xE0\x97" "e\x82\xF0\x93\xC7\x82\xDD\x82\xDC\x82\xB7\x82\xA9 ( Y \x82\xDC\x82\xBD\x82\xCD N ) :"},  // 内容を読みますか ( Y または N ) :  (33 bytes)
    {"#MailDelMes=", "\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x82\xA9 ( Y \x82\xDC\x82\xBD\x82\xCD N ) :"},  // 削除しますか ( Y または N ) :  (29 bytes)
    {"#GetMailMes=", "** \x8E\xE8\x8E\x86\x82\xAA\x93\xC7\x82\xDC\x82\xEA\x82\xDC\x82\xB5\x82\xBD **\n"},  // ** 手紙が読まれました **  (25 bytes)
    {"#DelMailMes=", "** \x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD **\n"},  // ** 削除しました **  (19 bytes)
    {"#ResMailMes=", "** \x8E\xE8\x8E\x86\x82\xAA\x93\xCD\x82\xA2\x82\xC4\x82\xA8\x82\xE8\x82\xDC\x82\xB7 **\n"},  // ** 手紙が届いております **  (27 bytes)
    {"#TopMenuMes=", "\x07\n"},  // BEL  (2 bytes)
    {"#HeaderMes=", "\x91I\x91\xF0\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :"},  // 選択してください :  (18 bytes)
    {"#ContentMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-  (46 bytes)
    {"#BinaryMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-  (42 bytes)
    {"#ResManMes=", "-NUM-  -R.DATE- -R.TIME- -SENDER-          -CONTENTS-\n"},  // -NUM-  -R.DATE- -R.TIME- -SENDER-          -CONTENTS-  (54 bytes)
    {"#MyIDMes=", ""},  //   (0 bytes)
    {"#EntChatMes=", "** \x83`\x83\x83\x83" "b\x83g\x83\x8B\x81[\x83\x80\x82\xC9\x93\xFC\x8E\xBA\x82\xB5\x82\xDC\x82\xB5\x82\xBD **\n"},  // ** チャットルームに入室しました **  (35 bytes)
    {"#RemChatMes=", "** \x91\xDE\x8E\xBA\x82\xB5\x82\xDC\x82\xB7 **\n"},  // ** 退室します **  (17 bytes)
    {"#ThankMes=", "** \x92\xF1\x8B\x9F\x82\xC9\x8A\xB4\x8E\xD3\x82\xB5\x82\xDC\x82\xB7 **\n"},  // ** 提供に感謝します **  (23 bytes)
};
// clang-format on

std::vector<std::string> board_file_names;

// Every line of the format file as the loader took it, in Shift_JIS (each
// a piece of at most 255 bytes, as one read gives it), in file order. Pass 2 looks up
// nearly every listing line, so the lookups answer from memory, with the
// same first match a reading from the first line would give.
std::string format_text;            // the lines, one after another
std::vector<uint32_t> line_starts;  // where each line begins, and the end

// For the board lookup: a hash table, by open addressing, of the first
// line with each compared part (see ComparedPart). Nearly every line that
// pass 2 looks up is no header, so a slot holds a tag from the hash beside
// the line's index, and such a lookup touches the table alone, one small
// array, never the lines.
struct BoardSlot {
  uint32_t tag;
  uint32_t line;
};
constexpr uint32_t kNoLine = std::numeric_limits<uint32_t>::max();
// A power of two in size, at most half full; empty until a file is loaded.
std::vector<BoardSlot> board_slots(16, BoardSlot{0, kNoLine});

// The first two bytes of every compared part, a bit for each pair. Most
// lines that pass 2 looks up are listing lines ("001  ..."), whose first
// two bytes begin no header, so this answers them before any hashing.
std::vector<bool> board_starts(1 << 16, false);

// For the search lookup: the lines in byte order (ties in file order), and
// a tree over that order that gives the smallest line index in any range.
// The lines that begin with the same bytes stand together in byte order,
// and the first of them in the file is the smallest index in their range.
std::vector<uint32_t> lines_by_bytes;
std::vector<uint32_t> first_in_range;

uint32_t LineCount() { return static_cast<uint32_t>(line_starts.size()) - 1; }

std::string_view FormatLine(uint32_t index) {
  return std::string_view(format_text)
      .substr(line_starts[index], line_starts[index + 1] - line_starts[index]);
}

// SjisCompare reads a lead byte right before the end as the end, so two
// lines are equal under it exactly when their bytes are equal once such a
// lone lead byte is taken off. This is the part it compares.
std::string_view ComparedPart(std::string_view line) {
  // Only a last byte of the lead class can be a lone lead byte; nearly
  // every line ends in its line feed.
  if (line.empty() || !IsSjisLead(static_cast<unsigned char>(line.back()))) return line;
  size_t at = 0;
  while (at < line.size()) {
    if (!IsSjisLead(static_cast<unsigned char>(line[at]))) {
      ++at;
    } else if (at + 1 == line.size()) {
      return line.substr(0, at);
    } else {
      at += 2;
    }
  }
  return line;
}

// Keeps the text as the lines that one read at a time gives: each ends
// after its line feed or after 255 bytes, whichever comes first. The text
// itself is kept, not a copy: a format file may have many thousand lines.
void StoreFormatLines(std::string text) {
  format_text = std::move(text);
  line_starts.assign(1, 0);
  size_t at = 0;
  while (at < format_text.size()) {
    const size_t feed = format_text.find('\n', at);
    at = std::min({feed == std::string::npos ? format_text.size() : feed + 1, at + (kLineSize - 1),
                   format_text.size()});
    line_starts.push_back(static_cast<uint32_t>(at));
  }
}

// The place of a part in board_starts: its first two bytes, a byte it
// lacks counted as 0.
size_t StartOf(std::string_view part) {
  const auto byte = [part](size_t at) {
    return at < part.size() ? static_cast<size_t>(static_cast<unsigned char>(part[at])) : 0;
  };
  return byte(0) << 8 | byte(1);
}

uint64_t HashOf(std::string_view part) { return std::hash<std::string_view>{}(part); }

uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// The slot that holds the first line whose compared part is `part`, or the
// empty slot where that line would go.
BoardSlot& SlotFor(std::string_view part) {
  const uint64_t hash = HashOf(part);
  const uint32_t tag = TagOf(hash);
  const size_t mask = board_slots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    BoardSlot& found = board_slots[slot];
    if (found.line == kNoLine) return found;
    if (found.tag == tag && ComparedPart(FormatLine(found.line)) == part) return found;
  }
}

void IndexFormatLines() {
  const uint32_t count = LineCount();
  size_t slots = 16;
  while (slots < 2 * static_cast<size_t>(count)) slots *= 2;
  board_slots.assign(slots, BoardSlot{0, kNoLine});
  board_starts.assign(board_starts.size(), false);
  for (uint32_t index = 0; index < count; ++index) {
    const std::string_view part = ComparedPart(FormatLine(index));
    board_starts[StartOf(part)] = true;
    // A later line equal to an earlier one is never the first match.
    BoardSlot& slot = SlotFor(part);
    if (slot.line == kNoLine) slot = BoardSlot{TagOf(HashOf(part)), index};
  }

  // Search lines begin with a double quote, so only format lines that do
  // can ever match one; the others need no place in the byte order.
  lines_by_bytes.clear();
  for (uint32_t index = 0; index < count; ++index) {
    if (FormatLine(index).starts_with('"')) lines_by_bytes.push_back(index);
  }
  std::sort(lines_by_bytes.begin(), lines_by_bytes.end(), [](uint32_t a, uint32_t b) {
    const std::string_view x = FormatLine(a);
    const std::string_view y = FormatLine(b);
    return x < y || (x == y && a < b);
  });
  // Leaf k of the tree stands at count + k; each inner node holds the
  // smaller of its two children.
  const size_t indexed = lines_by_bytes.size();
  first_in_range.assign(2 * indexed, 0);
  for (size_t k = 0; k < indexed; ++k) first_in_range[indexed + k] = lines_by_bytes[k];
  for (size_t node = indexed; node-- > 1;) {
    first_in_range[node] = std::min(first_in_range[2 * node], first_in_range[2 * node + 1]);
  }
}

// The smallest line index among lines_by_bytes[low, high).
uint32_t FirstInFile(size_t low, size_t high) {
  const size_t count = lines_by_bytes.size();
  uint32_t first = std::numeric_limits<uint32_t>::max();
  for (low += count, high += count; low < high; low /= 2, high /= 2) {
    if (low % 2 == 1) first = std::min(first, first_in_range[low++]);
    if (high % 2 == 1) first = std::min(first, first_in_range[--high]);
  }
  return first;
}

// The plain reading from the first line, for the texts that no search
// line holds and the byte order therefore leaves out.
bool FirstLineBeginningWith(std::string_view wanted, std::string* format_line) {
  for (uint32_t index = 0; index < LineCount(); ++index) {
    if (FormatLine(index).starts_with(wanted)) {
      *format_line = FormatLine(index);
      return true;
    }
  }
  return false;
}

bool IsNameLineAfter(const char* previous) { return previous[0] == '0'; }

// The whole text of the file as reads in text mode give it (carriage
// returns and NUL bytes dropped, up to a Ctrl-Z): the reads one after
// another.
std::string ReadWholeText(LineReader& file, const std::string& name) {
  std::string text;
  // Room for every byte at once: the text is never longer than the file,
  // and growing it a step at a time would take up to twice that.
  if (std::optional<platform::FileStamp> stamp = platform::StampOf(name)) {
    text.reserve(static_cast<size_t>(stamp->size));
  }
  char line[kLineSize];
  while (file.ReadLine(line)) text += line;
  return text;
}

// Tells the user, on standard error, why a file saved in UTF-8 is read as
// Shift_JIS: `what` stands at byte `at` of `text`, on the line the line
// feeds before it give. Standard output is written out first, so that on
// a terminal the line stands where the run was. The report of a check,
// when one is asked for, says it too.
void SayReadAsShiftJis(const std::string& name, std::string_view text, size_t at,
                       const std::string& what, FormatReading* reading) {
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  const std::string notice = "vtrim: " + name + ":" + std::to_string(line) + ": " + what +
                             "; the file is read as Shift_JIS\n";
  Notice(notice);
  if (reading != nullptr) {
    reading->encoding = FormatEncoding::kUtf8ReadAsShiftJis;
    reading->reason = what;
    reading->reason_line = line;
  }
}

// The format file's text in Shift_JIS. A file saved in UTF-8 is converted,
// its byte-order mark dropped. One whose conversion would lose a character
// (one that code page 932 lacks, or bytes that are no UTF-8 after the
// mark) is read as Shift_JIS, its bytes as they are, as though it had never
// been taken for UTF-8: no stand-in byte is safe, since a capture might
// hold it, and the line on standard error says why nothing then matches.
std::string ShiftJisText(const std::string& name, std::string text, FormatReading* reading) {
  if (!IsUtf8Text(text)) return text;
  std::string_view utf8 = text;
  const bool marked = utf8.starts_with(kUtf8ByteOrderMark);
  if (marked) utf8.remove_prefix(kUtf8ByteOrderMark.size());
  if (reading != nullptr) reading->byte_order_mark = marked;
  const size_t broken = FirstNonUtf8Byte(utf8);
  if (broken < utf8.size()) {
    char what[40];
    std::snprintf(what, sizeof what, "byte 0x%02X is not UTF-8",
                  static_cast<unsigned char>(utf8[broken]));
    SayReadAsShiftJis(name, utf8, broken, what, reading);
    return text;
  }
  // The tool's own table, which captures in UTF-8 are read through too, so
  // that every system reads the file alike.
  std::string sjis(Cp932RoomFor(utf8.size()), '\0');
  Utf8ToCp932 converter;
  size_t size = converter.Convert(utf8.data(), utf8.size(), sjis.data());
  size += converter.Finish(sjis.data() + size);
  sjis.resize(size);
  if (converter.first_replaced()) {
    const size_t refused = static_cast<size_t>(*converter.first_replaced());
    const std::string_view character = utf8.substr(refused, Utf8SequenceSize(utf8.substr(refused)));
    std::string what = "\"";
    what += platform::SystemTextFromUtf8(character);
    what += "\" has no Shift_JIS form";
    SayReadAsShiftJis(name, utf8, refused, what, reading);
    return text;
  }
  if (reading != nullptr) reading->encoding = FormatEncoding::kUtf8Converted;
  return sjis;
}

// A name line loses its line feed, and only that: a last line without one
// keeps every byte.
std::string WithoutLineFeed(const char* line) {
  size_t size = std::strlen(line);
  if (size > 0 && line[size - 1] == '\n') --size;
  return std::string(line, size);
}

}  // namespace

void ApplyFormatExtension(std::string& name) {
  size_t final_start = platform::FinalComponentStart(name);
  size_t dot = name.find('.', final_start);
  if (dot != std::string::npos) name.erase(dot);
  name += ".fmt";
}

const char* MessageKey(MessageId id) { return kKeys[id].key; }

const char* DefaultMessage(MessageId id) { return kKeys[id].default_text; }

bool SplitMessageLine(const char* line, MessageId* id, const char** value) {
  for (int key = 0; key < kMessageCount; ++key) {
    size_t key_size = std::strlen(kKeys[key].key);
    if (std::strncmp(line, kKeys[key].key, key_size) != 0) continue;
    *id = static_cast<MessageId>(key);
    // The byte after "=" is a separator, passed over whatever it is.
    *value = line + key_size;
    if (line[key_size] != '\0') *value = line + SkipBlanks(line, static_cast<int>(key_size) + 1);
    return true;
  }
  return false;
}

std::string UserIdOf(const char* value) {
  std::string user_id = WithoutLineFeed(value);
  if (user_id.size() > 8) user_id.resize(8);
  return user_id;
}

void ParseMessageLine(const char* line) {
  MessageId id;
  const char* value;
  if (!SplitMessageLine(line, &id, &value)) return;
  if (id != MyIDMes) {
    messages.text[id] = value;
    return;
  }
  messages.text[MyIDMes] = UserIdOf(value) + ": ";
  // Counted per line, but only ever asked whether nonzero: it must not
  // wrap back to 0 however many lines give the ID.
  if (options.MyIdGiven < INT16_MAX) ++options.MyIdGiven;
}

void LoadFormatFile(std::string& name, FormatReading* reading) {
  if (std::optional<std::string> found = platform::FindOnSearchPath(name)) {
    name = *found;
  }
  LineReader file;
  platform::Error why;
  if (!file.Open(name, &why)) FatalExit(ExitCode::kNoFormatFile, name, why);
  // Converted whole before any line is taken, so that the lines are those
  // of the file's Shift_JIS twin, pieces of long lines included.
  StoreFormatLines(ShiftJisText(name, ReadWholeText(file, name), reading));
  if (reading != nullptr && file.data_end().ended_early) {
    reading->early_end = file.data_end().ctrl_z;
  }
  file.Close();
  board_file_names.clear();
  char line[kLineSize];
  bool after_board_line = false;
  for (uint32_t index = 0; index < LineCount(); ++index) {
    const std::string_view piece = FormatLine(index);
    line[piece.copy(line, piece.size())] = '\0';
    if (after_board_line) board_file_names.push_back(WithoutLineFeed(line));
    after_board_line = IsNameLineAfter(line);
    if (line[0] == '#') ParseMessageLine(line);
  }
  IndexFormatLines();

  for (int id = 0; id < kMessageCount; ++id) {
    if (id != MyIDMes && messages.text[id].empty()) {
      messages.text[id] = kKeys[id].default_text;
    }
  }
  if (options.MyIdGiven) {
    messages.text[EntChatMes].insert(0, messages.text[MyIDMes]);
    messages.text[RemChatMes].insert(0, messages.text[MyIDMes]);
  }
  for (int id = 0; id < kMessageCount; ++id) {
    if (id == MyIDMes || id == EntChatMes || id == RemChatMes) continue;
    message_lengths.length[id] = static_cast<uint16_t>(messages.text[id].size());
  }
}

bool LookupBoard(std::string_view header, BoardEntry* entry) {
  const std::string_view part = ComparedPart(header);
  if (!board_starts[StartOf(part)]) return false;
  const uint32_t index = SlotFor(part).line;
  if (index == kNoLine) return false;
  // A header on the last line names no board file: no match.
  if (index + 1 == LineCount()) return false;
  entry->matched_line = FormatLine(index);
  entry->name_line = FormatLine(index + 1);
  entry->line = index;
  return true;
}

bool BoardHeaderMayBegin(char first, char second) {
  return board_starts[static_cast<size_t>(static_cast<unsigned char>(first)) << 8 |
                      static_cast<unsigned char>(second)];
}

const std::vector<bool>& BoardHeaderStarts() { return board_starts; }

bool LookupSearch(const char* search_line, std::string* format_line) {
  size_t compared = std::strlen(search_line);
  if (compared > 0) --compared;
  const std::string_view wanted(search_line, compared);
  if (!wanted.starts_with('"')) return FirstLineBeginningWith(wanted, format_line);
  auto begins = [compared](uint32_t index) { return FormatLine(index).substr(0, compared); };
  auto low = std::partition_point(lines_by_bytes.begin(), lines_by_bytes.end(),
                                  [&](uint32_t index) { return begins(index) < wanted; });
  auto high = std::partition_point(low, lines_by_bytes.end(),
                                   [&](uint32_t index) { return begins(index) == wanted; });
  if (low == high) return false;
  *format_line = FormatLine(FirstInFile(static_cast<size_t>(low - lines_by_bytes.begin()),
                                        static_cast<size_t>(high - lines_by_bytes.begin())));
  return true;
}

std::vector<std::string_view> SearchEntryLines() {
  std::vector<std::string_view> lines;
  for (uint32_t index : lines_by_bytes) lines.push_back(FormatLine(index));
  return lines;
}

const std::vector<std::string>& KnownBoardFileNames() { return board_file_names; }

uint32_t FormatLineCount() { return LineCount(); }

std::string_view FormatLineAt(uint32_t index) { return FormatLine(index); }

std::string_view ComparedHeaderPart(std::string_view line) { return ComparedPart(line); }

void SplitSearchEntry(std::string_view entry, size_t search_size, std::string* file_name,
                      std::string* description) {
  // The entry may end before its separator.
  const std::string text(entry);
  const size_t after_separator = std::min(search_size + 1, text.size());
  const size_t start =
      static_cast<size_t>(SkipBlanks(text.c_str(), static_cast<int>(after_separator)));
  // The name ends at the first blank; with none, at the first tab; with
  // neither, at the line feed, which never belongs to the name.
  size_t end = text.find(' ', start);
  if (end == std::string::npos) end = text.find('\t', start);
  if (end == std::string::npos) {
    end = text.size();
    if (end > start && text[end - 1] == '\n') --end;
  }
  *file_name = text.substr(start, end - start);
  *description = text.c_str() + SkipBlanks(text.c_str(), static_cast<int>(end));
}

}  // namespace vtrim
