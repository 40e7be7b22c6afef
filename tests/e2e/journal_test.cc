// What a run does with the journals beside its outputs: a killed run's
// half section is cut back at the first lock of its file, and the journal
// removed; a note that the file has outgrown no more is cleared and
// changes nothing; a live run's journal is left alone; and no pattern ever
// finds a journal as a log. The journals are left by a stand-in for a
// killed or a live run (support/leave_journal.cc), a program of the same
// system as the tool, so that these run under wine too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kFormat = "0 Board\nboard.txt\n";
const std::string kSection = "a response\n";
std::string BoardLog() {
  return "0 Board\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n" + kSection +
         Sjis("** 提供に感謝します **\n");
}

// What the board file held before the killed run, and the part of a
// section that it left.
const std::string kWhole = "an earlier response\r\n";
const std::string kTorn = "half a resp";

std::vector<std::string> Journals(const Sandbox& box) {
  std::vector<std::string> journals;
  for (const std::string& name : box.Files()) {
    if (name.starts_with(".vtrim-journal-")) journals.push_back(name);
  }
  return journals;
}

// A run that has noted in its journal that `name` goes back to `length`
// bytes: dead at once, or, held, alive until it is let go.
class NotingRun {
 public:
  NotingRun(const Sandbox& box, const std::string& name, uint64_t length, bool hold) {
    int to_run[2];
    int from_run[2];
    if (pipe2(to_run, O_CLOEXEC) != 0 || pipe2(from_run, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> command;
#ifdef VTRIM_LAUNCHER
    command.push_back(VTRIM_LAUNCHER);
#endif
    command.insert(command.end(), {VTRIM_JOURNAL_HELPER, box.Path(name), std::to_string(length)});
    if (hold) command.push_back("hold");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_run[0], STDIN_FILENO);
      dup2(from_run[1], STDOUT_FILENO);
      for (int fd : {to_run[0], to_run[1], from_run[0], from_run[1]}) close(fd);
      if (chdir(box.dir().c_str()) != 0) _exit(126);
      SetRunEnvironment();
      std::vector<char*> argv;
      for (std::string& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(to_run[0]);
    close(from_run[1]);
    input_ = to_run[1];
    if (hold) {
      std::string said;
      char byte;
      while (said.find('\n') == std::string::npos && read(from_run[0], &byte, 1) == 1) said += byte;
      // The C runtime of Windows writes its line feed as CR LF.
      if (!said.starts_with("noted")) throw std::runtime_error("no note made");
    } else {
      LetGo();
    }
    close(from_run[0]);
  }
  ~NotingRun() { LetGo(); }

  // Ends a held run, and waits for the end of the run.
  void LetGo() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ <= 0) return;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("no note made");
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

TEST(Journal, AKilledRunsNoteCutsItsFileBackAtTheNextRunsFirstLockAndGoes) {
  const uint64_t before = kWhole.size();
  const uint64_t torn = kWhole.size() + kTorn.size();
  struct Case {
    const char* what;
    uint64_t noted;
    std::string kept;
    std::string said;
  } cases[] = {
      {"the file is longer than the note", before, kWhole,
       "vtrim: board.txt: cut back from " + std::to_string(torn) + " to " + std::to_string(before) +
           " bytes, the part of a section that a killed run left\n"},
      // The note of a section whose file was cut back already, or whose
      // first write never came.
      {"the file is as long as the note", torn, kWhole + kTorn, ""},
      {"the file is shorter than the note", torn + 100, kWhole + kTorn, ""},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", BoardLog());
    box.Write("board.txt", kWhole + kTorn);
    NotingRun killed(box, "board.txt", c.noted, false);
    ASSERT_EQ(Journals(box).size(), 1u) << c.what;
    RunResult run = RunVtrim(box, {"-9H", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
    if (c.said.empty()) {
      EXPECT_EQ(run.err.find("cut back"), std::string::npos) << c.what;
    }
    EXPECT_EQ(box.Read("board.txt"), c.kept + Crlf(kSection)) << c.what;
    EXPECT_EQ(Journals(box), std::vector<std::string>{}) << c.what;
  }
}

TEST(Journal, ALiveRunsJournalIsLeftAlone) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", BoardLog());
  box.Write("board.txt", kWhole + kTorn);
  NotingRun live(box, "board.txt", kWhole.size(), true);
  const std::vector<std::string> journals = Journals(box);
  ASSERT_EQ(journals.size(), 1u);
  const std::string journal = box.Read(journals.front());
  RunResult run = RunVtrim(box, {"-9H", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.find("cut back"), std::string::npos) << run.err;
  EXPECT_EQ(box.Read("board.txt"), kWhole + kTorn + Crlf(kSection));
  EXPECT_EQ(Journals(box), journals);
  EXPECT_TRUE(box.Read(journals.front()) == journal);
}

TEST(Journal, ACheckTellsWhatAKilledRunsNoteWouldCutBackAndChangesNothing) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", BoardLog());
  box.Write("board.txt", kWhole + kTorn);
  NotingRun killed(box, "board.txt", kWhole.size(), false);
  const std::vector<std::string> journals = Journals(box);
  ASSERT_EQ(journals.size(), 1u);
  const std::string journal = box.Read(journals.front());
  RunResult run = RunVtrim(box, {"--check", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string said = "-- KILLED RUNS --\nJournal  : " + journals.front() +
                           " (of a run that is gone)\n  board.txt would be cut back from " +
                           std::to_string(kWhole.size() + kTorn.size()) + " to " +
                           std::to_string(kWhole.size()) + " bytes\n";
  EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
  EXPECT_EQ(box.Read("board.txt"), kWhole + kTorn);
  EXPECT_EQ(Journals(box), journals);
  EXPECT_TRUE(box.Read(journals.front()) == journal);
}

TEST(Journal, NoPatternFindsAJournalAsALog) {
  // Whatever finds the journal ("*.*" meets hidden dot names on Windows),
  // it is neither cut nor deleted; its note, about a file that is never a
  // log nor an output, stays for a run that writes that file.
  const std::vector<std::string> patterns =
      kToolOnWindows ? std::vector<std::string>{"*", "*.*", ".vtrim-journal-*"}
                     : std::vector<std::string>{"*", ".*", ".vtrim-journal-*"};
  for (const std::string& pattern : patterns) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", BoardLog());
    box.Write("other.fmt", kFormat);
    NotingRun killed(box, "other.fmt", 0, false);
    const std::vector<std::string> journals = Journals(box);
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = box.Read(journals.front());
    RunResult run = RunVtrim(box, {"-9DH", "host", pattern});
    // Windows leaves hidden files out of every search: the journal's own
    // name finds nothing there.
    const bool none = kToolOnWindows && pattern.starts_with(".");
    EXPECT_EQ(run.exit_code, none ? 8 : 0) << pattern;
    EXPECT_EQ(run.out.find(".vtrim-journal-"), std::string::npos) << pattern << ": " << run.out;
    EXPECT_EQ(Journals(box), journals) << pattern;
    EXPECT_TRUE(box.Read(journals.front()) == journal) << pattern;
  }
}

}  // namespace
}  // namespace vtrim_test
