// The shared header of the run driver and the pass 1 scanner.
//
// A run is one straight pass: the command line fills the Options and the
// names, the format file fills the message table once, and from then on every
// part of the tool only reads this state. It lives here, in plain records, so
// that both modules see the same values; ResetRunState() puts it back to its
// start values so that a whole run can be repeated inside one process.

#ifndef VTRIM_LOG_LOG_H_
#define VTRIM_LOG_LOG_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vtrim {

struct DataEnd;
struct Pass;

// Every log line, format-file line and message fits a buffer of this size:
// at most 255 bytes of text and the terminating NUL.
inline constexpr int kLineSize = 256;

// The run-wide switches. All are set once from the command line, except
// MyIdGiven, which the format-file loader raises.
struct Options {
  int16_t DisplayCut;     // -R: echo every captured line on the console
  int16_t ShowStatus;     // -H clears it: status tags while cutting
  int16_t DeleteLog;      // -D: delete each log after it has been cut
  int16_t MyIdGiven;      // the format file gave "#MyIDMes="
  int16_t ChatMode;       // -C: run the chat sweep (needs MyIdGiven too)
  int16_t AutoLogName;    // -L: board search names its file from the log
  int16_t PassMode;       // -1 sets 1: skip pass 2
  int16_t CutNonSection;  // -O: capture non-section listings
  int16_t RunPass1;       // -9 clears it: skip pass 1
  int16_t UseEscapes;     // -E clears it: colour escapes around tags
  int16_t DropHeader;     // -A clears it: keep listing header lines
};

// The format-file messages, in the order of their keys.
enum MessageId : int {
  NumberMes,
  MoveMes,
  SelectMes,
  AnsMes,
  NoAnsMes,
  SearchMes,
  TeleMes,
  TeleHeadMes,
  SendMes,
  SendMenuMes,
  SendIDMes,
  SendForMes,
  CodeMes,
  OverMes,
  BaseNoteMes,
  ResponseMes,
  MailMes,
  MailSelMes,
  MailDelMes,
  GetMailMes,
  DelMailMes,
  ResMailMes,
  TopMenuMes,
  HeaderMes,
  ContentMes,
  BinaryMes,
  ResManMes,
  MyIDMes,
  EntChatMes,
  RemChatMes,
  ThankMes,
  kMessageCount
};

// One text per key, exactly as the format file (or the built-in default)
// gave it, trailing blanks and line feed included. MyIDMes is the user's ID
// cut to 8 bytes and followed by ": ", or empty.
struct MessageTable {
  std::array<std::string, kMessageCount> text;
};

// The byte length of every text, fixed once loading is done. The bounds of
// the prefix tests come from here.
struct MessageLengths {
  std::array<uint16_t, kMessageCount> length;
};

// The log files of this run, as the file search returned them, and the
// order in which they are cut. Position k is the k-th file to cut: order[k]
// names its slot in `names`, date[k] and time[k] are its packed DOS stamp.
// Every match is kept, however many: the tables grow with the search.
// Each slot's file lies in the directory `directories[directory_of[slot]]`
// (a prefix ending in a separator): one for the matches of one pattern,
// one per name where the command line gives several. identity_of[slot] is
// the file's identity as the search saw it, where the search tells it.
struct LogList {
  std::vector<std::string> names;
  int count;
  std::vector<int> order;
  std::vector<uint16_t> date;
  std::vector<uint16_t> time;
  std::vector<std::string> directories;
  std::vector<int> directory_of;
  std::vector<std::optional<platform::FileIdentity>> identity_of;
};

extern Options options;
extern std::string FormatFileName;
// The log names of the command line, in order, empty arguments left out.
// One (or none) is a name or wildcard pattern that the run expands itself;
// several come only where the shell has expanded the pattern already.
extern std::vector<std::string> LogFileNames;
extern MessageTable messages;
extern MessageLengths message_lengths;
extern LogList log_list;

// The text of a message, NUL-terminated.
inline const char* Mes(MessageId id) { return messages.text[id].c_str(); }
// The length of a message in bytes, as the bounds of the prefix tests use it.
inline uint16_t Len(MessageId id) { return message_lengths.length[id]; }

// Puts every shared record back to its start value.
void ResetRunState();

// The ways a run ends, by the code it exits with; each has its message
// (vtrim/fatal_exit.cc).
enum class ExitCode {
  kFin = 0,            // the normal end, after every log
  kCannotOpenLog = 2,  // a log, capture or board file could not be opened or read
  kNoFormatFile = 4,   // the format file could not be opened
  kBadOption = 5,      // an option letter the tool does not know
  kPointerError = 6,   // an output file could not be written, or a line is too long
  kTooManyNames = 7,   // a third name on the command line
  kNoLogFile = 8,      // no log file matches, here or under LOG
};

// Ends the run: throws RunEnd, which the entry catches to write the message
// of `code`, close every file and exit with `code`. Never returns.
[[noreturn]] void FatalExit(ExitCode code);

// Ends the run as above because a call of the system failed on `path`:
// the entry first writes the path and the system's reason for `error` to
// standard error. With no error (a failure the system did not report)
// this is the plain FatalExit.
[[noreturn]] void FatalExit(ExitCode code, const std::string& path, platform::Error error);

// Opens the log `path` for `pass`: its own reading of the file, read as
// pass.encoding says (or the reader the run opened already to decide
// that), or its place in the shared one. A log that cannot be opened
// writes "ERR  :" and the path, and ends the run with exit code 2.
void OpenLogForPass(Pass& pass, const std::string& path);

// Pass 1 over one log file, with `pass` (its position set to the log's
// place in the LogList). Returns where the log's data ended, as its reads
// found it.
DataEnd ScanPass1(Pass& pass, const std::string& path);

// True when pass 1 is followed by a second read of each log, for chats:
// only a run that knows the user's ID and asks for chats does.
inline bool SweepsChats() { return options.MyIdGiven && options.ChatMode; }

// The chat sweep over one log file, after pass 1 or beside it. Returns
// where the log's data ended, as its reads found it.
DataEnd SweepChats(Pass& pass, const std::string& path);

// Pass 2 over one log file: the board cutter. Returns where the log's data
// ended, as its reads found it.
DataEnd ScanPass2(Pass& pass, const std::string& path);

}  // namespace vtrim

#endif  // VTRIM_LOG_LOG_H_
