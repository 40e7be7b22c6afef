// The append writer: never truncates, writes CR LF, keeps one file's bytes
// in order whatever name leads to it, holds a file locked for the whole of
// a section longer than its buffer, stays within its limits on files and
// memory, and ends the run when the disk refuses the data, leaving whole
// sections only.

#include "io/capture_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_files.h"
#include "vtrim/fatal_exit.h"

namespace vtrim {
namespace {

// The output set that every writer of these tests appends through, as one
// pass's writers do.
OutputSet outputs;

// A fresh directory for one test's files, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/vtrim-capture-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
    EXPECT_FALSE(path_.empty());
  }
  ~ScratchDir() {
    outputs.Abandon();
    std::filesystem::remove_all(path_);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// True when another open of `path` could take the file's lock now.
bool LockIsFree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Makes every file of this process stop growing at `bytes`, as a full disk
// would: a write that crosses the limit goes only part of the way, and the
// next one fails. The limit is lifted when this goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit saved_;
  void (*old_handler_)(int);
};

// Runs `step`, which must end the run with code 6.
template <typename Step>
void ExpectCodeSix(Step step) {
  try {
    step();
    ADD_FAILURE() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ExitCode::kPointerError);
  }
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(CaptureFile, AppendsWithCarriageReturnBeforeEveryLineFeed) {
  ScratchDir dir;
  const std::string path = dir / "out";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  file.Write("a\nb");
  file.Write("\n\n");
  file.Close();
  outputs.CloseAll();
  EXPECT_EQ(vtrim_test::FileBytes(path), "old\r\na\r\nb\r\n\r\n");
}

TEST(CaptureFile, LargeWritesArriveWhole) {
  ScratchDir dir;
  const std::string path = dir / "out";
  std::string line(200, 'q');
  line += '\n';
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  for (int i = 0; i < 1000; ++i) file.Write(line.c_str());
  file.Close();
  outputs.CloseAll();
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += std::string(200, 'q') + "\r\n";
  EXPECT_EQ(vtrim_test::FileBytes(path), expected);
}

TEST(CaptureFile, LineTextArrivesAsTheWholeLineWouldAcrossFullBuffers) {
  // Lines of every length up to a piece's, empty ones among them, so that
  // the buffer fills at every place of a line and its CR LF.
  ScratchDir dir;
  const std::string by_text = dir / "text";
  const std::string by_line = dir / "line";
  CaptureFile text_file;
  CaptureFile line_file;
  ASSERT_TRUE(text_file.OpenAppend(outputs, by_text));
  ASSERT_TRUE(line_file.OpenAppend(outputs, by_line));
  for (int i = 0; i < 3000; ++i) {
    const std::string text(static_cast<size_t>(i * 7 % 255), static_cast<char>('a' + i % 26));
    text_file.WriteLineText(text);
    const std::string line = text + "\n";
    line_file.WriteLine(line.c_str(), line.size());
  }
  text_file.Close();
  line_file.Close();
  outputs.CloseAll();
  EXPECT_GT(vtrim_test::FileBytes(by_text).size(), 2 * kOutputBufferSize);
  EXPECT_EQ(vtrim_test::FileBytes(by_text), vtrim_test::FileBytes(by_line));
}

TEST(CaptureFile, LineTextsThatStandTogetherArriveAsEachLineWould) {
  // Lines as they stand in a block: most end in CR LF, some in a line feed
  // alone, some are followed by a NUL, as a capture's lines stand before
  // a reader drops those bytes.
  std::string block;
  std::vector<std::pair<size_t, size_t>> places;
  for (int i = 0; i < 4000; ++i) {
    const size_t size = static_cast<size_t>(i * 13 % 97);
    places.emplace_back(block.size(), size);
    block += std::string(size, static_cast<char>('a' + i % 26));
    // A line feed and a NUL take the place of a CR LF: no CR LF stands
    // between that line and the next.
    const std::string ends[] = {
        "\r\n", "\r\n", "\r\n", "\n", std::string("\r\n\0", 3), std::string("\n\0", 2)};
    block += ends[i % 6];
  }
  std::vector<std::string_view> texts;
  for (const auto& [at, size] : places) texts.emplace_back(block.data() + at, size);
  ScratchDir dir;
  const std::string by_texts = dir / "texts";
  const std::string by_line = dir / "line";
  CaptureFile texts_file;
  CaptureFile line_file;
  ASSERT_TRUE(texts_file.OpenAppend(outputs, by_texts));
  ASSERT_TRUE(line_file.OpenAppend(outputs, by_line));
  // Runs of every length up to some dozens.
  for (size_t at = 0; at < texts.size();) {
    const size_t run = std::min(texts.size() - at, 1 + at % 40);
    texts_file.WriteLineTexts(texts.data() + at, run);
    at += run;
  }
  for (const std::string_view text : texts) {
    const std::string line = std::string(text) + "\n";
    line_file.WriteLine(line.c_str(), line.size());
  }
  texts_file.Close();
  line_file.Close();
  outputs.CloseAll();
  EXPECT_GT(vtrim_test::FileBytes(by_texts).size(), 2 * kOutputBufferSize);
  EXPECT_EQ(vtrim_test::FileBytes(by_texts), vtrim_test::FileBytes(by_line));
}

TEST(CaptureFile, TwoNamesOfOneFileKeepTheBytesInTheOrderWritten) {
  // A sent telegram inside a board capture whose board file is the
  // telegram file under another name.
  ScratchDir dir;
  std::filesystem::create_symlink(dir / "telegram.log", dir / "board.log");
  CaptureFile board;
  ASSERT_TRUE(board.OpenAppend(outputs, dir / "board.log"));
  board.Write("first\n");
  CaptureFile telegram;
  ASSERT_TRUE(telegram.OpenAppend(outputs, dir / "telegram.log"));
  telegram.Write("telegram\n");
  telegram.Close();
  board.Write("second\n");
  board.Close();
  outputs.CloseAll();
  EXPECT_EQ(vtrim_test::FileBytes(dir / "telegram.log"), "first\r\ntelegram\r\nsecond\r\n");
}

TEST(CaptureFile, SectionLongerThanTheBufferHoldsTheLockFromItsFirstWriteToItsLast) {
  ScratchDir dir;
  const std::string path = dir / "board.log";
  const std::string line = std::string(98, 'x') + "\n";
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  file.Write("short\n");
  file.Close();
  // Whole sections wait in the buffer, and no lock is held meanwhile.
  EXPECT_TRUE(LockIsFree(path));
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  const int lines = 3 * static_cast<int>(kOutputBufferSize) / 100;
  for (int i = 0; i < lines; ++i) {
    file.Write(line.c_str());
    if (i == lines / 2) {
      EXPECT_FALSE(LockIsFree(path));
    }
  }
  EXPECT_FALSE(LockIsFree(path));
  file.Close();
  EXPECT_TRUE(LockIsFree(path));
  outputs.CloseAll();
  std::string expected = "short\r\n";
  for (int i = 0; i < lines; ++i) expected += std::string(98, 'x') + "\r\n";
  EXPECT_EQ(vtrim_test::FileBytes(path), expected);
}

TEST(CaptureFile, SectionThatFitsABufferNeverSpillsWhenItMeetsAFullOne) {
  ScratchDir dir;
  const std::string path = dir / "board.log";
  const std::string line = std::string(98, 'x') + "\n";
  const int lines = static_cast<int>(kOutputBufferSize) / 100 - 10;
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  for (int i = 0; i < lines; ++i) file.Write(line.c_str());
  file.Close();
  // The next section crosses the buffer's end: the whole section before it
  // goes out, and this one waits in the buffer with no lock held.
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  for (int i = 0; i < 100; ++i) file.Write("second section line\n");
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(lines) * 100);
  EXPECT_TRUE(LockIsFree(path));
  file.Close();
  // Between passes everything held goes out, and the file stays open.
  outputs.WriteAll();
  const uintmax_t written = static_cast<uintmax_t>(lines) * 100 + 100 * 21;
  EXPECT_EQ(std::filesystem::file_size(path), written);
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  file.Write("third\n");
  file.Close();
  outputs.CloseAll();
  std::string expected;
  for (int i = 0; i < lines; ++i) expected += std::string(98, 'x') + "\r\n";
  for (int i = 0; i < 100; ++i) expected += "second section line\r\n";
  EXPECT_EQ(vtrim_test::FileBytes(path), expected + "third\r\n");
}

