// One cut of three logs, with -D, made to go wrong at every system call
// that writes an output, syncs, opens an output or deletes a log: killed
// there, failing there, interrupted there, and run on a disk of every size
// until the outputs fit. Whatever happens, every output file holds whole
// sections of the cut that went right, and a log is gone only once its
// sections are all in their files.
//
// The calls are learnt with the passes one after the other (call_sweep.h).
// With the passes side by side the calls come in no fixed order, so the
// same sweeps there check what holds whatever the order: every output the
// start of the reference's, at a line end, and a log gone only once all
// its sections are in their files. The same sweeps over the logs' UTF-8
// twins hold on the converted bytes that reach the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "call_sweep.h"
#include "fixtures.h"
#include "generated_session.h"
#include "harness.h"

#ifndef VTRIM_TOOL_ON_WINDOWS

namespace vtrim_test {
namespace {

using namespace sweep;

class FaultSweep : public ::testing::Test {
 protected:
  explicit FaultSweep(LogText text = LogText::kShiftJis) : sweep_(text) {}

  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no fault can be injected";
    reference_ = sweep_.Learn();
  }

  SweepBox sweep_;
  Reference reference_;
};

// The same sweeps over the logs' UTF-8 twins.
class FaultSweepUtf8 : public FaultSweep {
 protected:
  FaultSweepUtf8() : FaultSweep(LogText::kUtf8) {}
};

TEST_F(FaultSweep, TheReferenceCutsEveryKindAndSpillsALongBoardSection) {
  std::set<std::string> names;
  for (const auto& [name, content] : reference_.outputs) names.insert(name);
  for (const char* name :
       {"telegram.log", "sendmail.log", "mail.log", "chat.log", "other.log", "search1.txt"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  // A write to a file while its lock is still held from an earlier one:
  // the long section goes out in several writes.
  EXPECT_TRUE(std::any_of(reference_.calls.begin(), reference_.calls.end(), [](const Call& call) {
    return call.kind == CallKind::kWrite && call.file == "board01.txt" &&
           BytesOf(call.written, call.file) > BytesOf(call.released, call.file);
  }));
  EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
  std::map<CallKind, int> counts;
  int journal_calls = 0;
  for (const Call& call : reference_.calls) {
    ++counts[call.kind];
    journal_calls += IsJournal(call.file);
  }
  std::cout << "swept: " << counts[CallKind::kWrite] << " writes, " << counts[CallKind::kSync]
            << " syncs, " << counts[CallKind::kOpen] << " opens, " << counts[CallKind::kUnlink]
            << " deletions (" << journal_calls << " of these calls the journal's); logs of "
            << Log(0).size() << ", " << Log(1).size() << " and " << Log(2).size() << " bytes\n";
}

void SweepKills(const SweepBox& sweep_, const Reference& reference_) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, "signal=KILL"));
    EXPECT_EQ(run.exit_code, 128 + 9);
    std::map<std::string, std::string> outputs = sweep_.OutputFiles();
    for (const auto& [name, content] : reference_.outputs) {
      EXPECT_EQ(outputs[name], content.substr(0, BytesOf(call.written, name))) << name;
      outputs.erase(name);
    }
    EXPECT_TRUE(outputs.empty()) << outputs.begin()->first;
    EXPECT_EQ(sweep_.DeletedLogs(), call.deleted);
  }
}

TEST_F(FaultSweep, KilledAtAnyCallLeavesExactlyWhatWasDoneBeforeIt) {
  SweepKills(sweep_, reference_);
}

TEST_F(FaultSweepUtf8, KilledAtAnyCallLeavesExactlyWhatWasDoneBeforeIt) {
  SweepKills(sweep_, reference_);
}

void SweepFailures(const SweepBox& sweep_, const Reference& reference_) {
  for (const Call& call : reference_.calls) {
    if (call.kind == CallKind::kUnlink) continue;  // a deletion that fails is not reported
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, FailureFor(call)));
    EXPECT_EQ(run.exit_code, call.kind == CallKind::kOpen ? 2 : 6);
    ExpectWholeSectionsAfter(sweep_, reference_, call);
    EXPECT_EQ(sweep_.DeletedLogs(), call.deleted);
  }
}

TEST_F(FaultSweep, FailingAtAnyCallEndsWithItsCodeAndLeavesWholeSectionsOnly) {
  SweepFailures(sweep_, reference_);
}

TEST_F(FaultSweepUtf8, FailingAtAnyCallEndsWithItsCodeAndLeavesWholeSectionsOnly) {
  SweepFailures(sweep_, reference_);
}

// The twins cut the UTF-8 twins of the Shift_JIS logs' files.
TEST_F(FaultSweepUtf8, TheReferenceCutsTheTwinsOfTheShiftJisLogsFiles) {
  SweepBox shift_jis;
  const Reference twin = shift_jis.Learn();
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : twin.outputs) expected[name] = Utf8(content);
  EXPECT_EQ(reference_.outputs, expected);
}

TEST_F(FaultSweep, InterruptedAtAnyCallCutsAsThoughNothingHappened) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, "error=EINTR"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
    EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
  }
}

