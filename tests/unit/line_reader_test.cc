// The text-mode line reader: what each read returns and when the
// end-of-file indicator is set.

#include "io/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vtrim/fatal_exit.h"

namespace vtrim {
namespace {

// Each test gets its own scratch file, made in SetUp and removed in TearDown. A test writes exact
// bytes to it, opens a LineReader on it and checks each read's text together with the reader's
// indicators.
class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp fills in the X's in place, so the name must be a writable array and is copied to
    // path_ only after the call. It also creates the file. The descriptor is closed at once
    // because the tests reopen the file by name.
    char name[] = "/tmp/vtrim-reader-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a reader opens it. Opening also truncates, so a test can write several contents in
  // turn.
  void WriteFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  struct Read {
    bool returned;
    std::string line;
    bool eof;
  };

  // Every read until one returns nothing, with the indicator after each.
  std::vector<Read> ReadAll(const std::string& bytes) {
    // The read that returns nothing is recorded too, so a file of three lines gives four entries.
    // The text is copied out after each read because the same buffer serves them all. The cap of
    // 100 ends the loop should a reader never report the end.
    WriteFile(bytes);
    LineReader reader;
    EXPECT_TRUE(reader.Open(path_));
    std::vector<Read> reads;
    char line[kLineSize] = "untouched";
    for (int i = 0; i < 100; ++i) {
      bool returned = reader.ReadLine(line);
      reads.push_back({returned, line, reader.eof()});
      if (!returned) break;
    }
    return reads;
  }

  std::string path_;
};

TEST_F(LineReaderTest, LinesKeepTheirLineFeedAndDropCarriageReturns) {
  std::vector<Read> reads = ReadAll("ab\r\ncd\n\r\r\n");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].line, "ab\n");
  EXPECT_EQ(reads[1].line, "cd\n");
  EXPECT_EQ(reads[2].line, "\n");
  EXPECT_FALSE(reads[2].eof);
  // The read at the end returns nothing and leaves the buffer as it was.
  EXPECT_FALSE(reads[3].returned);
  EXPECT_EQ(reads[3].line, "\n");
  EXPECT_TRUE(reads[3].eof);
}

TEST_F(LineReaderTest, LastLineWithoutLineFeedSetsTheIndicator) {
  std::vector<Read> reads = ReadAll("ab\ncd");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_FALSE(reads[0].eof);
  EXPECT_TRUE(reads[1].returned);
  EXPECT_EQ(reads[1].line, "cd");
  EXPECT_TRUE(reads[1].eof);
  EXPECT_FALSE(reads[2].returned);
}

TEST_F(LineReaderTest, NulBytesVanishWhereverTheyStand) {
  // The explicit length of 6 keeps the NULs; built from the literal alone, the string would stop
  // after the "a".
  std::vector<Read> reads = ReadAll(std::string("a\0b\0\n\0", 6));
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].line, "ab\n");
  // A file ending in a NUL has nothing more to give.
  EXPECT_FALSE(reads[1].returned);
}

TEST_F(LineReaderTest, CtrlZEndsTheData) {
  // The literal is split after \x1a because "ef" would otherwise be taken as further hex digits of
  // the escape.
  std::vector<Read> reads = ReadAll(
      "ab\ncd\x1a"
      "ef\ngh\n");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].line, "cd");
  EXPECT_TRUE(reads[1].eof);
  EXPECT_FALSE(reads[2].returned);
  EXPECT_EQ(ReadAll("\x1a"
                    "ab\n")
                .size(),
            1u);
}

