// What the sweeps over a run's system calls share: one cut of three logs,
// with -D, learnt under strace with the passes one after the other, and
// run again with a fault or a signal injected at one of the calls that
// write an output, sync, open an output or delete a file.
//
// A reference run learns the calls and what each write added to which
// file; each faulty run then injects its fault at one of them by its number
// among the calls of its name. The runs go through strace, so the sweeps
// are for POSIX systems only.

#ifndef VTRIM_TESTS_E2E_CALL_SWEEP_H_
#define VTRIM_TESTS_E2E_CALL_SWEEP_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generated_session.h"
#include "harness.h"
#include "sjis_text.h"

#ifndef VTRIM_TOOL_ON_WINDOWS

namespace vtrim_test {
namespace sweep {

// ---- The fixture: three logs of a dozen boards and every other kind ----

constexpr int kLogs = 3;
inline const char* const kLogNames[kLogs] = {"a.log", "b.log", "c.log"};

inline std::string Log(int log) { return GeneratedLog(log); }
inline std::string Format() { return GeneratedFormat(); }

// The logs as a sweep cuts them: as generated, in Shift_JIS, or their
// UTF-8 twins, which every fault must leave as whole in the files (UTF-8
// ones, for a cut into an empty directory) as the Shift_JIS logs do.
enum class LogText { kShiftJis, kUtf8 };
inline std::string LogIn(LogText text, int log) {
  return text == LogText::kUtf8 ? Utf8(Log(log)) : Log(log);
}

// How the name of a run's journal begins: a hidden file beside the
// outputs, which a run that is not killed removes at its end.
inline bool IsJournal(const std::string& name) { return name.starts_with(".vtrim-journal-"); }

// ---- The reference run and its system calls ----

enum class CallKind { kWrite, kSync, kOpen, kUnlink };

// One call of the reference run that a fault is injected at, with what the
// run had done before it.
struct Call {
  std::string name;  // the system call's name
  int number = 0;    // its place among the calls of that name, from 1
  CallKind kind = CallKind::kWrite;
  std::string file;  // the output, the log or the journal it acts on
  std::string description;
  std::map<std::string, size_t> written;  // bytes of each output before it
  // Of them, the bytes written under a lock released before it: whole
  // sections, which no fault may take back.
  std::map<std::string, size_t> released;
  std::set<std::string> deleted;  // logs deleted before it
};

// The bytes that `sizes` gives for `file`, 0 when it gives none.
inline size_t BytesOf(const std::map<std::string, size_t>& sizes, const std::string& file) {
  auto found = sizes.find(file);
  return found == sizes.end() ? 0 : found->second;
}

struct Reference {
  std::map<std::string, std::string> outputs;
  std::vector<Call> calls;
};

// strace, tracing the calls that a fault is injected at and the locks
// around the writes.
inline std::vector<std::string> Strace(const std::string& trace, const std::string& inject = "") {
  return StraceCommand(trace, "write,openat,fsync,fdatasync,unlink,unlinkat,flock", inject);
}

using Outputs = std::map<std::string, std::string>;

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

