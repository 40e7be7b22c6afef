// Expanding the log argument, ordering the files, and cutting each.

#include "vtrim/log_set.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "io/console.h"
#include "io/journal.h"
#include "io/line_reader.h"
#include "io/progress.h"
#include "log/log.h"
#include "log/pass.h"
#include "platform/platform.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

constexpr const char* kCaptureFiles[] = {"telegram.log", "sendmail.log", "mail.log", "chat.log",
                                         "other.log"};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The size of each file of the LogList, in the order of its names.
std::vector<uint64_t> log_sizes;

uint64_t LogBytes() {
  uint64_t bytes = 0;
  for (uint64_t size : log_sizes) bytes += size;
  return bytes;
}

// How many times the cut of one log reads it: pass 1 and its chat sweep,
// then pass 2; or, with neither pass, the search for its end.
int ReadsPerLog() {
  int reads = 0;
  if (options.RunPass1) reads += SweepsChats() ? 2 : 1;
  if (options.PassMode != 1) ++reads;
  return reads > 0 ? reads : 1;
}

// Cuts the file at LogList position `position`, in the directory it was
// found in; true when it was cut.
bool CutLogAt(LogPasses& passes, int position, LogSetCheck* check) {
  const int index = log_list.order[position];
  const std::string& directory = log_list.directories[log_list.directory_of[index]];
  const bool cut =
      CutLogFile(passes, directory + log_list.names[index], position, log_sizes[index], check) == 0;
  FinishLogInProgress(log_sizes[index]);
  return cut;
}

void ClearLogList() {
  log_list = LogList{};
  log_sizes.clear();
}

// The files already in the LogList, by identity, where several names may
// find one file.
using HeldFiles = std::set<std::pair<uint64_t, uint64_t>>;

// Appends the files `found` in `directory` to the LogList, each at the next
// position, in the order found. With `held`, a file that is there already
// (under any name) is left out; where the search did not tell a file's
// identity, it is asked for then.
void AddLogFiles(const std::vector<platform::FoundFile>& found, const std::string& directory,
                 HeldFiles* held) {
  // Names in one directory share its prefix, so that a hundred thousand
  // names that the shell gave keep one copy of it.
  if (log_list.directories.empty() || log_list.directories.back() != directory) {
    log_list.directories.push_back(directory);
  }
  const int directory_index = static_cast<int>(log_list.directories.size()) - 1;
  for (const platform::FoundFile& file : found) {
    std::optional<platform::FileIdentity> identity = file.identity;
    if (held != nullptr) {
      if (!identity) identity = platform::IdentityOf(directory + file.name);
      if (identity && !held->insert({identity->device, identity->inode}).second) continue;
    }
    const int slot = static_cast<int>(log_list.names.size());
    log_list.names.push_back(file.name);
    log_list.order.push_back(slot);
    log_list.date.push_back(file.dos_date);
    log_list.time.push_back(file.dos_time);
    log_list.directory_of.push_back(directory_index);
    log_list.identity_of.push_back(identity);
    log_sizes.push_back(file.size);
    log_list.count = slot + 1;
  }
}

// The directory in which the files that `name` matches in a search from
// here are cut: the name's own directory part, under `here` (the current
// directory's prefix, which a caller with many names asks for once) unless
// it is absolute.
std::string DirectoryHere(const std::string& name, const std::string& here) {
  const std::string part = platform::DirectoryPart(name);
  return platform::IsAbsolute(part) ? part : here + part;
}

std::optional<std::string> LogDirectoryIfSet() {
  std::optional<std::string> value = platform::GetEnvironment("LOG");
  if (!value) return std::nullopt;
  return platform::WithTrailingSeparator(*value);
}

// A name that finds nothing is passed over, and said so on standard error:
// standard output holds what the files found make of the run.
void ReportNameFindsNothing(const std::string& name) {
  NoticeFormat("vtrim: %s: no log file here or in LOG\n", name.c_str());
}

// The one log name or pattern: its matches here, else under LOG; code 8
// when neither place holds one.
void FindOnePattern(const std::string& pattern) {
  if (FindLogFiles(pattern, DirectoryHere(pattern, platform::CurrentDirectoryPrefix())) == 0)
    return;
  const std::string searched = LogDirectory() + pattern;
  const std::string directory = platform::DirectoryPart(searched);
  platform::Error why;
  if (FindLogFiles(searched, directory, &why) != 0) {
    FatalExit(ExitCode::kNoLogFile, directory, why);
  }
}

