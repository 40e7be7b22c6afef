// The passes of a run, and how each log's passes are run: one after the
// other, or side by side on threads of their own.
//
// A big log's passes each read the whole log, and on a machine with cores
// to spare they can read it at the same time, over one reading of the file
// (io/log_read_ahead.h), so that the run takes about as long as its slowest
// pass. Every output file must still receive exactly the bytes, in exactly
// the order, that the passes one after the other give it: pass 1's
// sections, then the chat sweep's, then pass 2's. The passes mostly write
// files of their own; a file that an earlier pass may write too (a board
// file named like a capture file, or like a search entry's file) gets a
// later pass's sections only once the earlier passes have ended, and the
// later passes' console lines wait likewise. Where pass 2 cannot know the
// files pass 1 writes (-L makes their names from the log) or every copied
// line is echoed as it is cut (-R), the passes run one after the other.
//
// The passes' output sets share the run's journals and its write gate, so
// that an interrupt, whichever pass's thread is writing, stops every write
// and cuts back every section under way (InterruptCutBack), and a kill's
// half section is undone by the next run.

#ifndef VTRIM_VTRIM_LOG_PASSES_H_
#define VTRIM_VTRIM_LOG_PASSES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/journal.h"
#include "io/line_reader.h"
#include "io/log_read_ahead.h"
#include "io/log_text.h"
#include "io/output_encoding.h"
#include "io/write_gate.h"
#include "log/pass.h"
#include "platform/platform.h"

namespace vtrim {

// How the passes of the run's logs are run.
enum class PassOrder {
  kBySize,      // side by side for a big log, where the machine has cores
  kOneByOne,    // always one after the other
  kSideBySide,  // side by side for every log, however small
};

struct LogPasses {
  // The order the run's environment asks for (VTRIM_PASSES), and the
  // files each pass may write, from the format file, which must be loaded.
  // Every pass's output set shares `journals` and `gate`, unless
  // VTRIM_JOURNALS is "off" (for measuring what they cost: the run then
  // writes as runs did before them, and neither an interrupt nor a kill is
  // undone).
  LogPasses();

  // Made before the passes, so that they outlive the passes' output sets,
  // whose end may still write.
  RunJournals journals;
  WriteGate gate;
  bool guarded = true;  // the output sets use them

  Pass first;   // pass 1
  Pass chats;   // the chat sweep
  Pass second;  // pass 2, the board cutter

  std::array<Pass*, 3> All() { return {&first, &chats, &second}; }

  // One reading of a log for every pass that reads it: side by side, or
  // one after the other over a log small enough to be read whole. Kept
  // from log to log, so that its ring is made once a run.
  LogReadAhead reading;

  // Tells every pass how the next log is read, as its start decided, and
  // has their files take its encoding where they have none of their own.
  void StartLog(const LogEncoding& decided);

  // The forms of the doubled characters that the log being cut used, and
  // the encodings decided for the output files in this run.
  LogForms forms;
  KnownFileEncodings file_encodings;

  // True when the log of `size` bytes is cut with its passes side by side.
  bool SideBySide(uint64_t size) const;

  // The board files of the format file as pass 2 opens them (in the
  // system's character set), and the identity of each as it stood when
  // first asked for (nothing for a file that did not exist): looked at once
  // a run, however many logs and board entries.
  const std::vector<std::string>& BoardNames();
  const std::vector<std::optional<platform::FileIdentity>>& BoardIdentities();

  // Finds, once a run, the names by which the chat sweep and pass 2 open
  // files that an earlier pass may also write.
  void FindSharedFiles();
  std::vector<std::string> chats_keep_back;
  std::vector<std::string> second_keep_back;

  PassOrder order = PassOrder::kBySize;
  int cores = 1;

 private:
  bool shared_files_known_ = false;
  bool board_names_known_ = false;
  bool board_identities_known_ = false;
  std::vector<std::string> board_names_;
  std::vector<std::optional<platform::FileIdentity>> board_identities_;
};

// Runs the passes of the log `path` one after the other over one reading
// of it, which holds the whole log (at most LogReadAhead::Capacity()
// bytes): the log is opened and read once for all of them. Returns where
// its data ended; nothing, and nothing done, when the log cannot be
// opened or has grown past the reading's room, for the passes to read it
// each for itself. The reading decides first how the log is read
// (StartLog above), and `summary` gets what it found of the log's text. A
// failure ends the run as it does one after the other.
std::optional<DataEnd> CutOneByOneOverOneReading(LogPasses& passes, const std::string& path,
                                                 LogEncoding* decided, LogTextSummary* summary);

// What an interrupt does to the run's output files, on the thread of the
// interrupt's routine: closes the gate, which waits for the writes under
// way and lets no other begin, then cuts each file with a section under
// way back to where that section began, clears its note, and closes and
// removes the run's journals. What the passes hold back (their buffers,
// the sections kept for after an earlier pass, the lines of held consoles)
// is never written: no write passes the gate again, and the temporary
// files holding kept sections vanish with the process. Returns the line
// for standard error: "vtrim: interrupted" and the files cut back.
std::string StopWritesAndCutBack(LogPasses& passes);

// What an interrupt does outside the cut of the logs, where no file is
// being written: erases the progress line and writes "vtrim: interrupted"
// to standard error.
void SayInterrupted();

// While it exists, an interrupt runs StopWritesAndCutBack over `passes`,
// erases the progress line, writes the line to standard error, and ends
// the process by the interrupt. Once it is gone, an interrupt does what
// SayInterrupted does. It must go before `passes` does.
class InterruptCutBack {
 public:
  explicit InterruptCutBack(LogPasses& passes);
  ~InterruptCutBack();
  InterruptCutBack(const InterruptCutBack&) = delete;
  InterruptCutBack& operator=(const InterruptCutBack&) = delete;
};

// Runs the passes of the log `path` side by side and returns where its data
// ended. The shared reading decides first how the log is read (StartLog
// above), and `summary` gets what it found of the log's text. On return
// every pass has ended and its kept sections are written; a failure ends
// the run, after every pass has stopped, with the earliest pass's failure.
// Nothing, and nothing done, when the log cannot be opened: the passes one
// after the other then fail as they do.
std::optional<DataEnd> CutSideBySide(LogPasses& passes, const std::string& path,
                                     LogEncoding* decided, LogTextSummary* summary);

}  // namespace vtrim

#endif  // VTRIM_VTRIM_LOG_PASSES_H_
