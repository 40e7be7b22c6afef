// Writes the benchmark's data: a long session log and a format file.
//
// The log is what years of captures of one user look like when they are
// put end to end: board sections with their responses (and telegram
// notices that arrive in the middle), board searches with their listings,
// telegram listings, sent telegrams, mail read and sent, chats and other
// listings, with menus and prompts of the host between them. Section
// lengths vary, and typed lines carry backspaces and tabs, as captures do.
// Everything is Shift_JIS with CR LF line ends, and the same seed always
// gives the same bytes.
//
// The log does not depend on the number of board entries: the boards it
// visits are the first ten, and every format file, however many entries it
// holds, has those ten spread over its whole length, the last of them at
// its end. So format files of different sizes cut the same log into the
// same files.
//
// For the cost of many logs it also writes a directory of one-line logs,
// whose stamps follow one of three orders (--order):
//   rising        stamps repeating in runs of ten, rising with the names, as
//                 an archive copied without its dates holds them;
//   random        a distinct stamp for every log, in no order;
//   random-runs   stamps repeating in runs of ten, the logs of one stamp
//                 scattered in no order among the others.
// Both random orders are the same for the same seed.
//
// With --kind, the log is instead one kind of capture that old terminals
// and hosts left behind, with no sections in it, to set each kind's cost
// per byte against plain text lines:
//   plain       plain text lines (the yardstick);
//   nul-fill    each line followed by six NUL bytes, the fill characters
//               hosts sent after every line for slow terminals;
//   zero-tail   plain lines for half the size, then zeros to its end, what
//               a crash during a capture leaves on most file systems;
//   lone-cr     file transfers whose progress line is drawn over itself
//               with carriage returns and no line feed, hundreds of bytes
//               to thousands in one line;
//   escapes     lines in colour and with cursor moves (ANSI sequences);
//   backspaces  lines typed with mistakes rubbed out;
//   tabs        tables laid out with tabs;
//   kanji       kana and kanji in Shift_JIS.
//
// With --board-kb N every board visit that lists responses is a long one,
// read through in one sitting: its responses come to more than N KiB (and
// up to N KiB more), so that with N = 64 each goes out in several writes.
//
//   vtrim_bench_gen [--log FILE --log-mb N [--kind KIND | --board-kb N]]
//                   [--format FILE --boards N] [--searches N] [--seed N]
//                   [--many-logs DIR --count N [--order ORDER]]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The host's default texts, in Shift_JIS.
constexpr char kNumberMes[] =
    "\x94\xD4\x8D\x86\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :";
constexpr char kSelectMes[] =
    "\x91I\x91\xF0\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 ( [W] \x8E\xBF\x96\xE2\x82\xF0"
    "\x8F\x91\x82\xAD [R] \x93\xC7\x82\xDE/\x89\xF1\x93\x9A [yy-mm-dd] \x93\xFA\x95t ) :";
constexpr char kAnsMes[] =
    "** \x83\x8C\x83X\x83|\x83\x93\x83X\x81i\x89\xF1\x93\x9A\x81j\x82\xCC\x92\xF1\x8B\x9F\x82\xC9"
    "\x8A\xB4\x8E\xD3\x82\xB5\x82\xDC\x82\xB7 **\n";
constexpr char kTeleMes[] =
    "** \x93"
    "d\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD **\n";
constexpr char kTeleHeadMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-\n";
constexpr char kSendMes[] =
    "** \x93"
    "d\x95\xF1\x82\xF0\x91\x97\x82\xE8\x82\xDC\x82\xB5\x82\xBD **\n";
constexpr char kSendMenuMes[] =
    "\x82\xB1\x82\xCC\x93\xE0\x97"
    "e\x82\xC5\x82\xE6\x82\xA2\x82\xC5\x82\xB7\x82\xA9 ( Y \x82\xDC"
    "\x82\xBD\x82\xCD N ) :";
