// The detection figures: how the rule that tells a UTF-8 capture from a
// Shift_JIS one (text/capture_encoding.h) decides over many captures.
//
// Groups of captures, each decided over the whole capture and over its
// first lines, as the tool decides before a cut:
//   - the Shift_JIS logs named on the command line (the benchmark's
//     sessions), and those held in the seed directories given with --seeds
//     (fuzz/make_corpus: the end-to-end fixtures' logs and the fuzzers'
//     seeds);
//   - random Shift_JIS sessions as a host gives them (--random N, 10,000 by
//     default): a visit's menus, prompts, board listings and responses,
//     mail, chat, file listings, lines of ASCII (sources, English, commands)
//     and of Japanese text, from a few dozen lines to thousands;
//   - harder random text, N / 4 of each kind, which no host gives but which
//     tries the rule: lines of kana and kanji with many of the second level,
//     every code alike, half-width katakana, mostly ASCII;
//   - the UTF-8 twins of all of them, whole and with one byte in a thousand
//     replaced at random (--damage-trials K: K times each, 1 by default;
//     S / (U + W) of the damaged twins is shown);
//   - mixed captures: a Shift_JIS session followed by a UTF-8 one, and a
//     mostly-ASCII Shift_JIS capture with one UTF-8 line of Japanese text;
//   - for the record, twins damaged more heavily (5 to 50 bytes in 1,000).
// No Shift_JIS capture may come out UTF-8 or unclear, every twin (with
// Japanese text) must be UTF-8, and the mixed ones unclear. Exits 1 when
// any does not. A benchmark tool, not a test.
//
//   vtrim_detect [--random N] [--damage-trials K] [--seed S] [--seeds DIR]... [LOG]...

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/capture_encoding.h"
#include "text/cp932.h"
#include "text/cp932_table.h"

