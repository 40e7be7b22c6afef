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

bool Holds(Pass& pass, const char* line, const ScanTest& test) {
  return BeginsWith(pass, line, test.id, Bound(test));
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
bool RunScanTests(char* line, char* look_ahead, Pass& pass) {
  if (IsSearchLine(line)) {
    CaptureSearch(line, pass);
    if (pass.log.exhausted()) return false;
  }
  if (Holds(pass, line, kReadNotice)) {
    // The host echoes one line after the read notice; it carries nothing.
    if (!pass.log.ReadLine(line)) return false;
    if (!pass.log.ReadLine(line)) return false;
  }
  if (Holds(pass, line, kTelegramHeading)) {
    CaptureTelegram(line, pass);
    if (pass.log.exhausted()) return false;
  }
  if (Holds(pass, line, kAddresseeLine)) {
    CaptureSendRun(line, look_ahead, pass);
    if (pass.log.exhausted()) return false;
  }
  if (Holds(pass, line, kMailHeading)) {
    CaptureMail(line, pass);
    if (pass.log.exhausted()) return false;
  }
  if (Holds(pass, line, kAddresseePrompt)) {
    AppendTimeStamp(pass, "sendmail.log", StampForm::kBlankFilled);
    CaptureSentMail(line, pass);
    if (pass.log.exhausted()) return false;
  }
  if (!options.CutNonSection) return true;
  for (const ScanTest& heading : kOtherHeadings) {
    if (Holds(pass, line, heading)) {
      CaptureOther(line, pass);
      if (pass.log.exhausted()) return false;
    }
  }
  return true;
}

}  // namespace

void OpenLogForPass(Pass& pass, const std::string& path) {
  if (pass.shared_log != nullptr) {
    pass.log.OpenShared(pass.shared_log, pass.shared_reader, path, &pass.read);
  } else if (!pass.log.is_open()) {
    // The first pass's reader is open already: it read the log's start to
    // decide how the log is read.
    platform::Error why;
    if (!pass.log.OpenLog(path, &pass.read, &why)) {
      pass.console.SayFormat("ERR  :%s\n", path.c_str());
      FatalExit(ExitCode::kCannotOpenLog, path, why);
    }
    pass.log.FollowEncoding(pass.encoding);
  }
  pass.log.StopWhen(pass.stop);
}

DataEnd ScanPass1(Pass& pass, const std::string& path) {
  AppendTimeStamp(pass, "telegram.log", StampForm::kZeroFilled);
  OpenLogForPass(pass, path);
  pass.console.SayFormat("Target Logfile is %s\n", path.c_str());
  pass.console.SayFormat("FormatFile is %s\n", FormatFileName.c_str());
  if (options.DisplayCut) pass.console.Say("Display Log data\n");
  if (SweepsChats()) pass.console.Say("Chatlog Searching MODE\n");
  pass.console.Say("\n-- PASS 1 --\n");

  char line[kLineSize] = "";
  char look_ahead[kLineSize] = "";
  const FirstByteSet starts = ScanTestStarts();
  while (!pass.log.eof()) {
    if (!pass.log.ReadLineBeginningWith(starts, line)) break;
    if (!RunScanTests(line, look_ahead, pass)) break;
  }
  pass.log.Close();
  return pass.log.data_end();
}

// A second read of the whole log for chats, so that a chat held inside any
// other section is found too.
DataEnd SweepChats(Pass& pass, const std::string& path) {
  if (options.ShowStatus) pass.console.StatusTag(31, "Searching ChatLog", true);
  OpenLogForPass(pass, path);
  MessageTestStarts starts;
  starts.AddEquals(EntChatMes);
  const FirstByteSet chat_start = starts.Bytes();
  char line[kLineSize] = "";
  while (!pass.log.eof()) {
    if (!pass.log.ReadLineBeginningWith(chat_start, line)) break;
    if (Equals(pass, line, EntChatMes)) {
      if (options.ShowStatus) pass.console.StatusTag(31, "Found ChatLog", true);
      CaptureChat(line, pass);
    }
  }
  pass.log.Close();
  return pass.log.data_end();
}

char* ReplayLine(Pass& pass, char* line) {
  if (!NormalizeLine(line)) {
    pass.console.Say("Too long string data.\n");
    FatalExit(ExitCode::kPointerError);
  }
  return line;
}

}  // namespace vtrim
