// One reading of a log shared by passes side by side: a UTF-8 log whose
// conversion runs on threads beside the reading gives every pass exactly
// the blocks' text, marks and summary that the conversion on the reading
// thread alone gives.

#include "io/log_read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/byte_marks.h"
#include "test_files.h"

namespace vtrim {
namespace {

constexpr int kReaders = 3;

// What every reader of one reading took.
struct Taken {
  std::string text;
  uint64_t file_bytes = 0;
  bool marks_match = true;  // every block's marks are those of its bytes
  bool failed = false;
  size_t blocks = 0;
};

struct Reading {
  LogEncoding decided;
  std::vector<Taken> readers;
  LogTextSummary summary;
  DoubledForms forms;
};

class LogReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / vtrim_test::ScratchName("vtrim-read-ahead-"))
                .string();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Reads `bytes` as passes side by side do, the conversion beside the
  // reading on `converters` threads; a reader leaves after `most` blocks,
  // and `pace`, where given, is called before each reader takes its next.
  Reading Read(const std::string& bytes, int converters, size_t most = SIZE_MAX,
               const std::function<void(int reader, size_t taken)>& pace = nullptr) {
    std::ofstream(path_, std::ios::binary) << bytes;
    Reading reading;
    LogForms forms;
    EXPECT_TRUE(ahead_.Open(path_, kReaders).ok());
    ahead_.Decide(&reading.decided, &forms);
    std::thread reader([&] { ahead_.ReadAll(converters); });
    reading.readers.resize(kReaders);
    std::vector<std::thread> passes;
    for (int k = 0; k < kReaders; ++k) {
      passes.emplace_back([&, k] {
        Taken& taken = reading.readers[static_cast<size_t>(k)];
        LogReadAhead::Block block;
        platform::Error why;
        std::vector<uint64_t> feeds(LogReadAhead::kBlockSize / 64);
        std::vector<uint64_t> drops(LogReadAhead::kBlockSize / 64);
        while (taken.blocks < most && (!pace || (pace(k, taken.blocks), true)) &&
               ahead_.Next(k, &block, &why)) {
          ++taken.blocks;
          taken.text.append(block.data, block.size);
          taken.file_bytes += block.file_bytes;
          MarkLineFeedsAndDrops(block.data, block.size, feeds.data(), drops.data());
          const size_t words = (block.size + 63) / 64;
          for (size_t w = 0; w < words; ++w) {
            if (feeds[w] != block.feeds[w] || drops[w] != block.drops[w]) taken.marks_match = false;
          }
        }
        taken.failed = why.failed();
        ahead_.Leave(k);
      });
    }
    for (std::thread& pass : passes) pass.join();
    reader.join();
    reading.summary = ahead_.TextSummary();
    reading.forms = forms.Get();
    ahead_.Close();
    return reading;
  }

  std::string path_;
  LogReadAhead ahead_;  // kept from log to log, as a run keeps it
};