// Several log names, the matches that the shell gave for a pattern: each
// is searched as one pattern is, and what they find together, each file
// once at its first place, is the LogList; code 8 when it is empty.
void FindEveryName(const std::vector<std::string>& names) {
  ClearLogList();
  std::vector<std::vector<platform::FoundFile>> found = platform::FindFilesOfEach(names);
  const std::optional<std::string> log_directory = LogDirectoryIfSet();
  std::vector<bool> under_log(names.size(), false);
  if (log_directory) {
    std::vector<size_t> missing;
    std::vector<std::string> searched;
    for (size_t k = 0; k < names.size(); ++k) {
      if (!found[k].empty()) continue;
      missing.push_back(k);
      searched.push_back(*log_directory + names[k]);
    }
    std::vector<std::vector<platform::FoundFile>> found_there = platform::FindFilesOfEach(searched);
    for (size_t m = 0; m < missing.size(); ++m) {
      found[missing[m]] = std::move(found_there[m]);
      under_log[missing[m]] = true;
    }
  }
  const std::string here = platform::CurrentDirectoryPrefix();
  HeldFiles held;
  for (size_t k = 0; k < names.size(); ++k) {
    if (found[k].empty()) {
      ReportNameFindsNothing(names[k]);
      continue;
    }
    const std::string directory = under_log[k] ? platform::DirectoryPart(*log_directory + names[k])
                                               : DirectoryHere(names[k], here);
    AddLogFiles(found[k], directory, &held);
  }
  if (log_list.count == 0) FatalExit(ExitCode::kNoLogFile);
}