constexpr char kSendIDMes[] =
    "\x91\x97\x82\xE8\x90\xE6\x82\xCC\x82h\x82"
    "c\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2 :";
constexpr char kSendForMes[] = "\x91\x97\x82\xE8\x90\xE6 \x81i";
constexpr char kCloseBracket[] = "\x81j";
constexpr char kCodeMes[] =
    "\x93"
    "d\x95\xB6\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 ( "
    "\x82Q\x82P\x95\xB6\x8E\x9A ) :";
constexpr char kOverMes[] = "** \x88\xC8\x8F\xE3 **\n";
constexpr char kBaseNoteMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -BASENOTE-\n";
constexpr char kResponseMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
constexpr char kMailMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n";
constexpr char kMailSelMes[] =
    "\x93\xE0\x97"
    "e\x82\xF0\x93\xC7\x82\xDD\x82\xDC\x82\xB7\x82\xA9 ( Y \x82\xDC\x82\xBD\x82\xCD"
    " N ) :";
constexpr char kMailDelMes[] =
    "\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x82\xA9 ( Y \x82\xDC\x82\xBD\x82\xCD N ) :";
constexpr char kDelMailMes[] = "** \x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD **\n";
constexpr char kHeaderMes[] = "\x91I\x91\xF0\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :";
constexpr char kContentMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-\n";
constexpr char kBinaryMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TEXT-\n";
constexpr char kResManMes[] = "-NUM-  -R.DATE- -R.TIME- -SENDER-          -CONTENTS-\n";
constexpr char kEntChatMes[] =
    "** \x83`\x83\x83\x83"
    "b\x83g\x83\x8B\x81[\x83\x80\x82\xC9\x93\xFC\x8E\xBA\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD **\n";
constexpr char kRemChatMes[] = "** \x91\xDE\x8E\xBA\x82\xB5\x82\xDC\x82\xB7 **\n";
constexpr char kThankMes[] =
    "** \x92\xF1\x8B\x9F\x82\xC9\x8A\xB4\x8E\xD3\x82\xB5\x82\xDC\x82\xB7 **\n";

// Q&A, as board titles end.
constexpr char kQa[] = " Q&A";
constexpr char kUserId[] = "ABC01234";

// The boards the log visits; every format file holds them.
constexpr int kVisitedBoards = 10;
// Board headers the log meets that no format file knows.
constexpr int kUnknownBoardBase = 900000;

// A small, fast generator with a fixed sequence per seed.
class Random {
 public:
  // The seed is mixed first, so that nearby seeds give unrelated numbers.
  explicit Random(uint64_t seed) : state_(seed) { state_ = Next(); }
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // True with the chance `percent` in a hundred.
  bool Chance(int percent) { return Between(1, 100) <= percent; }

 private:
  uint64_t state_;
};

// Appends Shift_JIS text: hiragana, katakana, kanji, punctuation and ASCII
// words, about `characters` characters of them.
void AppendJapanese(std::string& text, Random& random, int characters) {
  static const char* const kWords[] = {"C",   "fgets", "DOS",  "BIOS", "PC-98", "RS-232C",
                                       "LHA", "MIDI",  "9600", "bps",  "OK",    "Windows",
                                       "ROM", "RAM",   "FD",   "HDD",  "TSR",   "EMS"};
  for (int i = 0; i < characters; ++i) {
    int kind = random.Between(1, 100);
    if (kind <= 45) {  // hiragana
      text += '\x82';
      text += static_cast<char>(random.Between(0x9F, 0xF1));
    } else if (kind <= 70) {  // kanji of the first level
      text += static_cast<char>(random.Between(0x89, 0x97));
      int trail = random.Between(0x40, 0xFB);
      if (trail == 0x7F) trail = 0x80;
      text += static_cast<char>(trail);
    } else if (kind <= 82) {  // katakana
      text += '\x83';
      int trail = random.Between(0x40, 0x93);
      if (trail == 0x7F) trail = 0x80;
      text += static_cast<char>(trail);
    } else if (kind <= 88) {  // 、 or 。
      text += '\x81';
      text += random.Chance(60) ? '\x41' : '\x42';
    } else {
      text += ' ';
      text += kWords[random.Between(0, sizeof kWords / sizeof kWords[0] - 1)];
      text += ' ';
    }
  }
}

