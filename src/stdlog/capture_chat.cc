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
bool SkipTelegram(char* line, LineReader& log) {
  for (;;) {
    if (!log.ReadLine(line)) return false;
    if (BeginsWith(line, OverMes, 6)) return true;
  }
}

// The host's own lines inside a chat, which the chat leaves out.
bool IsLeftOut(const char* line) {
  return SjisEquals(line, Mes(OverMes)) || line[0] == '\n' || IsTaskLine(line) ||
         BeginsWith(line, SendForMes, 5) ||
         BeginsWith(line, SendMes, static_cast<uint16_t>(Len(SendMes) - 1)) || line[0] == '!' ||
         BeginsWith(line, CodeMes, 10);
}

void WriteChatLine(CaptureFile& chat, const char* line) {
  chat.Write(line);
  if (options.DisplayCut) SaySjis("Chat:", line);
}

}  // namespace

void CaptureChat(char* line, LineReader& log, int position) {
  CaptureFile chat;
  OpenCapture(chat, "chat.log");
  TimeStampLine(chat, position, StampForm::kZeroFilled);
  for (;;) {
    if (!log.ReadLine(line)) break;
    if (SjisEquals(line, Mes(TeleMes))) {
      if (!SkipTelegram(line, log)) break;
      continue;
    }
    if (IsLeftOut(line)) continue;
    // The leaving line is the host's, kept as it came.
    if (SjisEquals(line, Mes(RemChatMes))) {
      WriteChatLine(chat, line);
      break;
    }
    WriteChatLine(chat, ReplayLine(line));
  }
  chat.Close();
}

}  // namespace vtrim
