// Received telegrams: a listing copied to "telegram.log".
//
// The host lists telegrams as a table under a heading. Only the columns
// from the date on carry anything worth keeping, so every line is cut at
// byte 7, which leaves out the number column and the two blanks after it.
// The heading may come again inside one listing and is never kept; the
// closing line ends the listing and is not kept either.

#include <cstring>

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

// Where the date column starts in a listing line.
constexpr int kDateColumn = 7;

// The line from the date column on; a line too short to reach it gives an
// empty text.
const char* FromDateColumn(const char* line) {
  if (std::strlen(line) <= kDateColumn) return "";
  return line + kDateColumn;
}

}  // namespace

void CaptureTelegram(char* line, Pass& pass) {
  if (options.ShowStatus) pass.console.StatusTag(33, "Found Telegram", true);
  CaptureFile telegrams;
  OpenCapture(pass, telegrams, "telegram.log");
  while (pass.log.ReadLine(line)) {
    if (Equals(pass, line, TeleHeadMes)) continue;
    if (Equals(pass, line, OverMes)) break;
    const char* text = FromDateColumn(line);
    telegrams.Write(text);
    if (options.DisplayCut) pass.console.SaySjis("Telegram:", text);
  }
  telegrams.Close();
}

}  // namespace vtrim