void AppendId(std::string& text, Random& random) {
  char id[16];
  std::snprintf(id, sizeof id, "%c%c%c%05d", 'A' + random.Between(0, 25),
                'A' + random.Between(0, 25), 'A' + random.Between(0, 25), random.Between(0, 99999));
  text += id;
}

void AppendStamp(std::string& text, Random& random) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d %02d:%02d:%02d", random.Between(88, 99),
                random.Between(1, 12), random.Between(1, 28), random.Between(0, 23),
                random.Between(0, 59), random.Between(0, 59));
  text += stamp;
}

// A board's header line as the host prints it, line feed included.
std::string BoardHeader(int board) {
  Random random(static_cast<uint64_t>(board) + 77);
  std::string header = "0 ";
  AppendJapanese(header, random, random.Between(3, 9));
  char number[24];
  std::snprintf(number, sizeof number, "%s No.%06d\n", kQa, board);
  header += number;
  return header;
}

std::string BoardFileName(int board) {
  char name[32];
  std::snprintf(name, sizeof name, "q%06d.log", board);
  return name;
}

// A search line as the log holds it, without its line feed.
std::string SearchText(int search) {
  char text[32];
  std::snprintf(text, sizeof text, "\";%d;%d\"", 1 + search / 16, search % 16);
  return text;
}

// A search entry: the search text, the board file and a description.
std::string SearchEntry(int search) {
  char name[32];
  std::snprintf(name, sizeof name, "s%05d.log", search);
  std::string text = SearchText(search) + "  " + name + "  ";
  Random random(static_cast<uint64_t>(search) + 5);
  AppendJapanese(text, random, random.Between(3, 10));
  return text + "\n";
}

// The log: each section is appended to one buffer that is written out in
// large pieces, with line feeds made CR LF.
class LogWriter {
 public:
  LogWriter(std::FILE* file, int searches, uint64_t seed, size_t board_bytes)
      : file_(file), searches_(searches), board_bytes_(board_bytes), random_(seed) {}

  uint64_t written() const { return written_; }

  void AppendSection() {
    // In a hundred steps of a session: 36 board visits, 10 searches, 5
    // telegram listings, 4 sent telegrams, 6 mails read, 3 sent, 4 chats,
    // 4 other listings and 28 trips through the menus.
    int kind = random_.Between(1, 100);
    if (kind <= 36) {
      Board();
    } else if (kind <= 46) {
      Search();
    } else if (kind <= 51) {
      TelegramListing();
    } else if (kind <= 55) {
      SentTelegram();
    } else if (kind <= 61) {
      MailRead();
    } else if (kind <= 64) {
      MailSent();
    } else if (kind <= 68) {
      Chat();
    } else if (kind <= 72) {
      OtherListing();
    } else {
      Menu();
    }
    Flush();
  }