namespace {

using vtrim::CaptureEncoding;
using vtrim::LineCounts;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) { Next(); }
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  size_t Below(size_t bound) { return static_cast<size_t>(Next() % bound); }
  size_t Between(size_t low, size_t high) { return low + Below(high - low + 1); }
  bool Chance(size_t percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

struct Decision {
  CaptureEncoding whole;
  CaptureEncoding first;
  LineCounts counts;
};

Decision Decide(const std::string& text) {
  vtrim::EncodingCounter counter;
  constexpr size_t kBlock = 64 * 1024;
  for (size_t at = 0; at < text.size(); at += kBlock) {
    counter.Feed(text.data() + at, std::min(kBlock, text.size() - at));
  }
  counter.Finish();
  return {counter.encoding(), counter.first_lines_encoding(), counter.counts()};
}

std::string Utf8Twin(const std::string& sjis) {
  vtrim::Cp932ToUtf8 converter;
  std::string out(vtrim::Utf8RoomFor(sjis.size()), '\0');
  size_t size = converter.Convert(sjis.data(), sjis.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  return out;
}

// UTF-8 text of the sources in Shift_JIS; exits on a character that code
// page 932 lacks.
std::string Sjis(std::string_view utf8) {
  vtrim::Utf8ToCp932 converter;
  std::string out(vtrim::Cp932RoomFor(utf8.size()), '\0');
  size_t size = converter.Convert(utf8.data(), utf8.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  if (converter.replaced() != 0) {
    std::fprintf(stderr, "not in code page 932: %.*s\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::exit(2);
  }
  return out;
}

std::vector<std::string> Sjis(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const char* text : texts) out.push_back(Sjis(text));
  return out;
}

// `per_mille` bytes in a thousand (rounded: none in a capture of fewer than
// 500 bytes, for one) replaced by a random byte at a random place; never
// by a Ctrl-Z, which would end the capture's data there. Counts the bytes
// replaced in `replaced`.
std::string Damaged(std::string text, Random& random, uint64_t* replaced, size_t per_mille = 1) {
  for (size_t k = (text.size() * per_mille + 500) / 1000; k > 0; --k) {
    char byte;
    do {
      byte = static_cast<char>(random.Below(256));
    } while (byte == '\x1A');
    text[random.Below(text.size())] = byte;
    ++*replaced;
  }
  return text;
}

// True when the capture holds a byte of 0x80 or above before its first
// Ctrl-Z, where its data ends.
bool HoldsHighByte(const std::string& text) {
  const auto end = std::find(text.begin(), text.end(), '\x1A');
  return std::any_of(text.begin(), end, [](char c) { return (c & 0x80) != 0; });
}

// Prints the lines of a Shift_JIS capture that read as UTF-8 lines, in hex.
void ShowUtf8Lines(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (vtrim::KindOfLine(line) == vtrim::LineKind::kUtf8) {
      std::printf("      UTF-8 line:");
      for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        std::printf(byte >= 0x80 ? " %02X" : byte >= 0x20 ? " %c" : " .", byte);
      }
      std::printf("\n");
    }
    start = end + 1;
  }
}

const char* Name(CaptureEncoding encoding) {
  switch (encoding) {
    case CaptureEncoding::kShiftJis: return "Shift_JIS";
    case CaptureEncoding::kUtf8: return "UTF-8";
    case CaptureEncoding::kUnclear: return "unclear";
  }
  return "?";
}

// The tally of one group.
class Group {
 public:
  // `wanted` is what each capture must come out as, over the whole of it
  // and, unless `whole_only`, over its first lines too (nothing: a tally
  // for the record); `required` when a capture otherwise makes the figures
  // fail.
  Group(std::string name, std::optional<CaptureEncoding> wanted, bool whole_only = false,
        bool required = true)
      : name_(std::move(name)), wanted_(wanted), whole_only_(whole_only), required_(required) {}

  void Add(const std::string& what, const std::string& text) {
    const Decision decision = Decide(text);
    ++count_;
    ++whole_[static_cast<int>(decision.whole)];
    ++first_[static_cast<int>(decision.first)];
    lines_ += decision.counts.high();
    utf8_lines_ += decision.counts.utf8;
    weak_lines_ += decision.counts.weak_utf8;
    const uint64_t utf8 = decision.counts.utf8 + decision.counts.weak_utf8;
    if (utf8 > 0) {
      ratios_.push_back(static_cast<double>(decision.counts.shift_jis) / static_cast<double>(utf8));
    }
    const bool ascii = !HoldsHighByte(text);
    if (ascii) ++ascii_;
    // A twin without Japanese text (before a Ctrl-Z) is ASCII, which reads
    // as Shift_JIS.
    if (!wanted_) return;
    const CaptureEncoding wanted =
        ascii && wanted_ == CaptureEncoding::kUtf8 ? CaptureEncoding::kShiftJis : *wanted_;
    if (decision.whole != wanted || (!whole_only_ && decision.first != wanted)) {
      ++wrong_;
      if (wrong_ <= 5) {
        std::printf("  ! %s: %s: whole %s, first lines %s (U=%llu W=%llu S=%llu neither=%llu)\n",
                    name_.c_str(), what.c_str(), Name(decision.whole), Name(decision.first),
                    static_cast<unsigned long long>(decision.counts.utf8),
                    static_cast<unsigned long long>(decision.counts.weak_utf8),
                    static_cast<unsigned long long>(decision.counts.shift_jis),
                    static_cast<unsigned long long>(decision.counts.neither));
        if (wanted == CaptureEncoding::kShiftJis) ShowUtf8Lines(text);
      }
    }
  }

  // Prints the tally; false when a required group has a capture that came
  // out otherwise than it must.
  bool Report() {
    std::printf(
        "  %-44s %6zu %9zu %9zu %8zu  UTF-8 %6zu/%-6zu Shift_JIS %6zu/%-6zu unclear %6zu/%-6zu",
        name_.c_str(), count_, lines_, utf8_lines_, weak_lines_, whole_[1], first_[1], whole_[0],
        first_[0], whole_[2], first_[2]);
    if (ascii_ > 0) std::printf("  (%zu ASCII only)", ascii_);
    if (!ratios_.empty() && wanted_ != CaptureEncoding::kShiftJis) {
      std::sort(ratios_.begin(), ratios_.end());
      std::printf("  S/(U+W) %.4f..%.4f, median %.4f", ratios_.front(), ratios_.back(),
                  ratios_[ratios_.size() / 2]);
    }
    std::printf("  %s\n", !wanted_      ? ""
                          : wrong_ == 0 ? "ok"
                          : required_   ? "WRONG"
                                        : "(not required)");
    return wrong_ == 0 || !required_;
  }

 private:
  std::string name_;
  std::optional<CaptureEncoding> wanted_;
  bool whole_only_;
  bool required_;
  size_t count_ = 0;
  size_t lines_ = 0;
  size_t utf8_lines_ = 0;
  size_t weak_lines_ = 0;
  size_t ascii_ = 0;
  size_t whole_[3] = {};
  size_t first_[3] = {};
  size_t wrong_ = 0;
  std::vector<double> ratios_;
};

// The kanji of the two levels of JIS X 0208 and the symbols of rows 81 to
// 84, by their codes in code page 932.
struct Codes {
  std::vector<uint16_t> level1;
  std::vector<uint16_t> level2;
  std::vector<uint16_t> symbols;
  std::vector<uint16_t> all;  // every code but the user-defined rows F0 to F9

  Codes() {
    for (int row = 0; row < vtrim::kCp932LeadCount; ++row) {
      const int lead = row < 31 ? 0x81 + row : 0xE0 + (row - 31);
      if (lead >= 0xF0 && lead <= 0xF9) continue;
      for (int column = 0; column < vtrim::kCp932TrailCount; ++column) {
        if (vtrim::kCp932DoubleByte[row][column] == 0) continue;
        const auto code = static_cast<uint16_t>(lead << 8 | (vtrim::kCp932FirstTrail + column));
        all.push_back(code);
        if (code >= 0x889F && code <= 0x9872) level1.push_back(code);
        if ((code >= 0x989F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4)) {
          level2.push_back(code);
        }
        if (lead <= 0x84) symbols.push_back(code);
      }
    }
  }
};

void PutCode(uint16_t code, std::string* out) {
  *out += static_cast<char>(code >> 8);
  *out += static_cast<char>(code & 0xFF);
}

// ---- Random sessions as a host gives them --------------------------------

// A session of a bulletin-board host: the connection and the welcome, then
// visits to the menus, boards (a listing of responses, each with lines of
// text, and now and then a telegram in between), listings of contents,
// telegrams, mail read, chats and file listings, and the log-out. The text
// is made of the words people write, with a kanji of no list now and then
// (one in twenty of the second level); a few users write half-width
// katakana, and in one session in four much of what goes by is ASCII.
class HostSessionMaker {
 public:
  explicit HostSessionMaker(const Codes& codes) : codes_(codes) {}

  // A session of about `lines` lines; of the same user and terminal as the
  // session before, for `same_user`.
  std::string Make(Random& random, size_t lines, bool same_user = false) {
    text_.clear();
    lines_ = 0;
    if (!same_user) {
      half_width_user_ = random.Chance(8);
      crlf_ = random.Chance(80);
      ascii_share_ = random.Chance(25) ? random.Between(30, 90) : random.Between(0, 20);
    }
    Connect(random);
    while (lines_ < lines) {
      const size_t kind = random.Below(100);
      if (kind < 30) {
        Board(random);
      } else if (kind < 40) {
        Listing(random);
      } else if (kind < 48) {
        Telegrams(random);
      } else if (kind < 56) {
        Mail(random);
      } else if (kind < 62) {
        Chat(random);
      } else if (kind < 68) {
        Files(random);
      } else {
        Menu(random);
      }
    }
    Line(logout_);
    if (random.Chance(60)) Line("NO CARRIER");
    return text_;
  }

  // A line of Japanese text of at least `characters` characters.
  std::string TextLine(Random& random, size_t characters) {
    std::string line;
    Sentence(random, characters, &line);
    return line;
  }

 private:
  void Line(const std::string& text) {
    text_ += text;
    text_ += crlf_ ? "\r\n" : "\n";
    ++lines_;
  }

  static const std::string& Pick(Random& random, const std::vector<std::string>& list) {
    return list[random.Below(list.size())];
  }

  // About `characters` characters of text as people write it.
  void Sentence(Random& random, size_t characters, std::string* out) {
    const size_t start = out->size();
    while (out->size() - start < 2 * characters) {
      const size_t pick = random.Below(1000);
      if (pick < 300) {
        *out += Pick(random, nouns_);
      } else if (pick < 520) {
        *out += Pick(random, particles_);
      } else if (pick < 640) {
        *out += Pick(random, endings_);
        if (random.Chance(60)) *out += Pick(random, stops_);
      } else if (pick < 720) {
        *out += Pick(random, katakana_);
      } else if (pick < 800) {
        *out += Pick(random, marks_);
      } else if (pick < 850) {
        *out += ' ' + Pick(random, ascii_words_) + ' ';
      } else if (pick < 900) {
        for (size_t k = random.Between(1, 4); k > 0; --k) {
          PutCode(static_cast<uint16_t>(0x829F + random.Below(0x82F1 - 0x829F + 1)), out);
        }
      } else if (pick < 960) {
        const std::vector<uint16_t>& level = random.Chance(5) ? codes_.level2 : codes_.level1;
        PutCode(level[random.Below(level.size())], out);
      } else if (pick < 975) {
        *out += Pick(random, full_width_);
      } else if (pick < 985) {
        PutCode(codes_.symbols[random.Below(codes_.symbols.size())], out);
      } else if (half_width_user_ || pick < 987) {
        *out += Pick(random, half_width_);
      } else {
        *out += Pick(random, nouns_);
      }
    }
  }

  std::string Stamp(Random& random) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02zu-%02zu-%02zu %02zu:%02zu:%02zu",
                  random.Between(88, 99), random.Between(1, 12), random.Between(1, 28),
                  random.Below(24), random.Below(60), random.Below(60));
    return stamp;
  }

  std::string Id(Random& random) {
    char id[16];
    std::snprintf(id, sizeof id, "%c%c%c%05zu", static_cast<char>('A' + random.Below(26)),
                  static_cast<char>('A' + random.Below(26)),
                  static_cast<char>('A' + random.Below(26)), random.Below(100000));
    return id;
  }

  std::string Entry(Random& random, size_t number) {
    char head[16];
    std::snprintf(head, sizeof head, "%03zu    ", number);
    std::string line = head + Stamp(random) + " " + Id(random) + "  ";
    Sentence(random, random.Between(4, 28), &line);
    return line;
  }

  // A line of the text of a response, a mail or a chat: now and then ASCII.
  std::string TextOrAscii(Random& random, size_t low, size_t high) {
    if (random.Chance(ascii_share_)) return Pick(random, ascii_lines_);
    return TextLine(random, random.Between(low, high));
  }

  void Prompt(Random& random, const std::string& answer) {
    Line(Pick(random, prompts_) + " : " + answer);
  }

  void Connect(Random& random) {
    if (random.Chance(50)) Line("ATDT0312345678");
    if (random.Chance(70)) Line(random.Chance(50) ? "CONNECT 9600" : "CONNECT 2400/ARQ");
    if (random.Chance(60)) Line("");
    Line(welcome_ + "ABC01234 " + san_);
    if (random.Chance(50)) Line(last_login_ + Stamp(random));
  }

  void Menu(Random& random) {
    text_ += '\a';
    const size_t items = random.Between(3, 12);
    for (size_t k = 1; k <= items; ++k) {
      char number[16];
      std::snprintf(number, sizeof number, "  [%zu] ", k);
      Line(number + Pick(random, menu_items_));
    }
    Prompt(random, std::to_string(random.Between(1, items)));
  }

  void Board(Random& random) {
    Line("0 " + Pick(random, boards_) + " Q&A");
    Line("-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-");
    const size_t responses = random.Between(1, 40);
    for (size_t r = 1; r <= responses; ++r) {
      Line(Entry(random, r));
      for (size_t k = random.Below(8); k > 0; --k) {
        // Now and then a line longer than a read holds, or a quote.
        if (random.Chance(2)) {
          Line(TextLine(random, random.Between(100, 200)));
        } else {
          Line((random.Chance(10) ? "> " : "") + TextOrAscii(random, 3, 38));
        }
      }
      if (random.Chance(10)) Line("");
      if (random.Chance(3)) Telegrams(random);
    }
    Prompt(random, random.Chance(50) ? "E" : "R");
  }

  void Listing(Random& random) {
    Line(random.Chance(50) ? "-NUM-  -R.DATE- -R.TIME- -SENDER-  -CONTENTS-"
                           : "-NUM-  -R.DATE- -R.TIME- -SENDER-  -BASENOTE-");
    const size_t entries = random.Between(3, 60);
    for (size_t e = 1; e <= entries; ++e) Line(Entry(random, e));
    Prompt(random, std::to_string(random.Below(entries + 1)));
  }

  void Telegrams(Random& random) {
    Line(telegram_);
    Line("-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-");
    for (size_t k = random.Between(1, 4); k > 0; --k) Line(Entry(random, k));
    Line(over_);
  }

  void Mail(Random& random) {
    Line("-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-");
    const size_t entries = random.Between(1, 8);
    for (size_t e = 1; e <= entries; ++e) Line(Entry(random, e));
    Prompt(random, "Y");
    Line("From: " + Id(random));
    Line("Date: " + Stamp(random));
    Line("");
    for (size_t k = random.Between(2, 25); k > 0; --k) Line(TextOrAscii(random, 2, 38));
    Line("");
    Prompt(random, random.Chance(50) ? "Y" : "N");
  }

  void Chat(Random& random) {
    Line(enter_chat_);
    const std::string people[] = {"ABC01234", Id(random), Id(random), Id(random)};
    for (size_t k = random.Between(5, 120); k > 0; --k) {
      const std::string& who = people[random.Below(4)];
      const size_t kind = random.Below(100);
      if (kind < 35 && !random.Chance(ascii_share_)) {
        Line(who + ": " + Pick(random, chat_) + (random.Chance(30) ? Pick(random, stops_) : ""));
      } else if (kind < 45) {
        Line(who + ": " + Pick(random, chat_ascii_));
      } else {
        Line(who + ": " + TextOrAscii(random, 2, 30));
      }
    }
    Line(leave_chat_);
  }

  void Files(Random& random) {
    Line("-NUM-  -R.DATE- -R.TIME- -SENDER-  -FILE-      -SIZE-  -TITLE-");
    for (size_t k = random.Between(3, 40); k > 0; --k) {
      char head[96];
      std::snprintf(head, sizeof head, "%03zu    %s %s  %-10s %7zu  ", k, Stamp(random).c_str(),
                    Id(random).c_str(), Pick(random, files_).c_str(), random.Between(200, 400000));
      std::string line = head;
      if (!random.Chance(ascii_share_)) Sentence(random, random.Between(3, 20), &line);
      Line(line);
    }
    Prompt(random, "Q");
    if (random.Chance(30)) {
      Line("Protocol (X/Y/Z) : Z");
      Line("Receiving file... OK  12345 bytes  9600 bps");
    }
  }

  const Codes& codes_;
  std::string text_;
  size_t lines_ = 0;
  bool half_width_user_ = false;
  bool crlf_ = true;
  size_t ascii_share_ = 0;

  const std::vector<std::string> nouns_ = Sjis(
      {"ファイル", "プログラム", "メモリ", "ディスク", "漢字",   "変換", "問題",   "方法",   "時間",
       "今日",     "明日",       "昨日",   "皆さん",   "質問",   "回答", "説明",   "設定",   "画面",
       "表示",     "入力",       "出力",   "文字",     "行",     "番号", "最初",   "最後",   "場合",
       "意味",     "理由",       "結果",   "機能",     "環境",   "速度", "通信",   "電話",   "料金",
       "会議室",   "書き込み",   "返事",   "情報",     "本",     "雑誌", "記事",   "新製品", "値段",
       "秋葉原",   "東京",       "大阪",   "仕事",     "会社",   "学校", "友達",   "趣味",   "音",
       "曲",       "絵",         "色",     "話",       "気",     "人",   "私",     "僕",     "自分",
       "誰",       "何",         "所",     "頃",       "前",     "後",   "中",     "上",     "下",
       "事",       "物",         "者",     "曖昧",     "嬉しい", "綺麗", "頑張る", "噂",     "薔薇",
       "醤油",     "躊躇",       "呟き",   "蝋燭",     "檸檬",   "嘘",   "贔屓"});
  const std::vector<std::string> particles_ =
      Sjis({"は", "が", "を", "に", "で", "と", "の", "も", "から", "まで", "より", "へ", "や",
            "か", "ね", "よ", "って", "けど"});
  const std::vector<std::string> endings_ =
      Sjis({"します", "しました", "できます",       "できません", "あります", "ありません",
            "います", "思います", "ください",       "でしょうか", "ですね",   "ですよ",
            "でした", "だと思う", "かもしれません", "使う",       "読む",     "書く",
            "見る",   "分かる",   "動く",           "遅い",       "速い",     "難しい",
            "簡単な", "便利な",   "新しい",         "古い",       "大きい",   "小さい",
            "良い",   "悪い"});
  const std::vector<std::string> stops_ = Sjis({"。", "？", "！", "。", "…"});
  const std::vector<std::string> marks_ =
      Sjis({"、", "、", "「", "」", "（", "）", "・", "ー", "〜"});
  const std::vector<std::string> katakana_ =
      Sjis({"ソフト",   "パソコン", "モデム",   "ゲーム",     "データ",   "キーボード",
            "マウス",   "プリンタ", "ドライバ", "バージョン", "エラー",   "メッセージ",
            "テキスト", "ネット",   "ホスト",   "シスオペ",   "アクセス", "ログ",
            "コマンド", "バグ",     "テスト",   "サポート",   "ユーザー"});
  const std::vector<std::string> full_width_ =
      Sjis({"１", "２", "３", "１０", "ＯＫ", "ＰＣ", "Ａ", "※", "○", "×", "★", "→"});
  const std::vector<std::string> half_width_ =
      Sjis({"ﾃｽﾄ", "ﾌｧｲﾙ", "ｿﾌﾄ", "ﾊﾟｿｺﾝ", "ﾓﾃﾞﾑ", "ｹﾞｰﾑ", "ｱﾘｶﾞﾄｳ", "ﾖﾛｼｸ", "ｼｽｵﾍﾟ", "ﾃﾞｰﾀ"});
  const std::vector<std::string> chat_ =
      Sjis({"はい", "いいえ", "了解", "なるほど", "こんばんは", "おやすみなさい", "ありがとう",
            "笑", "うん", "へえ", "そうですね", "では", "また", "えっ", "ども", "おつかれさま",
            "ｗ", "？", "！"});
  const std::vector<std::string> boards_ =
      Sjis({"プログラミング", "パソコン通信", "ゲーム", "音楽", "アニメ", "鉄道", "料理", "映画",
            "将棋", "囲碁", "釣り", "天文", "ハードウェア", "フリーソフト", "雑談", "初心者",
            "旅行", "写真", "模型"});
  const std::vector<std::string> menu_items_ =
      Sjis({"掲示板", "電報", "メール", "チャット", "ファイル", "ダウンロード", "アップロード",
            "会員情報", "お知らせ", "終了", "ヘルプ", "設定の変更", "パスワード変更", "検索",
            "掲示板の一覧", "新着メッセージ"});
  const std::vector<std::string> prompts_ =
      Sjis({"選択してください", "番号を入力してください", "内容を読みますか ( Y または N )",
            "削除しますか ( Y または N )", "選択してください ( [W] 質問を書く [R] 読む/回答 )"});
  const std::vector<std::string> ascii_words_ = {
      "C",   "fgets", "DOS", "BIOS", "PC-98",  "RS-232C", "LHA",        "MIDI",  "9600bps", "OK",
      "ROM", "RAM",   "FD",  "HDD",  "MS-DOS", "BASIC",   "config.sys", "640KB", "FAQ",     "ID"};
  const std::vector<std::string> ascii_lines_ = {"#include <stdio.h>",
                                                 "int main(int argc, char *argv[])",
                                                 "{",
                                                 "}",
                                                 "    while (fgets(buf, sizeof buf, fp) != NULL) {",
                                                 "        fputs(buf, stdout);",
                                                 "    return 0;",
                                                 "",
                                                 "10 PRINT \"HELLO\"",
                                                 "A>dir /w",
                                                 "A>lha e tools.lzh",
                                                 "Thanks for the info.",
                                                 "See you tomorrow.",
                                                 "I think it works with 640KB too.",
                                                 "--",
                                                 "-----------------------------------------",
                                                 "ftp.example.ac.jp:/pub/msdos",
                                                 "Version 2.13  (c) 1991",
                                                 "OK"};
  const std::vector<std::string> chat_ascii_ = {"hi", "ok", "(^_^)", "^^;", "www", "bye", "..."};
  const std::vector<std::string> files_ = {"LHA213.EXE", "VZ.LZH",   "MIDI01.LZH", "TOOLS.ZIP",
                                           "README.DOC", "FONT.LZH", "GAME3.LZH",  "PATCH.LZH"};
  const std::string welcome_ = Sjis("ようこそ、");
  const std::string san_ = Sjis("さん");
  const std::string last_login_ = Sjis("前回のログイン ");
  const std::string logout_ = Sjis("ログアウトします");
  const std::string telegram_ = Sjis("** 電報が届きました **");
  const std::string over_ = Sjis("** 以上 **");
  const std::string enter_chat_ = Sjis("** チャットルームに入室しました **");
  const std::string leave_chat_ = Sjis("** 退室します **");
};

