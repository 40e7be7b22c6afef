// The check's driver: the format file's report, then the logs'.

#include "vtrim/check_run.h"

#include "log/log.h"
#include "vtrim/format_file.h"
#include "vtrim/format_report.h"

namespace vtrim {

void RunCheck(std::string& format_name, const std::vector<std::string>& log_names) {
  FormatReading reading;
  LoadFormatFile(format_name, &reading);
  ShowFormatReport(format_name, reading);

  // The logs come here, found as a run finds them: for each, its name, size
  // and encoding, how often each message's test held and what each board
  // entry cut, and the board lines that no entry names; then, over all
  // logs, what the run would append to each file. The passes are to run
  // unchanged over an output set that counts what it would write.
  static_cast<void>(log_names);

  FatalExit(ExitCode::kFin);
}

}  // namespace vtrim