  void Finish() {
    Flush();
    if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), file_);
    out_.clear();
  }

 private:
  // Appends one line, with its line feed.
  void Line(const std::string& text) {
    line_ += text;
    line_ += '\n';
  }
  // A message text, which ends as the host gives it.
  void Message(const char* message) { line_ += message; }

  // A prompt the host printed and the answer the user typed after it.
  void Prompt(const char* message, const std::string& answer) {
    line_ += message;
    line_ += answer;
    line_ += '\n';
  }

  std::string Japanese(int low, int high) {
    std::string text;
    AppendJapanese(text, random_, random_.Between(low, high));
    return text;
  }

  // A line as the user typed it: now and then a character typed wrong and
  // rubbed out, or a tab.
  std::string Typed(int low, int high) {
    std::string text;
    int characters = random_.Between(low, high);
    for (int i = 0; i < characters; ++i) {
      if (random_.Chance(3)) {
        text += static_cast<char>('a' + random_.Between(0, 25));
        text += '\b';
      }
      if (random_.Chance(2)) text += '\t';
      AppendJapanese(text, random_, 1);
    }
    return text;
  }

  // A listing line: number, date, time, sender and a title.
  std::string Entry(int number, int digits) {
    char head[16];
    std::snprintf(head, sizeof head, "%0*d", digits, number);
    std::string text = head;
    text.append(static_cast<size_t>(7 - digits), ' ');
    AppendStamp(text, random_);
    text += ' ';
    AppendId(text, random_);
    text += "  ";
    AppendJapanese(text, random_, random_.Between(6, 28));
    return text;
  }

  void TelegramNotice() {
    Message(kTeleMes);
    Message(kTeleHeadMes);
    int count = random_.Between(1, 3);
    for (int i = 1; i <= count; ++i) Line(Entry(i, 5));
    Message(kOverMes);
  }

  // A board reached by its header: the responses, a telegram now and then
  // in the middle, and the board menu or a closing message at the end.
  void Board() {
    const bool long_visit = board_bytes_ > 0;
    int board = random_.Chance(6) && !long_visit ? kUnknownBoardBase + random_.Between(0, 999)
                                                 : random_.Between(0, kVisitedBoards - 1);
    line_ += BoardHeader(board);
    if (random_.Chance(30)) Line(Japanese(8, 30));
    if (random_.Chance(10) && !long_visit) {
      // Only the board's questions are listed: no responses to cut.
      Message(kBaseNoteMes);
      int notes = random_.Between(3, 30);
      for (int n = 1; n <= notes; ++n) Line(Entry(n, 3));
      Prompt(kSelectMes, " R");
      return;
    }
    Message(kResponseMes);
    const size_t start = line_.size();
    const size_t long_enough =
        long_visit
            ? board_bytes_ + static_cast<size_t>(random_.Between(0, 1023)) * (board_bytes_ / 1024)
            : 0;
    int responses = random_.Between(1, 60);
    // A telegram arrives during one visit in ten.
    int telegram_after = random_.Chance(10) ? random_.Between(1, responses) : 0;
    for (int r = 1; r <= responses || line_.size() - start <= long_enough; ++r) {
      Line(Entry(r % 1000, 3));
      int more = random_.Between(0, 8);
      for (int i = 0; i < more; ++i) {
        // Now and then a line longer than one read holds.
        Line(random_.Chance(1) ? Japanese(140, 200) : Japanese(10, 38));
      }
      if (r == telegram_after) TelegramNotice();
    }
    int end = random_.Between(1, 100);
    if (end <= 75) {
      Prompt(kSelectMes, " E");
    } else if (end <= 88) {
      Message(kThankMes);
    } else {
      Message(kAnsMes);
    }
  }

  void SendRun() {
    int lines = random_.Between(1, 2);
    for (int i = 0; i < lines; ++i) {
      std::string text = kSendForMes;
      for (int choice = 1; choice <= 4; ++choice) {
        char bracket[8];
        std::snprintf(bracket, sizeof bracket, "[%d] ", choice);
        text += bracket;
        AppendId(text, random_);
        text += ' ';
      }
      text += kCloseBracket;
      text += " :";
      if (i == lines - 1) text += static_cast<char>('1' + random_.Between(0, 3));
      Line(text);
    }
    std::string text = " ";
    text += Typed(4, 21);
    Prompt(kCodeMes, text);
    Message(kSendMes);
  }

  // A board reached by a search line, with its listing.
  void Search() {
    int known = searches_ > 0 && random_.Chance(90);
    std::string text = known ? SearchText(random_.Between(0, searches_ - 1))
                             : SearchText(10000 + random_.Between(0, 999));
    Line(text);
    Prompt(kSelectMes, " R");
    Message(random_.Chance(50) ? kContentMes : kResManMes);
    int entries = random_.Between(10, 150);
    // One search in twenty sends a telegram in the middle of the listing.
    int telegram_after = random_.Chance(5) ? random_.Between(1, entries) : 0;
    for (int e = 1; e <= entries; ++e) {
      Line(Entry(e, 5));
      if (e % 20 == 0) Message(kContentMes);
      if (e == telegram_after) SendRun();
    }
    Message("\a\n");
    if (random_.Chance(30)) Prompt(kHeaderMes, " 1");
  }

  void TelegramListing() {
    Message(kTeleHeadMes);
    int count = random_.Between(1, 10);
    for (int i = 1; i <= count; ++i) Line(Entry(i, 5));
    Message(kOverMes);
  }

  void SentTelegram() { SendRun(); }

  void MailRead() {
    Message(kMailMes);
    int entries = random_.Between(1, 8);
    for (int e = 1; e <= entries; ++e) Line(Entry(e, 5));
    if (entries > 1) {
      Prompt(kNumberMes, " 1");
      Message(kMailMes);
      Line(Entry(1, 5));
    }
    Prompt(kMailSelMes, "y");
    int lines = random_.Between(3, 30);
    for (int i = 0; i < lines; ++i) Line(Japanese(4, 36));
    Prompt(kMailDelMes, random_.Chance(50) ? "y" : "n");
    if (random_.Chance(50)) Message(kDelMailMes);
  }

  void MailSent() {
    std::string to = " ";
    AppendId(to, random_);
    Prompt(kSendIDMes, to);
    std::string subject = "Subject: ";
    subject += Typed(3, 12);
    Line(subject);
    int lines = random_.Between(3, 20);
    for (int i = 0; i < lines; ++i) Line(Typed(4, 30));
    Prompt(kSendMenuMes, "y");
  }

  void Chat() {
    Message((std::string(kUserId) + ": " + kEntChatMes).c_str());
    std::string others[4];
    for (std::string& other : others) AppendId(other, random_);
    int lines = random_.Between(20, 300);
    for (int i = 0; i < lines; ++i) {
      int kind = random_.Between(1, 1000);
      if (kind <= 20) {
        char task[32];
        std::snprintf(task, sizeof task, "TASK%d running", random_.Between(0, 9));
        Line(task);
      } else if (kind <= 40) {
        Message("\n");
      } else if (kind <= 43) {
        TelegramNotice();
      } else if (kind <= 350) {
        Line(std::string(kUserId) + ": " + Typed(2, 30));
      } else {
        Line(others[random_.Between(0, 3)] + ": " + Typed(2, 30));
      }
    }
    Message((std::string(kUserId) + ": " + kRemChatMes).c_str());
  }

  // A listing met outside any board search.
  void OtherListing() {
    Message(random_.Chance(50) ? kBinaryMes : kContentMes);
    int entries = random_.Between(3, 40);
    for (int e = 1; e <= entries; ++e) Line(Entry(e, 5));
    Prompt(kNumberMes, " 0");
  }

  void Menu() {
    Message("\a\n");
    int lines = random_.Between(3, 10);
    for (int i = 1; i <= lines; ++i) {
      char choice[16];
      std::snprintf(choice, sizeof choice, "  [%d] ", i);
      std::string text = choice;
      text += Japanese(3, 12);
      Line(text);
    }
    char answer[16];
    std::snprintf(answer, sizeof answer, " %d", random_.Between(1, lines));
    Prompt(kHeaderMes, answer);
  }

  // Moves the section's lines to the output with CR LF line ends.
  void Flush() {
    size_t before = out_.size();
    for (char c : line_) {
      if (c == '\n') out_ += '\r';
      out_ += c;
    }
    written_ += out_.size() - before;
    line_.clear();
    if (out_.size() >= (1u << 20)) {
      std::fwrite(out_.data(), 1, out_.size(), file_);
      out_.clear();
    }
  }

  std::FILE* file_;
  int searches_;
  size_t board_bytes_;  // the least that a visit's responses hold; 0: no least
  Random random_;
  std::string line_;
  std::string out_;
  uint64_t written_ = 0;
};

