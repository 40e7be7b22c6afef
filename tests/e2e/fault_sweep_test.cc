// One cut of three logs, with -D, made to go wrong at every system call
// that writes an output, syncs, opens an output or deletes a log: killed
// there, failing there, interrupted there, and run on a disk of every size
// until the outputs fit. Whatever happens, every output file holds whole
// sections of the cut that went right, and a log is gone only once its
// sections are all in their files.
//
// A reference run under strace, with the passes one after the other,
// learns the calls and what each write added to which file; each faulty run
// then injects its fault at one of them by its number among the calls of
// its name. With the passes side by side the calls come in no fixed order,
// so the same sweeps there check what holds whatever the order: every
// output the start of the reference's, at a line end, and a log gone only
// once all its sections are in their files. The same sweeps over the logs'
// UTF-8 twins hold on the converted bytes that reach the files. The runs go
// through strace and mount, so the sweep is for POSIX systems only.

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

#include "fixtures.h"
#include "generated_session.h"
#include "harness.h"

#ifndef VTRIM_TOOL_ON_WINDOWS

namespace vtrim_test {
namespace {

// ---- The fixture: three logs of a dozen boards and every other kind ----

constexpr int kLogs = 3;
const char* const kLogNames[kLogs] = {"a.log", "b.log", "c.log"};

std::string Log(int log) { return GeneratedLog(log); }
std::string Format() { return GeneratedFormat(); }

// The logs as the sweep cuts them: as generated, in Shift_JIS, or their
// UTF-8 twins, which every fault must leave as whole in the files (UTF-8
// ones, for a cut into an empty directory) as the Shift_JIS logs do.
enum class LogText { kShiftJis, kUtf8 };
std::string LogIn(LogText text, int log) {
  return text == LogText::kUtf8 ? Utf8(Log(log)) : Log(log);
}

// ---- The reference run and its system calls ----

enum class CallKind { kWrite, kSync, kOpen, kUnlink };

// One call of the reference run that a fault is injected at, with what the
// run had done before it.
struct Call {
  std::string name;  // the system call's name
  int number = 0;    // its place among the calls of that name, from 1
  CallKind kind = CallKind::kWrite;
  std::string file;  // the output or the log it acts on
  std::string description;
  std::map<std::string, size_t> written;  // bytes of each output before it
  // Of them, the bytes written under a lock released before it: whole
  // sections, which no fault may take back.
  std::map<std::string, size_t> released;
  std::set<std::string> deleted;  // logs deleted before it
};

// The bytes that `sizes` gives for `file`, 0 when it gives none.
size_t BytesOf(const std::map<std::string, size_t>& sizes, const std::string& file) {
  auto found = sizes.find(file);
  return found == sizes.end() ? 0 : found->second;
}

struct Reference {
  std::map<std::string, std::string> outputs;
  std::vector<Call> calls;
};

// strace, tracing the calls that a fault is injected at and the locks
// around the writes.
std::vector<std::string> Strace(const std::string& trace, const std::string& inject = "") {
  return StraceCommand(trace, "write,openat,fsync,fdatasync,unlink,unlinkat,flock", inject);
}

// The sandbox of the sweep: the logs and the format file at its top, the
// outputs in "out", where the runs start.
class SweepBox {
 public:
  explicit SweepBox(LogText text = LogText::kShiftJis) : text_(text) {
    box_.Write("host.fmt", Format());
    box_.MakeDirectory("out");
  }

  const Sandbox& box() const { return box_; }
  std::string OutPath() const { return box_.HostPath("out"); }

  // The logs as they were, each a day later than the one before, and no
  // output.
  void Reset() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(OutPath())) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    for (int log = 0; log < kLogs; ++log) {
      box_.Write(kLogNames[log], LogIn(text_, log), log * 24 * 60);
    }
  }

  // The runs' order of passes: kOneByOne or kSideBySide.
  void SetOrder(const std::map<std::string, std::optional<std::string>>& order) { order_ = order; }

  RunResult Run(const std::vector<std::string>& tracer = {},
                std::map<std::string, std::optional<std::string>> env = {}) const {
    Reset();
    env.insert(order_.begin(), order_.end());
    BackgroundRun run(box_, {"-DCOH", box_.Path("host.fmt"), box_.Path("*.log")}, env, tracer,
                      "out");
    return run.Wait();
  }

  // Runs with `inject`, the trace going nowhere.
  RunResult RunInjected(const std::string& inject) const {
    return Run(Strace("/dev/null", inject), kTracedEnv);
  }

