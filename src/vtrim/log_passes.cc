// Running a log's passes one after the other or side by side.

#include "vtrim/log_passes.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/progress.h"
#include "log/log.h"
#include "platform/platform.h"
#include "stdlog/stdlog.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

// A log larger than one reading holds whole has its passes side by side;
// one it holds whole has them one after the other over that reading (the
// threads and their meetings cost about what they save on a log of that
// size, a few milliseconds, and a run over many small logs must stay as
// fast as it is). So every log is read once.
constexpr uint64_t kSideBySideBytes = LogReadAhead::Capacity();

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
    std::vector<std::string>& same = by_final_[FinalKey(name)];
    if (std::find(same.begin(), same.end(), name) != same.end()) return;
    same.push_back(name);
    added_.push_back(name);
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
  // exist: a link or another spelling of one of them. The identities of
  // the names added are asked for when first needed, each once.
  bool HoldsFile(const platform::FileIdentity& file) {
    for (; identified_ < added_.size(); ++identified_) {
      if (const std::optional<platform::FileIdentity> found =
              platform::IdentityOf(added_[identified_])) {
        identities_.insert({found->device, found->inode});
      }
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
  std::vector<std::string> added_;  // every name, in the order added
  size_t identified_ = 0;           // of them, those whose identity is known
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

// The threads that convert a UTF-8 log beside the reading of a log whose
// `passes` passes run side by side: the cores that the passes and the
// reading leave, up to as many as keep the reading about as fast as that
// of a Shift_JIS log (one converts at about a third of the speed the file
// is read, and the reading converts too when they fall behind). More
// would only wait for the passes, and slow them on a shared machine.
constexpr int kMostConverters = 2;
int ConverterThreads(int cores, size_t passes) {
  return std::clamp(cores - static_cast<int>(passes) - 1, 0, kMostConverters);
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

// Runs `scan` for `pass` and keeps what it came to; the pass's writes may
// be made on `writers` threads of its own.
Outcome RunPass(Pass& pass, DataEnd (*scan)(Pass&, const std::string&), const std::string& path,
                int writers) {
  Outcome outcome;
  pass.outputs.AllowOwnWriters(writers);
  try {
    outcome.end = scan(pass, path);
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  // The pass has ended once its writes are made. A write that failed there
  // was handed over before anything else the pass came to: its failure is
  // the pass's.
  try {
    pass.outputs.EndOwnWriters();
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
  return cores > 1 && size > kSideBySideBytes;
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

namespace {

// The passes that read the log with the run's options, in their order, and
// the scan of each.
struct ReadingPlan {
  std::vector<Pass*> passes;
  std::vector<DataEnd (*)(Pass&, const std::string&)> scans;
};

ReadingPlan PlanReadings(LogPasses& passes) {
  ReadingPlan plan;
  if (options.RunPass1) {
    plan.passes.push_back(&passes.first);
    plan.scans.push_back(ScanPass1);
    if (SweepsChats()) {
      plan.passes.push_back(&passes.chats);
      plan.scans.push_back(SweepChats);
    }
  }
  if (options.PassMode != 1) {
    plan.passes.push_back(&passes.second);
    plan.scans.push_back(ScanPass2);
  }
  return plan;
}

// Gives the passes their places in the shared reading, and takes them back
// however the cut ends.
class SharedReading {
 public:
  SharedReading(const ReadingPlan& plan, LogReadAhead& reading) : plan_(plan), reading_(reading) {
    for (size_t k = 0; k < plan.passes.size(); ++k) {
      plan.passes[k]->shared_log = &reading;
      plan.passes[k]->shared_reader = static_cast<int>(k);
    }
  }
  ~SharedReading() {
    for (Pass* pass : plan_.passes) {
      pass->log.Close();
      pass->shared_log = nullptr;
      pass->stop = nullptr;
    }
    reading_.Close();
  }
  SharedReading(const SharedReading&) = delete;
  SharedReading& operator=(const SharedReading&) = delete;

 private:
  const ReadingPlan& plan_;
  LogReadAhead& reading_;
};

}  // namespace

std::optional<DataEnd> CutOneByOneOverOneReading(LogPasses& passes, const std::string& path,
                                                 LogEncoding* decided, LogTextSummary* summary) {
  const ReadingPlan plan = PlanReadings(passes);
  // A log that cannot be opened, or whose text grew past the ring since it
  // was found (or in its conversion), is read as a big log is.
  if (passes.reading.Open(path, static_cast<int>(plan.passes.size())).failed()) return std::nullopt;
  passes.reading.Decide(decided, &passes.forms);
  passes.StartLog(*decided);
  if (!passes.reading.ReadWhole()) {
    passes.reading.Close();
    return std::nullopt;
  }
  SharedReading shared(plan, passes.reading);
  DataEnd end;
  for (size_t k = 0; k < plan.passes.size(); ++k) {
    const DataEnd found = plan.scans[k](*plan.passes[k], path);
    if (!end.ended_early) end = found;
    // What one pass cut is in its files before the next pass begins.
    plan.passes[k]->outputs.WriteAll();
  }
  *summary = passes.reading.TextSummary();
  return end;
}

std::optional<DataEnd> CutSideBySide(LogPasses& passes, const std::string& path,
                                     LogEncoding* decided, LogTextSummary* summary) {
  passes.FindSharedFiles();
  const ReadingPlan plan = PlanReadings(passes);
  const std::vector<Pass*>& running = plan.passes;
  const auto& scans = plan.scans;
  LogReadAhead& ahead = passes.reading;
  // A log that cannot be opened fails as it does with the passes one after
  // the other, in the same words.
  if (ahead.Open(path, static_cast<int>(running.size())).failed()) return std::nullopt;
  ahead.Decide(decided, &passes.forms);
  passes.StartLog(*decided);
  SharedReading shared(plan, ahead);

  const size_t count = running.size();
  std::vector<std::atomic<bool>> stops(count);
  for (size_t k = 0; k < count; ++k) {
    Pass& pass = *running[k];
    pass.stop = &stops[k];
    // Only the first pass writes the console and draws the progress line
    // while they run; the others' lines wait for it.
    pass.read.draws = k == 0;
    if (k > 0) pass.console.Hold();
  }
  passes.chats.outputs.KeepBack(passes.chats_keep_back);
  passes.second.outputs.KeepBack(passes.second_keep_back);

  // The cores left beside the reading and the passes give the passes
  // writers of their own: the last pass first (it cuts the most, the board
  // files), then the first, then the last a second one (converting its
  // sections to UTF-8 alone, one writer would take longer than the pass).
  // The chat sweep, which writes one file and is the lightest pass, writes
  // alone: a writer's buffers cost memory.
  std::vector<int> writers(count, 0);
  int spare = passes.cores - static_cast<int>(count) - 1;
  for (size_t k : {count - 1, size_t{0}, count - 1}) {
    if (writers[k] < OutputSet::kMostWriters && spare > 0) {
      ++writers[k];
      --spare;
    }
  }

  std::vector<Outcome> outcomes(count);
  std::mutex mutex;
  std::condition_variable finished;
  size_t done = 0;
  // A pass that fails stops every pass after it, at the end of their
  // sections.
  auto run = [&](size_t k) {
    outcomes[k] = RunPass(*running[k], scans[k], path, writers[k]);
    if (!outcomes[k].failure) return;
    for (size_t later = k + 1; later < count; ++later) stops[later].store(true);
  };
  const int converters = ConverterThreads(passes.cores, count);
  std::thread reading([&ahead, converters] {
    ahead.ReadAll(converters);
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
  *summary = ahead.TextSummary();

  // Standard output says what it says with the passes one after the
  // other: the lines of every pass up to the first that failed, whose own
  // lines end with its failure; a pass after it would not have run.
  bool failed = false;
  for (size_t k = 0; k < count; ++k) {
    Pass& pass = *running[k];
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