void WriteLog(const char* path, uint64_t bytes, int searches, uint64_t seed, size_t board_bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  LogWriter log(file, searches, seed, board_bytes);
  // The CR bytes count too: the target is the size on disk.
  while (log.written() < bytes) log.AppendSection();
  log.Finish();
  if (std::fclose(file) != 0) {
    std::perror(path);
    std::exit(1);
  }
}

// ---- Captures of one kind ------------------------------------------------

// English words, for plain lines that no message of the host matches.
void AppendWords(std::string& text, Random& random, int low, int high) {
  static const char* const kWords[] = {
      "the",    "modem",  "line",     "was",      "busy",    "again",  "so",      "I",
      "tried",  "later",  "and",      "it",       "worked",  "file",   "upload",  "archive",
      "board",  "reply",  "thanks",   "for",      "your",    "help",   "with",    "driver",
      "memory", "disk",   "printer",  "settings", "manual",  "page",   "version", "update",
      "night",  "rates",  "terminal", "program",  "source",  "code",   "compile", "error",
      "screen", "colour", "keyboard", "mouse",    "network", "packet", "speed",   "slow"};
  const int length = random.Between(low, high);
  text += static_cast<char>('A' + random.Between(0, 25));
  while (static_cast<int>(text.size()) < length) {
    text += ' ';
    text += kWords[random.Between(0, sizeof kWords / sizeof kWords[0] - 1)];
  }
}

