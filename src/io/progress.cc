// The progress line: the counts, when it is drawn, and its text.

#include "io/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace vtrim {

namespace {

constexpr int64_t kQuietMs = 1000;            // a run this short shows nothing
constexpr int64_t kRedrawEveryMs = 100;       // at most ten drawings a second
constexpr char kEraseToLineEnd[] = "\x1b[K";  // from the cursor on
constexpr char kErase[] = "\r\x1b[K";         // the whole line, from its start

constexpr ProgressDevices kSystemDevices{
    .milliseconds = platform::MonotonicMilliseconds,
    .error_is_terminal = platform::StandardErrorIsTerminal,
    .output_is_error_terminal = platform::StandardOutputIsStandardErrorTerminal,
    .columns = platform::StandardErrorColumns,
    .write = platform::WriteStandardError,
};
ProgressDevices devices = kSystemDevices;

struct Progress {
  bool shown = false;
  bool shares_terminal = false;  // standard output writes to the same terminal
  bool console_mid_line = false;
  int64_t start_ms = 0;
  int64_t last_draw_ms = 0;
  int logs_found = 0;
  int logs_done = 0;
  int reads_per_log = 0;
  uint64_t bytes_total = 0;
  uint64_t read_at_last_finish = 0;
  std::string line;  // kept, so that drawing allocates nothing once it has run
  // An interrupt's routine erases the line from a thread of its own: the
  // line's writes take turns under this lock, and after the routine none
  // is drawn again.
  std::mutex terminal;
  bool interrupted = false;
};
Progress progress;

// The counters of the passes that exist: a run has at most a few.
constexpr int kMaxCounters = 8;
ReadCounter* counters[kMaxCounters];
int counter_count = 0;

// What every pass has read so far. A pass on another thread may be adding
// to its counter meanwhile; the figure is a moment's, which is all the
// line needs.
uint64_t BytesRead() {
  uint64_t read = 0;
  for (int k = 0; k < counter_count; ++k)
    read += counters[k]->bytes.load(std::memory_order_relaxed);
  return read;
}

// Changed under progress.terminal; read without it where only a lock taken
// when the line must go would cost anything.
std::atomic<bool> line_drawn = false;

void Erase() {
  std::lock_guard<std::mutex> hold(progress.terminal);
  if (!line_drawn) return;
  devices.write(kErase, sizeof kErase - 1);
  line_drawn = false;
}

void Draw(int64_t now, int64_t elapsed) {
  ProgressFigures figures;
  figures.logs_done = progress.logs_done;
  figures.logs_found = progress.logs_found;
  figures.bytes_read = BytesRead();
  figures.bytes_total = progress.bytes_total;
  figures.elapsed_ms = elapsed;
  figures.reads_per_log = progress.reads_per_log;
  progress.line.clear();
  progress.line.push_back('\r');
  ComposeProgressLine(figures, devices.columns(), &progress.line);
  progress.line.append(kEraseToLineEnd);
  // What standard output holds back would otherwise come out over the line.
  // The flush is outside the lock: a reader that stopped reading would
  // otherwise keep an interrupt from erasing.
  if (progress.shares_terminal) platform::FlushConsole();
  std::lock_guard<std::mutex> hold(progress.terminal);
  if (progress.interrupted) return;
  line_drawn = true;
  devices.write(progress.line.data(), progress.line.size());
  progress.last_draw_ms = now;
}

void DrawWhenDue() {
  if (!progress.shown) return;
  const int64_t now = devices.milliseconds();
  const int64_t elapsed = now - progress.start_ms;
  if (elapsed < kQuietMs) return;
  if (line_drawn && now - progress.last_draw_ms < kRedrawEveryMs) return;
  if (progress.shares_terminal && progress.console_mid_line) return;
  Draw(now, elapsed);
}

// Appends `value` with a comma between each group of three digits.
void AppendGrouped(uint64_t value, std::string* text) {
  char digits[32];
  const int count =
      std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  for (int k = 0; k < count; ++k) {
    if (k > 0 && (count - k) % 3 == 0) text->push_back(',');
    text->push_back(digits[k]);
  }
}

struct SizeUnit {
  uint64_t bytes;
  const char* name;
};
constexpr SizeUnit kUnits[] = {
    {1, "B"}, {1000, "kB"}, {1000000, "MB"}, {1000000000, "GB"}, {1000000000000, "TB"},
};

const SizeUnit& UnitFor(uint64_t total) {
  const SizeUnit* chosen = &kUnits[0];
  for (const SizeUnit& unit : kUnits) {
    if (total / unit.bytes >= 10) chosen = &unit;
  }
  return *chosen;
}

void AppendLogs(const ProgressFigures& figures, std::string* text) {
  AppendGrouped(static_cast<uint64_t>(figures.logs_done), text);
  text->append(" of ");
  AppendGrouped(static_cast<uint64_t>(figures.logs_found), text);
  text->append(" logs, ");
}

// A user reads the figure as the size of the logs, not as what the passes
// over them add up to.
void AppendBytes(const ProgressFigures& figures, uint64_t read, std::string* text) {
  const auto reads = static_cast<uint64_t>(std::max(figures.reads_per_log, 1));
  const uint64_t total = figures.bytes_total / reads;
  const SizeUnit& unit = UnitFor(total);
  AppendGrouped(read / reads / unit.bytes, text);
  text->append(" of ");
  AppendGrouped(total / unit.bytes, text);
  text->push_back(' ');
  text->append(unit.name);
  text->append(", ");
}

void AppendPercent(const ProgressFigures& figures, uint64_t read, std::string* text) {
  const uint64_t percent = figures.bytes_total == 0 ? 100 : read * 100 / figures.bytes_total;
  AppendGrouped(percent, text);
  text->append(" %");
}

// The time the bytes not yet read take at the speed so far.
void AppendTimeLeft(const ProgressFigures& figures, uint64_t read, std::string* text) {
  text->append(", ");
  if (read == 0 && figures.bytes_total > 0) {
    text->append("-:-- left");
    return;
  }
  const double left_ms = read == 0 ? 0.0
                                   : static_cast<double>(figures.bytes_total - read) *
                                         static_cast<double>(figures.elapsed_ms) /
                                         static_cast<double>(read);
  const auto seconds = static_cast<uint64_t>(std::ceil(left_ms / 1000.0));
  char time[48];
  if (seconds >= 3600) {
    std::snprintf(time, sizeof time, "%llu:%02u:%02u left",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(time, sizeof time, "%u:%02u left", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  text->append(time);
}

// The shapes of the line, widest first: what a narrow terminal drops.
enum Shape { kEverything, kWithoutLogs, kPercentAndTime, kPercentOnly };

void AppendShape(Shape shape, const ProgressFigures& figures, std::string* text) {
  const uint64_t read = std::min(figures.bytes_read, figures.bytes_total);
  text->append("vtrim: ");
  if (shape == kEverything) AppendLogs(figures, text);
  if (shape <= kWithoutLogs) AppendBytes(figures, read, text);
  AppendPercent(figures, read, text);
  if (shape <= kPercentAndTime) AppendTimeLeft(figures, read, text);
}

}  // namespace

ProgressDevices SystemProgressDevices() { return kSystemDevices; }

void UseProgressDevices(const ProgressDevices& replacement) { devices = replacement; }

void StartProgress() {
  progress.shown = false;
  progress.shares_terminal = false;
  progress.console_mid_line = false;
  progress.start_ms = devices.milliseconds();
  progress.last_draw_ms = progress.start_ms;
  progress.logs_found = progress.logs_done = progress.reads_per_log = 0;
  progress.bytes_total = 0;
  for (int k = 0; k < counter_count; ++k) counters[k]->bytes.store(0, std::memory_order_relaxed);
  progress.read_at_last_finish = 0;
  std::lock_guard<std::mutex> hold(progress.terminal);
  progress.interrupted = false;
  line_drawn = false;
}

void PlanProgress(int logs, uint64_t log_bytes, int reads_per_log, bool status_hidden) {
  progress.logs_found = logs;
  progress.reads_per_log = reads_per_log;
  progress.bytes_total = log_bytes * static_cast<uint64_t>(reads_per_log);
  if (!devices.error_is_terminal()) return;
  progress.shares_terminal = devices.output_is_error_terminal();
  progress.shown = !progress.shares_terminal || status_hidden;
}

void AttachReadCounter(ReadCounter* counter) {
  for (int k = 0; k < counter_count; ++k) {
    if (counters[k] == counter) return;
  }
  if (counter_count < kMaxCounters) counters[counter_count++] = counter;
}

void DetachReadCounter(ReadCounter* counter) {
  for (int k = 0; k < counter_count; ++k) {
    if (counters[k] != counter) continue;
    counters[k] = counters[--counter_count];
    return;
  }
}

void CountLogBytes(ReadCounter& counter, size_t bytes) {
  counter.bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (counter.draws) DrawWhenDue();
}

void RedrawProgressWhenDue() { DrawWhenDue(); }

void FinishLogInProgress(uint64_t size) {
  const uint64_t planned = size * static_cast<uint64_t>(progress.reads_per_log);
  const uint64_t read = BytesRead();
  const uint64_t read_of_log = read - progress.read_at_last_finish;
  progress.bytes_total =
      progress.bytes_total - std::min(planned, progress.bytes_total) + read_of_log;
  progress.read_at_last_finish = read;
  ++progress.logs_done;
  DrawWhenDue();
}

void MakeWayForConsole(const char* data, size_t size) {
  if (size == 0 || !progress.shares_terminal) return;
  if (line_drawn) Erase();
  progress.console_mid_line = data[size - 1] != '\n';
}

void MakeWayForStandardError() {
  if (line_drawn) Erase();
}

void EndProgress() {
  if (line_drawn) Erase();
  progress.shown = false;
}

void InterruptProgress() {
  std::lock_guard<std::mutex> hold(progress.terminal);
  progress.interrupted = true;
  if (!line_drawn) return;
  devices.write(kErase, sizeof kErase - 1);
  line_drawn = false;
}

void ComposeProgressLine(const ProgressFigures& figures, int columns, std::string* line) {
  const size_t start = line->size();
  for (Shape shape : {kEverything, kWithoutLogs, kPercentAndTime, kPercentOnly}) {
    line->resize(start);
    AppendShape(shape, figures, line);
    if (columns <= 0 || line->size() - start < static_cast<size_t>(columns)) return;
  }
  line->resize(start + static_cast<size_t>(std::max(columns - 1, 0)));
}

}  // namespace vtrim
