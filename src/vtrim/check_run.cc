// The check's driver: the format file's report, then the logs', cut by the
// run's own passes over output sets that count instead of writing.

#include "vtrim/check_run.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "io/console.h"
#include "io/journal.h"
#include "io/log_text.h"
#include "io/output_files.h"
#include "log/log.h"
#include "log/pass.h"
#include "platform/platform.h"
#include "stdlog/stdlog.h"
#include "vtrim/format_file.h"
#include "vtrim/format_report.h"
#include "vtrim/log_passes.h"
#include "vtrim/log_set.h"

namespace vtrim {

namespace {

// The widest line the report writes, where it lays a table out.
constexpr size_t kReportWidth = 79;

// At most this many of a log's board lines that no entry names are shown,
// the most frequent first.
constexpr size_t kUnknownLinesShown = 20;

std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How the log at `path` is read, as the start of the log decides it for
// the passes, told before they run: a log that fails them is named with
// it. A log that cannot be opened or read tells nothing, and is read as
// Shift_JIS; its passes then fail as a run's do.
const char* LogEncodingName(const std::string& path) {
  LogEncoding decided;
  platform::FileHandle file;
  if (platform::OpenForReading(path, &file).ok()) {
    LogText text;
    text.Decide(file, &decided);
    platform::CloseFile(&file);
  }
  switch (decided.first) {
    case CaptureEncoding::kShiftJis: return "Shift_JIS";
    case CaptureEncoding::kUtf8: return "UTF-8, converted";
    case CaptureEncoding::kUnclear: return "unclear, cut as Shift_JIS";
  }
  return "";
}

// The journals that killed runs left in the directories the run writes to
// (the current one, and those of the format file's board and search
// files), and what a run would cut back on them: each output file whose
// identity a note names and that is longer than the note says. Nothing is
// shown where there is none, which is nearly always.
void ShowKilledRunRecords() {
  platform::SjisConverter converter;
  std::vector<std::string> outputs = {"telegram.log", "sendmail.log", "mail.log", "chat.log",
                                      "other.log"};
  for (const std::string& name : KnownBoardFileNames()) outputs.push_back(converter.FileName(name));
  for (const std::string& name : SearchFileNames()) outputs.push_back(converter.FileName(name));
  std::vector<std::string> directories;
  for (const std::string& output : outputs) {
    const std::string directory = platform::DirectoryPart(output);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  }
  const std::vector<std::optional<platform::FileIdentity>> identities =
      platform::IdentitiesOf(outputs);
  bool heading = false;
  for (const std::string& directory : directories) {
    for (const FoundJournal& journal : JournalsIn(directory)) {
      if (!heading) Say("-- KILLED RUNS --\n");
      heading = true;
      if (journal.run_alive) {
        SayFormat("Journal  : %s (its run is still going: left alone)\n", journal.path.c_str());
        continue;
      }
      if (journal.contents.kind != JournalContents::Kind::kJournal) {
        SayFormat("Journal  : %s (%s)\n", journal.path.c_str(),
                  journal.contents.kind == JournalContents::Kind::kGarbage
                      ? "holds no note: a run would remove it"
                      : "of another version: left alone");
        continue;
      }
      SayFormat("Journal  : %s (of a run that is gone)\n", journal.path.c_str());
      for (const auto& [slot, note] : journal.contents.notes) {
        bool named = false;
        for (size_t k = 0; k < outputs.size(); ++k) {
          if (!identities[k] || *identities[k] != note.identity) continue;
          named = true;
          const std::optional<platform::FileStamp> stamp = platform::StampOf(outputs[k]);
          const uint64_t size = stamp ? stamp->size : 0;
          if (size > note.length) {
            SayFormat("  %s would be cut back from %llu to %llu bytes\n", outputs[k].c_str(),
                      static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(note.length));
          } else {
            SayFormat("  %s is no longer than its note says (%llu bytes): nothing to cut\n",
                      outputs[k].c_str(), static_cast<unsigned long long>(note.length));
          }
          break;
        }
        if (!named) {
          SayFormat("  a note about a file the format file does not name (%llu bytes)\n",
                    static_cast<unsigned long long>(note.length));
        }
      }
    }
  }
}

// The check's side of a run over the logs: every pass counts what it
// would write and says nothing, and the check reports, log by log, what
// the passes met, and at the end what the run would append.
class Check final : public LogSetCheck {
 public:
  Check() : numbers_(FormatFileLineNumbers()) {
    for (uint32_t index = 0; index < FormatLineCount(); ++index) {
      if (FormatLineAt(index).starts_with('0')) boards_.push_back(index);
    }
    number_width_ = static_cast<int>(
        std::to_string(numbers_.empty() ? 1 : *std::max_element(numbers_.begin(), numbers_.end()))
            .size());
  }