// Appends about `bytes` bytes of capture of `kind` to `out`, whole lines
// with CR LF ends. False for a kind it does not know.
bool AppendCaptureLines(std::string& out, Random& random, const std::string& kind, uint64_t bytes) {
  std::string line;
  while (out.size() < bytes) {
    line.clear();
    if (kind == "plain" || kind == "nul-fill" || kind == "zero-tail") {
      AppendWords(line, random, 20, 78);
    } else if (kind == "lone-cr") {
      if (random.Chance(70)) {
        AppendWords(line, random, 20, 78);
      } else {
        // One transfer: its progress drawn over itself, then the result.
        char text[64];
        std::snprintf(text, sizeof text, "Receiving FILE%04d.LZH\r\n", random.Between(0, 9999));
        out += text;
        const int size = random.Between(10000, 900000);
        const int updates = random.Between(10, 300);
        for (int k = 1; k <= updates; ++k) {
          std::snprintf(text, sizeof text, "  %7d bytes  %3d%%  %5d cps\r",
                        static_cast<int>(static_cast<int64_t>(size) * k / updates),
                        100 * k / updates, random.Between(200, 1100));
          out += text;
        }
        line = "Transfer complete";
      }
    } else if (kind == "escapes") {
      if (random.Chance(5)) line += "\x1b[2J\x1b[H";
      char colour[16];
      std::snprintf(colour, sizeof colour, "\x1b[%d;%dm", random.Between(0, 1),
                    random.Between(30, 37));
      line += colour;
      AppendWords(line, random, 20, 60);
      line += "\x1b[0m";
      if (random.Chance(30)) line += "\x1b[K";
    } else if (kind == "backspaces") {
      std::string words;
      AppendWords(words, random, 20, 70);
      for (char c : words) {
        if (random.Chance(8)) {
          line += static_cast<char>('a' + random.Between(0, 25));
          line += '\b';
        }
        line += c;
      }
    } else if (kind == "tabs") {
      const int columns = random.Between(3, 7);
      for (int column = 0; column < columns; ++column) {
        if (column > 0) line += random.Chance(30) ? "\t\t" : "\t";
        AppendWords(line, random, 3, 12);
      }
    } else if (kind == "kanji") {
      AppendJapanese(line, random, random.Between(10, 38));
    } else {
      return false;
    }
    out += line;
    out += "\r\n";
    if (kind == "nul-fill") out.append(6, '\0');
  }
  return true;
}