TEST(CaptureFile, ManyFilesStayWithinTheDescriptorLimitAndKeepEveryByte) {
  ScratchDir dir;
  const int before = OpenDescriptors();
  constexpr int kFiles = 700;
  const std::string line = std::string(3000, 'y') + "\n";
  int most = 0;
  // Two rounds over every file, so that files closed to make room are
  // opened again and appended to.
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kFiles; ++k) {
      CaptureFile file;
      ASSERT_TRUE(file.OpenAppend(outputs, dir / std::to_string(k)));
      file.Write(line.c_str());
      file.Write(round == 0 ? "one\n" : "two\n");
      file.Close();
      most = std::max(most, OpenDescriptors() - before);
    }
  }
  outputs.CloseAll();
  EXPECT_LE(most, 256);
  EXPECT_EQ(OpenDescriptors(), before);
  const std::string body = std::string(3000, 'y') + "\r\n";
  for (int k = 0; k < kFiles; ++k) {
    ASSERT_EQ(vtrim_test::FileBytes(dir / std::to_string(k)), body + "one\r\n" + body + "two\r\n")
        << k;
  }
}

TEST(CaptureFile, FullDiskEndsTheRunWithCodeSixWhenTheSectionEnds) {
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, "/dev/full"));
  file.Write("data\n");
  try {
    file.Close();
    FAIL() << "close of /dev/full succeeded";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ExitCode::kPointerError);
    EXPECT_EQ(end.path, "/dev/full");
    EXPECT_EQ(end.error.code, static_cast<uint32_t>(ENOSPC));
  }
  outputs.Abandon();
}

