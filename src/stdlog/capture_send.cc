// Sent telegrams: one line of "telegram.log" per telegram the user sent.
//
// Sending a telegram, the host asks for the addressee with one or more
// lines that list the choices in brackets, and the user's choice ends the
// last of them; then it asks for the text. The choice is looked up among
// the bracketed choices of that last line to find the addressee's ID, and
// the ID and the text make the line "Telegram send to :ID>>text", which
// stands among the received telegrams in log order.

#include <cstring>

#include "io/console.h"
#include "log/message_tests.h"
#include "stdlog/stdlog.h"
#include "text/sjis.h"
#include "text/skip_blanks.h"

namespace vtrim {

namespace {

constexpr char kSendHeader[] = "Telegram send to :";

// The header, the ID, ">>" and the text with its line feed: at most
// 18 + 255 + 2 + 255 bytes.
constexpr size_t kOutputLineSize = 1024;

// The user's choice is what was typed last on the line, just before its
// line feed; the ID stands after the same choice in brackets. `destination`
// (kLineSize bytes) gets the ID, or nothing.
void FindSendDestination(const char* line, char* destination) {
  destination[0] = '\0';
  const size_t length = std::strlen(line);
  if (length < 2) return;
  const char pattern[] = {'[', line[length - 2], ']', '\0'};
  const char* bracket = std::strstr(line, pattern);
  if (bracket == nullptr) return;
  // The choice is followed by one separator byte before the ID.
  const size_t start = static_cast<size_t>(bracket - line) + 4;
  if (start >= length) return;
  size_t end = start;
  while (end < length && line[end] != ' ') ++end;
  if (end == length && line[end - 1] == '\n') --end;
  std::memcpy(destination, line + start, end - start);
  destination[end - start] = '\0';
}

void MakeSendHeader(const char* destination, char* output_line) {
  std::strcpy(output_line, kSendHeader);
  std::strcat(output_line, destination);
  std::strcat(output_line, ">>");
}

void WriteSentTelegram(Pass& pass, const char* line, char* output_line) {
  if (!BeginsWith(pass, line, CodeMes, 10)) return;
  // The text stands after the prompt; a line that holds nothing past the
  // prompt's length still makes a line of its own.
  const size_t text_start = Len(CodeMes);
  if (std::strlen(line) > text_start) {
    std::strcat(output_line, line + SkipBlanks(line, static_cast<int>(text_start)));
  } else {
    std::strcat(output_line, "\n");
  }
  CaptureFile telegrams;
  OpenCapture(pass, telegrams, "telegram.log");
  ReplayLine(pass, output_line);
  telegrams.Write(output_line);
  if (options.DisplayCut) pass.console.SaySjis(output_line);
  telegrams.Close();
}

}  // namespace

void CaptureSendRun(char* line, char* look_ahead, Pass& pass) {
  if (options.ShowStatus) pass.console.StatusTag(36, "Sending Telegram", true);
  for (;;) {
    if (!pass.log.ReadLine(look_ahead)) return;
    if (!BeginsWith(pass, look_ahead, SendForMes, 5)) break;
    std::strcpy(line, look_ahead);
  }
  CaptureSentTelegram(pass, line, look_ahead);
}

void CaptureSentTelegram(Pass& pass, const char* destination_line, const char* text_line) {
  char destination[kLineSize];
  char output_line[kOutputLineSize];
  FindSendDestination(destination_line, destination);
  MakeSendHeader(destination, output_line);
  WriteSentTelegram(pass, text_line, output_line);
}

}  // namespace vtrim
