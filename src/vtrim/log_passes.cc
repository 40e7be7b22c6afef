// Running a log's passes one after the other or side by side.

#include "vtrim/log_passes.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"
#include "stdlog/stdlog.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

// Below this size a log's passes run one after the other: threads and a
// shared reading cost more than they save on a small log, and a run over
// many small logs must stay as fast as it is.
constexpr uint64_t kSideBySideBytes = 4 * 1024 * 1024;

// The files pass 1 writes under names of its own.
constexpr const char* kPass1Files[] = {"telegram.log", "sendmail.log", "mail.log", "other.log"};
constexpr char kChatFile[] = "chat.log";

PassOrder OrderFromEnvironment() {
  const std::optional<std::string> value = platform::GetEnvironment("VTRIM_PASSES");
  if (value == "one-by-one") return PassOrder::kOneByOne;
  if (value == "side-by-side") return PassOrder::kSideBySide;
  return PassOrder::kBySize;
}

// The files that some earlier pass may write, by name and by identity.
class EarlierFiles {
 public:
  // `here` is the current directory, which relative names are under.
  explicit EarlierFiles(std::string here) : here_(std::move(here)) {}

  void Add(const std::string& name) {
    if (names_.insert(NameKey(name)).second) added_.push_back(name);
  }

  // Asks the system for the identity of every file added so far, so that a
  // link or another spelling of one of them is found too. Only a file that
  // exists can be another name of one, so a run whose later passes write
  // no file that exists yet asks nothing.
  void FindIdentities() {
    for (; identified_ < added_.size(); ++identified_) {
      if (const std::optional<platform::FileIdentity> file =
              platform::IdentityOf(added_[identified_])) {
        identities_.insert({file->device, file->inode});
      }
    }
  }

  // True when `name` may be one of the files, by its name or, once
  // FindIdentities has run, by the identity `file` (nothing when it does
  // not exist).
  bool Holds(const std::string& name, const std::optional<platform::FileIdentity>& file) const {
    if (names_.count(NameKey(name)) != 0) return true;
    return file && identities_.count({file->device, file->inode}) != 0;
  }

