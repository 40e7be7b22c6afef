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

bool EndsListing(Pass& pass, const char* line) {
  return BeginsWith(pass, line, NumberMes, 10) || BeginsWith(pass, line, MoveMes, 10) ||
         BeginsWith(pass, line, SelectMes, 8) || BeginsWithLength(pass, line, ThankMes, 2) ||
         ByteAt(line, 7, '^');
}

// The host repeats the column headings in a long listing.
bool IsRepeatedHeader(Pass& pass, const char* line) {
  if (!options.CutNonSection) return false;
  for (MessageId heading : {ContentMes, ResManMes, BaseNoteMes, BinaryMes}) {
    if (BeginsWithLength(pass, line, heading, 2)) return true;
  }
  return false;
}

void WriteOtherLine(Pass& pass, CaptureFile& other, const char* line) {
  other.Write(line);
  if (options.DisplayCut) pass.console.SaySjis("Log:", line);
}

}  // namespace

void CaptureOther(char* line, Pass& pass) {
  if (!pass.log.ReadLine(line)) return;
  // Only a heading with an entry line under it opens a listing.
  if (ByteAt(line, 7, '^') || !IsEntryLine(line)) return;
  pass.console.StatusTag(36, "Found other Log", true);
  CaptureFile other;
  OpenCapture(pass, other, "other.log");
  WriteOtherLine(pass, other, line);
  for (;;) {
    if (!pass.log.ReadLine(line)) break;
    if (EndsListing(pass, line)) break;
    if (BeginsWithLength(pass, line, TeleMes, 2)) {
      other.Close();
      CaptureTelegram(line, pass);
      return;
    }
    if (line[0] == '*' && line[1] == '*') break;
    if (IsRepeatedHeader(pass, line)) continue;
    WriteOtherLine(pass, other, line);
  }
  other.Close();
}

}  // namespace vtrim
