// Running a log's passes one after the other or side by side.

#include "vtrim/log_passes.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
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

// The files that some earlier pass may write, by name and by identity. A
// name is compared only with those of the same final component: a format
// file of 20,000 boards costs no more than a look at each name.
class EarlierFiles {
 public:
  // `here` is the current directory, which relative names are under.
  explicit EarlierFiles(std::string here) : here_(std::move(here)) {}

  void Add(const std::string& name) {
    const std::string final = FinalKey(name);
    std::vector<std::string>& same = by_final_[final];
    if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
  }

  // True when `name` may be one of the files by its name alone: the two
  // resolve to one path.
  bool HoldsName(const std::string& name) const {
    auto same = by_final_.find(FinalKey(name));
    if (same == by_final_.end()) return false;
    const std::string key = NameKey(name);
    for (const std::string& other : same->second) {
      if (NameKey(other) == key) return true;
    }
    return false;
  }

  // True when the file `file` (an existing one) is one of the files that
  // exist: a link or another spelling of one of them. Their identities
  // are asked for at the first call.
  bool HoldsFile(const platform::FileIdentity& file) {
    if (!identities_known_) {
      for (const auto& [final, names] : by_final_) {
        for (const std::string& name : names) {
          if (const std::optional<platform::FileIdentity> found = platform::IdentityOf(name)) {
            identities_.insert({found->device, found->inode});
          }
        }
      }
      identities_known_ = true;
    }
    return identities_.count({file.device, file.inode}) != 0;
  }

 private:
  // A name as the system resolves it, without asking it: absolute, with
  // "." and ".." taken out, in one case where case does not count.
  std::string NameKey(const std::string& name) const {
    return Folded(platform::AbsoluteNormalPath(platform::IsAbsolute(name) ? name : here_ + name));
  }

  static std::string FinalKey(const std::string& name) {
    return Folded(name.substr(platform::FinalComponentStart(name)));
  }

  static std::string Folded(std::string text) {
    if (platform::FileNamesIgnoreCase()) {
      for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    return text;
  }

  std::string here_;
  std::unordered_map<std::string, std::vector<std::string>> by_final_;
  bool identities_known_ = false;
  std::set<std::pair<uint64_t, uint64_t>> identities_;
};

// The names among `names` that may name a file of `earlier`, `files`
// giving each name's identity (nothing for a file that does not exist).
std::vector<std::string> NamesAmong(const std::vector<std::string>& names,
                                    const std::vector<std::optional<platform::FileIdentity>>& files,
                                    EarlierFiles& earlier) {
  std::vector<std::string> among;
  for (size_t k = 0; k < names.size(); ++k) {
    if (earlier.HoldsName(names[k]) || (files[k] && earlier.HoldsFile(*files[k]))) {
      among.push_back(names[k]);
    }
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
  return outcome;
}

}  // namespace

LogPasses::LogPasses() : order(OrderFromEnvironment()) {
  const unsigned hardware = std::thread::hardware_concurrency();
  cores = hardware > 0 ? static_cast<int>(hardware) : 1;
}

void LogPasses::StartLog(const LogEncoding& decided) {
  forms.Clear();
  const TextEncoding encoding = decided.utf8() ? TextEncoding::kUtf8 : TextEncoding::kShiftJis;
  for (Pass* pass : All()) {
    pass->encoding = decided;
    pass->log.NoteFormsIn(&forms);
    pass->outputs.StartLog(encoding, &forms, &file_encodings);
  }
}

bool LogPasses::SideBySide(uint64_t size) const {
  if (order == PassOrder::kOneByOne || options.AutoLogName || options.DisplayCut) return false;
  if (ReadingPasses() < 2) return false;
  if (order == PassOrder::kSideBySide) return true;
  return cores > 1 && size >= kSideBySideBytes;
}

const std::vector<std::string>& LogPasses::BoardNames() {
  if (!board_names_known_) {
    platform::SjisConverter converter;
    for (const std::string& name : KnownBoardFileNames()) {
      board_names_.push_back(converter.FileName(name));
    }
    board_names_known_ = true;
  }
  return board_names_;
}

const std::vector<std::optional<platform::FileIdentity>>& LogPasses::BoardIdentities() {
  if (!board_identities_known_) {
    board_identities_ = platform::IdentitiesOf(BoardNames());
    board_identities_known_ = true;
  }
  return board_identities_;
}

void LogPasses::FindSharedFiles() {
  if (shared_files_known_) return;
  shared_files_known_ = true;
  platform::SjisConverter converter;
  EarlierFiles earlier(platform::CurrentDirectoryPrefix());
  for (const char* name : kPass1Files) earlier.Add(name);
  for (const std::string& name : SearchFileNames()) earlier.Add(converter.FileName(name));
  chats_keep_back = NamesAmong({kChatFile}, {platform::IdentityOf(kChatFile)}, earlier);
  if (SweepsChats()) earlier.Add(kChatFile);
  second_keep_back = NamesAmong(BoardNames(), BoardIdentities(), earlier);
}

std::optional<DataEnd> CutSideBySide(LogPasses& passes, const std::string& path,
                                     LogEncoding* decided, LogTextSummary* summary) {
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
  ahead.Decide(decided, &passes.forms);
  passes.StartLog(*decided);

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
  std::thread reading([&ahead] { ahead.ReadAll(); });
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
  *summary = ahead.TextSummary();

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