  // The logs as they were, each a day later than the one before, but for
  // those of `left_out`, and no output.
  void Reset(const std::set<std::string>& left_out = {}) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(OutPath())) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    for (int log = 0; log < kLogs; ++log) {
      if (left_out.count(kLogNames[log]) != 0) {
        std::filesystem::remove(box_.HostPath(kLogNames[log]), ignored);
      } else {
        box_.Write(kLogNames[log], LogIn(text_, log), log * 24 * 60);
      }
    }
  }

  // The runs' order of passes: kOneByOne or kSideBySide.
  void SetOrder(const std::map<std::string, std::optional<std::string>>& order) { order_ = order; }

  // The cut over the logs as they stand and the outputs as they are.
  RunResult RunAgain(const std::vector<std::string>& tracer = {},
                     std::map<std::string, std::optional<std::string>> env = {}) const {
    env.insert(order_.begin(), order_.end());
    BackgroundRun run(box_, {"-DCOH", box_.Path("host.fmt"), box_.Path("*.log")}, env, tracer,
                      "out");
    return run.Wait();
  }

  // The cut from the start.
  RunResult Run(const std::vector<std::string>& tracer = {},
                std::map<std::string, std::optional<std::string>> env = {}) const {
    Reset();
    return RunAgain(tracer, env);
  }

  // Runs with `inject`, the trace going nowhere.
  RunResult RunInjected(const std::string& inject) const {
    return Run(Strace("/dev/null", inject), kTracedEnv);
  }

  // The output files, journals left out.
  Outputs OutputFiles() const {
    Outputs outputs;
    for (const std::string& name : box_.Files("out")) {
      if (!IsJournal(name)) outputs[name] = box_.Read("out/" + name);
    }
    return outputs;
  }

  std::vector<std::string> Journals() const {
    std::vector<std::string> journals;
    for (const std::string& name : box_.Files("out")) {
      if (IsJournal(name)) journals.push_back(name);
    }
    return journals;
  }

  std::set<std::string> DeletedLogs() const {
    std::set<std::string> deleted;
    for (const char* name : kLogNames) {
      if (!box_.Exists(name)) deleted.insert(name);
    }
    return deleted;
  }

  // What a clean cut makes of the logs but those of `left_out`: nothing
  // when it leaves out every log.
  Outputs CleanOutputs(const std::set<std::string>& left_out) const {
    if (left_out.size() == kLogs) return {};
    Reset(left_out);
    const RunResult run = RunAgain();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return OutputFiles();
  }

  // Runs the cut under strace, with the passes one after the other, and
  // learns its calls.
  Reference Learn() const {
    const std::string trace = box_.HostPath("trace");
    RunResult run = Run(Strace(trace), kTracedEnv);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    Reference reference;
    reference.outputs = OutputFiles();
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
        const std::string name =
            std::filesystem::path(line.substr(start, line.find('"', start) - start)).filename();
        call.kind = CallKind::kUnlink;
        call.file = name;
        // The run's journal goes at its end, once no note stands in it.
        if (!IsJournal(name)) before.deleted.insert(name);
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

inline std::string Inject(const Call& call, const std::string& fault) {
  return "inject=" + call.name + ":" + fault + ":when=" + std::to_string(call.number);
}

// The failure a failing sweep injects at `call`: a full disk for a write,
// an I/O error for a sync, no permission for an open.
inline const char* FailureFor(const Call& call) {
  return call.kind == CallKind::kWrite  ? "error=ENOSPC"
         : call.kind == CallKind::kSync ? "error=EIO"
                                        : "error=EACCES";
}

// Each output is the start of the reference's, ending at a line end, and
// holds at least the whole sections that the reference had written before
// `call`.
inline void ExpectWholeSectionsAfter(const SweepBox& sweep, const Reference& reference,
                                     const Call& call) {
  for (const auto& [name, content] : sweep.OutputFiles()) {
    auto found = reference.outputs.find(name);
    ASSERT_NE(found, reference.outputs.end()) << name;
    EXPECT_EQ(found->second.substr(0, content.size()), content) << name;
    EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends inside a line";
    EXPECT_GE(content.size(), BytesOf(call.released, name)) << name;
  }
}

// The state before each deletion of a log in the reference: what the log's
// cut had put in every file before the log went.
inline std::map<std::string, const Call*> BeforeDeletions(const Reference& reference) {
  std::map<std::string, const Call*> before;
  for (const Call& call : reference.calls) {
    if (call.kind == CallKind::kUnlink && !IsJournal(call.file)) before[call.file] = &call;
  }
  return before;
}

// Every log that is gone had all its sections in their files.
inline void ExpectLogsGoneOnlyWhenCut(const SweepBox& sweep,
                                      const std::map<std::string, const Call*>& before_deletion) {
  for (const std::string& log : sweep.DeletedLogs()) {
    for (const auto& [name, size] : before_deletion.at(log)->released) {
      EXPECT_GE(sweep.box().Read("out/" + name).size(), size) << log << " deleted before " << name;
    }
  }
}

}  // namespace sweep
}  // namespace vtrim_test

#endif  // VTRIM_TOOL_ON_WINDOWS

#endif  // VTRIM_TESTS_E2E_CALL_SWEEP_H_
