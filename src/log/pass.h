// One pass over one log: everything the pass changes while it reads.
//
// A log's cut is pass 1, the chat sweep and pass 2, and each reads the log
// from its start with a reader of its own, writes its sections to output
// files of its own, and tells the user what it finds through a console of
// its own. Keeping all of that in one object per pass, owned by the run,
// lets passes run one after the other or side by side without sharing
// anything that changes; what every pass only reads (the options, the
// messages, the log list) stays in the shared records of log/log.h.

#ifndef VTRIM_LOG_PASS_H_
#define VTRIM_LOG_PASS_H_

#include <atomic>
#include "io/console.h"

#include "io/line_reader.h"
#include "io/log_read_ahead.h"
#include "io/output_files.h"
#include "io/progress.h"
#include "log/board_tally.h"
#include "log/message_tally.h"

namespace vtrim {

struct Pass {
  Pass() { AttachReadCounter(&read); }
  ~Pass() { DetachReadCounter(&read); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  LineReader log;      // the log being cut
  OutputSet outputs;   // the files the pass appends to
  Console console;     // its status lines and echoes
  MessageTally tally;  // which of the host's messages it met
  BoardTally boards;   // what its board lookups met
  ReadCounter read;    // what it read, for the progress line
  int position = 0;    // the log's place in the LogList, for its time stamps
  // How the log is read, as its start decided before any pass ran: a pass
  // whose reader is not open yet opens it and reads it so.
  LogEncoding encoding;

  // Where the pass reads its log from when it runs beside other passes:
  // the shared reading and its place in it; none when it reads the file
  // itself. And what tells it that an earlier pass failed.
  LogReadAhead* shared_log = nullptr;
  int shared_reader = 0;
  const std::atomic<bool>* stop = nullptr;
};

}  // namespace vtrim

#endif  // VTRIM_LOG_PASS_H_
