// The reader copies common lines whole, passes over unwanted ones unread
// and takes every other one byte by byte; over files of many blocks, with
// every kind of byte that needs a decision, each read must still give what
// a byte-wise text-mode read does.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "io/line_reader.h"

namespace vtrim {
namespace {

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

 private:
  const std::string& bytes_;
  size_t at_ = 0;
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

// Lines of every length up to a few pieces, mostly ending in CR LF, with
// stray carriage returns and NULs, lead bytes, and now and then a Ctrl-Z.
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
    for (int i = 0; i < length; ++i) {
      int kind = percent(random);
      if (!noisy && kind <= 3) kind += 3;
      if (kind <= 2) {
        bytes += '\r';
      } else if (kind <= 3) {
        bytes += '\0';
      } else if (kind <= 15) {
        bytes += '\x82';
      } else {
        bytes += static_cast<char>('a' + kind % 26);
      }
    }
    if (with_ctrl_z && percent(random) == 1 && percent(random) <= 5) bytes += '\x1a';
    bytes += percent(random) <= 90 ? "\r\n" : "\n";
  }
  return bytes;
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
        bool returned = reader.ReadLine(line);
        ASSERT_EQ(returned, expected.ReadLine(&expected_line)) << round << " " << read;
        if (returned) {
          ASSERT_EQ(std::string(line), expected_line) << round << " " << read;
        }
        ASSERT_EQ(reader.eof(), expected.eof()) << round << " " << read;
        ASSERT_EQ(reader.exhausted(), expected.exhausted()) << round << " " << read;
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
        returned = reader.ReadLineBeginningWith(wanted, line);
        do {
          expected_returned = expected.ReadLine(&expected_line);
        } while (expected_returned && !wanted[static_cast<unsigned char>(expected_line[0])]);
      } else {
        returned = reader.ReadLine(line);
        expected_returned = expected.ReadLine(&expected_line);
      }
      ASSERT_EQ(returned, expected_returned) << round << " " << read;
      if (returned) {
        ASSERT_EQ(std::string(line), expected_line) << round << " " << read;
      }
      ASSERT_EQ(reader.eof(), expected.eof()) << round << " " << read;
      ASSERT_EQ(reader.exhausted(), expected.exhausted()) << round << " " << read;
      if (!returned) break;
    }
    ExpectDataEnd(reader, bytes, round);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vtrim