TEST_F(LineReaderTest, DataEndTellsWhereTheFirstCtrlZStoodAndWhetherMoreFollows) {
  // Lines that fill a block of the reader's to `size` bytes.
  auto lines = [](size_t size) {
    // Whole lines of 80 bytes, then an unfinished one for the remainder: for 65526 bytes, 819
    // lines make 65520 and six more letters follow.
    std::string bytes;
    while (bytes.size() + 80 <= size) bytes += std::string(79, 'l') + "\n";
    return bytes + std::string(size - bytes.size(), 'l');
  };
  const size_t kBlock = 64 * 1024;
  // Stands for an empty ctrl_z, so that one comparison covers the cases with and without a Ctrl-Z.
  const size_t kNone = std::string::npos;
  struct Case {
    const char* name;
    std::string bytes;
    size_t ctrl_z;
    bool ended_early;
  };
  // ended_early is expected as soon as any byte other than Ctrl-Z follows the first one, even a
  // lone line feed. In the padding cases 10 of the 30 Ctrl-Z bytes lie in the first block and 20
  // in the next, so the answer depends on looking past the block end.
  const Case cases[] = {
      {"no Ctrl-Z", "ab\ncd\n", kNone, false},
      {"one at the end", "ab\ncd\n\x1a", 6, false},
      {"padding at the end", "ab\ncd\n" + std::string(128, '\x1a'), 6, false},
      {"text after it",
       "ab\n\x1a"
       "cd\n",
       3, true},
      {"padding, then a line feed", "ab\n\x1a\x1a\n", 3, true},
      {"padding across a block end", lines(kBlock - 10) + std::string(30, '\x1a'), kBlock - 10,
       false},
      {"padding across a block end, then text", lines(kBlock - 10) + std::string(30, '\x1a') + "x",
       kBlock - 10, true},
      {"last byte of a block, text in the next",
       lines(kBlock - 1) + "\x1a"
                           "x",
       kBlock - 1, true},
      {"first byte of the second block", lines(kBlock) + "\x1a", kBlock, false},
  };
  for (const Case& c : cases) {
    WriteFile(c.bytes);
    // Read line by line, passed over with one search, and passed over
    // after a line has been read.
    for (int way = 0; way < 3; ++way) {
      LineReader reader;
      ASSERT_TRUE(reader.Open(path_));
      char line[kLineSize];
      if (way == 0) {
        while (reader.ReadLine(line)) {
        }
      } else {
        if (way == 2) {
          // Every case must begin with text before its Ctrl-Z, or this read and the one after the
          // rewind would return nothing.
          ASSERT_TRUE(reader.ReadLine(line));
        }
        reader.SkipToDataEnd();
        EXPECT_TRUE(reader.exhausted()) << c.name;
        EXPECT_FALSE(reader.ReadLine(line)) << c.name;
      }
      const DataEnd end = reader.data_end();
      EXPECT_EQ(end.ctrl_z.value_or(kNone), c.ctrl_z) << c.name << " " << way;
      EXPECT_EQ(end.ended_early, c.ended_early) << c.name << " " << way;
      // What the reads found holds after a rewind, which reads from the
      // start again.
      reader.Rewind();
      EXPECT_EQ(reader.data_end().ctrl_z.value_or(kNone), c.ctrl_z) << c.name << " " << way;
      EXPECT_TRUE(reader.ReadLine(line)) << c.name;
    }
  }
}

TEST_F(LineReaderTest, LongLinesArriveInPiecesOf255Bytes) {
  // 600 bytes come as 255, 255 and 90, the last piece with the line feed; the fourth entry is the
  // read at the end.
  std::string long_line(600, 'x');
  std::vector<Read> reads = ReadAll(long_line + "\n");
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].line, std::string(255, 'x'));
  EXPECT_EQ(reads[1].line, std::string(255, 'x'));
  EXPECT_EQ(reads[2].line, std::string(90, 'x') + "\n");
  // Carriage returns do not count against the 255 bytes.
  reads = ReadAll(std::string(254, 'y') + "\r\r\rz\n");
  // The 254 letters and the "z" fill the piece exactly, so the line feed arrives alone in the next
  // read.
  EXPECT_EQ(reads[0].line, std::string(254, 'y') + "z");
  EXPECT_EQ(reads[1].line, "\n");
}

TEST_F(LineReaderTest, FullPieceAtTheEndDoesNotSetTheIndicator) {
  // The piece is full before the reader meets the end of the file, so only the following read sets
  // the indicator. The shorter "cd" in the earlier test meets the end within its own read.
  std::vector<Read> reads = ReadAll(std::string(255, 'x'));
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_TRUE(reads[0].returned);
  EXPECT_FALSE(reads[0].eof);
  EXPECT_FALSE(reads[1].returned);
  EXPECT_TRUE(reads[1].eof);
}

TEST_F(LineReaderTest, LinesAcrossBlockBoundariesAreWhole) {
  // Lines of 100 bytes over a file several blocks long.
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += std::string(99, static_cast<char>('a' + i % 26)) + "\r\n";
  std::vector<Read> reads;
  WriteFile(bytes);
  LineReader reader;
  ASSERT_TRUE(reader.Open(path_));
  char line[kLineSize];
  int count = 0;
  while (reader.ReadLine(line)) {
    ASSERT_EQ(std::string(line), std::string(99, static_cast<char>('a' + count % 26)) + "\n");
    ++count;
  }
  EXPECT_EQ(count, 2000);
}

TEST_F(LineReaderTest, RewindStartsOverAndClearsTheIndicators) {
  // With no line feed after "two", both indicators are set by the time the loop ends, which gives
  // Rewind something to clear.
  WriteFile("one\ntwo");
  LineReader reader;
  ASSERT_TRUE(reader.Open(path_));
  char line[kLineSize];
  while (reader.ReadLine(line)) {
  }
  EXPECT_TRUE(reader.exhausted());
  reader.Rewind();
  EXPECT_FALSE(reader.eof());
  EXPECT_FALSE(reader.exhausted());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_STREQ(line, "one\n");
}

TEST_F(LineReaderTest, DirectoriesAndMissingFilesDoNotOpen) {
  LineReader reader;
  // On POSIX systems a directory can be opened read-only without an error, so a successful open
  // call is not enough to accept a path.
  EXPECT_FALSE(reader.Open("/tmp"));
  EXPECT_FALSE(reader.Open(path_ + ".missing"));
}

}  // namespace
}  // namespace vtrim