// A capture of one kind, `bytes` long.
void WriteCapture(const char* path, uint64_t bytes, const std::string& kind, uint64_t seed) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  Random random(seed);
  const bool zero_tail = kind == "zero-tail";
  const uint64_t text_bytes = zero_tail ? bytes / 2 : bytes;
  uint64_t written = 0;
  std::string out;
  while (written < text_bytes) {
    out.clear();
    if (!AppendCaptureLines(out, random, kind, std::min<uint64_t>(1 << 20, text_bytes - written))) {
      std::fprintf(stderr, "unknown kind of capture: %s\n", kind.c_str());
      std::exit(2);
    }
    // The text of a crashed capture stops wherever the crash came.
    if (zero_tail && written + out.size() > text_bytes) out.resize(text_bytes - written);
    if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
      std::perror(path);
      std::exit(1);
    }
    written += out.size();
  }
  if (zero_tail) {
    const std::string zeros(1 << 20, '\0');
    while (written < bytes) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(zeros.size(), bytes - written));
      if (std::fwrite(zeros.data(), 1, count, file) != count) {
        std::perror(path);
        std::exit(1);
      }
      written += count;
    }
  }
  if (std::fclose(file) != 0) {
    std::perror(path);
    std::exit(1);
  }
}

// The format file: the user's ID, comments, then the board entries with
// the search entries spread among them. Visited board k stands at the end
// of the (k+1)-th tenth of the board entries.
void WriteFormat(const char* path, int boards, int searches) {
  std::vector<int> order(static_cast<size_t>(boards), -1);
  for (int board = 0; board < kVisitedBoards; ++board) {
    order[static_cast<size_t>((board + 1) * static_cast<int64_t>(boards) / kVisitedBoards - 1)] =
        board;
  }
  int next_other = kVisitedBoards;
  for (int& board : order) {
    if (board < 0) board = next_other++;
  }
  std::string text =
      "# Format file of the benchmark host.\n"
      "#MyIDMes= ";
  text += kUserId;
  text += "\n# Board entries: header line, then the board file.\n";
  int search = 0;
  for (int position = 0; position < boards; ++position) {
    int board = order[static_cast<size_t>(position)];
    text += BoardHeader(board);
    text += BoardFileName(board) + "\n";
    // The search entries, spread evenly among the boards.
    while (search < searches &&
           static_cast<int64_t>(search) * boards <= static_cast<int64_t>(position) * searches) {
      text += SearchEntry(search);
      ++search;
    }
  }
  for (; search < searches; ++search) text += SearchEntry(search);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr || std::fwrite(crlf.data(), 1, crlf.size(), file) != crlf.size() ||
      std::fclose(file) != 0) {
    std::perror(path);
    std::exit(1);
  }
}

// How the stamps of the many logs follow their names.
enum class StampOrder { kRising, kRandom, kRandomRuns };

// The minute after nine o'clock at which each of `count` logs, in the
// order of its name, is stamped. Minutes keep the stamps distinct at the
// two seconds that a log's packed time resolves.
std::vector<int> StampMinutes(int count, StampOrder order, uint64_t seed) {
  std::vector<int> minutes(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    minutes[static_cast<size_t>(k)] = order == StampOrder::kRandom ? k : k / 10;
  }
  if (order != StampOrder::kRising) {
    Random random(seed);
    for (int k = count - 1; k > 0; --k) {
      std::swap(minutes[static_cast<size_t>(k)],
                minutes[static_cast<size_t>(random.Between(0, k))]);
    }
  }
  return minutes;
}

