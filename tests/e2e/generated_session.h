// A generated session: logs of a dozen boards and every other kind of
// section a capture holds, made by a fixed sequence so that every run of a
// test cuts the same bytes, and their format file.

#ifndef VTRIM_TESTS_E2E_GENERATED_SESSION_H_
#define VTRIM_TESTS_E2E_GENERATED_SESSION_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sjis_text.h"

namespace vtrim_test {
namespace generated {

constexpr int kBoards = 12;
constexpr size_t kLogSize = 60 * 1000;

// A small generator with a fixed sequence, so that every run of the test
// cuts the same bytes.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  int Between(int low, int high) {
    state_ = state_ * 1103515245u + 12345u;
    return low + static_cast<int>((state_ >> 8) % static_cast<uint32_t>(high - low + 1));
  }

 private:
  uint32_t state_;
};

// Words of the lines the host lists and the users write, ASCII and
// Shift_JIS mixed.
inline std::string Words(Random& random, int count) {
  static const std::vector<std::string> kWords = {
      "modem",         "9600",         "bps",        "BIOS",       "driver",
      "LHA",           "RAM",          Sjis("質問"), Sjis("回答"), Sjis("ありがとう"),
      Sjis("設定"),    Sjis("ソフト"), "FD",         Sjis("漢字"), Sjis("です。"),
      Sjis("ですか？")};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[static_cast<size_t>(random.Between(0, static_cast<int>(kWords.size()) - 1))];
  }
  return text;
}

// A listing line: number, date, time, sender and title.
inline std::string Entry(Random& random, int number) {
  char head[64];
  std::snprintf(head, sizeof head, "%05d  24-03-%02d %02d:%02d:00 XYZ%05d  ", number,
                random.Between(1, 28), random.Between(0, 23), random.Between(0, 59),
                random.Between(0, 99999));
  return head + Words(random, random.Between(2, 6)) + "\n";
}

inline std::string BoardHeader(int board) {
  char text[32];
  std::snprintf(text, sizeof text, "0 Board %02d\n", board);
  return text;
}

inline std::string BoardFile(int board) {
  char text[32];
  std::snprintf(text, sizeof text, "board%02d.txt", board);
  return text;
}

// A board visit with `responses` responses of a few lines each.
inline std::string BoardSection(Random& random, int board, int responses) {
  std::string text = BoardHeader(board) + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
  for (int r = 1; r <= responses; ++r) {
    text += Entry(random, r);
    for (int i = random.Between(1, 4); i > 0; --i) text += Words(random, 8) + "\n";
  }
  return text + Sjis("** 提供に感謝します **\n");
}

inline std::string Section(Random& random) {
  std::string text;
  switch (random.Between(0, 9)) {
    case 0:
    case 1:
    case 2: return BoardSection(random, random.Between(1, kBoards), random.Between(3, 25));
    case 3:
      text = "\";" + std::to_string(random.Between(1, 2)) + "\"\n" + kContents;
      for (int e = random.Between(5, 30); e > 0; --e) text += Entry(random, e);
      return text + "\a\n";
    case 4:
      text = kTeleHead;
      for (int e = random.Between(1, 5); e > 0; --e) text += Entry(random, e);
      return text + Over();
    case 5: return SendFor() + CodeLine() + SentNotice();
    case 6:
      text = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n" + Entry(random, 1) +
             Sjis("内容を読みますか ( Y または N ) :y\n");
      for (int i = random.Between(3, 12); i > 0; --i) text += Words(random, 6) + "\n";
      return text + Sjis("削除しますか ( Y または N ) :n\n");
    case 7:
      text = Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "Subject: " + Words(random, 2) +
             "\n";
      for (int i = random.Between(2, 8); i > 0; --i) text += Words(random, 6) + "\n";
      return text + Sjis("この内容でよいですか ( Y または N ) :y\n");
    case 8:
      text = Sjis("ABC01234: ** チャットルームに入室しました **\n");
      for (int i = random.Between(5, 30); i > 0; --i) {
        text += (random.Between(0, 1) ? "XYZ00001: " : "ABC01234: ") + Words(random, 5) + "\n";
      }
      return text + Sjis("ABC01234: ** 退室します **\n");
    default:
      text = kText;
      for (int e = random.Between(3, 20); e > 0; --e) text += Entry(random, e);
      return text + Sjis("番号を入力してください : 0\n");
  }
}

// A log of about kLogSize bytes, sections and menus between them. The
// first also holds a board section longer than an output buffer, which
// goes out in several writes; that log is the larger for it.
inline std::string GeneratedLog(int log) {
  Random random(static_cast<uint32_t>(log) + 1);
  std::string text;
  bool long_section = log == 0;
  while (text.size() < kLogSize) {
    text += Section(random);
    text += "  [1] " + Words(random, 2) + "\n" + Sjis("選択してください : 1\n");
    if (long_section && text.size() > kLogSize / 2) {
      text += BoardSection(random, 1, 420);
      long_section = false;
    }
  }
  return text;
}

// The format file of the generated logs: the user's ID, the boards and two
// search entries. `files` gives boards files of other names than their
// own, by board number.
inline std::string GeneratedFormat(const std::map<int, std::string>& files = {}) {
  std::string text = "#MyIDMes= ABC01234\n";
  for (int board = 1; board <= kBoards; ++board) {
    auto renamed = files.find(board);
    text +=
        BoardHeader(board) + (renamed != files.end() ? renamed->second : BoardFile(board)) + "\n";
  }
  return text + "\";1\"  search1.txt  Search one\n\";2\"  search2.txt  Search two\n";
}

}  // namespace generated

using generated::GeneratedFormat;
using generated::GeneratedLog;

}  // namespace vtrim_test

#endif  // VTRIM_TESTS_E2E_GENERATED_SESSION_H_