// Mounts a tmpfs of a given size on a directory, and takes it off again.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, int pages) : dir_(dir) {
    const std::string command =
        "mount -t tmpfs -o size=" + std::to_string(pages * 4) + "k tmpfs '" + dir + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount '" + dir_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_;
};

TEST_F(FaultSweep, DiskFullAtEverySizeLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  const std::map<std::string, const Call*> before_deletion = BeforeDeletions(reference_);
  for (int pages = 1;; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    ASSERT_LT(pages, 1000) << "the outputs never fit";
    SmallDisk disk(sweep_.OutPath(), pages);
    if (!disk.mounted()) {
      ASSERT_EQ(pages, 1);
      GTEST_SKIP() << "no tmpfs can be mounted here (the tests do not run as root): "
                      "the disk-full sweep is skipped";
    }
    RunResult run = sweep_.Run();
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 6) << run.exit_code;
    if (run.exit_code == 0) {
      EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
      std::cout << "the outputs fit in " << pages << " pages\n";
      break;
    }
    Call nothing;
    ExpectWholeSectionsAfter(sweep_, reference_, nothing);
    ExpectLogsGoneOnlyWhenCut(sweep_, before_deletion);
  }
}

// The same cut with the passes of each log side by side.
class FaultSweepSideBySide : public FaultSweep {
 protected:
  explicit FaultSweepSideBySide(LogText text = LogText::kShiftJis) : FaultSweep(text) {}

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime makes writes of its own in a run that starts
    // threads, and a fault injected at the N-th write would hit those.
    GTEST_SKIP() << "the faults side by side are not injected under the sanitizer";
#endif
    FaultSweep::SetUp();
    if (IsSkipped()) return;
    sweep_.SetOrder(kSideBySide);
    before_deletion_ = BeforeDeletions(reference_);
  }

  // Every output is the start of the reference's at a line end, and every
  // log that is gone had all its sections in their files.
  void ExpectPrefixesAndLogsGoneOnlyWhenCut() {
    Call nothing;
    ExpectWholeSectionsAfter(sweep_, reference_, nothing);
    ExpectLogsGoneOnlyWhenCut(sweep_, before_deletion_);
  }

  // A kill at any call leaves the start of every file and deletes only
  // logs cut whole.
  void SweepKills() {
    for (const Call& call : reference_.calls) {
      SCOPED_TRACE(call.description);
      RunResult run = sweep_.RunInjected(Inject(call, "signal=KILL"));
      // The call may come after the run's last of its name: then it ends.
      EXPECT_TRUE(run.exit_code == 128 + 9 || run.exit_code == 0) << run.exit_code;
      // A kill can stop a section that goes out in several writes: what is
      // there is still the start of what the file gets.
      for (const auto& [name, content] : sweep_.OutputFiles()) {
        auto found = reference_.outputs.find(name);
        ASSERT_NE(found, reference_.outputs.end()) << name;
        EXPECT_EQ(found->second.substr(0, content.size()), content) << name;
      }
      ExpectLogsGoneOnlyWhenCut(sweep_, before_deletion_);
    }
  }

  // A failure at any call ends with a failure's code or not at all, and
  // leaves whole sections, deleting only logs cut whole.
  void SweepFailures() {
    for (const Call& call : reference_.calls) {
      if (call.kind == CallKind::kUnlink) continue;  // a deletion that fails is not reported
      SCOPED_TRACE(call.description);
      RunResult run = sweep_.RunInjected(Inject(call, FailureFor(call)));
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2 || run.exit_code == 6) << run.exit_code;
      ExpectPrefixesAndLogsGoneOnlyWhenCut();
      if (run.exit_code == 0) {
        EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
      }
    }
  }

  std::map<std::string, const Call*> before_deletion_;
};

// The same over the logs' UTF-8 twins.
class FaultSweepSideBySideUtf8 : public FaultSweepSideBySide {
 protected:
  FaultSweepSideBySideUtf8() : FaultSweepSideBySide(LogText::kUtf8) {}
};

TEST_F(FaultSweepSideBySide, CutsTheFilesOfThePassesOneAfterTheOther) {
  RunResult run = sweep_.Run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
  EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
}

TEST_F(FaultSweepSideBySide, KilledAtAnyCallLeavesPrefixesAndDeletesOnlyLogsCutWhole) {
  SweepKills();
}

TEST_F(FaultSweepSideBySideUtf8, KilledAtAnyCallLeavesPrefixesAndDeletesOnlyLogsCutWhole) {
  SweepKills();
}

TEST_F(FaultSweepSideBySide, FailingAtAnyCallLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  SweepFailures();
}

// Over UTF-8 logs the passes' writes are made on threads of their own,
// which a failure reaches later than the call that failed.
TEST_F(FaultSweepSideBySideUtf8, FailingAtAnyCallLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  SweepFailures();
}

TEST_F(FaultSweepSideBySide, InterruptedAtAnyCallCutsAsThoughNothingHappened) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, "error=EINTR"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(sweep_.OutputFiles(), reference_.outputs);
    EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
  }
}

}  // namespace
}  // namespace vtrim_test

#endif  // VTRIM_TOOL_ON_WINDOWS
