// The run's journals on Windows: a journal is a hidden file, which the log
// search never meets, and which the listing of journals still finds.

#include "io/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim {
namespace {

// Noting an output creates a journal in that output's directory. The test then looks at the
// directory through both listings, which must disagree about it.
TEST(WindowsJournal, AJournalIsHiddenFromTheLogSearchButFoundAsAJournal) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("vtrim_wjournal_" + std::to_string(platform::ProcessId())))
                              .string();
  // Clears what an earlier run under the same process id may have left, as the listings below are
  // compared whole.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string board = dir + "\\board.txt";
  platform::FileHandle file;
  ASSERT_TRUE(platform::OpenForAppend(board, &file).ok());
  {
    RunJournals journals;
    OutputNote note;
    ASSERT_TRUE(journals.Note(board, *platform::IdentityOf(file), 0, &note));
    const std::string name = ".vtrim-journal-" + std::to_string(platform::ProcessId()) + "-0";
    const DWORD attributes = GetFileAttributesA((dir + "\\" + name).c_str());
    // Checked first, because INVALID_FILE_ATTRIBUTES has every bit set and would pass the hidden
    // test below for a file that does not exist.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);

    std::vector<std::string> found;
    for (const platform::FoundFile& each : platform::FindFiles(dir + "\\*.*")) {
      found.push_back(each.name);
    }
    EXPECT_EQ(found, std::vector<std::string>{"board.txt"});
    EXPECT_EQ(platform::NamesBeginningWith(dir + "\\", kJournalNamePrefix),
              std::vector<std::string>{name});
    // Clearing the only note takes the journal off the disk, as the listing after this block
    // confirms.
    journals.Clear(&note);
  }
  EXPECT_TRUE(platform::NamesBeginningWith(dir + "\\", kJournalNamePrefix).empty());
  // Closed before the directory is removed, since Windows can refuse to delete a file that is
  // still open.
  platform::CloseFile(&file);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vtrim
