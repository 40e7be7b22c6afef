// A pass's writes made on a thread of their own: in the order handed over,
// a failure kept for the pass, and, through an output set, every file's
// bytes those of the set that writes alone.

#include "io/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/capture_file.h"
#include "io/log_text.h"
#include "io/output_encoding.h"
#include "io/output_files.h"
#include "test_files.h"
#include "vtrim/fatal_exit.h"

namespace vtrim {
namespace {

TEST(WriteBehindTest, WritesAreMadeInOrderAndTheFirstFailureIsThrownOnce) {
  std::vector<char> buffers(6);
  std::vector<size_t> made;
  WriteBehind behind([&made](const HandedWrite& write, WriteBehind& self) {
    made.push_back(write.used);
    // The second write gives its buffer back before it is made.
    if (write.used == 1) self.GiveBack(write.buffer);
    if (write.used == 2 || write.used == 4) {
      throw std::runtime_error("failed " + std::to_string(write.used));
    }
  });
  std::vector<char*> free;
  // The failure of write 2 comes to the pass at a later hand-over; the
  // writes after it are still made, and a second failure is never given.
  std::string thrown;
  for (size_t k = 0; k < 6; ++k) {
    const std::exception_ptr failure =
        behind.Hand(HandedWrite{HandedWrite::Kind::kHeld, nullptr, &buffers[k], k, k});
    if (!failure) continue;
    EXPECT_EQ(thrown, "");
    try {
      std::rethrow_exception(failure);
    } catch (const std::runtime_error& failed) {
      thrown = failed.what();
    }
  }
  try {
    behind.Finish(&free);
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(thrown, "");
    thrown = failure.what();
  }
  EXPECT_EQ(thrown, "failed 2");
  ASSERT_EQ(made.size(), 6u);
  for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k], k);
  // Every buffer came back once.
  std::sort(free.begin(), free.end());
  std::vector<char*> handed;
  for (size_t k = 0; k < made.size(); ++k) handed.push_back(&buffers[k]);
  EXPECT_EQ(free, handed);
}

TEST(WriteBehindTest, AFailureNotYetThrownEndsTheThread) {
  WriteBehind behind([](const HandedWrite&, WriteBehind&) { throw std::runtime_error("late"); });
  behind.Hand(HandedWrite{});
  std::vector<char*> free;
  EXPECT_THROW(behind.Finish(&free), std::runtime_error);
}

// ---- Through an output set ------------------------------------------------

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& which) {
    path_ = std::filesystem::temp_directory_path() /
            (vtrim_test::ScratchName("vtrim-write-behind-") + which);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      files[entry.path().filename().string()] = vtrim_test::FileBytes(entry.path().string());
    }
    return files;
  }

 private:
  std::filesystem::path path_;
};

const std::string kSjisLine = "\x8A\xBF\x8E\x9A\x82\xCC\x8D\x73\x82\xC5\x82\xB7\n";  // 漢字の行です

std::string Repeated(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

void WriteSection(OutputSet& set, const std::string& path, const std::string& text) {
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(set, path));
  file.Write(text.c_str());
  file.Close();
}

// One log's cut that makes the set write in every way: more files than
// buffers (so that buffers are taken from files), sections of every size
// with characters cut by the buffers' ends, a long one that spills with a
// short one inside it in another file, and a byte that is no character.
void CutOneLog(OutputSet& set, const ScratchDir& dir, int writers) {
  set.AllowOwnWriters(writers);
  const std::string odd = "x" + kSjisLine;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 24; ++k) {
      const std::string name = dir / ("board" + std::to_string(k) + ".log");
      WriteSection(set, name, Repeated(k % 2 == 0 ? kSjisLine : odd, 1000 + 9000 * k));
    }
  }
  {
    CaptureFile board;
    ASSERT_TRUE(board.OpenAppend(set, dir / "board0.log"));
    board.Write(Repeated(odd, 150000).c_str());
    WriteSection(set, dir / "telegram.log", "ok \x80 ok\n" + kSjisLine);
    board.Write(Repeated(kSjisLine + "\x81\x60 ab\n", 200000).c_str());
    board.Close();
  }
  WriteSection(set, dir / "board1.log", "\x82");  // a lead byte that ends the section
  if (writers > 0) {
    // Every log of the test writes files kept in UTF-8.
    EXPECT_TRUE(set.HasOwnWriters());
    set.EndOwnWriters();
  }
  set.CloseAll();
}

