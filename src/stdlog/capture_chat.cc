// Chat capture: one stay in the chat room, to "chat.log".
//
// The chat sweep hands over the line on which the user entered the room.
// Everything up to the line on which the user left it is what the others
// and the user said, less the host's own traffic: telegram notices and
// their listings, the prompts of a telegram the user sends meanwhile, task
// and command lines, empty lines. Chat lines are replayed by ReplayLine,
// since the user's corrections are recorded as backspaces.

#include <cstring>

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/sjis.h"

namespace vtrim {

namespace {

bool IsTaskLine(const char* line) {
  return std::strncmp(line, "TASK", 4) == 0 && line[4] >= '0' && line[4] <= '9';
}

// Drops a telegram notice and the listing after it, up to the line that
// closes the listing. False when the log ends first.
bool SkipTelegram(char* line, Pass& pass) {
  for (;;) {
    if (!pass.log.ReadLine(line)) return false;
    if (BeginsWith(pass, line, OverMes, 6)) return true;
  }
}

// The host's own lines inside a chat, which the chat leaves out.
bool IsLeftOut(Pass& pass, const char* line) {
  return Equals(pass, line, OverMes) || line[0] == '\n' || IsTaskLine(line) ||
         BeginsWith(pass, line, SendForMes, 5) ||
         BeginsWith(pass, line, SendMes, static_cast<uint16_t>(Len(SendMes) - 1)) ||
         line[0] == '!' || BeginsWith(pass, line, CodeMes, 10);
}

void WriteChatLine(Pass& pass, CaptureFile& chat, const char* line) {
  chat.Write(line);
  if (options.DisplayCut) pass.console.SaySjis("Chat:", line);
}

}  // namespace

void CaptureChat(char* line, Pass& pass) {
  CaptureFile chat;
  OpenCapture(pass, chat, "chat.log");
  TimeStampLine(pass, chat, StampForm::kZeroFilled);
  for (;;) {
    if (!pass.log.ReadLine(line)) break;
    if (Equals(pass, line, TeleMes)) {
      if (!SkipTelegram(line, pass)) break;
      continue;
    }
    if (IsLeftOut(pass, line)) continue;
    // The leaving line is the host's, kept as it came.
    if (Equals(pass, line, RemChatMes)) {
      WriteChatLine(pass, chat, line);
      break;
    }
    WriteChatLine(pass, chat, ReplayLine(pass, line));
  }
  chat.Close();
}

}  // namespace vtrim
