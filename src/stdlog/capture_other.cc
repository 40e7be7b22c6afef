// Other-log capture: a listing met outside any section, to "other.log".
//
// With -O, a listing header that no board search announced still opens a
// listing worth keeping. Its entry lines run until the host's next prompt,
// a closing notice or the end of the listing; a telegram that arrives in
// the middle ends it and goes to the telegram capture.

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/line_bytes.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

bool EndsListing(const char* line) {
  return BeginsWith(line, NumberMes, 10) || BeginsWith(line, MoveMes, 10) ||
         BeginsWith(line, SelectMes, 8) || BeginsWithLength(line, ThankMes, 2) ||
         ByteAt(line, 7, '^');
}

// The host repeats the column headings in a long listing.
bool IsRepeatedHeader(const char* line) {
  if (!options.CutNonSection) return false;
  for (MessageId heading : {ContentMes, ResManMes, BaseNoteMes, BinaryMes}) {
    if (BeginsWithLength(line, heading, 2)) return true;
  }
  return false;
}

void WriteOtherLine(CaptureFile& other, const char* line) {
  other.Write(line);
  if (options.DisplayCut) SaySjis("Log:", line);
}

}  // namespace

void CaptureOther(char* line, LineReader& log) {
  if (!log.ReadLine(line)) return;
  // Only a heading with an entry line under it opens a listing.
  if (ByteAt(line, 7, '^') || !IsEntryLine(line)) return;
  StatusTag(36, "Found other Log", true);
  CaptureFile other;
  OpenCapture(other, "other.log");
  WriteOtherLine(other, line);
  for (;;) {
    if (!log.ReadLine(line)) break;
    if (EndsListing(line)) break;
    if (BeginsWithLength(line, TeleMes, 2)) {
      other.Close();
      CaptureTelegram(line, log);
      return;
    }
    if (line[0] == '*' && line[1] == '*') break;
    if (IsRepeatedHeader(line)) continue;
    WriteOtherLine(other, line);
  }
  other.Close();
}

}  // namespace vtrim