// ---- Harder random text ---------------------------------------------------

// The kinds of text that try the rule harder than a host's sessions do.
enum class Style {
  kCommon,     // kana and kanji in short lines, one kanji in twenty of the
               // second level, whose lead bytes E0 to EA begin UTF-8
               // sequences of three bytes
  kEveryCode,  // every code of the code page alike, in short lines and long
  kHalfWidth,  // half-width katakana, as old terminals sent, with kanji
  kAscii,      // ASCII with now and then a Japanese word
};

class HardTextMaker {
 public:
  explicit HardTextMaker(const Codes& codes) : codes_(codes) {}

  // About `bytes` bytes: prompts, listing lines and lines of text, with CR
  // LF line ends mostly.
  std::string Make(Random& random, size_t bytes, Style style) {
    std::string text;
    while (text.size() < bytes) {
      const size_t line_kind = random.Below(100);
      if (line_kind < 15) {
        text += kPrompts[random.Below(sizeof kPrompts / sizeof kPrompts[0])];
      } else if (line_kind < 40) {
        char head[64];
        std::snprintf(head, sizeof head, "%03zu  %02zu-%02zu-%02zu %02zu:%02zu:%02zu ABC%05zu  ",
                      random.Below(1000), 88 + random.Below(12), 1 + random.Below(12),
                      1 + random.Below(28), random.Below(24), random.Below(60), random.Below(60),
                      random.Below(100000));
        text += head;
        Japanese(random, style, 3 + random.Below(30), &text);
      } else if (style == Style::kAscii && line_kind < 90) {
        text += "ascii text of the session, line ";
        text += std::to_string(random.Below(100000));
      } else {
        Japanese(random, style, 1 + random.Below(random.Chance(2) ? 150 : 40), &text);
      }
      text += random.Chance(80) ? "\r\n" : "\n";
    }
    return text;
  }

