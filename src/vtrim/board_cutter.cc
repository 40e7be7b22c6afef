// Pass 2: cutting the Q&A board sections into their board files.
//
// A log line that begins with "0" and stands in the format file is a board
// header. The board's section then waits for the response listing's
// heading and copies the responses after it to the board file named in the
// format file, leaving out telegram traffic, until one of the host's
// prompts or closing messages ends the section.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "io/capture_file.h"
#include "io/console.h"
#include "io/line_reader.h"
#include "log/log.h"
#include "log/message_tests.h"
#include "log/pass.h"
#include "platform/platform.h"
#include "text/line_bytes.h"
#include "text/sjis.h"
#include "vtrim/format_file.h"

namespace vtrim {

namespace {

// Reads the next line; false when the read reached the end of the log,
// which ends a section at once, the last line unread or untested.
bool ReadWithin(char* line, Pass& pass) { return pass.log.ReadLine(line) && !pass.log.eof(); }

void ShowBoard(Pass& pass, const BoardEntry& entry) {
  if (!options.ShowStatus) return;
  pass.console.SayColour(32);
  pass.console.SaySjis("Reform:", entry.matched_line.c_str());
  pass.console.SaySjis("Fname :", entry.name_line.c_str());
  pass.console.SayColour(0);
}

// The board file that the format file's name line names, in the system's
// character set.
std::string BoardFileName(Pass& pass, const std::string& name_line) {
  std::string_view name = name_line;
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return pass.console.converter().FileName(name);
}

void OpenBoardFile(Pass& pass, CaptureFile& board, const std::string& name) {
  platform::Error why;
  if (board.OpenAppend(pass.outputs, name, &why)) return;
  pass.console.SayFormat("ERR  :%s\n", name.c_str());
  pass.console.Say("\aLogfile open filed ...avoid\n");
  FatalExit(ExitCode::kCannotOpenLog, name, why);
}

// Waits for the response listing's heading; true when it came, false when
// the section ended first. Nothing is written while waiting.
bool WaitForResponses(char* line, Pass& pass, const char* header) {
  for (;;) {
    if (EqualsBytes(pass, line, ResponseMes)) return true;
    if (EqualsBytes(pass, line, BaseNoteMes)) return false;
    if (BeginsWithLength(pass, line, NumberMes)) return false;
    if (BeginsWithLength(pass, line, MoveMes)) return false;
    if (BeginsWith(pass, line, SelectMes, 7)) return false;
    if (Equals(pass, line, ThankMes)) return false;
    if (Equals(pass, line, AnsMes)) return false;
    if (BeginsWithLength(pass, line, SearchMes)) return false;
    if (Equals(pass, line, NoAnsMes)) return false;
    if (SjisEquals(line, header)) return false;
    if (line[0] == ';' && line[1] != '"') return false;
    if (!ReadWithin(line, pass)) return false;
  }
}

// Leaves out a telegram notice up to the end of its listing. False when
// the log ends first.
bool SkipTelegram(char* line, Pass& pass) {
  for (;;) {
    if (!ReadWithin(line, pass)) return false;
    if (BeginsWithLength(pass, line, OverMes)) return true;
  }
}

bool IsLeftOut(Pass& pass, const char* line) {
  return BeginsWithBytes(pass, line, SearchMes) || ByteAt(line, 7, '^') ||
         EqualsBytes(pass, line, ResponseMes);
}

enum class Response { kCopy, kLeaveOut, kEnd };

// What the host's messages make of a line of the response listing. A
// telegram notice is passed over here, up to the end of its listing.
Response TestResponse(char* line, Pass& pass) {
  if (EqualsBytes(pass, line, BaseNoteMes)) return Response::kEnd;
  if (BeginsWithLength(pass, line, SendForMes)) return Response::kLeaveOut;
  if (Equals(pass, line, CodeMes)) return Response::kLeaveOut;
  if (Equals(pass, line, SendMes)) return Response::kLeaveOut;
  if (BeginsWithLength(pass, line, TeleMes)) {
    return SkipTelegram(line, pass) ? Response::kLeaveOut : Response::kEnd;
  }
  if (Equals(pass, line, NumberMes)) return Response::kEnd;
  if (Equals(pass, line, ThankMes)) return Response::kEnd;
  if (BeginsWith(pass, line, MoveMes, 7)) return Response::kEnd;
  if (BeginsWith(pass, line, SelectMes, 7)) return Response::kEnd;
  if (Equals(pass, line, AnsMes)) return Response::kEnd;
  if (IsLeftOut(pass, line)) return Response::kLeaveOut;
  return Response::kCopy;
}

// The first bytes of the response lines that some message test of
// TestResponse may hold for.
FirstByteSet ResponseTestStarts() {
  MessageTestStarts starts;
  starts.AddBytes(BaseNoteMes);
  starts.AddBeginsWithLength(SendForMes);
  starts.AddEquals(CodeMes);
  starts.AddEquals(SendMes);
  starts.AddBeginsWithLength(TeleMes);
  starts.AddEquals(NumberMes);
  starts.AddEquals(ThankMes);
  starts.AddBeginsWith(MoveMes, 7);
  starts.AddBeginsWith(SelectMes, 7);
  starts.AddEquals(AnsMes);
  starts.AddBytes(SearchMes);
  starts.AddBytes(ResponseMes);
  return starts.Bytes();
}

// The response lines that pass 2 takes from the reader at once.
constexpr size_t kLinesAtOnce = 32;

// The byte that a line with `text` before its line feed begins with.
char FirstByte(std::string_view text) { return text.empty() ? '\n' : text[0]; }

// Copies the response listing to the board file. A line that begins with
// no byte of `tested` passes every message test untouched, and only its
// column decides whether it is left out.
void CopyResponses(char* line, Pass& pass, CaptureFile& board, const FirstByteSet& tested) {
  std::string_view texts[kLinesAtOnce];
  for (;;) {
    // Nearly every response line stands whole in the reader's block and
    // meets no message test: it goes from there to the board file, in one
    // copy with the lines that stand with it. (Its column test is ByteAt's on the line that a read would
    // store: the text, then its line feed.) Only the last line taken may
    // need the tests; it is then stored as a read would store it. The echo
    // of -R wants every line itself.
    const size_t taken =
        options.DisplayCut ? 0 : pass.log.ReadWholeLinesInPlace(tested, texts, kLinesAtOnce);
    if (taken > 0) {
      const std::string_view* const end = texts + taken;
      const bool last_tested = tested[static_cast<unsigned char>(FirstByte(end[-1]))];
      // The lines copied, in order, between those left out.
      const std::string_view* copied = texts;
      const std::string_view* const untested_end = end - (last_tested ? 1 : 0);
      for (const std::string_view* text = texts; text != untested_end; ++text) {
        if (text->size() > 7 && (*text)[7] == '^') {
          board.WriteLineTexts(copied, static_cast<size_t>(text - copied));
          copied = text + 1;
        }
      }
      board.WriteLineTexts(copied, static_cast<size_t>(untested_end - copied));
      if (!last_tested) continue;
      std::memcpy(line, end[-1].data(), end[-1].size());
      line[end[-1].size()] = '\n';
      line[end[-1].size() + 1] = '\0';
    } else if (!ReadWithin(line, pass)) {
      return;
    }
    const Response response = tested[static_cast<unsigned char>(line[0])] ? TestResponse(line, pass)
                              : ByteAt(line, 7, '^')                      ? Response::kLeaveOut
                                                                          : Response::kCopy;
    if (response == Response::kEnd) return;
    if (response == Response::kLeaveOut) continue;
    // The line is the one just read: the reader knows its length.
    board.WriteLine(line, pass.log.size());
    if (options.DisplayCut) pass.console.SaySjis("Log:", line);
  }
}

// Cuts the board section that the header line in `line` opens, if the
// format file knows the header.
void CutBoards(char* line, Pass& pass, const FirstByteSet& tested) {
  BoardEntry entry;
  char header[kLineSize];
  for (;;) {
    // The line is the one just read: the reader knows its length.
    if (!LookupBoard(std::string_view(line, pass.log.size()), &entry)) {
      pass.boards.CountUnknown(line);
      return;
    }
    pass.boards.CountSection(entry.line);
    std::strcpy(header, line);
    ShowBoard(pass, entry);
    CaptureFile board;
    OpenBoardFile(pass, board, BoardFileName(pass, entry.name_line));

    if (!ReadWithin(line, pass) || Equals(pass, line, ThankMes) || Equals(pass, line, AnsMes)) {
      board.Close();
      return;
    }
    // A header right after the header: that board is empty, and this line
    // is looked up as a header of its own.
    if (line[0] == '0') {
      board.Close();
      continue;
    }
    if (WaitForResponses(line, pass, header)) CopyResponses(line, pass, board, tested);
    board.Close();
    return;
  }
}

}  // namespace

DataEnd ScanPass2(Pass& pass, const std::string& path) {
  pass.console.Say("-- PASS 2 --\n");
  OpenLogForPass(pass, path);
  char line[kLineSize];
  // Only a line that begins with "0" can be a board header.
  FirstByteSet header_start{};
  header_start['0'] = true;
  const FirstByteSet tested = ResponseTestStarts();
  // A check counts every line looked up: none is passed over by its pair.
  const FirstBytePairSet* header_pairs = pass.boards.counting() ? nullptr : &BoardHeaderStarts();
  std::optional<std::string_view> in_place;
  while (pass.log.ReadLineBeginningWith(header_start, header_pairs, line, &in_place)) {
    if (in_place) {
      // Most lines that begin with "0" are listing lines that begin like
      // no header: they need no copy, unless a check counts them.
      const std::string_view text = *in_place;
      const char second = text.size() > 1 ? text[1] : '\n';
      if (!pass.boards.counting() && !BoardHeaderMayBegin(text[0], second)) continue;
      std::memcpy(line, text.data(), text.size());
      line[text.size()] = '\n';
      line[text.size() + 1] = '\0';
    }
    CutBoards(line, pass, tested);
  }
  pass.log.Close();
  return pass.log.data_end();
}

}  // namespace vtrim