  std::map<std::string, std::string> Outputs() const {
    std::map<std::string, std::string> outputs;
    for (const std::string& name : box_.Files("out")) outputs[name] = box_.Read("out/" + name);
    return outputs;
  }

  std::set<std::string> DeletedLogs() const {
    std::set<std::string> deleted;
    for (const char* name : kLogNames) {
      if (!box_.Exists(name)) deleted.insert(name);
    }
    return deleted;
  }

  // Runs the cut under strace, with the passes one after the other, and
  // learns its calls.
  Reference Learn() const {
    const std::string trace = box_.HostPath("trace");
    RunResult run = Run(Strace(trace), kTracedEnv);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    Reference reference;
    reference.outputs = Outputs();
    const std::string out = std::filesystem::canonical(OutPath()).string() + "/";
    std::map<std::string, int> numbers;
    Call before;
    std::istringstream lines(box_.Read("trace"));
    for (std::string line; std::getline(lines, line);) {
      // "PID NAME(ARGUMENTS) = RESULT"; -y writes a descriptor as FD<PATH>.
      const size_t name_at = line.find_first_not_of(' ', line.find(' '));
      const size_t open = line.find('(', name_at);
      if (name_at == std::string::npos || open == std::string::npos) continue;
      Call call = before;
      call.name = line.substr(name_at, open - name_at);
      call.number = ++numbers[call.name];
      const size_t path_at = line.find('<', open) + 1;
      const std::string path = line.substr(path_at, line.find('>', path_at) - path_at);
      const std::string output = path.rfind(out, 0) == 0 ? path.substr(out.size()) : "";
      if (call.name == "flock") {
        if (line.find("LOCK_UN") != std::string::npos) {
          before.released[output] = before.written[output];
        }
        continue;
      }
      if (call.name == "write") {
        if (output.empty()) continue;  // standard output
        call.kind = CallKind::kWrite;
        call.file = output;
        before.written[output] += std::stoul(line.substr(line.rfind("= ") + 2));
      } else if (call.name == "fsync" || call.name == "fdatasync") {
        call.kind = CallKind::kSync;
        call.file = output;
      } else if (call.name == "openat") {
        if (line.find("O_APPEND") == std::string::npos) continue;  // not an output
        call.kind = CallKind::kOpen;
      } else {
        const size_t start = line.find('"', open) + 1;
        const std::string log =
            std::filesystem::path(line.substr(start, line.find('"', start) - start)).filename();
        call.kind = CallKind::kUnlink;
        call.file = log;
        before.deleted.insert(log);
      }
      call.description = call.name + " #" + std::to_string(call.number) + ": " + line;
      reference.calls.push_back(call);
    }
    return reference;
  }

 private:
  Sandbox box_;
  LogText text_;
  std::map<std::string, std::optional<std::string>> order_ = kOneByOne;
};

std::string Inject(const Call& call, const std::string& fault) {
  return "inject=" + call.name + ":" + fault + ":when=" + std::to_string(call.number);
}

// Each output is the start of the reference's, ending at a line end, and
// holds at least the whole sections that the reference had written before
// `call`.
void ExpectWholeSectionsAfter(const SweepBox& sweep, const Reference& reference, const Call& call) {
  for (const auto& [name, content] : sweep.Outputs()) {
    auto found = reference.outputs.find(name);
    ASSERT_NE(found, reference.outputs.end()) << name;
    EXPECT_EQ(found->second.substr(0, content.size()), content) << name;
    EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends inside a line";
    EXPECT_GE(content.size(), BytesOf(call.released, name)) << name;
  }
}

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
  for (const Call& call : reference_.calls) ++counts[call.kind];
  std::cout << "swept: " << counts[CallKind::kWrite] << " writes, " << counts[CallKind::kSync]
            << " syncs, " << counts[CallKind::kOpen] << " opens, " << counts[CallKind::kUnlink]
            << " deletions; logs of " << Log(0).size() << ", " << Log(1).size() << " and "
            << Log(2).size() << " bytes\n";
}