TEST(CaptureFile, WriteThatStopsPartWayIsCutBackToTheOldLength) {
  ScratchDir dir;
  const std::string path = dir / "board.log";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  for (int i = 0; i < 20; ++i) file.Write("a line of the section\n");
  file.Close();
  {
    FileSizeLimit limit(100);
    ExpectCodeSix([] { outputs.CloseAll(); });
  }
  EXPECT_EQ(vtrim_test::FileBytes(path), "old\r\n");
}

TEST(CaptureFile, SectionLongerThanTheBufferIsCutBackToWhereItBeganWhicheverWriteFails) {
  const std::string line = std::string(98, 'x') + "\n";
  const int lines = 3 * static_cast<int>(kOutputBufferSize) / 100;
  // Failing in the first of its writes, in the second, and in the last,
  // which goes out when the section ends.
  for (uint64_t limit_bytes :
       {kOutputBufferSize / 2, kOutputBufferSize + 4000, 3 * kOutputBufferSize - 1000}) {
    ScratchDir dir;
    const std::string path = dir / "board.log";
    CaptureFile file;
    ASSERT_TRUE(file.OpenAppend(outputs, path));
    file.Write("short\n");
    file.Close();
    {
      FileSizeLimit limit(limit_bytes);
      // The section is abandoned as a fatal exit abandons it: its writer
      // is gone before the run's last writes are made.
      ExpectCodeSix([&] {
        CaptureFile section;
        ASSERT_TRUE(section.OpenAppend(outputs, path));
        for (int i = 0; i < lines; ++i) section.Write(line.c_str());
        section.Close();
      });
    }
    outputs.Abandon();
    EXPECT_EQ(vtrim_test::FileBytes(path), "short\r\n") << limit_bytes;
    EXPECT_TRUE(LockIsFree(path));
  }
}

TEST(CaptureFile, WritesOfAFatalExitThatStopPartWayAreCutBackToo) {
  ScratchDir dir;
  const std::string path = dir / "chat.log";
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  file.Write("first section\n");
  file.Close();
  outputs.WriteAll();
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  for (int i = 0; i < 100; ++i) file.Write("held back by the fatal exit\n");
  file.Close();
  {
    FileSizeLimit limit(200);
    outputs.Abandon();
  }
  EXPECT_EQ(vtrim_test::FileBytes(path), "first section\r\n");
}

TEST(CaptureFile, DirectoryDoesNotOpen) {
  CaptureFile file;
  EXPECT_FALSE(file.OpenAppend(outputs, "/tmp"));
}

}  // namespace
}  // namespace vtrim
