// The cut of the fault sweep's three logs, with -D, ended by an interrupt
// or a kill at every system call that writes an output, syncs, opens an
// output or deletes a file (call_sweep.h).
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) leaves whole sections only: every
// output the start of the reference's at a line end, holding at least what
// went out under locks already released, the section under way cut back;
// no journal; a log gone only if its deletion had begun. A kill leaves what
// it leaves, and the same command run again first undoes what the killed
// run's journal notes: every output then holds what went out whole under
// released locks before the kill, followed by what a clean cut of the logs
// that were left makes, and every log is gone.

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "call_sweep.h"
#include "harness.h"

#ifndef VTRIM_TOOL_ON_WINDOWS

namespace vtrim_test {
namespace {

using namespace sweep;

class InterruptSweep : public ::testing::Test {
 protected:
  explicit InterruptSweep(LogText text = LogText::kShiftJis) : sweep_(text) {}

  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no signal can be injected";
    reference_ = sweep_.Learn();
    before_deletion_ = BeforeDeletions(reference_);
  }

  // Sends `signal` (named `name` for strace) at every call in turn.
  void SweepSignal(int signal, const std::string& name) {
    for (const Call& call : reference_.calls) {
      SCOPED_TRACE(call.description);
      RunResult run = sweep_.RunInjected(Inject(call, "signal=" + name));
      EXPECT_EQ(run.exit_code, 128 + signal);
      EXPECT_NE(run.err.find("vtrim: interrupted"), std::string::npos) << run.err;
      ExpectWholeSectionsAfter(sweep_, reference_, call);
      // A deletion under way when the signal came may finish; none begins
      // after it.
      std::set<std::string> deleted = call.deleted;
      if (call.kind == CallKind::kUnlink && !IsJournal(call.file)) deleted.insert(call.file);
      EXPECT_EQ(sweep_.DeletedLogs(), deleted);
      EXPECT_EQ(sweep_.Journals(), std::vector<std::string>{});
    }
  }

  // What a clean cut makes of the logs that are left once those of
  // `deleted` are gone, made once for each such set.
  const Outputs& CleanOutputs(const std::set<std::string>& deleted) {
    auto known = clean_.find(deleted);
    if (known == clean_.end()) known = clean_.emplace(deleted, sweep_.CleanOutputs(deleted)).first;
    return known->second;
  }

  SweepBox sweep_;
  Reference reference_;
  std::map<std::string, const Call*> before_deletion_;
  std::map<std::set<std::string>, Outputs> clean_;
};

TEST_F(InterruptSweep, SigintAtAnyCallLeavesWholeSectionsAndNoJournal) {
  SweepSignal(SIGINT, "INT");
}

TEST_F(InterruptSweep, SigtermAtAnyCallLeavesWholeSectionsAndNoJournal) {
  SweepSignal(SIGTERM, "TERM");
}

TEST_F(InterruptSweep, SighupAtAnyCallLeavesWholeSectionsAndNoJournal) {
  SweepSignal(SIGHUP, "HUP");
}

// The long section of the first log is board01.txt's first: the fixture
// writes it in two, the lock held between the writes.
TEST_F(InterruptSweep, CtrlCDuringTheLongSectionLeavesItsFileWhereTheSectionBegan) {
  const std::string board = "board01.txt";
  const Call* first_part = nullptr;
  for (size_t k = 0; k + 1 < reference_.calls.size() && first_part == nullptr; ++k) {
    const Call& after = reference_.calls[k + 1];
    if (reference_.calls[k].kind == CallKind::kWrite && reference_.calls[k].file == board &&
        BytesOf(after.written, board) > BytesOf(after.released, board)) {
      first_part = &reference_.calls[k];
    }
  }
  ASSERT_NE(first_part, nullptr);
  // Where the section with the 420th response begins: at its first.
  const std::string& whole = reference_.outputs.at(board);
  const size_t last = whole.find("\n00420  ");
  ASSERT_NE(last, std::string::npos);
  const size_t first = whole.rfind("\n00001  ", last);
  const size_t start = first == std::string::npos ? 0 : first + 1;

  RunResult run = sweep_.RunInjected(Inject(*first_part, "signal=INT"));
  EXPECT_EQ(run.exit_code, 128 + SIGINT);
  EXPECT_EQ(run.err, "vtrim: interrupted; cut back to where its section began: " + board + "\n");
  EXPECT_EQ(sweep_.box().Read("out/" + board), whole.substr(0, start));
  EXPECT_EQ(sweep_.DeletedLogs(), std::set<std::string>{});
  EXPECT_EQ(sweep_.Journals(), std::vector<std::string>{});
}

// What the killed run leaves in each output, undone where its journal says
// so, then what the second run appends.
TEST_F(InterruptSweep, KilledAtAnyCallThenRunAgainHoldsWhatWentOutWholeThenTheRestOnce) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    const Outputs& rest = CleanOutputs(call.deleted);
    RunResult killed = sweep_.RunInjected(Inject(call, "signal=KILL"));
    EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
    RunResult again = sweep_.RunAgain();
    // A run killed at its last calls may have deleted every log already.
    EXPECT_EQ(again.exit_code, call.deleted.size() == kLogs ? 8 : 0) << again.out;
    Outputs expected;
    for (const auto& [name, content] : reference_.outputs) {
      expected[name] = content.substr(0, BytesOf(call.released, name));
    }
    for (const auto& [name, content] : rest) expected[name] += content;
    Outputs outputs = sweep_.OutputFiles();
    // A file the killed run made and wrote nothing whole to holds nothing.
    for (auto& [name, content] : expected) outputs.try_emplace(name);
    EXPECT_EQ(outputs, expected);
    EXPECT_EQ(sweep_.DeletedLogs().size(), size_t{kLogs});
    // Only a journal that held no note can outlast a second run that wrote
    // nothing.
    if (again.exit_code == 0) {
      EXPECT_EQ(sweep_.Journals(), std::vector<std::string>{});
    }
  }
}

