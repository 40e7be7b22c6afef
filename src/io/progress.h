// The progress line: how far a long run is, live on the terminal.
//
// While a run cuts its logs, one line on standard error tells how many of
// the logs found are done, how far the passes are through the logs' bytes
// (each log counts once, so the total is the size of the logs, and each
// read of a log counts for its share of it), the percentage, and the time
// left at the speed so far:
//
//   vtrim: 1,234 of 3,650 logs, 312 of 730 MB, 43 %, 0:07 left
//
// It is drawn only when standard error is a terminal and either standard
// output is not that terminal or the status lines are hidden (-H), so that
// it never mixes into what the tool writes; redrawn in place at most ten
// times a second, and only from the second second of the run on, so that a
// short run shows nothing. It is erased before the run ends, however the
// run ends. It changes no byte of standard output or of any file, and
// nothing about it can fail a run.

#ifndef VTRIM_IO_PROGRESS_H_
#define VTRIM_IO_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vtrim {

// Where the line goes and where its time comes from. The system's own
// serve by default; tests put in their own clock and terminal.
struct ProgressDevices {
  int64_t (*milliseconds)();  // a clock that never goes back
  bool (*error_is_terminal)();
  bool (*output_is_error_terminal)();
  int (*columns)();  // the terminal's width, 0 when not known
  void (*write)(const char* data, size_t size);
};

// The devices of the system: standard error, its terminal, the monotonic
// clock.
ProgressDevices SystemProgressDevices();

// Draws the line with `devices` from the next run on.
void UseProgressDevices(const ProgressDevices& devices);

// The start of a run: the clock starts, the counts of any earlier run are
// forgotten, and nothing is shown until PlanProgress decides it.
void StartProgress();

// The logs the run found (`logs` of them, `log_bytes` bytes together) and
// how many times it reads each log it cuts. Decides, with `status_hidden`
// (-H), whether the line is shown at all.
void PlanProgress(int logs, uint64_t log_bytes, int reads_per_log, bool status_hidden);

// The bytes that one pass has read of the run's logs. Each pass owns one,
// attached to the progress line for as long as the pass exists; the line
// adds up every attached counter. Only a counter that `draws` redraws the
// line: passes that run at once leave the terminal to the one pass whose
// thread writes the console.
struct ReadCounter {
  std::atomic<uint64_t> bytes{0};
  bool draws = true;
};

// Makes `counter` part of the line's figures, or no longer. StartProgress
// sets every attached counter back to 0.
void AttachReadCounter(ReadCounter* counter);
void DetachReadCounter(ReadCounter* counter);

// Bytes that a pass has just read from a log. Called once per block read,
// it is where the line is redrawn when it is due.
void CountLogBytes(ReadCounter& counter, size_t bytes);

// Redraws the line when it is due, for a thread that waits while passes
// on other threads read.
void RedrawProgressWhenDue();

// A log found is done with, cut or passed over; `size` is the size it was
// planned with. From here on the total counts what its reads really read,
// so the line comes to 100 % when the last read of the last log ends, even
// for a log that changed size or was passed over.
void FinishLogInProgress(uint64_t size);

// Standard output is about to get `data`: when it shares the terminal
// with the line, the line is erased first and is not drawn again before
// standard output has finished a line.
void MakeWayForConsole(const char* data, size_t size);

// A line of the tool's own is about to go to standard error: the line is
// erased first if it is drawn, and drawn again when it is next due.
void MakeWayForStandardError();

// The end of the run: the line is erased if it is drawn, and stays away.
void EndProgress();

// The run was interrupted: the line is erased if it is drawn, and is never
// drawn again. For the interrupt's routine, on a thread of its own: it
// waits for a drawing under way to end, never for standard output.
void InterruptProgress();

// What the line tells.
struct ProgressFigures {
  int logs_done = 0;
  int logs_found = 0;
  uint64_t bytes_read = 0;   // by every read of every log
  uint64_t bytes_total = 0;  // all that the reads will read
  int64_t elapsed_ms = 0;
  int reads_per_log = 1;
};

// The text of the line for `figures`. The bytes shown are the logs' own:
// the bytes read and the total, each divided by the reads of each log (no
// read counts as one), so each read counts for its share of its log. The
// percentage and the time left come from the bytes read as they are. Sizes
// are in decimal units (kB is 1,000 bytes, MB 1,000,000), in the largest
// unit in which the total shown comes to at least 10, both figures rounded
// down, and the percentage too; the time left is rounded up to the second,
// as m:ss, or h:mm:ss from an hour on, and is "-:--" until a byte has been
// read. On a terminal `columns` wide (0: not known) the text keeps off the
// last column: it leaves out the logs, then the bytes, then is cut short.
void ComposeProgressLine(const ProgressFigures& figures, int columns, std::string* line);

}  // namespace vtrim

#endif  // VTRIM_IO_PROGRESS_H_
