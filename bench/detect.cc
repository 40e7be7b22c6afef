// The detection figures: how the rule that tells a UTF-8 capture from a
// Shift_JIS one (text/capture_encoding.h) decides over many captures.
//
// Groups of captures, each decided over the whole capture and over its
// first lines, as the tool decides before a cut:
//   - the Shift_JIS logs named on the command line (the benchmark's
//     sessions), and those held in the seed directories given with --seeds
//     (fuzz/make_corpus: the end-to-end fixtures' logs and the fuzzers'
//     seeds);
//   - random Shift_JIS sessions from a generator of its own: N of common
//     text (--random N, 10,000 by default) and N / 4 of each of three
//     harder kinds (every code alike, half-width katakana, mostly ASCII);
//   - the UTF-8 twins of all of them, whole and with one byte in a
//     thousand replaced at random (S / U of the damaged twins is shown);
//   - mixed captures: a Shift_JIS session followed by a UTF-8 one, and a
//     mostly-ASCII Shift_JIS capture with one UTF-8 line pasted in.
// No Shift_JIS capture may come out UTF-8 or unclear, every twin (with
// Japanese text) must be UTF-8, and the mixed ones unclear. Exits 1 when
// any does not. A benchmark tool, not a test.
//
//   vtrim_detect [--random N] [--seeds DIR]... [LOG]...

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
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
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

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

