// A run killed in the middle of a section, in a forked child: while it
// lives its journal is left alone, and once SIGKILL has ended it the next
// run cuts the file back to where the section began and removes the
// journal.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/journal.h"
#include "platform/platform.h"
#include "test_files.h"

namespace vtrim {
namespace {

// A forked child notes where a section begins, appends part of it and sleeps, while the parent
// opens the same file and acts as the next run. A byte through the pipe holds the parent back
// until the note and the torn bytes are written. The parent then calls OnFirstLock through two
// RunJournals: before the kill nothing is cut, after it the file is back to its first 6 bytes.
int JournalCount(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += IsJournalName(entry.path().filename().string());
  }
  return count;
}

TEST(KilledRun, ItsHalfSectionIsUndoneByTheNextRunOnceItIsGone) {
  char name[] = "/tmp/vtrim_killed_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string board = dir + "/board.txt";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    RunJournals journals;
    OutputNote note;
    platform::FileHandle file;
    // Failures in the child end in _exit, since a gtest assertion would return into the forked
    // copy of the test runner.
    if (platform::OpenForAppend(board, &file).failed()) _exit(3);
    const std::string whole = "whole\n";
    const std::string torn = "second section, torn h";
    if (platform::WriteAll(file, whole.data(), whole.size()).failed()) _exit(3);
    if (!journals.Note(board, *platform::IdentityOf(file), whole.size(), &note)) _exit(3);
    if (platform::WriteAll(file, torn.data(), torn.size()).failed()) _exit(3);
    [[maybe_unused]] ssize_t ignored = write(ready[1], "n", 1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that exits early makes the read return 0 instead
  // of blocking for good.
  close(ready[1]);
  char mark = 0;
  ASSERT_EQ(read(ready[0], &mark, 1), 1);
  close(ready[0]);

  platform::FileHandle file;
  ASSERT_TRUE(platform::OpenForAppend(board, &file).ok());
  const platform::FileIdentity identity = *platform::IdentityOf(file);
  RunJournals::Undo undo;
  std::string failed;
  {
    RunJournals next;
    ASSERT_TRUE(next.OnFirstLock(board, file, identity, &undo, &failed).ok());
    EXPECT_FALSE(undo.cut);
    EXPECT_EQ(JournalCount(dir), 1);
  }

  kill(child, SIGKILL);
  int status = 0;
  // kill may return before the child is gone; once it is reaped, its descriptors and their locks
  // are released.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  RunJournals next;
  ASSERT_TRUE(next.OnFirstLock(board, file, identity, &undo, &failed).ok());
  EXPECT_TRUE(undo.cut);
  EXPECT_EQ(vtrim_test::FileBytes(board), "whole\n");
  EXPECT_EQ(JournalCount(dir), 0);
  platform::CloseFile(&file);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vtrim