 private:
  uint16_t Pick(Random& random, const std::vector<uint16_t>& codes) {
    return codes[random.Below(codes.size())];
  }

  void Japanese(Random& random, Style style, size_t characters, std::string* text) {
    for (size_t k = 0; k < characters; ++k) {
      const size_t pick = random.Below(100);
      uint16_t code = 0;
      if (style == Style::kAscii && pick < 85) {
        *text += static_cast<char>('a' + random.Below(26));
        continue;
      }
      if (style == Style::kHalfWidth && pick < 70) {
        *text += static_cast<char>(0xA1 + random.Below(0xDF - 0xA1 + 1));
        continue;
      }
      if (style == Style::kEveryCode) {
        code = Pick(random, codes_.all);
      } else if (pick < 40) {
        code = static_cast<uint16_t>(0x829F + random.Below(0x82F1 - 0x829F + 1));  // hiragana
      } else if (pick < 52) {
        code = static_cast<uint16_t>(0x8340 + random.Below(0x8396 - 0x8340 + 1));  // katakana
        if (code == 0x837F) code = 0x8380;
      } else if (pick < 82) {
        code = random.Chance(5) ? Pick(random, codes_.level2) : Pick(random, codes_.level1);
      } else if (pick < 90) {
        code = random.Chance(50) ? 0x8141 : 0x8142;  // 、。
      } else if (pick < 93) {
        code = Pick(random, codes_.all);  // any symbol, NEC or IBM character
      } else {
        *text += random.Chance(50) ? " OK " : " 9600bps ";
        continue;
      }
      PutCode(code, text);
    }
  }

