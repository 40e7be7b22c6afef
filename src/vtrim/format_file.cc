// Loading the format file into the message table, and its lookups.

#include "vtrim/format_file.h"

#include <cstring>

#include "io/line_reader.h"
#include "log/log.h"
#include "platform/platform.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

struct KeyEntry {
  const char* key;
  const char* default_text;
};

// Every key with its built-in default, in message order. The defaults are
// the host's texts in Shift_JIS.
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

std::vector<std::string> board_file_names;

bool IsNameLineAfter(const char* previous) { return previous[0] == '0'; }

// A name line loses its line feed, and only that: a last line without one
// keeps every byte.
std::string WithoutLineFeed(const char* line) {
  size_t size = std::strlen(line);
  if (size > 0 && line[size - 1] == '\n') --size;
  return std::string(line, size);
}

void OpenFormatFile(LineReader& file) {
  if (!file.Open(FormatFileName)) FatalExit(4);
}

}  // namespace

void ApplyFormatExtension(std::string& name) {
  size_t final_start = platform::FinalComponentStart(name);
  size_t dot = name.find('.', final_start);
  if (dot != std::string::npos) name.erase(dot);
  name += ".fmt";
}

void ParseMessageLine(const char* line) {
  for (int id = 0; id < kMessageCount; ++id) {
    size_t key_size = std::strlen(kKeys[id].key);
    if (std::strncmp(line, kKeys[id].key, key_size) != 0) continue;
    // The byte after "=" is a separator, passed over whatever it is.
    const char* value = "";
    if (line[key_size] != '\0') value = line + SkipBlanks(line, static_cast<int>(key_size) + 1);
    if (id != MyIDMes) {
      messages.text[id] = value;
      return;
    }
    std::string user_id = WithoutLineFeed(value);
    if (user_id.size() > 8) user_id.resize(8);
    messages.text[MyIDMes] = user_id + ": ";
    ++options.MyIdGiven;
    return;
  }
}

void LoadFormatFile(std::string& name) {
  if (std::optional<std::string> found = platform::FindOnSearchPath(name)) {
    name = *found;
  }
  LineReader file;
  if (!file.Open(name)) FatalExit(4);
  board_file_names.clear();
  char line[kLineSize];
  bool after_board_line = false;
  while (file.ReadLine(line)) {
    if (after_board_line) board_file_names.push_back(WithoutLineFeed(line));
    after_board_line = IsNameLineAfter(line);
    if (line[0] == '#') ParseMessageLine(line);
  }
  file.Close();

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

bool LookupBoard(const char* header, BoardEntry* entry) {
  LineReader file;
  OpenFormatFile(file);
  char line[kLineSize];
  while (file.ReadLine(line)) {
    if (SjisCompare(line, header) != 0) continue;
    entry->matched_line = line;
    // A header on the last line names no board file: no match.
    if (!file.ReadLine(line)) return false;
    entry->name_line = line;
    return true;
  }
  return false;
}

bool LookupSearch(const char* search_line, std::string* format_line) {
  size_t compared = std::strlen(search_line);
  if (compared > 0) --compared;
  LineReader file;
  OpenFormatFile(file);
  char line[kLineSize];
  while (file.ReadLine(line)) {
    if (std::strncmp(line, search_line, compared) == 0) {
      *format_line = line;
      return true;
    }
  }
  return false;
}

const std::vector<std::string>& KnownBoardFileNames() { return board_file_names; }

}  // namespace vtrim
