// Pass 1: the scan loop that finds where each kind of section begins.
//
// Every line is tested in a fixed order against the messages that open a
// section. A test that holds hands the log to its extractor, and the line
// the extractor hands back goes through the tests after that one only, so
// a line that ends one section can still open the next.

#include <cstdint>

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/normalize.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

// A scan test on a message: the line begins with it over `fixed`
// characters or, where `fixed` is 0, over the message's byte length less
// `less`, a bound that wraps like the 16-bit count it is.
struct ScanTest {
  MessageId id;
  uint16_t fixed;
  int less;
};

constexpr ScanTest kReadNotice{GetMailMes, 0, 0};
constexpr ScanTest kTelegramHeading{TeleHeadMes, 0, 0};
constexpr ScanTest kAddresseeLine{SendForMes, 5, 0};
constexpr ScanTest kMailHeading{MailMes, 0, 0};
constexpr ScanTest kAddresseePrompt{SendIDMes, 15, 0};
constexpr ScanTest kOtherHeadings[] = {{ContentMes, 0, 2}, {ResManMes, 0, 2}, {BinaryMes, 0, 2}};

uint16_t Bound(const ScanTest& test) {
  return test.fixed != 0 ? test.fixed : static_cast<uint16_t>(Len(test.id) - test.less);
}

bool Holds(const char* line, const ScanTest& test) {
  return SjisBeginsWith(line, Mes(test.id), Bound(test));
}

// The first bytes of the lines that some scan test may hold for, so that
// the scan passes over every other line unread.
FirstByteSet ScanTestStarts() {
  MessageTestStarts starts;
  starts.AddByte('"');  // search lines
  for (const ScanTest& test :
       {kReadNotice, kTelegramHeading, kAddresseeLine, kMailHeading, kAddresseePrompt}) {
    starts.AddBeginsWith(test.id, Bound(test));
  }
  if (options.CutNonSection) {
    for (const ScanTest& test : kOtherHeadings) starts.AddBeginsWith(test.id, Bound(test));
  }
  return starts.Bytes();
}

// Runs the scan tests on one line. Returns false when an extractor has
// used up the log, which ends the scan at once.
bool RunScanTests(char* line, char* look_ahead, LineReader& log, int position) {
  if (IsSearchLine(line)) {
    CaptureSearch(line, log);
    if (log.exhausted()) return false;
  }
  if (Holds(line, kReadNotice)) {
    // The host echoes one line after the read notice; it carries nothing.
    if (!log.ReadLine(line)) return false;
    if (!log.ReadLine(line)) return false;
  }
  if (Holds(line, kTelegramHeading)) {
    CaptureTelegram(line, log);
    if (log.exhausted()) return false;
  }
  if (Holds(line, kAddresseeLine)) {
    CaptureSendRun(line, look_ahead, log);
    if (log.exhausted()) return false;
  }
  if (Holds(line, kMailHeading)) {
    CaptureMail(line, log);
    if (log.exhausted()) return false;
  }
  if (Holds(line, kAddresseePrompt)) {
    AppendTimeStamp("sendmail.log", position, StampForm::kBlankFilled);
    CaptureSentMail(line, log);
    if (log.exhausted()) return false;
  }
  if (!options.CutNonSection) return true;
  for (const ScanTest& heading : kOtherHeadings) {
    if (Holds(line, heading)) {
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
  MessageTestStarts starts;
  starts.AddEquals(EntChatMes);
  const FirstByteSet chat_start = starts.Bytes();
  const char* entered = Mes(EntChatMes);
  while (!log.eof()) {
    if (!log.ReadLineBeginningWith(chat_start, line)) break;
    if (SjisEquals(line, entered)) {
      if (options.ShowStatus) StatusTag(31, "Found ChatLog", true);
      CaptureChat(line, log, position);
    }
  }
}

}  // namespace

DataEnd ScanPass1(const std::string& path, int position) {
  AppendTimeStamp("telegram.log", position, StampForm::kZeroFilled);
  LineReader log;
  platform::Error why;
  if (!log.OpenLog(path, &why)) {
    SayFormat("ERR  :%s\n", path.c_str());
    FatalExit(ExitCode::kCannotOpenLog, path, why);
  }
  SayFormat("Target Logfile is %s\n", path.c_str());
  SayFormat("FormatFile is %s\n", FormatFileName.c_str());
  if (options.DisplayCut) Say("Display Log data\n");
  const bool chats = SweepsChats();
  if (chats) Say("Chatlog Searching MODE\n");
  Say("\n-- PASS 1 --\n");

  char line[kLineSize] = "";
  char look_ahead[kLineSize] = "";
  const FirstByteSet starts = ScanTestStarts();
  while (!log.eof()) {
    if (!log.ReadLineBeginningWith(starts, line)) break;
    if (!RunScanTests(line, look_ahead, log, position)) break;
  }
  if (chats) SweepChats(line, log, position);
  log.Close();
  return log.data_end();
}

char* ReplayLine(char* line) {
  if (!NormalizeLine(line)) {
    Say("Too long string data.\n");
    FatalExit(ExitCode::kPointerError);
  }
  return line;
}

}  // namespace vtrim