  static constexpr const char* kPrompts[] = {
      "\x94\xD4\x8D\x86\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :",
      "** \x93\x64\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD **",
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -TELEGRAM-",
      "\x91I\x91\xF0\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :",
      "\a",
      "CONNECT 9600",
  };
  const Codes& codes_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The log in a seed of the whole-run fuzzer (two bytes of options, the
// format file, a separator, the log), of the reader's (two bytes, the
// log) or of the encoding fuzzer's (a byte, the text).
std::string LogOfSeed(const std::string& seed, const std::string& target) {
  if (target == "encoding") return seed.empty() ? "" : seed.substr(1);
  if (seed.size() < 2) return "";
  const std::string rest = seed.substr(2);
  if (target != "run") return rest;
  static const std::string kSeparator("\0--LOG--\0", 9);
  const size_t separator = rest.find(kSeparator);
  return separator == std::string::npos ? rest : rest.substr(separator + kSeparator.size());
}

// How many wide characters (three or four bytes of UTF-8) the text holds.
size_t WideCharacters(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xE0) == 0xE0; }));
}

// Sizes like those of real captures: from about 30 lines to about 6,000,
// as many short ones as long ones.
size_t SessionLines(Random& random) {
  return static_cast<size_t>(30.0 *
                             std::pow(200.0, static_cast<double>(random.Below(1001)) / 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
  size_t randoms = 10000;
  size_t damage_trials = 1;
  uint64_t seed = 14;
  std::vector<std::string> seed_dirs;
  std::vector<std::string> logs;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--random") == 0 && k + 1 < argc) {
      randoms = std::strtoul(argv[++k], nullptr, 10);
    } else if (std::strcmp(argv[k], "--seed") == 0 && k + 1 < argc) {
      seed = std::strtoull(argv[++k], nullptr, 10);
    } else if (std::strcmp(argv[k], "--damage-trials") == 0 && k + 1 < argc) {
      damage_trials = std::max<size_t>(1, std::strtoul(argv[++k], nullptr, 10));
    } else if (std::strcmp(argv[k], "--seeds") == 0 && k + 1 < argc) {
      seed_dirs.push_back(argv[++k]);
    } else {
      logs.push_back(argv[k]);
    }
  }
  Random random(seed);
  uint64_t damaged_bytes = 0;
  const auto add_damaged = [&](Group& group, const std::string& what, const std::string& twin) {
    for (size_t trial = 0; trial < damage_trials; ++trial) {
      group.Add(what, Damaged(twin, random, &damaged_bytes));
    }
  };
  const std::string damaged_name =
      damage_trials == 1
          ? "  the twins, 0.1 % of bytes replaced"
          : "  the twins, 0.1 % replaced, " + std::to_string(damage_trials) + " times each";
  Group bench("benchmark sessions", CaptureEncoding::kShiftJis);
  Group bench_twins("  their UTF-8 twins", CaptureEncoding::kUtf8);
  Group bench_damaged(damaged_name, CaptureEncoding::kUtf8);
  Group seeds("end-to-end fixtures and fuzz seeds", CaptureEncoding::kShiftJis);
  Group seed_twins("  their UTF-8 twins", CaptureEncoding::kUtf8);
  Group seed_damaged(damaged_name, CaptureEncoding::kUtf8);
  Group sessions("random sessions of a host", CaptureEncoding::kShiftJis);
  Group session_twins("  their UTF-8 twins", CaptureEncoding::kUtf8);
  Group session_damaged(damaged_name, CaptureEncoding::kUtf8);
  struct Hard {
    Style style;
    Group text;
    Group twins;
    Group damaged;
  };
  const auto hard = [&](Style style, const char* name) {
    return Hard{style, Group(name, CaptureEncoding::kShiftJis, false, false),
                Group("  their UTF-8 twins", CaptureEncoding::kUtf8, false, false),
                Group(damaged_name, CaptureEncoding::kUtf8, false, false)};
  };
  Hard hards[] = {
      hard(Style::kCommon, "harder text: short lines, more kanji"),
      hard(Style::kEveryCode, "harder text: every code alike"),
      hard(Style::kHalfWidth, "harder text: half-width katakana"),
      hard(Style::kAscii, "harder text: mostly ASCII"),
  };
  // What their first lines say does not matter: a capture whose whole says
  // unclear is kept whatever its first lines said.
  Group switched("Shift_JIS session, then a UTF-8 one", CaptureEncoding::kUnclear, true);
  Group pasted("mostly ASCII Shift_JIS, one UTF-8 line", CaptureEncoding::kUnclear, true);
  // For the record only: what heavier damage makes of the twins.
  std::vector<std::pair<size_t, Group>> heavy;
  for (size_t per_mille : {5, 10, 20, 50}) {
    heavy.emplace_back(
        per_mille,
        Group("  twins, " + std::to_string(per_mille) + " bytes in 1,000 replaced", std::nullopt));
  }

  std::printf("Deciding ...\n");
  for (const std::string& path : logs) {
    const std::string sjis = ReadFile(path);
    bench.Add(path, sjis);
    const std::string twin = Utf8Twin(sjis);
    bench_twins.Add(path, twin);
    add_damaged(bench_damaged, path, twin);
  }
  std::set<std::string> seen;
  for (const std::string& dir : seed_dirs) {
    for (const char* target : {"run", "line_reader", "encoding"}) {
      const std::filesystem::path where = std::filesystem::path(dir) / target;
      if (!std::filesystem::is_directory(where)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(where)) {
        const std::string name = entry.path().filename().string();
        // The encoding fuzzer's seeds in UTF-8 are twins already.
        if (name.ends_with("-utf8")) continue;
        const std::string log = LogOfSeed(ReadFile(entry.path()), target);
        if (!seen.insert(log).second) continue;
        seeds.Add(name, log);
        const std::string twin = Utf8Twin(log);
        seed_twins.Add(name, twin);
        add_damaged(seed_damaged, name, twin);
      }
    }
  }
  const Codes codes;
  HostSessionMaker host(codes);
  size_t session_lines = 0;
  for (size_t k = 0; k < randoms; ++k) {
    const size_t lines = SessionLines(random);
    session_lines += lines;
    const std::string sjis = host.Make(random, lines);
    const std::string name = "session " + std::to_string(k);
    sessions.Add(name, sjis);
    const std::string twin = Utf8Twin(sjis);
    session_twins.Add(name, twin);
    add_damaged(session_damaged, name, twin);
    if (k % 10 == 0) {
      uint64_t ignored = 0;
      for (auto& [per_mille, group] : heavy) {
        group.Add(name, Damaged(twin, random, &ignored, per_mille));
      }
    }
    if (k % 5 != 0) continue;
    // The user's terminal switched to UTF-8: a session of a quarter of its
    // size to twice and a quarter after it. (Ten times as much Japanese
    // text in UTF-8 would make a UTF-8 capture with some noise of it.)
    switched.Add(name,
                 sjis + Utf8Twin(host.Make(random, lines / 4 + random.Below(2 * lines), true)));
    // A mostly-ASCII capture with a few Shift_JIS lines and one UTF-8 line
    // of Japanese text, several characters (three wide ones at least).
    std::string capture;
    const size_t sjis_lines = 1 + random.Below(300);
    const size_t utf8_at = random.Below(sjis_lines + 1);
    for (size_t line = 0; line <= sjis_lines; ++line) {
      for (size_t ascii = random.Below(20); ascii > 0; --ascii) capture += "menu line\r\n";
      if (line == utf8_at) {
        std::string utf8;
        do {
          utf8 = Utf8Twin(host.TextLine(random, random.Between(3, 30)));
        } while (WideCharacters(utf8) < 3);
        capture += utf8 + "\r\n";
      }
      if (line < sjis_lines) capture += host.TextLine(random, random.Between(3, 30)) + "\r\n";
    }
    pasted.Add(name, capture);
  }
  HardTextMaker maker(codes);
  size_t made = 0;
  for (Hard& kind : hards) {
    for (size_t k = 0; k < randoms / 4; ++k, ++made) {
      // From 2 KB to 200 KB, as many short texts as long ones.
      const auto bytes = static_cast<size_t>(
          2000.0 * std::pow(100.0, static_cast<double>(random.Below(1001)) / 1000.0));
      const std::string sjis = maker.Make(random, bytes, kind.style);
      const std::string name = "text " + std::to_string(made);
      kind.text.Add(name, sjis);
      const std::string twin = Utf8Twin(sjis);
      kind.twins.Add(name, twin);
      add_damaged(kind.damaged, name, twin);
    }
  }

  std::printf("  %-44s %6s %9s %9s %8s  (whole capture / first lines)\n", "group", "logs", "lines",
              "UTF-8", "weak");
  bool ok = true;
  for (Group* group : {&bench, &bench_twins, &bench_damaged, &seeds, &seed_twins, &seed_damaged,
                       &sessions, &session_twins, &session_damaged}) {
    ok = group->Report() && ok;
  }
  for (auto& [per_mille, group] : heavy) group.Report();
  for (Group* group : {&switched, &pasted}) ok = group->Report() && ok;
  for (Hard& kind : hards) {
    for (Group* group : {&kind.text, &kind.twins, &kind.damaged}) group->Report();
  }
  std::printf(
      "  (%zu random sessions of %zu lines in all; %llu bytes replaced in the damaged twins; a "
      "UTF-8 line needs %d wide characters, a damaged one holds at most %d broken bytes)\n",
      randoms, session_lines, static_cast<unsigned long long>(damaged_bytes),
      vtrim::kWideCharactersOfAUtf8Line, vtrim::kBrokenBytesOfADamagedLine);
  return ok ? 0 : 1;
}
