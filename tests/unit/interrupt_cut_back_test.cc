// The routine an interrupt runs while the logs are cut, called as a routine
// (on Windows the console's control handler runs it on a thread of its
// own, as the POSIX watch does): the section under way is cut back to where
// it began and its note cleared, whole sections stay, the run's journal is
// removed, and the line for standard error names the file cut back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/journal.h"
#include "io/output_files.h"
#include "platform/platform.h"
#include "test_files.h"
#include "vtrim/log_passes.h"

namespace vtrim {
namespace {

int JournalCount(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += IsJournalName(entry.path().filename().string());
  }
  return count;
}

void AppendSection(OutputSet& outputs, const std::string& path, size_t lines) {
  OutputFile* file = outputs.BeginSection(path);
  ASSERT_NE(file, nullptr) << path;
  const std::string line(98, 'r');
  for (size_t k = 0; k < lines; ++k) {
    outputs.Append(file, line.data(), line.size());
    outputs.Append(file, "\r\n", 2);
  }
  outputs.EndSection(file);
}

TEST(InterruptCutBack, TheSectionUnderWayGoesBackToItsStartAndTheJournalGoes) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("vtrim_interrupt_" + std::to_string(platform::ProcessId())))
                              .string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string board = (std::filesystem::path(dir) / "board.txt").string();
  const std::string telegrams = (std::filesystem::path(dir) / "telegram.log").string();
  std::ofstream(board, std::ios::binary) << "whole\r\n";

  // Left to the end of the process: once the gate is closed, whatever would
  // still write through these sets waits there for good.
  static LogPasses* passes = new LogPasses;
  // A whole section out and its lock released, in pass 1's set.
  AppendSection(passes->first.outputs, telegrams, 50);
  passes->first.outputs.WriteAll();
  const std::string telegrams_before = vtrim_test::FileBytes(telegrams);
  // A section longer than a buffer, begun in pass 2's set: its first 64 KiB
  // are out, under the lock and a note.
  OutputSet& outputs = passes->second.outputs;
  OutputFile* file = outputs.BeginSection(board);
  ASSERT_NE(file, nullptr);
  const std::string line = std::string(98, 'b') + "\r\n";
  for (size_t written = 0; written < kOutputBufferSize + line.size(); written += line.size()) {
    outputs.Append(file, line.data(), line.size());
  }
  ASSERT_GT(vtrim_test::FileBytes(board).size(), 7u);
  EXPECT_EQ(JournalCount(dir), 1);

  EXPECT_EQ(StopWritesAndCutBack(*passes),
            "vtrim: interrupted; cut back to where its section began: " + board + "\n");
  EXPECT_EQ(vtrim_test::FileBytes(board), "whole\r\n");
  EXPECT_EQ(vtrim_test::FileBytes(telegrams), telegrams_before);
  EXPECT_EQ(JournalCount(dir), 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vtrim
