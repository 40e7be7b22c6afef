// Pass 1: the scan loop that finds where each kind of section begins.
//
// Every line is tested in a fixed order against the messages that open a
// section. A test that holds hands the log to its extractor, and the line
// the extractor hands back goes through the tests after that one only, so
// a line that ends one section can still open the next.

#include <cstdint>

#include "io/console.h"
#include "stdlog/stdlog.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

bool IsSearchLine(const char* line) { return line[0] == '"' && line[1] == ';'; }

// A prefix test whose bound is a message's byte length less `less`; the
// bound wraps like the 16-bit count it is.
bool BeginsWithLess(const char* line, MessageId id, int less) {
  return SjisCompareN(line, Mes(id), static_cast<uint16_t>(Len(id) - less)) == 0;
}

// Runs the scan tests on one line. Returns false when an extractor has
// used up the log, which ends the scan at once.
bool RunScanTests(char* line, char* look_ahead, LineReader& log,
                  int position) {
  if (IsSearchLine(line)) {
    CaptureSearch(line, log);
    if (log.exhausted()) return false;
  }
  if (BeginsWithLess(line, GetMailMes, 0)) {
    // The host echoes one line after the read notice; it carries nothing.
    if (!log.ReadLine(line)) return false;
    if (!log.ReadLine(line)) return false;
  }
  if (BeginsWithLess(line, TeleHeadMes, 0)) {
    CaptureTelegram(line, log);
    if (log.exhausted()) return false;
  }
  if (SjisCompareN(line, Mes(SendForMes), 5) == 0) {
    CaptureSendRun(line, look_ahead, log);
    if (log.exhausted()) return false;
  }
  if (BeginsWithLess(line, MailMes, 0)) {
    CaptureMail(line, log);
    if (log.exhausted()) return false;
  }
  if (SjisCompareN(line, Mes(SendIDMes), 15) == 0) {
    AppendTimeStamp("sendmail.log", position, StampForm::kBlankFilled);
    CaptureSentMail(line, log);
    if (log.exhausted()) return false;
  }
  if (!options.CutNonSection) return true;
  for (MessageId heading : {ContentMes, ResManMes, BinaryMes}) {
    if (BeginsWithLess(line, heading, 2)) {
      CaptureOther(line, log);
      if (log.exhausted()) return false;
    }
  }
  return true;
}

// The chat sweep: a second read of the whole log for chats, so that a chat
// held inside any other section is found too.
void SweepChats(char* line, LineReader& log, int position) {
  if (options.ShowStatus) StatusTag(31, "Searching ChatLog", true);
  log.Rewind();
  while (!log.eof()) {
    if (!log.ReadLine(line)) break;
    if (SjisCompare(line, Mes(EntChatMes)) == 0) {
      if (options.ShowStatus) StatusTag(31, "Found ChatLog", true);
      CaptureChat(line, log, position);
    }
  }
}

}  // namespace

void ScanPass1(const std::string& path, int position) {
  AppendTimeStamp("telegram.log", position, StampForm::kZeroFilled);
  LineReader log;
  if (!log.Open(path)) {
    SayFormat("ERR  :%s\n", path.c_str());
    FatalExit(2);
  }
  SayFormat("Target Logfile is %s\n", path.c_str());
  SayFormat("FormatFile is %s\n", FormatFileName.c_str());
  if (options.DisplayCut) Say("Display Log data\n");
  bool chats = options.MyIdGiven && options.ChatMode;
  if (chats) Say("Chatlog Searching MODE\n");
  Say("\n-- PASS 1 --\n");

  char line[kLineSize] = "";
  char look_ahead[kLineSize] = "";
  while (!log.eof()) {
    if (!log.ReadLine(line)) break;
    if (!RunScanTests(line, look_ahead, log, position)) break;
  }
  if (chats) SweepChats(line, log, position);
  log.Close();
}

}  // namespace vtrim