void SweepKills(const SweepBox& sweep_, const Reference& reference_) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, "signal=KILL"));
    EXPECT_EQ(run.exit_code, 128 + 9);
    std::map<std::string, std::string> outputs = sweep_.Outputs();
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
    const char* fault = call.kind == CallKind::kWrite  ? "error=ENOSPC"
                        : call.kind == CallKind::kSync ? "error=EIO"
                                                       : "error=EACCES";
    RunResult run = sweep_.RunInjected(Inject(call, fault));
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
    EXPECT_EQ(sweep_.Outputs(), reference_.outputs);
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
  // The state before each deletion of the reference.
  std::map<std::string, const Call*> before_deletion;
  for (const Call& call : reference_.calls) {
    if (call.kind == CallKind::kUnlink) before_deletion[call.file] = &call;
  }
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
      EXPECT_EQ(sweep_.Outputs(), reference_.outputs);
      std::cout << "the outputs fit in " << pages << " pages\n";
      break;
    }
    Call nothing;
    ExpectWholeSectionsAfter(sweep_, reference_, nothing);
    for (const std::string& log : sweep_.DeletedLogs()) {
      for (const auto& [name, size] : before_deletion.at(log)->released) {
        EXPECT_GE(sweep_.box().Read("out/" + name).size(), size)
            << log << " deleted before " << name;
      }
    }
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
    // The state before each deletion of the reference: what a log's cut
    // had put in every file before the log went.
    for (const Call& call : reference_.calls) {
      if (call.kind == CallKind::kUnlink) before_deletion_[call.file] = &call;
    }
  }

  // Every output is the start of the reference's at a line end, and every
  // log that is gone had all its sections in their files.
  void ExpectPrefixesAndLogsGoneOnlyWhenCut() {
    Call nothing;
    ExpectWholeSectionsAfter(sweep_, reference_, nothing);
    for (const std::string& log : sweep_.DeletedLogs()) {
      for (const auto& [name, size] : before_deletion_.at(log)->released) {
        EXPECT_GE(sweep_.box().Read("out/" + name).size(), size)
            << log << " deleted before " << name;
      }
    }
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
      for (const auto& [name, content] : sweep_.Outputs()) {
        auto found = reference_.outputs.find(name);
        ASSERT_NE(found, reference_.outputs.end()) << name;
        EXPECT_EQ(found->second.substr(0, content.size()), content) << name;
      }
      for (const std::string& log : sweep_.DeletedLogs()) {
        for (const auto& [name, size] : before_deletion_.at(log)->released) {
          EXPECT_GE(sweep_.box().Read("out/" + name).size(), size)
              << log << " deleted before " << name;
        }
      }
    }
  }

  std::map<std::string, const Call*> before_deletion_;
};

TEST_F(FaultSweepSideBySide, CutsTheFilesOfThePassesOneAfterTheOther) {
  RunResult run = sweep_.Run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(sweep_.Outputs(), reference_.outputs);
  EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
}

TEST_F(FaultSweepSideBySide, KilledAtAnyCallLeavesPrefixesAndDeletesOnlyLogsCutWhole) {
  SweepKills();
}

// The same over the logs' UTF-8 twins.
class FaultSweepSideBySideUtf8 : public FaultSweepSideBySide {
 protected:
  FaultSweepSideBySideUtf8() : FaultSweepSideBySide(LogText::kUtf8) {}
};

TEST_F(FaultSweepSideBySideUtf8, KilledAtAnyCallLeavesPrefixesAndDeletesOnlyLogsCutWhole) {
  SweepKills();
}

TEST_F(FaultSweepSideBySide, FailingAtAnyCallLeavesWholeSectionsAndDeletesOnlyLogsCutWhole) {
  for (const Call& call : reference_.calls) {
    if (call.kind == CallKind::kUnlink) continue;  // a deletion that fails is not reported
    SCOPED_TRACE(call.description);
    const char* fault = call.kind == CallKind::kWrite  ? "error=ENOSPC"
                        : call.kind == CallKind::kSync ? "error=EIO"
                                                       : "error=EACCES";
    RunResult run = sweep_.RunInjected(Inject(call, fault));
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2 || run.exit_code == 6) << run.exit_code;
    ExpectPrefixesAndLogsGoneOnlyWhenCut();
    if (run.exit_code == 0) {
      EXPECT_EQ(sweep_.Outputs(), reference_.outputs);
    }
  }
}

TEST_F(FaultSweepSideBySide, InterruptedAtAnyCallCutsAsThoughNothingHappened) {
  for (const Call& call : reference_.calls) {
    SCOPED_TRACE(call.description);
    RunResult run = sweep_.RunInjected(Inject(call, "error=EINTR"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(sweep_.Outputs(), reference_.outputs);
    EXPECT_EQ(sweep_.DeletedLogs().size(), 3u);
  }
}

}  // namespace
}  // namespace vtrim_test

#endif  // VTRIM_TOOL_ON_WINDOWS