 private:
  // A name as the system resolves it, without asking it: absolute, with
  // "." and ".." taken out, in one case where case does not count.
  std::string NameKey(const std::string& name) const {
    std::string key =
        platform::AbsoluteNormalPath(platform::IsAbsolute(name) ? name : here_ + name);
    if (platform::FileNamesIgnoreCase()) {
      for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    return key;
  }

  std::string here_;
  std::set<std::string> names_;
  std::vector<std::string> added_;
  size_t identified_ = 0;  // the names of added_ whose identity is known
  std::set<std::pair<uint64_t, uint64_t>> identities_;
};

// The names among `names` that may name a file of `earlier`.
std::vector<std::string> NamesAmong(const std::vector<std::string>& names, EarlierFiles& earlier) {
  std::vector<std::optional<platform::FileIdentity>> files;
  bool any_exists = false;
  for (const std::string& name : names) {
    files.push_back(platform::IdentityOf(name));
    any_exists = any_exists || files.back().has_value();
  }
  if (any_exists) earlier.FindIdentities();
  std::vector<std::string> among;
  for (size_t k = 0; k < names.size(); ++k) {
    if (earlier.Holds(names[k], files[k])) among.push_back(names[k]);
  }
  return among;
}

int ReadingPasses() {
  int passes = 0;
  if (options.RunPass1) passes += SweepsChats() ? 2 : 1;
  if (options.PassMode != 1) ++passes;
  return passes;
}

// What one pass on its thread came to.
struct Outcome {
  DataEnd end;
  std::exception_ptr failure;
};

// Runs `scan` for `pass` and keeps what it came to.
Outcome RunPass(Pass& pass, DataEnd (*scan)(Pass&, const std::string&), const std::string& path) {
  Outcome outcome;
  try {
    outcome.end = scan(pass, path);
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  // The pass takes no more of the shared reading, whether it read it or not.
  pass.log.Close();
  pass.shared_log->Leave(pass.shared_reader);
  // An interrupt sent to this pass's thread alone counts though the thread
  // writes nothing more.
  platform::PassOnInterruptsSentHere();
  return outcome;
}

}  // namespace

LogPasses::LogPasses()
    : guarded(platform::GetEnvironment("VTRIM_JOURNALS") != "off"), order(OrderFromEnvironment()) {
  const unsigned hardware = std::thread::hardware_concurrency();
  cores = hardware > 0 ? static_cast<int>(hardware) : 1;
  if (!guarded) return;
  for (Pass* pass : All()) pass->outputs.UseRunGuards(&journals, &gate);
}

std::string StopWritesAndCutBack(LogPasses& passes) {
  passes.gate.Close();
  std::vector<std::string> cut;
  std::vector<std::string> not_cut;
  // Without the gate the writers were not stopped: a cut-back could race
  // an append.
  if (passes.guarded) {
    for (Pass* pass : passes.All()) pass->outputs.CutBackSectionsUnderWay(&cut, &not_cut);
  }
  passes.journals.RemoveAll();
  std::string line = "vtrim: interrupted";
  const auto list = [&line](const std::vector<std::string>& names) {
    for (size_t k = 0; k < names.size(); ++k) line += (k == 0 ? "" : ", ") + names[k];
  };
  if (!cut.empty()) {
    line += cut.size() == 1 ? "; cut back to where its section began: "
                            : "; cut back to where their sections began: ";
    list(cut);
  }
  // Their notes stay in the journal, which the next run honours.
  if (!not_cut.empty()) {
    line += "; left for the next run to cut back: ";
    list(not_cut);
  }
  return line + "\n";
}

InterruptCutBack::InterruptCutBack(LogPasses& passes) {
  platform::WatchInterrupts([&passes] {
    const std::string line = StopWritesAndCutBack(passes);
    InterruptProgress();
    platform::WriteStandardError(line.data(), line.size());
  });
}

void SayInterrupted() {
  InterruptProgress();
  constexpr char kLine[] = "vtrim: interrupted\n";
  platform::WriteStandardError(kLine, sizeof kLine - 1);
}

InterruptCutBack::~InterruptCutBack() { platform::WatchInterrupts(SayInterrupted); }

bool LogPasses::SideBySide(uint64_t size) const {
  if (order == PassOrder::kOneByOne || options.AutoLogName || options.DisplayCut) return false;
  if (ReadingPasses() < 2) return false;
  if (order == PassOrder::kSideBySide) return true;
  return cores > 1 && size >= kSideBySideBytes;
}

void LogPasses::FindSharedFiles() {
  if (shared_files_known_) return;
  shared_files_known_ = true;
  platform::SjisConverter converter;
  EarlierFiles earlier(platform::CurrentDirectoryPrefix());
  for (const char* name : kPass1Files) earlier.Add(name);
  for (const std::string& name : SearchFileNames()) earlier.Add(converter.FileName(name));
  chats_keep_back = NamesAmong({kChatFile}, earlier);
  if (SweepsChats()) earlier.Add(kChatFile);
  std::vector<std::string> boards;
  for (const std::string& name : KnownBoardFileNames()) boards.push_back(converter.FileName(name));
  second_keep_back = NamesAmong(boards, earlier);
}

std::optional<DataEnd> CutSideBySide(LogPasses& passes, const std::string& path) {
  passes.FindSharedFiles();
  std::vector<Pass*> running;
  std::vector<DataEnd (*)(Pass&, const std::string&)> scans;
  if (options.RunPass1) {
    running.push_back(&passes.first);
    scans.push_back(ScanPass1);
    if (SweepsChats()) {
      running.push_back(&passes.chats);
      scans.push_back(SweepChats);
    }
  }
  if (options.PassMode != 1) {
    running.push_back(&passes.second);
    scans.push_back(ScanPass2);
  }
  platform::Error why;
  LogReadAhead ahead(path, static_cast<int>(running.size()), &why);
  // A log that cannot be opened fails as it does with the passes one after
  // the other, in the same words.
  if (!ahead.is_open()) return std::nullopt;

  const size_t count = running.size();
  std::vector<std::atomic<bool>> stops(count);
  for (size_t k = 0; k < count; ++k) {
    Pass& pass = *running[k];
    pass.shared_log = &ahead;
    pass.shared_reader = static_cast<int>(k);
    pass.stop = &stops[k];
    // Only the first pass writes the console and draws the progress line
    // while they run; the others' lines wait for it.
    pass.read.draws = k == 0;
    if (k > 0) pass.console.Hold();
  }
  passes.chats.outputs.KeepBack(passes.chats_keep_back);
  passes.second.outputs.KeepBack(passes.second_keep_back);

  std::vector<Outcome> outcomes(count);
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;
  // A pass that fails stops every pass after it, at the end of their
  // sections.
  auto run = [&](size_t k) {
    outcomes[k] = RunPass(*running[k], scans[k], path);
    if (!outcomes[k].failure) return;
    for (size_t later = k + 1; later < count; ++later) stops[later].store(true);
  };
  std::thread reading([&ahead] {
    ahead.ReadAll();
    platform::PassOnInterruptsSentHere();
  });
  std::vector<std::thread> threads;
  for (size_t k = 1; k < count; ++k) {
    threads.emplace_back([&, k] {
      run(k);
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
      finished.notify_all();
    });
  }
  run(0);
  // The progress line goes on while the later passes finish.
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return done == count - 1; })) {
      RedrawProgressWhenDue();
    }
  }
  for (std::thread& thread : threads) thread.join();
  reading.join();

  // Standard output says what it says with the passes one after the
  // other: the lines of every pass up to the first that failed, whose own
  // lines end with its failure; a pass after it would not have run.
  bool failed = false;
  for (size_t k = 0; k < count; ++k) {
    Pass& pass = *running[k];
    pass.shared_log = nullptr;
    pass.stop = nullptr;
    pass.read.draws = true;
    if (k > 0) {
      if (failed)
        pass.console.DropHeld();
      else
        pass.console.WriteHeld();
    }
    failed = failed || outcomes[k].failure;
  }
  // The passes before the first that failed ended as they would have one
  // after the other: their kept sections go out, in pass order, and then
  // the failure ends the run.
  DataEnd end;
  for (size_t k = 0; k < count; ++k) {
    if (outcomes[k].failure) std::rethrow_exception(outcomes[k].failure);
    // What a pass holds goes out before anything of the passes after it.
    running[k]->outputs.WriteKeptSections();
    running[k]->outputs.WriteAll();
    if (!end.ended_early) end = outcomes[k].end;
  }
  return end;
}

}  // namespace vtrim