std::string Repeated(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

// A few megabytes of lines of every kind, one in a hundred damaged.
std::string Session(size_t bytes, unsigned seed) {
  const std::vector<std::string> lines = {"0 プログラミング Q&A\r\n",
                                          "prompt> read 12\r\n",
                                          "漢字の行です〜\n",
                                          "～ tilde\n",
                                          std::string(200, 'a') + "\n",
                                          "ｶﾅ −－\n",
                                          "\xE3\r\x81\x82\xE3\x81\x84\n"};
  const std::vector<std::string> damaged = {"an emoji 🙂 here\n", "broken \x80 byte\n",
                                            "cut \xE3\x81 off\n"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, lines.size() - 1);
  std::uniform_int_distribution<size_t> pick_damaged(0, damaged.size() - 1);
  std::uniform_int_distribution<int> chance(0, 99);
  std::string text;
  while (text.size() < bytes)
    text += chance(random) == 0 ? damaged[pick_damaged(random)] : lines[pick(random)];
  return text;
}

TEST_F(LogReadAheadTest, ConversionBesideTheReadingGivesTheTextOfTheReadingAlone) {
  const std::string session = Session(3 << 20, 7);
  // A line longer than a piece, with no line feed for 200 KiB.
  const std::string long_line = Repeated("長い行", 200 << 10);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a session", session},
      {"with the byte-order mark", "\xEF\xBB\xBF" + session},
      {"a line longer than a piece", session.substr(0, 1 << 20) + long_line + "\n" + session},
      {"ending in the middle of a sequence", session + "\xE3\x81"},
      {"ending in a long line", session.substr(0, 1 << 20) + long_line + "\xE3"},
      {"a Ctrl-Z in the middle, megabytes after it", session.substr(0, 1 << 20) + "\x1A" + session},
      {"a short log", "漢字\n"},
      {"an ASCII log with the mark", "\xEF\xBB\xBF" + Repeated("ascii only\n", 1 << 20)},
      // Its stray bytes grow into two each: a piece's text takes two blocks.
      {"a log of broken bytes with the mark",
       "\xEF\xBB\xBF" + Repeated("\x80\x81\x82\x83\x84\x85\x86\x87 broken\n", 1 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading alone = Read(c.bytes, 0);
    ASSERT_TRUE(alone.decided.utf8());
    const Taken& want = alone.readers[0];
    EXPECT_EQ(want.file_bytes, c.bytes.size());
    for (int converters : {1, 3}) {
      SCOPED_TRACE(converters);
      const Reading beside = Read(c.bytes, converters);
      for (const Taken& got : beside.readers) {
        EXPECT_EQ(vtrim_test::FirstDifference(got.text, want.text), std::nullopt);
        EXPECT_TRUE(got.marks_match);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.file_bytes, want.file_bytes);
      }
      EXPECT_TRUE(beside.summary.counted);
      EXPECT_EQ(beside.summary.counts, alone.summary.counts);
      EXPECT_EQ(beside.summary.whole, alone.summary.whole);
      EXPECT_EQ(beside.summary.replaced, alone.summary.replaced);
      EXPECT_EQ(beside.summary.first_replaced, alone.summary.first_replaced);
      EXPECT_EQ(beside.summary.ctrl_z, alone.summary.ctrl_z);
      EXPECT_EQ(beside.forms, alone.forms);
    }
  }
}

// Passes that stop early leave the reading, which ends without reading
// the rest; the next log is read whole again.
TEST_F(LogReadAheadTest, ReadingEndsWhenEveryReaderHasLeft) {
  const std::string session = Session(4 << 20, 11);
  const Reading stopped = Read(session, 3, 5);
  ASSERT_TRUE(stopped.decided.utf8());
  for (const Taken& got : stopped.readers) EXPECT_EQ(got.blocks, 5u);
  EXPECT_FALSE(stopped.summary.counted);
  const Reading whole = Read(session, 3);
  EXPECT_TRUE(whole.summary.counted);
  EXPECT_EQ(whole.readers[0].file_bytes, session.size());
}

// A reader far behind the others holds the ring, and one that catches up
// with the reading waits for it: however they take turns, each takes the
// whole text, and the reading ends.
TEST_F(LogReadAheadTest, ReadersAtUnevenPacesEachTakeTheWholeText) {
  const auto pace = [](int reader, size_t taken) {
    // The first reader lags all the way; the second now and then.
    if (reader == 0 || (reader == 1 && taken % 40 < 3)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  const std::string utf8 = Session(6 << 20, 5);
  const std::string shift_jis = Repeated("\x8A\xBF\x8E\x9A\x82\xCC\x8D\x73 line\r\n", 6 << 20);
  for (const std::string* bytes : {&shift_jis, &utf8}) {
    for (int converters : {0, 2}) {
      SCOPED_TRACE(converters);
      const Reading alone = Read(*bytes, 0);
      const Reading paced = Read(*bytes, converters, SIZE_MAX, pace);
      for (const Taken& got : paced.readers) {
        EXPECT_EQ(vtrim_test::FirstDifference(got.text, alone.readers[0].text), std::nullopt);
        EXPECT_TRUE(got.marks_match);
        EXPECT_FALSE(got.failed);
      }
      EXPECT_EQ(paced.summary.counts, alone.summary.counts);
    }
  }
}

}  // namespace
}  // namespace vtrim