// `count` logs of one line each in `dir`, which is made anew, stamped in
// the order `order`. With rising stamps, logs k to k + 9 (k a multiple of
// ten) share one stamp, a minute before the stamp of the next ten.
void WriteManyLogs(const char* dir, int count, StampOrder order, uint64_t seed) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::remove_all(dir, error);
  if (!fs::create_directories(dir, error)) {
    std::fprintf(stderr, "%s: %s\n", dir, error.message().c_str());
    std::exit(1);
  }
  const std::chrono::sys_seconds nine_o_clock{
      std::chrono::sys_days{std::chrono::year{2024} / 3 / 7} + std::chrono::hours{9}};
  const auto start = std::chrono::file_clock::from_sys(nine_o_clock);
  const std::vector<int> minutes = StampMinutes(count, order, seed);
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/log%06d.log", k);
    const std::string path = dir + std::string(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fputs("CONNECT 2400\r\n", file) < 0 || std::fclose(file) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    fs::last_write_time(path, start + std::chrono::minutes{minutes[static_cast<size_t>(k)]}, error);
    if (error) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message().c_str());
      std::exit(1);
    }
  }
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: vtrim_bench_gen [--log FILE] [--log-mb N] [--kind KIND | --board-kb N]\n"
      "                       [--format FILE] [--boards N] [--searches N] [--seed N]\n"
      "                       [--many-logs DIR --count N [--order rising|random|random-runs]]\n"
      "KIND: plain, nul-fill, zero-tail, lone-cr, escapes, backspaces, tabs or kanji\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = nullptr;
  const char* format_path = nullptr;
  const char* many_logs_dir = nullptr;
  const char* kind = nullptr;
  int many_logs = 0;
  StampOrder order = StampOrder::kRising;
  double log_mb = 200;
  int board_kb = 0;
  int boards = 2000;
  int searches = 200;
  uint64_t seed = 1;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) Usage();
    const char* value = argv[i + 1];
    if (std::strcmp(argv[i], "--log") == 0) {
      log_path = value;
    } else if (std::strcmp(argv[i], "--log-mb") == 0) {
      log_mb = std::atof(value);
    } else if (std::strcmp(argv[i], "--kind") == 0) {
      kind = value;
    } else if (std::strcmp(argv[i], "--board-kb") == 0) {
      board_kb = std::atoi(value);
    } else if (std::strcmp(argv[i], "--format") == 0) {
      format_path = value;
    } else if (std::strcmp(argv[i], "--boards") == 0) {
      boards = std::atoi(value);
    } else if (std::strcmp(argv[i], "--searches") == 0) {
      searches = std::atoi(value);
    } else if (std::strcmp(argv[i], "--many-logs") == 0) {
      many_logs_dir = value;
    } else if (std::strcmp(argv[i], "--count") == 0) {
      many_logs = std::atoi(value);
    } else if (std::strcmp(argv[i], "--order") == 0) {
      if (std::strcmp(value, "rising") == 0) {
        order = StampOrder::kRising;
      } else if (std::strcmp(value, "random") == 0) {
        order = StampOrder::kRandom;
      } else if (std::strcmp(value, "random-runs") == 0) {
        order = StampOrder::kRandomRuns;
      } else {
        Usage();
      }
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(value, nullptr, 10);
    } else {
      Usage();
    }
  }
  if ((log_path == nullptr && format_path == nullptr && many_logs_dir == nullptr) ||
      (many_logs_dir != nullptr && many_logs <= 0) || (kind != nullptr && log_path == nullptr) ||
      boards < kVisitedBoards || searches < 0 || log_mb <= 0 || board_kb < 0) {
    Usage();
  }
  if (format_path != nullptr) WriteFormat(format_path, boards, searches);
  if (log_path != nullptr && kind != nullptr) {
    WriteCapture(log_path, static_cast<uint64_t>(log_mb * 1e6), kind, seed);
  } else if (log_path != nullptr) {
    WriteLog(log_path, static_cast<uint64_t>(log_mb * 1e6), searches, seed,
             static_cast<size_t>(board_kb) * 1024);
  }
  if (many_logs_dir != nullptr) WriteManyLogs(many_logs_dir, many_logs, order, seed);
  return 0;
}