bool IdentityBefore(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// The files that this run writes, by identity and in its order: the
// capture files and the files that the format file's board entries name,
// as they stood when the first log came to be cut. A log of this run
// existed before its cut, so a file that a later cut creates is never one
// of the logs: the outputs are looked at once, not once per log, which
// keeps many logs or a large format file from costing a stat per output
// for every log.
std::vector<platform::FileIdentity> run_outputs;
bool run_outputs_known = false;

const std::vector<platform::FileIdentity>& RunOutputs(LogPasses& passes) {
  if (!run_outputs_known) {
    for (const char* capture : kCaptureFiles) {
      if (std::optional<platform::FileIdentity> file = platform::IdentityOf(capture)) {
        run_outputs.push_back(*file);
      }
    }
    for (const std::optional<platform::FileIdentity>& board : passes.BoardIdentities()) {
      if (board) run_outputs.push_back(*board);
    }
    std::sort(run_outputs.begin(), run_outputs.end(), IdentityBefore);
    run_outputs_known = true;
  }
  return run_outputs;
}

// The identity of the log at `path`, LogList position `position`: the one
// the search saw, or, where the search did not tell it, what the file has.
std::optional<platform::FileIdentity> LogIdentity(const std::string& path, int position) {
  std::optional<platform::FileIdentity> log = log_list.identity_of[log_list.order[position]];
  return log ? log : platform::IdentityOf(path);
}

// A file this run writes must never be read as a log: cutting it would
// append it to itself, and -D would delete it.
bool IsRunOutput(LogPasses& passes, const std::optional<platform::FileIdentity>& log) {
  if (!log) return false;
  const std::vector<platform::FileIdentity>& outputs = RunOutputs(passes);
  return std::binary_search(outputs.begin(), outputs.end(), *log, IdentityBefore);
}

// Where the data of a log that no pass reads ends: one search for a
// Ctrl-Z, counted as `pass`'s reading, which reads the log as a pass would
// and so tells -D what its text is (`decided`, `text`). A log that cannot
// be opened tells nothing, as it did not when nothing looked.
DataEnd SearchDataEnd(Pass& pass, const std::string& path, LogEncoding* decided,
                      LogTextSummary* text) {
  LineReader& log = pass.log;
  if (!log.OpenLog(path, &pass.read)) return DataEnd{};
  *decided = log.DecideEncoding();
  log.SkipToDataEnd();
  *text = log.TextSummary();
  log.Close();
  return log.data_end();
}

// Tells on standard error where the data of a log ended early, and how
// much of the log the cut never saw.
void TellEarlyEnd(const std::string& path, uint64_t ctrl_z) {
  const std::optional<platform::FileStamp> stamp = platform::StampOf(path);
  const uint64_t size = stamp ? stamp->size : 0;
  NoticeFormat(
      "vtrim: %s: the reading stopped at a Ctrl-Z at byte offset %llu; the %llu bytes "
      "from there to the end were not cut\n",
      path.c_str(), static_cast<unsigned long long>(ctrl_z),
      static_cast<unsigned long long>(size > ctrl_z ? size - ctrl_z : 0));
}

const char* EncodingName(CaptureEncoding encoding) {
  switch (encoding) {
    case CaptureEncoding::kShiftJis: return "Shift_JIS";
    case CaptureEncoding::kUtf8: return "UTF-8";
    case CaptureEncoding::kUnclear: return "unclear";
  }
  return "";
}

// What the cut of a log made of its text: where its text was not all cut
// as what it is, in words for the user, and what -D makes of that.
LogTextFaults FindTextFaults(LogPasses& passes, const LogEncoding& decided,
                             const LogTextSummary& text) {
  LogTextFaults faults;
  char words[400];
  const unsigned long long first_end = decided.first_lines_end;
  if (decided.first == CaptureEncoding::kUnclear) {
    std::snprintf(words, sizeof words,
                  "the encoding is unclear: %llu UTF-8, %llu weak UTF-8 and %llu Shift_JIS lines "
                  "among the first lines, up to byte offset %llu; it was cut as Shift_JIS",
                  static_cast<unsigned long long>(decided.first_counts.utf8),
                  static_cast<unsigned long long>(decided.first_counts.weak_utf8),
                  static_cast<unsigned long long>(decided.first_counts.shift_jis), first_end);
    faults.verdict = TextVerdict::kUnclear;
    faults.words = words;
    return faults;
  }
  if (text.counted && text.whole != decided.first) {
    std::snprintf(
        words, sizeof words,
        "the encoding is unclear: %llu UTF-8, %llu weak UTF-8 and %llu Shift_JIS lines in "
        "the whole log, whose first lines, up to byte offset %llu, read as %s; it was "
        "cut as %s",
        static_cast<unsigned long long>(text.counts.utf8),
        static_cast<unsigned long long>(text.counts.weak_utf8),
        static_cast<unsigned long long>(text.counts.shift_jis), first_end,
        EncodingName(decided.first), EncodingName(decided.first));
    faults.verdict = TextVerdict::kUnclear;
    faults.words = words;
    return faults;
  }
  // The first of the replacements the passes made in files kept in UTF-8,
  // in pass order, and how many they made.
  OutputReplacements written;
  for (Pass* pass : passes.All()) {
    const OutputReplacements& made = pass->outputs.replacements();
    if (made.count == 0) continue;
    if (written.count == 0) {
      written.file = made.file;
      written.offset = made.offset;
    }
    written.count += made.count;
  }
  if (text.replaced == 0 && written.count == 0) return faults;
  faults.verdict = TextVerdict::kNotAllConverted;
  if (text.replaced > 0) {
    std::snprintf(words, sizeof words,
                  "%llu character(s) that Shift_JIS lacks, or byte(s) that are no UTF-8, were cut "
                  "as the geta mark, the first at byte offset %llu",
                  static_cast<unsigned long long>(text.replaced),
                  static_cast<unsigned long long>(text.first_replaced.value_or(0)));
    faults.words = words;
  }
  if (written.count > 0) {
    if (text.replaced > 0) faults.words += "; ";
    std::snprintf(words, sizeof words,
                  "%llu byte(s) that are no Shift_JIS character went out in UTF-8 as U+FFFD",
                  static_cast<unsigned long long>(written.count));
    faults.words += words;
    if (written.offset) {
      std::snprintf(words, sizeof words, ", the first at byte offset %llu of ",
                    static_cast<unsigned long long>(*written.offset));
      faults.words += words;
    } else {
      faults.words += ", the first to ";
    }
    faults.words += written.file;
  }
  return faults;
}

// Why -D keeps a cut log, as its Keep line says it; nullptr when the log
// may go. A log that changed while it was cut holds lines that the cut
// never saw, and so does one whose data ended at a Ctrl-Z with more after
// it; one whose text was not all read as what it is holds what no file
// got. The first of these reasons is given; an unclear encoding comes
// before characters that did not convert, since then all of the cut may
// be wrong, not a few characters.
const char* KeepReason(const std::string& path, const std::optional<platform::FileStamp>& before,
                       const DataEnd& end, TextVerdict text) {
  if (!before || platform::StampOf(path) != before) return "changed while cut";
  if (end.ended_early) return "ended at a Ctrl-Z";
  if (text == TextVerdict::kUnclear) return "encoding unclear";
  if (text == TextVerdict::kNotAllConverted) return "not all of it converted";
  return nullptr;
}

// Until what was cut from the log is on stable storage, the log is its
// only safe copy; and a log that KeepReason keeps stays.
void DeleteCutLog(LogPasses& passes, const std::string& path,
                  const std::optional<platform::FileStamp>& before, const DataEnd& end,
                  TextVerdict text) {
  std::string failed;
  platform::Error why;
  std::vector<const OutputNotes*> notes;
  for (Pass* pass : passes.All()) notes.push_back(&pass->outputs.notes());
  if (!OutputNotes::Store(notes, &failed, &why)) FatalExit(ExitCode::kPointerError, failed, why);
  if (const char* keep = KeepReason(path, before, end, text)) {
    SayFormat("Keep  :%s (%s)\n", path.c_str(), keep);
    return;
  }
  // No note of this log's sections may outlive it: after a crash of the
  // system it would cut away what the log's cut appended.
  const platform::Error durable = passes.journals.MakeClearsDurable(&failed);
  if (durable.failed()) FatalExit(ExitCode::kPointerError, failed, durable);
  {
    // No log goes once an interrupt has come: the pass waits for the end of
    // the process then. A deletion under way may finish.
    WriteGate::Pass deleting(passes.gate);
    platform::RemoveFile(path);
  }
  SayFormat("Delete:%s\n", path.c_str());
}

}  // namespace