// Everything a set with writers of its own leaves is what the set that
// writes alone leaves: the files, byte for byte, over logs in either
// encoding, files kept in either (the second log finds the files the first
// made, the third an old Shift_JIS archive), and what went out as U+FFFD,
// the first of it where the set alone met it first.
TEST(WriteBehindTest, ASetWithWritersOfItsOwnWritesWhatItWouldWriteAlone) {
  for (int writers = 1; writers <= OutputSet::kMostWriters; ++writers) {
    SCOPED_TRACE(writers);
    ScratchDir alone("alone");
    ScratchDir behind("behind");
    const std::string archive = Repeated(kSjisLine, 5000);
    for (const ScratchDir* dir : {&alone, &behind}) {
      for (int k = 20; k < 24; ++k) {
        std::ofstream(*dir / ("board" + std::to_string(k) + ".log"), std::ios::binary) << archive;
      }
    }
    LogForms forms;
    KnownFileEncodings known_alone;
    KnownFileEncodings known_behind;
    OutputSet set_alone;
    OutputSet set_behind;
    for (TextEncoding log : {TextEncoding::kUtf8, TextEncoding::kShiftJis, TextEncoding::kUtf8}) {
      set_alone.StartLog(log, &forms, &known_alone);
      set_behind.StartLog(log, &forms, &known_behind);
      CutOneLog(set_alone, alone, 0);
      CutOneLog(set_behind, behind, writers);
      const OutputReplacements& expected = set_alone.replacements();
      const OutputReplacements& replaced = set_behind.replacements();
      EXPECT_EQ(replaced.count, expected.count);
      EXPECT_EQ(std::filesystem::path(replaced.file).filename(),
                std::filesystem::path(expected.file).filename());
      EXPECT_EQ(replaced.offset, expected.offset);
    }
    EXPECT_GT(set_alone.replacements().count, 0u);
    const std::map<std::string, std::string> expected = alone.Files();
    const std::map<std::string, std::string> written = behind.Files();
    ASSERT_EQ(written.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      SCOPED_TRACE(name);
      ASSERT_EQ(written.count(name), 1u);
      EXPECT_EQ(vtrim_test::FirstDifference(written.at(name), bytes), std::nullopt);
    }
    // The UTF-8 log's new files are UTF-8, the old archive stays Shift_JIS.
    EXPECT_NE(expected.at("board0.log").find("漢字の行です"), std::string::npos);
    EXPECT_EQ(expected.at("board20.log").find("漢字の行です"), std::string::npos);
  }
}

#ifndef _WIN32
// A write that fails on a writer's thread ends the pass with its own file
// and reason, at a section's end: the writes handed over before the pass
// learnt of it are still made (by the same writer or the other), and what
// the pass held goes out as a fatal exit leaves it, so that the other file
// holds whole sections.
TEST(WriteBehindTest, AWriteThatFailsOnAWritersThreadEndsThePassWithItsReason) {
  for (int writers = 1; writers <= OutputSet::kMostWriters; ++writers) {
    SCOPED_TRACE(writers);
    ScratchDir dir("fails");
    LogForms forms;
    KnownFileEncodings known;
    OutputSet set;
    set.StartLog(TextEncoding::kUtf8, &forms, &known);
    set.AllowOwnWriters(writers);
    const std::string section = Repeated(kSjisLine, 70000);
    std::optional<RunEnd> end;
    int written = 0;
    try {
      // The first write finds the file kept in UTF-8 and starts the writers.
      for (; written < 40; ++written) {
        WriteSection(set, dir / "board.log", section);
        if (written == 0) {
          EXPECT_TRUE(set.HasOwnWriters());
        }
        WriteSection(set, "/dev/full", "a line\n");
      }
      set.EndOwnWriters();
      ADD_FAILURE() << "no write failed";
    } catch (const RunEnd& failed) {
      end = failed;
    }
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, ExitCode::kPointerError);
    EXPECT_EQ(end->path, "/dev/full");
    EXPECT_TRUE(end->error.failed());
    set.Abandon();
    const std::string bytes = vtrim_test::FileBytes(dir / "board.log");
    std::string whole;
    {
      ScratchDir alone("alone");
      OutputSet plain;
      plain.StartLog(TextEncoding::kUtf8, &forms, &known);
      for (int k = 0; k < 40; ++k) WriteSection(plain, alone / "board.log", section);
      plain.CloseAll();
      whole = vtrim_test::FileBytes(alone / "board.log");
    }
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_LT(bytes.size(), whole.size());
    EXPECT_EQ(bytes.size() % (whole.size() / 40), 0u);
    EXPECT_EQ(whole.substr(0, bytes.size()), bytes);
  }
}
#endif

}  // namespace
}  // namespace vtrim