  void PassedOver(const std::string& path, const char* why) override {
    Say("-- LOG --\n");
    SayFormat("Path     : %s\n", path.c_str());
    SayFormat("Not cut  : %s\n", why);
  }

  void BeforeLog(LogPasses& passes, const std::string& path, uint64_t size) override {
    for (Pass* pass : passes.All()) {
      pass->outputs.StartCounting();
      pass->console.Silence();
      pass->tally.Start(true);
      pass->boards.Start(true);
    }
    size_ = size;
    // What the log is goes out before its passes, so that a log that fails
    // them is named.
    Say("-- LOG --\n");
    SayFormat("Path     : %s\n", path.c_str());
    SayFormat("Size     : %s\n", Counted(size, "byte", "bytes").c_str());
    SayFormat("Encoding : %s\n", LogEncodingName(path));
  }

  void AfterLog(LogPasses& passes, const std::string& path, const DataEnd& end,
                const LogTextFaults& text, const char* keep) override {
    if (!text.words.empty()) SayFormat("Text     : %s\n", text.words.c_str());
    if (end.ended_early) {
      const uint64_t ctrl_z = *end.ctrl_z;
      SayFormat(
          "Data     : ends at a Ctrl-Z at byte offset %llu; the %llu bytes after it are "
          "not cut\n",
          static_cast<unsigned long long>(ctrl_z),
          static_cast<unsigned long long>(size_ > ctrl_z ? size_ - ctrl_z : 0));
    }
    ShowTests(passes);
    if (options.PassMode != 1) {
      ShowBoardSections(passes);
      ShowUnknownLines(passes);
    }
    TakeCounts(passes);
    if (options.DeleteLog) {
      if (keep != nullptr) {
        SayFormat("Keep  :%s (%s)\n", path.c_str(), keep);
      } else {
        SayFormat("Would delete:%s\n", path.c_str());
      }
    }
  }

  void AfterLogs() override {
    std::vector<const CountedFile*> shown;
    for (const CountedFile& file : appended_) {
      if (file.refusal.empty()) shown.push_back(&file);
    }
    if (shown.empty()) {
      Say("Would append: nothing\n");
      return;
    }
    Say("Would append:\n");
    for (const CountedFile* file : shown) {
      SayFormat("  %llu bytes in %llu section(s) to %s\n",
                static_cast<unsigned long long>(file->bytes),
                static_cast<unsigned long long>(file->sections), file->name.c_str());
    }
  }

 private:
  // "  line  8  ", where a line of the format file is named.
  std::string LineStart(uint32_t index) const {
    char start[32];
    std::snprintf(start, sizeof start, "  line %*u  ", number_width_, numbers_[index]);
    return start;
  }

  // How often each key's test held, over every pass, in a table as wide as
  // the largest count allows. The user's ID is no test of its own: it
  // begins the chat notices, whose tests count.
  void ShowTests(LogPasses& passes) {
    std::vector<std::pair<MessageId, uint64_t>> counts;
    size_t digits = 1;
    for (int k = 0; k < kMessageCount; ++k) {
      const MessageId id = static_cast<MessageId>(k);
      if (id == MyIDMes) continue;
      uint64_t count = 0;
      for (Pass* pass : passes.All()) count += pass->tally.count(id);
      counts.emplace_back(id, count);
      digits = std::max(digits, std::to_string(count).size());
    }
    constexpr size_t kKeyWidth = 13;  // "#TeleHeadMes="
    const size_t cell = kKeyWidth + 1 + digits;
    size_t columns = 3;
    while (columns > 1 && 2 + columns * cell + 2 * (columns - 1) > kReportWidth) --columns;
    Say("Tests    : how often each key's test held on the log's lines\n");
    std::string row;
    for (size_t k = 0; k < counts.size(); ++k) {
      char text[64];
      std::snprintf(text, sizeof text, "%-*s %*llu", static_cast<int>(kKeyWidth),
                    MessageKey(counts[k].first), static_cast<int>(digits),
                    static_cast<unsigned long long>(counts[k].second));
      row += "  " + std::string(text);
      if (k % columns == columns - 1 || k + 1 == counts.size()) {
        Say((row + "\n").c_str());
        row.clear();
      }
    }
  }