int FindLogFiles(const std::string& pattern, const std::string& directory, platform::Error* why) {
  std::vector<platform::FoundFile> found = platform::FindFiles(pattern, why);
  if (found.empty()) return -1;
  ClearLogList();
  AddLogFiles(found, directory, nullptr);
  return 0;
}

std::string LogDirectory() {
  std::optional<std::string> directory = LogDirectoryIfSet();
  if (!directory) FatalExit(ExitCode::kNoLogFile);
  return *directory;
}

// A run's journal is never a log, whatever it is called by the pattern or
// the shell: on Windows "*.*" meets names beginning with "." too.
int IsSkippedFile(const std::string& path) {
  if (IsJournalName(std::string_view(path).substr(platform::FinalComponentStart(path)))) return 1;
  size_t size = path.size();
  if (size < 3) return 0;
  char ending[4] = {UpperAscii(path[size - 3]), UpperAscii(path[size - 2]),
                    UpperAscii(path[size - 1]), '\0'};
  static const char* const kSkipped[] = {"FMT", "COM", "EXE", "OBJ", "BIN",
                                         "SYS", "LZH", "TEL", "CFG"};
  for (const char* skipped : kSkipped) {
    if (std::string_view(ending) == skipped) return 1;
  }
  return ending[0] == 'O' && ending[1] == 'V' ? 1 : 0;
}

