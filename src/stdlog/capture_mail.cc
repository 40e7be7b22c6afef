// Mail: what was read to "mail.log", what was sent to "sendmail.log".
//
// Reading mail, the host shows a listing under its heading and then, once
// a mail is chosen, its text up to the question whether to delete it. The
// listing itself is kept only as far as its first line; a "^" in the date
// column of a line the host shows there means the reading was broken off.
// Sending mail, everything typed after the addressee prompt is the mail,
// up to the confirmation or the menu prompt; it is replayed through the
// line normaliser since the user's corrections are in the log as typed.

#include <cstdint>

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/line_bytes.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

bool CaretAtDate(const char* line) { return ByteAt(line, 7, '^'); }

bool IsBrokenOffEntry(const char* line) { return IsEntryLine(line) && CaretAtDate(line); }

void WriteMail(Pass& pass, CaptureFile& mail, const char* text) {
  mail.Write(text);
  if (options.DisplayCut) pass.console.SaySjis(text);
}

// Reads the first two lines under the heading and, when the second is a
// listing entry, passes over the rest of the listing up to the next
// heading. False when the capture ends first, by a "^" line or the end of
// the log; the first line is then lost.
bool PassListing(char* line, char* first_line, Pass& pass) {
  if (!pass.log.ReadLine(first_line) || CaretAtDate(first_line)) return false;
  if (!pass.log.ReadLine(line) || CaretAtDate(line)) return false;
  if (options.ShowStatus) pass.console.StatusTag(34, "Found Mail", true);
  if (!IsEntryLine(line)) return true;
  while (!Equals(pass, line, MailMes)) {
    if (!pass.log.ReadLine(line) || CaretAtDate(line)) return false;
  }
  return true;
}

// Copies the mail's text up to the deletion question or notice. A heading
// shown again is dropped with the entry line after it, and the line that
// follows them is kept whatever it is.
void CopyMailText(char* line, Pass& pass, CaptureFile& mail) {
  for (;;) {
    if (!pass.log.ReadLine(line)) return;
    if (Equals(pass, line, DelMailMes)) return;
    if (BeginsWith(pass, line, MailDelMes, 10)) return;
    if (IsBrokenOffEntry(line)) return;
    if (Equals(pass, line, MailMes)) {
      if (!pass.log.ReadLine(line)) return;
      if (IsBrokenOffEntry(line)) return;
      if (IsEntryLine(line) && ByteAt(line, 35, '#')) {
        if (!pass.log.ReadLine(line)) return;
      }
    }
    // A last line without a line feed is the host's prompt, not mail text.
    if (pass.log.eof()) return;
    WriteMail(pass, mail, line);
  }
}

}  // namespace

void CaptureMail(char* line, Pass& pass) {
  CaptureFile mail;
  OpenCapture(pass, mail, "mail.log");
  if (!options.DropHeader) WriteMail(pass, mail, line);
  char first_line[kLineSize];
  if (PassListing(line, first_line, pass)) {
    WriteMail(pass, mail, first_line);
    CopyMailText(line, pass, mail);
  }
  mail.Close();
}

void CaptureSentMail(char* line, Pass& pass) {
  if (options.ShowStatus) pass.console.StatusTag(34, "Sending Mail", true);
  CaptureFile sent;
  OpenCapture(pass, sent, "sendmail.log");
  const uint16_t header_bound = static_cast<uint16_t>(Len(HeaderMes) - 2);
  while (pass.log.ReadLine(line)) {
    if (BeginsWith(pass, line, SendMenuMes, 10)) break;
    if (BeginsWith(pass, line, HeaderMes, header_bound)) break;
    ReplayLine(pass, line);
    sent.Write(line);
    if (options.DisplayCut) pass.console.SaySjis("Send:", line);
  }
  sent.Close();
}

}  // namespace vtrim