// The same with the passes of each log side by side, where the calls come
// in no fixed order.
class InterruptSweepSideBySide : public InterruptSweep {
 protected:
  explicit InterruptSweepSideBySide(LogText text = LogText::kShiftJis) : InterruptSweep(text) {}

  void SetUp() override {
    InterruptSweep::SetUp();
    if (IsSkipped()) return;
    sweep_.SetOrder(kSideBySide);
  }

  // SIGINT at every call in turn leaves whole sections, and deletes only
  // logs cut whole.
  void SweepSigint() {
    int interrupted = 0;
    for (const Call& call : reference_.calls) {
      SCOPED_TRACE(call.description);
      RunResult run = sweep_.RunInjected(Inject(call, "signal=INT"));
      // The call may come after the run's last of its name: then it ends.
      ASSERT_TRUE(run.exit_code == 128 + SIGINT || run.exit_code == 0) << run.exit_code;
      interrupted += run.exit_code != 0;
      Call nothing;
      ExpectWholeSectionsAfter(sweep_, reference_, nothing);
      ExpectLogsGoneOnlyWhenCut(sweep_, before_deletion_);
      EXPECT_EQ(sweep_.Journals(), std::vector<std::string>{});
      if (run.exit_code == 0) {
        EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
      }
    }
    std::cout << "interrupted " << interrupted << " of " << reference_.calls.size() << " runs\n";
  }
};

// Over UTF-8 logs, where the passes' writes are made on threads of their
// own, which an interrupt must stop as it stops the passes.
class InterruptSweepSideBySideUtf8 : public InterruptSweepSideBySide {
 protected:
  InterruptSweepSideBySideUtf8() : InterruptSweepSideBySide(LogText::kUtf8) {}
};

TEST_F(InterruptSweepSideBySide, SigintAtAnyCallLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  SweepSigint();
}

TEST_F(InterruptSweepSideBySideUtf8, SigintAtAnyCallLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  SweepSigint();
}

TEST_F(InterruptSweepSideBySide, KilledAtAnyCallThenRunAgainHoldsWholeSectionsThenTheRestOnce) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult killed = sweep_.RunInjected(Inject(call, "signal=KILL"));
    ASSERT_TRUE(killed.exit_code == 128 + SIGKILL || killed.exit_code == 0) << killed.exit_code;
    const std::set<std::string> deleted = sweep_.DeletedLogs();
    ExpectLogsGoneOnlyWhenCut(sweep_, before_deletion_);
    RunResult again = sweep_.RunAgain();
    EXPECT_EQ(again.exit_code, deleted.size() == kLogs ? 8 : 0) << again.out;
    EXPECT_EQ(sweep_.DeletedLogs().size(), size_t{kLogs});
    if (again.exit_code == 0) {
      EXPECT_EQ(sweep_.Journals(), std::vector<std::string>{});
    }
    const Outputs outputs = sweep_.OutputFiles();
    const Outputs& rest = CleanOutputs(deleted);
    // Each output: whole lines that start the reference's, then exactly
    // what a clean cut of the logs left makes.
    for (const auto& [name, content] : outputs) {
      const std::string& after = rest.count(name) != 0 ? rest.at(name) : std::string();
      ASSERT_TRUE(content.ends_with(after)) << name;
      const std::string before = content.substr(0, content.size() - after.size());
      auto found = reference_.outputs.find(name);
      ASSERT_NE(found, reference_.outputs.end()) << name;
      EXPECT_EQ(found->second.substr(0, before.size()), before) << name;
      EXPECT_TRUE(before.empty() || before.back() == '\n') << name << " holds a torn line";
    }
    for (const auto& [name, content] : rest) EXPECT_EQ(outputs.count(name), 1u) << name;
  }
}

}  // namespace
}  // namespace vtrim_test

#endif  // VTRIM_TOOL_ON_WINDOWS