// One byte in a thousand (rounded: none in a capture of fewer than 500
// bytes) replaced by a random byte at a random place; never by a Ctrl-Z,
// which would end the capture's data there. Counts the bytes replaced in
// `replaced`.
std::string Damaged(std::string text, Random& random, uint64_t* replaced) {
  for (size_t k = (text.size() + 500) / 1000; k > 0; --k) {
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
  // and, unless `whole_only`, over its first lines too.
  Group(std::string name, CaptureEncoding wanted, bool whole_only = false)
      : name_(std::move(name)), wanted_(wanted), whole_only_(whole_only) {}

  void Add(const std::string& what, const std::string& text) {
    const Decision decision = Decide(text);
    ++count_;
    ++whole_[static_cast<int>(decision.whole)];
    ++first_[static_cast<int>(decision.first)];
    lines_ += decision.counts.high();
    if (decision.counts.utf8 > 0) {
      ratios_.push_back(static_cast<double>(decision.counts.shift_jis) /
                        static_cast<double>(decision.counts.utf8));
    }
    const bool ascii = !HoldsHighByte(text);
    if (ascii) ++ascii_;
    // A twin without Japanese text (before a Ctrl-Z) is ASCII, which reads
    // as Shift_JIS.
    const CaptureEncoding wanted =
        ascii && wanted_ == CaptureEncoding::kUtf8 ? CaptureEncoding::kShiftJis : wanted_;
    if (decision.whole != wanted || (!whole_only_ && decision.first != wanted)) {
      ++wrong_;
      if (wrong_ <= 5) {
        std::printf("  ! %s: %s: whole %s, first lines %s (U=%llu S=%llu neither=%llu)\n",
                    name_.c_str(), what.c_str(), Name(decision.whole), Name(decision.first),
                    static_cast<unsigned long long>(decision.counts.utf8),
                    static_cast<unsigned long long>(decision.counts.shift_jis),
                    static_cast<unsigned long long>(decision.counts.neither));
      }
    }
  }

  bool Report() {
    std::printf("  %-44s %6zu  %9zu  UTF-8 %6zu/%-6zu Shift_JIS %6zu/%-6zu unclear %6zu/%-6zu",
                name_.c_str(), count_, lines_, whole_[1], first_[1], whole_[0], first_[0],
                whole_[2], first_[2]);
    if (ascii_ > 0) std::printf("  (%zu ASCII only)", ascii_);
    if (!ratios_.empty() && wanted_ == CaptureEncoding::kUtf8) {
      std::sort(ratios_.begin(), ratios_.end());
      std::printf("  S/U %.4f..%.4f, median %.4f", ratios_.front(), ratios_.back(),
                  ratios_[ratios_.size() / 2]);
    }
    std::printf("  %s\n", wrong_ == 0 ? "ok" : "WRONG");
    return wrong_ == 0;
  }

 private:
  std::string name_;
  CaptureEncoding wanted_;
  bool whole_only_;
  size_t count_ = 0;
  size_t lines_ = 0;
  size_t ascii_ = 0;
  size_t whole_[3] = {};
  size_t first_[3] = {};
  size_t wrong_ = 0;
  std::vector<double> ratios_;
};

// ---- A generator of random Shift_JIS sessions ----------------------------

// Every double-byte code of code page 932 but the user-defined rows F0 to
// F9, which no host text holds.
std::vector<uint16_t> DoubleByteCodes() {
  std::vector<uint16_t> codes;
  for (int row = 0; row < vtrim::kCp932LeadCount; ++row) {
    const int lead = row < 31 ? 0x81 + row : 0xE0 + (row - 31);
    if (lead >= 0xF0 && lead <= 0xF9) continue;
    for (int column = 0; column < vtrim::kCp932TrailCount; ++column) {
      if (vtrim::kCp932DoubleByte[row][column] != 0) {
        codes.push_back(static_cast<uint16_t>(lead << 8 | (vtrim::kCp932FirstTrail + column)));
      }
    }
  }
  return codes;
}

// The kinds of text a session is written in.
enum class Style {
  kCommon,     // kana and kanji as people write: one kanji in twenty of the
               // second level, the level whose lead bytes E0 to EA begin
               // UTF-8 sequences of three bytes
  kEveryCode,  // every code of the code page alike, in short lines and long
  kHalfWidth,  // half-width katakana, as old terminals sent, with kanji
  kAscii,      // ASCII with now and then a Japanese word
};

class SessionMaker {
 public:
  SessionMaker() : codes_(DoubleByteCodes()) {
    for (uint16_t code : codes_) {
      const int lead = code >> 8;
      if ((lead >= 0x88 && lead <= 0x98) && code >= 0x889F && code <= 0x9872)
        level1_.push_back(code);
      if ((code >= 0x989F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4)) {
        level2_.push_back(code);
      }
    }
  }

  // A session of about `bytes` bytes: prompts, listing lines and lines of
  // text, with CR LF line ends mostly.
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
        code = Pick(random, codes_);
      } else if (pick < 40) {
        code = static_cast<uint16_t>(0x829F + random.Below(0x82F1 - 0x829F + 1));  // hiragana
      } else if (pick < 52) {
        code = static_cast<uint16_t>(0x8340 + random.Below(0x8396 - 0x8340 + 1));  // katakana
        if (code == 0x837F) code = 0x8380;
      } else if (pick < 82) {
        code = random.Chance(5) ? Pick(random, level2_) : Pick(random, level1_);
      } else if (pick < 90) {
        code = random.Chance(50) ? 0x8141 : 0x8142;  // 、。
      } else if (pick < 93) {
        code = Pick(random, codes_);  // any symbol, NEC or IBM character
      } else {
        *text += random.Chance(50) ? " OK " : " 9600bps ";
        continue;
      }
      *text += static_cast<char>(code >> 8);
      *text += static_cast<char>(code & 0xFF);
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
  std::vector<uint16_t> codes_;
  std::vector<uint16_t> level1_;
  std::vector<uint16_t> level2_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The log in a seed of the whole-run fuzzer (two bytes of options, the
// format file, a separator, the log) or of the reader's (two bytes, the
// log).
std::string LogOfSeed(const std::string& seed, bool whole_run) {
  if (seed.size() < 2) return "";
  const std::string rest = seed.substr(2);
  if (!whole_run) return rest;
  static const std::string kSeparator("\0--LOG--\0", 9);
  const size_t separator = rest.find(kSeparator);
  return separator == std::string::npos ? rest : rest.substr(separator + kSeparator.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t randoms = 10000;
  std::vector<std::string> seed_dirs;
  std::vector<std::string> logs;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--random") == 0 && k + 1 < argc) {
      randoms = std::strtoul(argv[++k], nullptr, 10);
    } else if (std::strcmp(argv[k], "--seeds") == 0 && k + 1 < argc) {
      seed_dirs.push_back(argv[++k]);
    } else {
      logs.push_back(argv[k]);
    }
  }
  Random random(14);
  uint64_t damaged_bytes = 0;
  Group bench("benchmark sessions", CaptureEncoding::kShiftJis);
  Group bench_twins("  their UTF-8 twins", CaptureEncoding::kUtf8);
  Group bench_damaged("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8);
  Group seeds("end-to-end fixtures and fuzz seeds", CaptureEncoding::kShiftJis);
  Group seed_twins("  their UTF-8 twins", CaptureEncoding::kUtf8);
  Group seed_damaged("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8);
  struct Generated {
    Style style;
    size_t count;
    Group sessions;
    Group twins;
    Group damaged;
  };
  Generated generated[] = {
      {Style::kCommon, randoms, Group("random sessions, common text", CaptureEncoding::kShiftJis),
       Group("  their UTF-8 twins", CaptureEncoding::kUtf8),
       Group("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8)},
      {Style::kEveryCode, randoms / 4,
       Group("random sessions, every code alike", CaptureEncoding::kShiftJis),
       Group("  their UTF-8 twins", CaptureEncoding::kUtf8),
       Group("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8)},
      {Style::kHalfWidth, randoms / 4,
       Group("random sessions, half-width katakana", CaptureEncoding::kShiftJis),
       Group("  their UTF-8 twins", CaptureEncoding::kUtf8),
       Group("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8)},
      {Style::kAscii, randoms / 4,
       Group("random sessions, mostly ASCII", CaptureEncoding::kShiftJis),
       Group("  their UTF-8 twins", CaptureEncoding::kUtf8),
       Group("  the twins, 0.1 % of bytes replaced", CaptureEncoding::kUtf8)},
  };
  // What their first lines say does not matter: a capture whose whole says
  // unclear is kept whatever its first lines said.
  Group switched("Shift_JIS session, then a UTF-8 one", CaptureEncoding::kUnclear, true);
  Group pasted("mostly ASCII Shift_JIS, one UTF-8 line", CaptureEncoding::kUnclear, true);

  std::printf("Deciding ...\n");
  for (const std::string& path : logs) {
    const std::string sjis = ReadFile(path);
    bench.Add(path, sjis);
    const std::string twin = Utf8Twin(sjis);
    bench_twins.Add(path, twin);
    bench_damaged.Add(path, Damaged(twin, random, &damaged_bytes));
  }
  std::set<std::string> seen;
  for (const std::string& dir : seed_dirs) {
    for (const char* target : {"run", "line_reader"}) {
      const std::filesystem::path where = std::filesystem::path(dir) / target;
      if (!std::filesystem::is_directory(where)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(where)) {
        const std::string log = LogOfSeed(ReadFile(entry.path()), std::strcmp(target, "run") == 0);
        if (!seen.insert(log).second) continue;
        const std::string name = entry.path().filename().string();
        seeds.Add(name, log);
        const std::string twin = Utf8Twin(log);
        seed_twins.Add(name, twin);
        seed_damaged.Add(name, Damaged(twin, random, &damaged_bytes));
      }
    }
  }
  SessionMaker maker;
  size_t made = 0;
  for (Generated& kind : generated) {
    for (size_t k = 0; k < kind.count; ++k, ++made) {
      // From 2 KB to 200 KB, as many short sessions as long ones.
      const size_t bytes =
          static_cast<size_t>(2000.0 * std::pow(100.0, random.Below(1001) / 1000.0));
      const std::string sjis = maker.Make(random, bytes, kind.style);
      const std::string name = "session " + std::to_string(made);
      kind.sessions.Add(name, sjis);
      const std::string twin = Utf8Twin(sjis);
      kind.twins.Add(name, twin);
      kind.damaged.Add(name, Damaged(twin, random, &damaged_bytes));
      if (kind.style != Style::kCommon || k % 5 != 0) continue;
      // A terminal switched to UTF-8: a session of either size after it.
      const std::string after =
          Utf8Twin(maker.Make(random, bytes / 4 + random.Below(bytes * 2), kind.style));
      switched.Add(name, sjis + after);
      // A mostly-ASCII capture with a few Shift_JIS lines and one UTF-8 line.
      std::string capture;
      const size_t sjis_lines = 1 + random.Below(300);
      const size_t utf8_at = random.Below(sjis_lines + 1);
      for (size_t line = 0; line <= sjis_lines; ++line) {
        for (size_t ascii = random.Below(20); ascii > 0; --ascii) capture += "menu line\r\n";
        if (line == utf8_at) capture += "0 プログラミング Q&A\r\n";
        // 電報が届きま
        if (line < sjis_lines) capture += "\x93\x64\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\r\n";
      }
      pasted.Add(name, capture);
    }
  }

  std::printf("  %-44s %6s  %9s  (whole capture / first lines)\n", "group", "logs", "lines");
  bool ok = true;
  for (Group* group : {&bench, &bench_twins, &bench_damaged, &seeds, &seed_twins, &seed_damaged}) {
    ok = group->Report() && ok;
  }
  for (Generated& kind : generated) {
    for (Group* group : {&kind.sessions, &kind.twins, &kind.damaged}) ok = group->Report() && ok;
  }
  for (Group* group : {&switched, &pasted}) ok = group->Report() && ok;
  std::printf(
      "  (%llu bytes replaced in the damaged twins; a UTF-8 line needs %d character(s) of "
      "U+0800 or above)\n",
      static_cast<unsigned long long>(damaged_bytes), vtrim::kWideCharactersOfAUtf8Line);
  return ok ? 0 : 1;
}