  // The sections each board entry opened; an entry that a line before it
  // shadows, or that names no file, opens none.
  void ShowBoardSections(LogPasses& passes) {
    if (boards_.empty()) {
      Say("Boards   : none\n");
      return;
    }
    SayFormat("Boards   : %s\n", Counted(boards_.size(), "entry", "entries").c_str());
    for (uint32_t index : boards_) {
      uint64_t sections = 0;
      for (Pass* pass : passes.All()) sections += pass->boards.sections(index);
      console_.SaySjis((LineStart(index) + QuotedText(FormatLineAt(index)) + "  " +
                        Counted(sections, "section", "sections") + "\n")
                           .c_str());
    }
  }

  // The lines that pass 2 looked up and that no entry names: the boards of
  // the capture that the format file leaves out.
  void ShowUnknownLines(LogPasses& passes) {
    std::unordered_map<std::string, uint64_t> merged;
    uint64_t unkept = 0;
    for (Pass* pass : passes.All()) {
      for (BoardTally::Unknown& unknown : pass->boards.UnknownLines()) {
        merged[std::move(unknown.line)] += unknown.count;
      }
      unkept += pass->boards.unkept();
    }
    if (merged.empty() && unkept == 0) {
      Say("Unnamed  : none\n");
      return;
    }
    std::vector<std::pair<std::string, uint64_t>> lines(merged.begin(), merged.end());
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    uint64_t lookups = 0;
    for (const auto& line : lines) lookups += line.second;
    SayFormat("Unnamed  : %s that no board entry names, looked up %s\n",
              Counted(lines.size(), "line", "lines").c_str(),
              Counted(lookups, "time", "times").c_str());
    const size_t shown = std::min(lines.size(), kUnknownLinesShown);
    const int digits = lines.empty() ? 1 : static_cast<int>(std::to_string(lines[0].second).size());
    for (size_t k = 0; k < shown; ++k) {
      char count[32];
      std::snprintf(count, sizeof count, "  %*llu  ", digits,
                    static_cast<unsigned long long>(lines[k].second));
      console_.SaySjis((count + QuotedText(lines[k].first) + "\n").c_str());
    }
    if (lines.size() > shown) {
      uint64_t rest = 0;
      for (size_t k = shown; k < lines.size(); ++k) rest += lines[k].second;
      SayFormat("  and %s, looked up %s\n",
                Counted(lines.size() - shown, "more line", "more lines").c_str(),
                Counted(rest, "time", "times").c_str());
    }
    if (unkept > 0) {
      SayFormat(
          "  only the first %llu distinct lines were kept: %s of other lines are not "
          "shown\n",
          static_cast<unsigned long long>(BoardTally::kMaxUnknownLines),
          Counted(unkept, "lookup", "lookups").c_str());
    }
  }

  // Adds what each pass counted for the log to the run's files, each file
  // once, in the order in which the passes one after the other first
  // write them: pass by pass, and within a pass as it met them. A file that
  // a run could not open is told of here, where the run would end.
  void TakeCounts(LogPasses& passes) {
    std::vector<std::string> refused;
    for (Pass* pass : passes.All()) {
      for (CountedFile& file : pass->outputs.TakeCounts()) {
        const std::string key = file.Key();
        if (!file.refusal.empty() &&
            std::find(refused.begin(), refused.end(), key) == refused.end()) {
          refused.push_back(key);
          SayFormat("Warning  : a run cannot open %s (%s) and would end there with code 2\n",
                    file.name.c_str(), file.refusal.c_str());
        }
        const auto [at, added] = appended_at_.emplace(key, appended_.size());
        if (added) {
          appended_.push_back(std::move(file));
          continue;
        }
        CountedFile& known = appended_[at->second];
        known.bytes += file.bytes;
        known.sections += file.sections;
        if (known.refusal.empty()) known.refusal = std::move(file.refusal);
      }
    }
  }

  std::vector<uint32_t> numbers_;  // each format line's number in the file
  int number_width_ = 1;
  std::vector<uint32_t> boards_;  // the place of each board entry's header
  uint64_t size_ = 0;             // the size of the log being cut
  std::vector<CountedFile> appended_;
  std::unordered_map<std::string, size_t> appended_at_;
  // The Shift_JIS texts of the report go out through a converter of its own.
  Console console_;
};

}  // namespace

void RunCheck(std::string& format_name, const std::vector<std::string>& log_names) {
  FormatReading reading;
  LoadFormatFile(format_name, &reading);
  ShowFormatReport(format_name, reading);
  ShowKilledRunRecords();
  if (log_names.empty()) FatalExit(ExitCode::kFin);
  Check check;
  CutLogSet(log_names, &check);
}

}  // namespace vtrim
