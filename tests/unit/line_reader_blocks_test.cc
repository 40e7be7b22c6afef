// The reader copies common lines whole, passes over unwanted ones unread
// and takes every other one byte by byte; over files of many blocks, with
// every kind of byte that needs a decision, each read must still give what
// a byte-wise text-mode read does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "io/line_reader.h"

namespace vtrim {
namespace {

using std::string_literals::operator""s;

// The reader's contract, one byte at a time over the file's bytes.
class ByteWiseReader {
 public:
  explicit ByteWiseReader(const std::string& bytes) : bytes_(bytes) {}

  bool ReadLine(std::string* line) {
    std::string stored;
    bool at_end = false;
    while (stored.size() < 255) {
      if (ended_ || at_ == bytes_.size()) {
        at_end = true;
        break;
      }
      char c = bytes_[at_++];
      if (c == '\r' || c == '\0') continue;
      if (c == '\x1a') {
        ended_ = at_end = true;
        break;
      }
      if (stored.empty()) start_ = at_ - 1;
      stored += c;
      if (c == '\n') break;
    }
    if (at_end) {
      eof_ = true;
      if (stored.empty()) {
        exhausted_ = true;
        return false;
      }
    }
    *line = stored;
    return true;
  }

  bool eof() const { return eof_; }
  bool exhausted() const { return exhausted_; }
  // Where the last line read began: its first byte kept.
  size_t start() const { return start_; }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
  size_t start_ = 0;
  bool ended_ = false;
  bool eof_ = false;
  bool exhausted_ = false;
};

// Where a byte-wise reading ends the data of `bytes`: at the first Ctrl-Z,
// which ends it early when any byte but a Ctrl-Z follows.
void ExpectDataEnd(const LineReader& reader, const std::string& bytes, int round) {
  const size_t ctrl_z = bytes.find('\x1a');
  const DataEnd& end = reader.data_end();
  if (ctrl_z == std::string::npos) {
    EXPECT_FALSE(end.ctrl_z.has_value()) << round;
    EXPECT_FALSE(end.ended_early) << round;
    return;
  }
  EXPECT_EQ(end.ctrl_z, ctrl_z) << round;
  EXPECT_EQ(end.ended_early, bytes.find_first_not_of('\x1a', ctrl_z) != std::string::npos) << round;
}

// A run of 1 to 300 bytes that every read drops: NULs, carriage returns
// or both.
std::string DroppedRun(std::mt19937& random) {
  std::string run(1 + random() % 300, '\0');
  const int kind = static_cast<int>(random() % 3);
  for (char& byte : run) {
    if (kind == 1 || (kind == 2 && random() % 2 == 0)) byte = '\r';
  }
  return run;
}

// Lines of every length up to a few pieces, mostly ending in CR LF, with
// stray carriage returns and NULs, lead bytes, and now and then a Ctrl-Z.
// Some lines begin or end with a long run of dropped bytes (the fill after
// each line, a zero-filled stretch) or hold several (a progress line drawn
// over itself), so that pieces begin and end inside such runs and runs
// cross the reader's block edges.
std::string RandomFile(std::mt19937& random, size_t size, bool with_ctrl_z) {
  std::string bytes;
  std::uniform_int_distribution<int> percent(1, 100);
  while (bytes.size() < size) {
    // Some lines are long, and some end right about where a piece does.
    int shape = percent(random);
    int length = shape <= 3   ? percent(random) * 6
                 : shape <= 8 ? 248 + percent(random) % 12
                              : percent(random);
    // Most lines hold no byte that needs a decision, as in a capture.
    const bool noisy = percent(random) <= 30;
    if (noisy && percent(random) <= 10) bytes += DroppedRun(random);
    for (int i = 0; i < length; ++i) {
      int kind = percent(random);
      if (!noisy && kind <= 3) kind += 3;
      if (kind <= 2) {
        bytes += '\r';
      } else if (kind <= 3) {
        bytes += noisy && percent(random) <= 10 ? DroppedRun(random) : std::string(1, '\0');
      } else if (kind <= 15) {
        bytes += '\x82';
      } else {
        bytes += static_cast<char>('a' + kind % 26);
      }
    }
    if (with_ctrl_z && percent(random) == 1 && percent(random) <= 5) bytes += '\x1a';
    bytes += percent(random) <= 90 ? "\r\n" : "\n";
    if (noisy && percent(random) <= 10) bytes += DroppedRun(random);
  }
  return bytes;
}

// One read of the reader against the byte-wise reading's: whether each
// gave a line, the line, and the end of the data and of the file as each
// sees them. Call under ASSERT_NO_FATAL_FAILURE.
void AssertSameRead(const LineReader& reader, bool returned, const std::string& line,
                    const ByteWiseReader& expected, bool expected_returned,
                    const std::string& expected_line, int round, int read) {
  ASSERT_EQ(returned, expected_returned) << round << " " << read;
  if (returned) {
    ASSERT_EQ(line, expected_line) << round << " " << read;
  }
  ASSERT_EQ(reader.eof(), expected.eof()) << round << " " << read;
  ASSERT_EQ(reader.exhausted(), expected.exhausted()) << round << " " << read;
}

TEST(LineReaderBlocks, EveryReadMatchesAByteWiseTextModeRead) {
  const std::string path = "/tmp/vtrim-reader-blocks-" + std::to_string(getpid());
  std::mt19937 random(20240307);
  for (int round = 0; round < 12; ++round) {
    const std::string bytes = RandomFile(random, 200 * 1024, round % 3 == 2);
    std::ofstream(path, std::ios::binary) << bytes;
    LineReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The second time round starts over after a rewind.
    for (int pass = 0; pass < 2; ++pass) {
      ByteWiseReader expected(bytes);
      char line[kLineSize] = "";
      std::string expected_line;
      for (int read = 0;; ++read) {
        const bool returned = reader.ReadLine(line);
        const bool expected_returned = expected.ReadLine(&expected_line);
        ASSERT_NO_FATAL_FAILURE(AssertSameRead(reader, returned, line, expected, expected_returned,
                                               expected_line, round, read));
        if (!returned) break;
      }
      ExpectDataEnd(reader, bytes, round);
      reader.Rewind();
    }
  }
  std::remove(path.c_str());
}

TEST(LineReaderBlocks, LinesBeginningWithAWantedByteMatchAByteWiseTextModeRead) {
  const std::string path = "/tmp/vtrim-reader-wanted-" + std::to_string(getpid());
  std::mt19937 random(20251220);
  // Few lines or many stop the passing over; a lead byte, as in a message.
  const std::string wanted_sets[] = {"z", "aeiou", "\x82", "abcdefghijklm\x82"};
  for (int round = 0; round < 12; ++round) {
    const std::string bytes = RandomFile(random, 200 * 1024, round % 3 == 2);
    std::ofstream(path, std::ios::binary) << bytes;
    FirstByteSet wanted{};
    for (char byte : wanted_sets[round % 4]) wanted[static_cast<unsigned char>(byte)] = true;
    LineReader reader;
    ASSERT_TRUE(reader.Open(path));
    ByteWiseReader expected(bytes);
    char line[kLineSize] = "";
    std::string expected_line;
    for (int read = 0;; ++read) {
      // A scan passes over lines; the section it finds reads them all.
      const bool passing_over = random() % 4 != 0;
      bool returned;
      bool expected_returned;
      if (passing_over) {
        // The line found may be read in place, and is then the same line.
        std::optional<std::string_view> in_place;
        if (random() % 2 == 0) {
          returned = reader.ReadLineBeginningWith(wanted, nullptr, line, &in_place);
        } else {
          returned = reader.ReadLineBeginningWith(wanted, line);
        }
        if (returned && in_place) {
          ASSERT_FALSE(reader.eof()) << round << " " << read;
          ASSERT_EQ(reader.size(), in_place->size() + 1) << round << " " << read;
          const std::string stored = std::string(*in_place) + "\n";
          std::memcpy(line, stored.c_str(), stored.size() + 1);
        }
        do {
          expected_returned = expected.ReadLine(&expected_line);
        } while (expected_returned && !wanted[static_cast<unsigned char>(expected_line[0])]);
      } else {
        returned = reader.ReadLine(line);
        expected_returned = expected.ReadLine(&expected_line);
      }
      ASSERT_NO_FATAL_FAILURE(AssertSameRead(reader, returned, line, expected, expected_returned,
                                             expected_line, round, read));
      if (!returned) break;
    }
    ExpectDataEnd(reader, bytes, round);
  }
  std::remove(path.c_str());
}

TEST(LineReaderBlocks, LinesReadInPlaceMatchAByteWiseTextModeRead) {
  const std::string path = "/tmp/vtrim-reader-in-place-" + std::to_string(getpid());
  std::mt19937 random(20261220);
  for (int round = 0; round < 6; ++round) {
    const std::string bytes = RandomFile(random, 200 * 1024, round % 3 == 2);
    std::ofstream(path, std::ios::binary) << bytes;
    // The runs of lines stop after one that begins with a byte of this.
    FirstByteSet last{};
    for (char byte : round % 2 == 0 ? "\n"s : "aeiou"s)
      last[static_cast<unsigned char>(byte)] = true;
    LineReader reader;
    ASSERT_TRUE(reader.Open(path));
    ByteWiseReader expected(bytes);
    char line[kLineSize] = "";
    std::string expected_line;
    int in_place = 0;
    for (int read = 0;; ++read) {
      // One line in place, a run of them, or a read when neither reads.
      std::string_view texts[8];
      const size_t most = random() % 9;
      size_t taken = 0;
      if (most == 0) {
        taken = reader.ReadWholeLineInPlace(&texts[0]) ? 1 : 0;
      } else {
        taken = reader.ReadWholeLinesInPlace(last, texts, most);
        ASSERT_LE(taken, most) << round << " " << read;
      }
      // Only lines that a read returns whole, each with its line feed
      // last; a run goes on past no line that begins with a byte of `last`.
      for (size_t k = 0; k < taken; ++k) {
        ++in_place;
        ASSERT_TRUE(expected.ReadLine(&expected_line)) << round << " " << read;
        ASSERT_EQ(std::string(texts[k]) + "\n", expected_line) << round << " " << read;
        if (k + 1 < taken) {
          ASSERT_FALSE(last[static_cast<unsigned char>(expected_line[0])]) << round << " " << read;
        }
      }
      if (taken > 0) {
        ASSERT_EQ(reader.size(), expected_line.size()) << round << " " << read;
        ASSERT_FALSE(reader.eof()) << round << " " << read;
        continue;
      }
      const bool expected_returned = expected.ReadLine(&expected_line);
      const bool returned = reader.ReadLine(line);
      ASSERT_NO_FATAL_FAILURE(AssertSameRead(reader, returned, line, expected, expected_returned,
                                             expected_line, round, read));
      if (!returned) break;
    }
    EXPECT_GT(in_place, 0) << round;
    ExpectDataEnd(reader, bytes, round);
  }
  std::remove(path.c_str());
}

TEST(LineReaderBlocks, LinesPassedOverByTheirFirstTwoBytesAreOnlyThoseNotAmongThePairs) {
  const std::string path = "/tmp/vtrim-reader-pairs-" + std::to_string(getpid());
  std::mt19937 random(20261221);
  for (int round = 0; round < 8; ++round) {
    const std::string bytes = RandomFile(random, 200 * 1024, round % 3 == 2);
    std::ofstream(path, std::ios::binary) << bytes;
    FirstByteSet wanted{};
    for (char byte : "aeiou\x82"s) wanted[static_cast<unsigned char>(byte)] = true;
    FirstBytePairSet pairs(1 << 16);
    for (size_t pair = 0; pair < pairs.size(); ++pair) pairs[pair] = random() % 2 == 0;
    // A line that the reader may pass over: its first three bytes kept,
    // its first two not among the pairs.
    auto may_pass_over = [&](size_t start) {
      auto kept = [&](size_t at) {
        return at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\0' && bytes[at] != '\x1a';
      };
      return kept(start + 1) && kept(start + 2) &&
             !pairs[static_cast<size_t>(static_cast<unsigned char>(bytes[start])) << 8 |
                    static_cast<unsigned char>(bytes[start + 1])];
    };
    LineReader reader;
    ASSERT_TRUE(reader.Open(path));
    ByteWiseReader expected(bytes);
    char line[kLineSize] = "";
    std::string expected_line;
    int passed_over = 0;
    for (int read = 0;; ++read) {
      std::optional<std::string_view> in_place;
      const bool returned = reader.ReadLineBeginningWith(wanted, &pairs, line, &in_place);
      const std::string got = in_place ? std::string(*in_place) + "\n" : std::string(line);
      // The next wanted line that may not be passed over, or one that may
      // and was not.
      bool expected_returned;
      for (;;) {
        expected_returned = expected.ReadLine(&expected_line);
        if (!expected_returned) break;
        if (!wanted[static_cast<unsigned char>(expected_line[0])]) continue;
        if (!may_pass_over(expected.start()) || (returned && got == expected_line)) break;
        ++passed_over;
      }
      ASSERT_NO_FATAL_FAILURE(AssertSameRead(reader, returned, got, expected, expected_returned,
                                             expected_line, round, read));
      if (!returned) break;
    }
    EXPECT_GT(passed_over, 0) << round;
    ExpectDataEnd(reader, bytes, round);
  }
  std::remove(path.c_str());
}

// Runs of dropped bytes where the reader's shortcuts meet them: at a
// block edge, at a piece boundary, at the start of a line that a scan
// passes over or stops at, and before a Ctrl-Z. Each case names the lines
// that a scan for the wanted first bytes finds; every read, scanning or
// not, must also match the byte-wise reading.
TEST(LineReaderBlocks, RunsOfDroppedBytesAreInvisibleToEveryRead) {
  const size_t kBlock = 64 * 1024;
  // Unwanted lines up to `size` bytes, so that what follows starts there.
  auto filler = [](size_t size) {
    std::string bytes;
    while (bytes.size() + 60 <= size) bytes += std::string(58, 'x') + "\r\n";
    return bytes + std::string(size - bytes.size() - 1, 'x') + "\n";
  };
  const std::string nuls(300, '\0');
  const std::string returns(300, '\r');
  std::string progress;
  std::string progress_kept;
  for (int k = 0; k < 40; ++k) {
    progress += "  " + std::to_string(1000 + k) + " bytes\r";
    progress_kept += "  " + std::to_string(1000 + k) + " bytes";
  }
  progress_kept += "\n";
  const size_t kNone = std::string::npos;
  struct Case {
    const char* name;
    std::string bytes;
    std::string wanted;
    std::vector<std::string> found;
    size_t ctrl_z = kNone;
  };
  const Case cases[] = {
      {"each line after six NULs",
       "\0\0\0\0\0\0xx\r\n\0\0\0\0\0\0want\r\n\0\0\0\0\0\0"s,
       "w",
       {"want\n"}},
      {"a NUL run across a block edge, then the line",
       filler(kBlock - 100) + nuls + "want\r\n",
       "w",
       {"want\n"}},
      {"a CR run across a block edge, then a passed line",
       filler(kBlock - 100) + returns + "xx\r\nwant\r\n",
       "w",
       {"want\n"}},
      {"a run ending at a block edge", filler(kBlock - 300) + nuls + "want\r\n", "w", {"want\n"}},
      {"a run beginning at a block edge", filler(kBlock) + nuls + "xx\nwant\n", "w", {"want\n"}},
      {"zeros over several blocks, then text",
       "a\n"s + std::string(3 * kBlock + 17, '\0') + "want\n",
       "w",
       {"want\n"}},
      {"a line cut by a zero-filled tail",
       filler(kBlock / 2) + "wan" + std::string(kBlock, '\0'),
       "w",
       {"wan"}},
      // 255 kept bytes make a piece; the next begins at the next kept byte.
      {"a piece boundary inside a CR run",
       std::string(200, 'x') + returns + std::string(55, 'x') + returns + "want\r\n",
       "w",
       {"want\n"}},
      {"a piece boundary inside a NUL run, passed over",
       std::string(255, 'x') + nuls + "xx" + nuls + std::string(300, 'x') + "\nwant\n",
       "w",
       {"want\n"}},
      // Its second piece begins inside the 22nd drawing, at its "0".
      {"a progress line drawn over itself", progress + "\r\n", "0", {progress_kept.substr(255)}},
      {"a line of 255 bytes, then its line feed alone",
       std::string(255, 'x') + "\nx\n",
       "\n",
       {"\n"}},
      {"a line feed that is a piece of its own",
       std::string(255, 'x') + "\r\0\r\n"s + "x\n",
       "\n",
       {"\n"}},
      {"a line feed 255 bytes on, among dropped bytes",
       std::string(100, 'x') + "\r\r" + std::string(154, 'x') + "\r\n",
       "\n",
       {}},
      {"a last line without a line feed after NULs", "xx\n" + nuls + "want", "w", {"want"}},
      {"a Ctrl-Z after a NUL run", "xx\r\n" + nuls + "\x1a" + "want\r\n", "w", {}, 304},
      {"a Ctrl-Z after a NUL run across a block edge",
       filler(kBlock - 10) + std::string(50, '\0') + "\x1a",
       "w",
       {},
       kBlock + 40},
      {"a Ctrl-Z inside a long line",
       "xx\nw"s + std::string(20, 'y') + "\x1a" + std::string(300, 'z'),
       "w",
       {"w"s + std::string(20, 'y')},
       24},
      {"a Ctrl-Z inside a line after a CR run",
       "xx\n" + returns + "w\x1a" + "ant\n",
       "w",
       {"w"},
       304},
  };
  const std::string path = "/tmp/vtrim-reader-runs-" + std::to_string(getpid());
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.bytes;
    FirstByteSet wanted{};
    for (char byte : c.wanted) wanted[static_cast<unsigned char>(byte)] = true;
    LineReader reader;
    ASSERT_TRUE(reader.Open(path)) << c.name;
    // The scan, as a pass makes it.
    ByteWiseReader expected(c.bytes);
    std::vector<std::string> found;
    char line[kLineSize] = "";
    std::string expected_line;
    for (;;) {
      const bool returned = reader.ReadLineBeginningWith(wanted, line);
      bool expected_returned;
      do {
        expected_returned = expected.ReadLine(&expected_line);
      } while (expected_returned && !wanted[static_cast<unsigned char>(expected_line[0])]);
      ASSERT_EQ(returned, expected_returned) << c.name;
      ASSERT_EQ(reader.eof(), expected.eof()) << c.name;
      if (!returned) break;
      ASSERT_EQ(std::string(line), expected_line) << c.name;
      found.push_back(line);
    }
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(reader.data_end().ctrl_z.value_or(kNone), c.ctrl_z) << c.name;
    // Every read, line by line, after a rewind.
    reader.Rewind();
    ByteWiseReader every(c.bytes);
    for (int read = 0;; ++read) {
      const bool returned = reader.ReadLine(line);
      ASSERT_EQ(returned, every.ReadLine(&expected_line)) << c.name << " " << read;
      ASSERT_EQ(reader.eof(), every.eof()) << c.name << " " << read;
      if (!returned) break;
      ASSERT_EQ(std::string(line), expected_line) << c.name << " " << read;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vtrim
