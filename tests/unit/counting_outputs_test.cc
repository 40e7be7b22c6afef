// An output set that counts: it opens, creates and writes nothing, and
// counts exactly the bytes and sections that a writing set appends; and the
// board lookups' tally, which keeps its memory bounded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/capture_file.h"
#include "log/board_tally.h"
#include "platform/platform.h"

namespace vtrim {
namespace {

namespace fs = std::filesystem;

// A fresh directory for one test's files, removed afterwards.
class Scratch {
 public:
  Scratch() {
    for (int k = 0;; ++k) {
      path_ = fs::temp_directory_path() / ("vtrim-counting-" + std::to_string(k));
      if (fs::create_directory(path_)) break;
    }
  }
  ~Scratch() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  fs::path path_;
};

// The name of the `k`-th file of a test.
std::string Numbered(size_t k) {
  std::string name = "f";
  name += std::to_string(k);
  return name;
}

// One section of `lines` lines of `width` bytes to `path`.
void AppendSection(OutputSet& outputs, const std::string& path, int lines, int width) {
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(outputs, path));
  const std::string line = std::string(static_cast<size_t>(width), 'x') + "\n";
  for (int k = 0; k < lines; ++k) file.Write(line.c_str());
  file.Close();
}

// Sections for five files through a set that has room for two open at
// once, one of them longer than a buffer; the same for a writing set and a
// counting one.
void CutSections(OutputSet& outputs, const Scratch& dir) {
  for (int round = 0; round < 3; ++round) {
    for (int file = 0; file < 5; ++file) {
      AppendSection(outputs, dir / Numbered(static_cast<size_t>(file)), 1 + round * file,
                    10 + file);
    }
  }
  AppendSection(outputs, dir / "f2", 2000, 70);
  outputs.CloseAll();
}

TEST(CountingOutputs, CountsExactlyWhatAWritingSetAppendsAndMakesNoFile) {
  Scratch written;
  OutputSet writing(2);
  CutSections(writing, written);

  Scratch counted;
  OutputSet counting(2);
  counting.StartCounting();
  CutSections(counting, counted);
  EXPECT_TRUE(counted.Names().empty());
  const std::vector<CountedFile> counts = counting.TakeCounts();
  ASSERT_EQ(counts.size(), 5u);
  for (size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(counts[k].name, counted / Numbered(k));
    EXPECT_EQ(counts[k].bytes, fs::file_size(written / Numbered(k)));
    EXPECT_EQ(counts[k].sections, k == 2 ? 4u : 3u);
    EXPECT_EQ(counts[k].refusal, "");
  }
  EXPECT_TRUE(counting.TakeCounts().empty()) << "the counts are taken once";
}

TEST(CountingOutputs, NamesOfOneFileCountAsOneUnderTheFirst) {
  Scratch dir;
  std::ofstream(dir / "old.txt", std::ios::binary) << "kept\r\n";
  fs::create_directory(dir / "sub");
  OutputSet outputs;
  outputs.StartCounting();
  // An existing file by its identity, a missing one by its resolved name.
  AppendSection(outputs, dir / "new.txt", 1, 3);
  AppendSection(outputs, dir / "sub/../old.txt", 1, 3);
  AppendSection(outputs, dir / "old.txt", 2, 3);
  AppendSection(outputs, dir / "sub/../new.txt", 1, 3);
  outputs.CloseAll();
  const std::vector<CountedFile> counts = outputs.TakeCounts();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].name, dir / "new.txt");
  EXPECT_FALSE(counts[0].identity.has_value());
  EXPECT_EQ(counts[0].bytes, 10u);
  EXPECT_EQ(counts[0].sections, 2u);
  EXPECT_EQ(counts[1].name, dir / "sub/../old.txt");
  EXPECT_TRUE(counts[1].identity.has_value());
  EXPECT_EQ(counts[1].bytes, 15u);
  EXPECT_EQ(counts[1].sections, 2u);
  EXPECT_EQ(fs::file_size(dir / "old.txt"), 6u);
}

TEST(CountingOutputs, AFileARunCannotOpenIsCountedWithItsReason) {
  Scratch dir;
  fs::create_directory(dir / "directory");
  std::ofstream(dir / "log", std::ios::binary) << "the log\n";
  OutputSet outputs;
  outputs.StartCounting();
  outputs.GuardLogFile(platform::IdentityOf(dir / "log"));
  for (const char* name : {"directory", "missing/file", "log", "fine"}) {
    AppendSection(outputs, dir / name, 1, 3);
  }
  outputs.CloseAll();
  const std::vector<CountedFile> counts = outputs.TakeCounts();
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_NE(counts[0].refusal, "");
  EXPECT_NE(counts[1].refusal, "");
  EXPECT_EQ(counts[2].refusal, "it is the log being cut");
  EXPECT_EQ(counts[3].refusal, "");
  for (const CountedFile& file : counts) EXPECT_EQ(file.bytes, 5u);
  EXPECT_FALSE(fs::exists(dir / "fine"));
  EXPECT_EQ(fs::file_size(dir / "log"), 8u);
}

TEST(BoardTally, CountsOnlyWhenStartedAndKeepsABoundedSetOfLines) {
  BoardTally tally;
  tally.CountSection(3);
  tally.CountUnknown("0 A\n");
  EXPECT_EQ(tally.sections(3), 0u);
  EXPECT_TRUE(tally.UnknownLines().empty());

  tally.Start(true);
  tally.CountSection(3);
  tally.CountSection(3);
  EXPECT_EQ(tally.sections(3), 2u);
  EXPECT_EQ(tally.sections(1), 0u);
  EXPECT_EQ(tally.sections(99), 0u);
  for (size_t k = 0; k < BoardTally::kMaxUnknownLines + 5; ++k) {
    tally.CountUnknown(("0 " + std::to_string(k) + "\n").c_str());
  }
  // A line kept goes on being counted; one met once the set is full is not
  // kept.
  tally.CountUnknown("0 0\n");
  tally.CountUnknown("0 new\n");
  const std::vector<BoardTally::Unknown> lines = tally.UnknownLines();
  EXPECT_EQ(lines.size(), BoardTally::kMaxUnknownLines);
  EXPECT_EQ(tally.unkept(), 6u);
  uint64_t first = 0;
  for (const BoardTally::Unknown& line : lines) {
    if (line.line == "0 0\n") first = line.count;
  }
  EXPECT_EQ(first, 2u);

  tally.Start(true);
  EXPECT_EQ(tally.sections(3), 0u);
  EXPECT_TRUE(tally.UnknownLines().empty());
  EXPECT_EQ(tally.unkept(), 0u);
}

}  // namespace
}  // namespace vtrim