int CutLogFile(LogPasses& passes, const std::string& path, int position, uint64_t size,
               LogSetCheck* check) {
  const std::optional<platform::FileIdentity> log = LogIdentity(path, position);
  if (IsSkippedFile(path) || IsRunOutput(passes, log)) {
    if (check != nullptr) {
      check->PassedOver(path, IsSkippedFile(path)
                                  ? "its name marks a kind of file that is never a log"
                                  : "it is one of the files the run writes");
    }
    return 1;
  }
  std::optional<platform::FileStamp> before;
  if (options.DeleteLog) before = platform::StampOf(path);
  // However the cut ends, no output file stays open past it; a fatal exit
  // writes what it can and closes the rest, pass by pass.
  struct OpenOutputs {
    LogPasses& passes;
    ~OpenOutputs() {
      for (Pass* pass : passes.All()) pass->outputs.Abandon();
    }
  } open_outputs{passes};
  for (Pass* pass : passes.All()) {
    pass->position = position;
    pass->outputs.notes().Start(options.DeleteLog != 0);
    pass->outputs.GuardLogFile(log);
  }
  if (check != nullptr) check->BeforeLog(passes, path, size);
  // Each pass reads the log to the end of its data; what one pass found
  // cut short stays so, whatever the others find. What one pass cut is in
  // its files before the next pass begins.
  DataEnd end;
  const auto take = [&end](const DataEnd& found) {
    if (!end.ended_early) end = found;
  };
  // How the log is read is decided from its start before any pass reads a
  // line: by the one reading of a big log's passes side by side or a small
  // log's one after the other, else by the reader of the first pass that
  // runs, which that pass then reads on with.
  LogEncoding decided;
  LogTextSummary text;
  std::optional<DataEnd> one_reading;
  const bool reads = options.RunPass1 || options.PassMode != 1;
  if (passes.SideBySide(size)) {
    one_reading = CutSideBySide(passes, path, &decided, &text);
  } else if (reads && size <= LogReadAhead::Capacity()) {
    one_reading = CutOneByOneOverOneReading(passes, path, &decided, &text);
  }
  Pass* const first_reading = options.RunPass1        ? &passes.first
                              : options.PassMode != 1 ? &passes.second
                                                      : nullptr;
  if (!one_reading && first_reading != nullptr) {
    // A log that cannot be opened fails in its pass, as it always did.
    decided = LogEncoding{};
    if (first_reading->log.OpenLog(path, &first_reading->read)) {
      decided = first_reading->log.DecideEncoding();
    }
    passes.StartLog(decided);
  }
  if (one_reading) {
    end = *one_reading;
  } else if (options.RunPass1) {
    take(ScanPass1(passes.first, path));
    passes.first.outputs.WriteAll();
    if (SweepsChats()) {
      take(SweepChats(passes.chats, path));
      passes.chats.outputs.WriteAll();
    }
  }
  if (!one_reading && options.PassMode != 1) take(ScanPass2(passes.second, path));
  if (!one_reading && first_reading != nullptr) text = first_reading->log.TextSummary();
  if (!options.RunPass1 && options.PassMode == 1) {
    end = SearchDataEnd(passes.first, path, &decided, &text);
  }
  // Everything reaches its file before the log may be deleted.
  for (Pass* pass : passes.All()) pass->outputs.CloseAll();
  // The reads of a converted log met its Ctrl-Z in the converted text; the
  // user is told where it stands in the file.
  if (end.ctrl_z && text.ctrl_z) end.ctrl_z = text.ctrl_z;
  const LogTextFaults faults = FindTextFaults(passes, decided, text);
  if (check != nullptr) {
    check->AfterLog(passes, path, end, faults,
                    options.DeleteLog ? KeepReason(path, before, end, faults.verdict) : nullptr);
    return 0;
  }
  if (end.ended_early) TellEarlyEnd(path, *end.ctrl_z);
  // Once for the log, where its text was not cut as what it is.
  if (!faults.words.empty()) {
    std::string line;
    line.append("vtrim: ").append(path).append(": ").append(faults.words).append("\n");
    Notice(line);
  }
  if (options.DeleteLog) DeleteCutLog(passes, path, before, end, faults.verdict);
  return 0;
}

void CutLogSet(const std::vector<std::string>& names, LogSetCheck* check) {
  run_outputs.clear();
  run_outputs_known = false;
  // Each file is cut in the directory it was found in: a name's own
  // directory part counts, under the current or the LOG directory.
  if (names.size() > 1) {
    FindEveryName(names);
  } else {
    FindOnePattern(names.empty() ? std::string() : names.front());
  }
  // A check shows a report of its own in place of the run's lines, as
  // with -H.
  const bool tell = check == nullptr;
  if (tell) SayFormat("%d file(s) found\n", log_list.count);
  PlanProgress(log_list.count, LogBytes(), ReadsPerLog(), !options.ShowStatus || !tell);

  LogPasses passes;
  const InterruptCutBack interrupt_cut_back(passes);
  int cut = 0;
  if (log_list.count == 1) {
    if (CutLogAt(passes, 0, check)) {
      cut = 1;
    } else if (tell) {
      Say("Find FormatFile only !!\n");
    }
  } else {
    if (tell) Say("Now Sorting...\n");
    SortLogList();
    for (int k = 0; k < log_list.count; ++k) {
      if (CutLogAt(passes, k, check)) ++cut;
    }
  }
  if (check != nullptr) check->AfterLogs();
  if (tell) SayFormat("\nCutted %d file(s)\n", cut);
  FatalExit(ExitCode::kFin);
}

}  // namespace vtrim
