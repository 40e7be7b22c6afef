// One cut of three logs, with -D, made to go wrong at every system call
// that writes an output, syncs, opens an output or deletes a log: killed
// there, failing there, interrupted there, and run on a disk of every size
// until the outputs fit. Whatever happens, every output file holds whole
// sections of the cut that went right, and a log is gone only once its
// sections are all in their files.
//
// A reference run under strace learns the calls and what each write added
// to which file; each faulty run then injects its fault at one of them by
// its number among the calls of its name. The runs go through strace and
// mount, so the sweep is for POSIX systems only.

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
#include "harness.h"

#ifndef VTRIM_TOOL_ON_WINDOWS

namespace vtrim_test {
namespace {

// ---- The fixture: three logs of a dozen boards and every other kind ----

constexpr int kBoards = 12;
constexpr int kLogs = 3;
constexpr size_t kLogSize = 60 * 1000;
const char* const kLogNames[kLogs] = {"a.log", "b.log", "c.log"};

// A small generator with a fixed sequence, so that every run of the test
// cuts the same bytes.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  int Between(int low, int high) {
    state_ = state_ * 1103515245u + 12345u;
    return low + static_cast<int>((state_ >> 8) % static_cast<uint32_t>(high - low + 1));
  }

 private:
  uint32_t state_;
};

// Words of the lines the host lists and the users write, ASCII and
// Shift_JIS mixed.
std::string Words(Random& random, int count) {
  static const std::vector<std::string> kWords = {
      "modem",         "9600",         "bps",        "BIOS",       "driver",
      "LHA",           "RAM",          Sjis("質問"), Sjis("回答"), Sjis("ありがとう"),
      Sjis("設定"),    Sjis("ソフト"), "FD",         Sjis("漢字"), Sjis("です。"),
      Sjis("ですか？")};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[static_cast<size_t>(random.Between(0, static_cast<int>(kWords.size()) - 1))];
  }
  return text;
}

// A listing line: number, date, time, sender and title.
std::string Entry(Random& random, int number) {
  char head[64];
  std::snprintf(head, sizeof head, "%05d  24-03-%02d %02d:%02d:00 XYZ%05d  ", number,
                random.Between(1, 28), random.Between(0, 23), random.Between(0, 59),
                random.Between(0, 99999));
  return head + Words(random, random.Between(2, 6)) + "\n";
}

std::string BoardHeader(int board) {
  char text[32];
  std::snprintf(text, sizeof text, "0 Board %02d\n", board);
  return text;
}

std::string BoardFile(int board) {
  char text[32];
  std::snprintf(text, sizeof text, "board%02d.txt", board);
  return text;
}

// A board visit with `responses` responses of a few lines each.
std::string BoardSection(Random& random, int board, int responses) {
  std::string text = BoardHeader(board) + "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n";
  for (int r = 1; r <= responses; ++r) {
    text += Entry(random, r);
    for (int i = random.Between(1, 4); i > 0; --i) text += Words(random, 8) + "\n";
  }
  return text + Sjis("** 提供に感謝します **\n");
}

std::string Section(Random& random) {
  std::string text;
  switch (random.Between(0, 9)) {
    case 0:
    case 1:
    case 2: return BoardSection(random, random.Between(1, kBoards), random.Between(3, 25));
    case 3:
      text = "\";" + std::to_string(random.Between(1, 2)) + "\"\n" + kContents;
      for (int e = random.Between(5, 30); e > 0; --e) text += Entry(random, e);
      return text + "\a\n";
    case 4:
      text = kTeleHead;
      for (int e = random.Between(1, 5); e > 0; --e) text += Entry(random, e);
      return text + Over();
    case 5: return SendFor() + CodeLine() + SentNotice();
    case 6:
      text = "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n" + Entry(random, 1) +
             Sjis("内容を読みますか ( Y または N ) :y\n");
      for (int i = random.Between(3, 12); i > 0; --i) text += Words(random, 6) + "\n";
      return text + Sjis("削除しますか ( Y または N ) :n\n");
    case 7:
      text = Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "Subject: " + Words(random, 2) +
             "\n";
      for (int i = random.Between(2, 8); i > 0; --i) text += Words(random, 6) + "\n";
      return text + Sjis("この内容でよいですか ( Y または N ) :y\n");
    case 8:
      text = Sjis("ABC01234: ** チャットルームに入室しました **\n");
      for (int i = random.Between(5, 30); i > 0; --i) {
        text += (random.Between(0, 1) ? "XYZ00001: " : "ABC01234: ") + Words(random, 5) + "\n";
      }
      return text + Sjis("ABC01234: ** 退室します **\n");
    default:
      text = kText;
      for (int e = random.Between(3, 20); e > 0; --e) text += Entry(random, e);
      return text + Sjis("番号を入力してください : 0\n");
  }
}

// A log of about kLogSize bytes, sections and menus between them. The
// first also holds a board section longer than an output buffer, which
// goes out in several writes; that log is the larger for it.
std::string Log(int log) {
  Random random(static_cast<uint32_t>(log) + 1);
  std::string text;
  bool long_section = log == 0;
  while (text.size() < kLogSize) {
    text += Section(random);
    text += "  [1] " + Words(random, 2) + "\n" + Sjis("選択してください : 1\n");
    if (long_section && text.size() > kLogSize / 2) {
      text += BoardSection(random, 1, 420);
      long_section = false;
    }
  }
  return text;
}

std::string Format() {
  std::string text = "#MyIDMes= ABC01234\n";
  for (int board = 1; board <= kBoards; ++board) {
    text += BoardHeader(board) + BoardFile(board) + "\n";
  }
  return text + "\";1\"  search1.txt  Search one\n\";2\"  search2.txt  Search two\n";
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
  SweepBox() {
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
    for (int log = 0; log < kLogs; ++log) box_.Write(kLogNames[log], Log(log), log * 24 * 60);
  }

  RunResult Run(const std::vector<std::string>& tracer = {},
                const std::map<std::string, std::optional<std::string>>& env = {}) const {
    Reset();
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

  // Runs the cut under strace and learns its calls.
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
  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no fault can be injected";
    reference_ = sweep_.Learn();
  }

  SweepBox sweep_;
  Reference reference_;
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

TEST_F(FaultSweep, KilledAtAnyCallLeavesExactlyWhatWasDoneBeforeIt) {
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

TEST_F(FaultSweep, FailingAtAnyCallEndsWithItsCodeAndLeavesWholeSectionsOnly) {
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

}  // namespace
}  // namespace vtrim_test

#endif  // VTRIM_TOOL_ON_WINDOWS
