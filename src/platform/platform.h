// The operating-system services the tool needs, and nothing else.
//
// Everything that depends on the host system (raw files, the file search
// with its dates, paths and the search path, deletion, the environment,
// the system's character set, the terminal, the clock and interrupts) sits
// behind these functions, so that a port to another system replaces this
// layer and touches no other file. Paths are byte strings in the system's
// own syntax and character set.

#ifndef VTRIM_PLATFORM_PLATFORM_H_
#define VTRIM_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtrim::platform {

// ---- Raw files --------------------------------------------------------

// Why a call of this layer failed: the system's own code (errno on POSIX,
// the last error on Windows), kept so that the run can say why it ended.
// A code of 0 means that the call succeeded.
struct Error {
  uint32_t code = 0;
  bool ok() const { return code == 0; }
  bool failed() const { return code != 0; }
  bool operator==(const Error&) const = default;
};

// The system's error for data that could not be read back as written
// (EIO on POSIX).
Error InputOutputError();

// The system's own text for `error` (strerror on POSIX, FormatMessage on
// Windows), as system text with no line end: what a user reads after the
// name of the file that failed.
std::string ErrorReason(Error error);

// An open file; value is negative when nothing is open.
struct FileHandle {
  intptr_t value = -1;
  bool is_open() const { return value >= 0; }
};

// Opens an existing file for reading. Fails for a missing or unreadable
// file and for a directory.
Error OpenForReading(const std::string& path, FileHandle* file);

// The same, and sets `length` to a regular file's length at the opening
// where the open learns it at no further cost (POSIX), else to nothing.
Error OpenForReading(const std::string& path, FileHandle* file, std::optional<uint64_t>* length);

// Opens a file for appending: created when missing (with the usual
// permissions less the user's mask), never truncated, every write going to
// its end. Fails for a directory and wherever the system refuses. The file
// is not locked: LockFile does that around the writes that must not be
// split.
//
// When `created` is given, it is set to whether this open made the file
// (true also where the system leaves that in doubt), so that a caller can
// make the new directory entry last too.
Error OpenForAppend(const std::string& path, FileHandle* file, bool* created = nullptr);

// Makes a temporary file in `directory` ("" is the current one), open for
// writing and, after SeekToStart, reading: a place to keep bytes that do
// not fit memory. It has no name that a search could find (on POSIX it is
// unlinked at once; on Windows it is hidden), and the system removes it
// when it is closed or the process ends, however it ends.
Error OpenTemporaryFile(const std::string& directory, FileHandle* file);

// Reads up to `size` bytes and sets `count` to the number read, 0 at the
// end of the file; on an error `count` is 0.
Error ReadSome(FileHandle file, char* data, size_t size, int64_t* count);

// Reads up to `size` bytes from byte `offset` of a file opened for
// reading, as many as the file holds there, and sets `count` to the number
// read (fewer than `size` only at the end of the file); on an error `count`
// is 0. Where the next ReadSome reads from is left open.
Error ReadAt(FileHandle file, uint64_t offset, char* data, size_t size, int64_t* count);

// Writes all `size` bytes; fails when the system refuses any of them.
Error WriteAll(FileHandle file, const char* data, size_t size);

// Moves the reading position back to the start of the file.
Error SeekToStart(FileHandle file);

// Closes the file and clears the handle; fails when the close reports an
// error (data that could not be written).
Error CloseFile(FileHandle* file);

// True when the open file is a regular file (not a device, a pipe or a
// socket).
bool IsRegularFile(FileHandle file);

// ---- Undoing a torn append -------------------------------------------------

// The length in bytes of an open regular file; false for a device, a pipe
// or a socket, when the system cannot say, and, asking it nothing, for a
// handle that is not open.
bool FileLength(FileHandle file, uint64_t* length);

// Cuts an open regular file back to its first `length` bytes, so that an
// append that went only part of the way leaves nothing of itself behind;
// the next append lands at the new end. Fails when the system refuses (a
// device, a disk that went away). The caller holds the file's section
// lock, so that no other run's append is cut off with it.
Error CutFileBack(FileHandle file, uint64_t length);

// ---- Locks around appended sections -------------------------------------

// Takes an exclusive advisory lock on an open file, waiting while another
// process holds one, so that two runs appending to one capture or board
// file interleave whole sections at worst, never parts of lines. The lock
// is only advisory: it keeps out no writer that does not ask for it. False
// when the file system has no such locks; the file is then written without
// one, and UnlockFile is not called.
// False too, asking the system nothing, for a handle that is not open (the
// files of a run that only counts what it would append).
bool LockFile(FileHandle file);

// Releases the lock that LockFile took. Closing the file releases it too.
void UnlockFile(FileHandle file);

// ---- Small files written in place: the run's journals ---------------------

// Creates `path`, which must not exist yet, for reading and for writing in
// place (not appending), with the usual permissions less the user's mask;
// on Windows it is also given the hidden attribute (on POSIX a name that
// begins with "." hides it). When the name is taken already the call fails,
// makes nothing and sets `taken`, so that the caller can try another name.
Error CreateHiddenFile(const std::string& path, FileHandle* file, bool* taken);

// Opens an existing file for reading and for writing in place; fails for a
// missing file and for a directory. Reading starts at the file's start.
Error OpenForUpdate(const std::string& path, FileHandle* file);

// Writes all `size` bytes at byte `offset` of a file opened by one of the
// two calls above, beyond its end if need be; fails when the system
// refuses any of them. Where the next ReadSome reads from is left open.
Error WriteAt(FileHandle file, uint64_t offset, const char* data, size_t size);

// The first bytes of a file, shared with the memory of the process: a
// store there is in the file at once for every process that reads it (the
// system's cache holds the page), and stays there when this process dies,
// however it dies; only a crash of the system loses what was not synced.
// It costs no system call, where a write costs one.
struct MappedFile {
  char* data = nullptr;  // `size` bytes; nullptr when nothing is mapped
  size_t size = 0;
  intptr_t mapping = -1;  // the system's own handle of the mapping, where it has one
};

// Maps the first `size` bytes of `file`, opened by one of the calls above,
// making the file that long first when it is shorter.
Error MapFile(FileHandle file, size_t size, MappedFile* mapped);

// Undoes MapFile; what was stored stays in the file. Nothing happens when
// nothing is mapped.
void UnmapFile(MappedFile* mapped);

// Pushes what was stored through `mapped`, and the rest of the file's data,
// to stable storage, as SyncFile does for what was written.
Error SyncMappedFile(FileHandle file, const MappedFile& mapped);

// What TryLockFile found.
enum class LockTry {
  kTaken,          // the lock is now this handle's, as LockFile would have made it
  kHeldElsewhere,  // another handle holds it: a process that still runs
  kNoLocks,        // the file system has no such locks
};

// Takes the lock that LockFile takes, without waiting. A lock goes with the
// process that held it, however that process ended, so a lock that can be
// taken at once on a file its owner kept locked while it lived says that
// the owner is gone.
LockTry TryLockFile(FileHandle file);

// The names of the entries of `directory` ("" is the current one) that
// begin with `prefix`, byte for byte, hidden ones included, in no order;
// none, with `error` set when it is given, when the directory cannot be
// listed.
std::vector<std::string> NamesBeginningWith(const std::string& directory, std::string_view prefix,
                                            Error* error = nullptr);

// The number the system knows this process by.
uint64_t ProcessId();

// ---- The file search ---------------------------------------------------

// An identity that two paths share exactly when they name the same file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file found by FindFiles: its bare name (no directory) and its
// modification time as a packed DOS date and time, and its size; and its
// identity where the system's listing tells it (on POSIX, where the search
// looks at every file anyway; not on Windows, where it would cost an open
// of each).
struct FoundFile {
  std::string name;
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  uint64_t size = 0;  // in bytes, as the search saw it
  std::optional<FileIdentity> identity;
};

// Every regular file that matches `pattern`, sorted by name; none, with
// `error` set when it is given, when the directory cannot be listed. The last
// component of the pattern may hold "*" (any run of bytes) and "?" (one
// byte); ASCII letters match in either case; a pattern ending in ".*" also
// matches names without a dot. The directory part of the pattern says
// where to look. On POSIX the order is that of the bytes, and names
// beginning with "." match only a last component beginning with "."; on
// Windows the order is the one NTFS lists names in (ASCII letters as upper
// case, then the bytes), and hidden and system files are left out.
std::vector<FoundFile> FindFiles(const std::string& pattern, Error* error = nullptr);

// What FindFiles gives for each pattern, in the order of `patterns`. Where
// a shell hands over the names a pattern matched, a hundred thousand of
// them may come at once: each directory among them is then read once, not
// once a name.
std::vector<std::vector<FoundFile>> FindFilesOfEach(const std::vector<std::string>& patterns);

// Packs a time (seconds since the epoch) in local time as a DOS date and
// time; instants outside what the format holds become its first or last.
void PackDosDateTime(int64_t seconds, uint16_t* dos_date, uint16_t* dos_time);

// ---- Paths ---------------------------------------------------------------

// The directory part of a path, separator included ("logs/" of
// "logs/*.log"), or "" when the path has none.
std::string DirectoryPart(const std::string& path);

// The index at which the final component of the path begins.
size_t FinalComponentStart(const std::string& path);

// True when the path is absolute.
bool IsAbsolute(const std::string& path);

// The current directory, always ending in a separator.
std::string CurrentDirectoryPrefix();

// `directory` with a separator appended unless its last byte is one; an
// empty value gives the root directory.
std::string WithTrailingSeparator(const std::string& directory);

// Looks `name` up as the system looks up a command: the name itself, then
// its final component in each directory of PATH, in order. Only an existing
// regular file is a hit. Skipped, finding nothing, when the name has no
// file-name part or holds a wildcard. On a hit, returns the absolute,
// lexically normal path of the file found.
std::optional<std::string> FindOnSearchPath(const std::string& name);

// The absolute form of `path`, with "." and ".." components removed
// lexically (links are not resolved).
std::string AbsoluteNormalPath(const std::string& path);

// True when the system takes names that differ only in the case of their
// ASCII letters for one file (Windows).
bool FileNamesIgnoreCase();

// ---- Identity, deletion, environment ------------------------------------

// The identity of a file (FileIdentity, above with the search), or nothing
// when it cannot be learned.
std::optional<FileIdentity> IdentityOf(const std::string& path);
std::optional<FileIdentity> IdentityOf(FileHandle file);
// The same, and whether the open file is a regular file (IsRegularFile), in
// one look at it.
std::optional<FileIdentity> IdentityOf(FileHandle file, bool* regular);

// IdentityOf for each of `paths`, in their order. Where many of them share
// a directory, it may be read once and only the names it holds looked at,
// so that a format file's 20,000 board names that name no file yet cost a
// listing, not 20,000 failed lookups.
std::vector<std::optional<FileIdentity>> IdentitiesOf(const std::vector<std::string>& paths);

// What OpenForAppend would meet at a path, for a run that only counts what
// it would append: the file's identity and kind where it exists; where it
// does not, no identity (the open would create a regular file).
struct AppendTarget {
  std::optional<FileIdentity> identity;
  bool regular = true;
  uint64_t length = 0;  // of a regular file that exists
};

// Looks at `path` as OpenForAppend would open it, without opening anything
// for writing and without creating anything. Fails with the error that the
// open would most likely fail with, as far as the system tells without
// trying: a directory, a file that may not be written, a directory part
// that does not exist or is no directory, and on POSIX a directory in which
// no file may be made (on Windows only a file's own read-only mark is seen).
Error ExamineAppendTarget(const std::string& path, AppendTarget* target);

// Deletes the file; a failure is not reported.
void RemoveFile(const std::string& path);

// ---- Archives: stable storage and unchanged logs -------------------------

// Pushes the file's data and its size to stable storage, so that they
// survive a power loss or a crash of the system; fails when the system
// reports that they could not be stored.
Error SyncFile(FileHandle file);

// The same for the entries of `directory` ("" is the current one): a file
// created in it is found there after a crash only once this has been done.
Error SyncDirectory(const std::string& directory);

// What tells a file apart from the same file changed: its identity, its
// size and its modification time to the nanosecond (as far as the file
// system keeps it).
struct FileStamp {
  FileIdentity identity;
  uint64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::string& path);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

// Writes the system's own text (the tool's ASCII messages, paths as the
// system gives them) to standard output unchanged, with no line-end
// translation.
void WriteStandardOutput(const char* data, size_t size);
void FlushConsole();

// ---- Character sets ------------------------------------------------------
//
// Captures and format files are Shift_JIS (code page 932) and stay bytes
// throughout the tool. Where their text reaches the system, on the console
// or as a file name, it is converted here to the system's character set.
// Where that set is plain ASCII (the C and POSIX locales) or Shift_JIS
// itself, nothing is converted: every byte goes out as it came. A format
// file saved in UTF-8 is converted here too, once, to the Shift_JIS that
// the captures hold.

// Reads the system's character set (from the locale on POSIX) and gets
// the conversion ready. Called at the start of every run, before anything
// is written; a later call reads the set again.
void StartSystemText();

// Converts Shift_JIS text (log lines, format-file texts, board file names)
// to the system's character set, the one StartSystemText last read. A
// converter keeps state of its own between calls (on POSIX, the C
// library's converters), so each pass of a run owns one, and no two
// threads ever use one at the same time.
class SjisConverter {
 public:
  SjisConverter();
  ~SjisConverter();
  SjisConverter(const SjisConverter&) = delete;
  SjisConverter& operator=(const SjisConverter&) = delete;

  // Writes the text to standard output in the system's character set. A
  // byte that does not convert (a lead byte whose character a cut split, a
  // byte that is no Shift_JIS) is shown as U+FFFD in UTF-8 and as "?" in
  // other sets, one for each byte passed over; the bytes around it are
  // shown as they are. Never fails.
  void WriteToConsole(const char* data, size_t size);

  // The name, in the system's character set, of the file that a name made
  // of Shift_JIS bytes stands for (a board file named by the format file
  // or made from a search line). Each byte that does not convert becomes
  // "_".
  std::string FileName(std::string_view sjis_name);

  // The bytes that WriteToConsole writes for `sjis` where standard output is
  // a file or a pipe; valid until the next call.
  std::string_view ConsoleText(std::string_view sjis);

  // The system's own state for the conversion, opened when first wanted.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Converts UTF-8 text, every byte of which belongs to a well-formed
// sequence, to Shift_JIS: code page 932, its NEC and IBM extensions
// included. The characters that Unicode holds twice for one code of it (the
// JIS form that an input method types and the form of the Windows table:
// U+301C and U+FF5E for 81 60, U+2212 and U+FF0D for 81 7C, U+2016 and
// U+2225, U+2014 and U+2015, the three Latin-1 signs and their full-width
// forms) give that code whichever form the text has, and so do U+00A5 and
// U+203E, for 5C and 7E. Returns where the first character that code page
// 932 lacks begins, `sjis` holding the conversion of the text before it;
// or the text's size, `sjis` holding the whole text. The caller decides
// what a refused character means.
size_t ConvertUtf8ToShiftJis(std::string_view utf8, std::string* sjis);

// UTF-8 text (a character quoted from a file in a message) in the system's
// character set: as it is where that set is UTF-8 or is one that converts
// nothing (ASCII, Shift_JIS); otherwise each character the set lacks
// becomes "?".
std::string SystemTextFromUtf8(std::string_view utf8);

// ---- Progress: the terminal behind standard error, a clock --------------

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// True when standard output is a terminal and the very one that standard
// error is (same device); false for a file, a pipe or another terminal.
bool StandardOutputIsStandardErrorTerminal();

// The width in columns of the terminal behind standard error, or 0 when it
// is not known.
int StandardErrorColumns();

// Writes bytes to standard error at once, unbuffered; errors are ignored.
// Safe to call from any thread, an interrupt's routine included.
void WriteStandardError(const char* data, size_t size);

// Milliseconds from a fixed but unspecified instant; never goes back, not
// even when the wall clock is set.
int64_t MonotonicMilliseconds();

// ---- Interrupts --------------------------------------------------------------

// Has `routine` run when the process is interrupted or told to end: on
// POSIX by SIGINT, SIGTERM, SIGHUP (the terminal closed) or SIGPIPE (the
// reader of standard output went away); on Windows by Ctrl-C, Ctrl-Break,
// the console closing, logoff or shutdown. The routine runs on a thread
// of its own, never inside a signal handler, so it may take locks and make
// any call, while the run's other threads go on until it stops them. Once
// it returns, the process ends as the interrupt ends a process: on POSIX
// by the same signal (a shell shows 130, 143, 129 or 141), on Windows with
// the code of a process ended by Ctrl-C (STATUS_CONTROL_C_EXIT). Interrupts
// that come while the routine runs wait for it.
//
// The first call starts the watch for the life of the process; it must be
// made before the process starts a thread of its own, since on POSIX the
// signals are kept off every thread but the watch's (a thread started
// earlier passes them on). A signal sent to one thread alone (as a tracer
// sends one) then waits on that thread until it calls
// PassOnInterruptsSentHere. Each call replaces the routine; an empty one
// leaves none, and an interrupt then ends the process at once. A call made
// once an interrupt has come never returns: the interrupt ends the process,
// with the routine that was set when it came. So the run's objects that
// the routine acts on may go once the call that takes the routine away has
// returned, and a caller must hold nothing that the routine waits for.
//
// An interrupt that the process was started to ignore stays ignored, and
// one that other code of the process handles already (a fuzzer's) is left
// to it. A file-size limit (SIGXFSZ on POSIX) is ignored from the first
// call on, unless that other code handles it, so that a write past it
// fails, and is undone, instead of ending the process.
void WatchInterrupts(std::function<void()> routine);

// True from the moment an interrupt reaches the watch or a thread that
// passes it on (before the routine has begun), for good: what must start
// nothing new once the run is being interrupted asks, from any thread.
bool InterruptHasCome();

// Passes on to the watch an interrupt sent to the calling thread alone,
// which on POSIX waits on that thread until it asks: a thread of the run
// calls this before each write that must not be made once the run is
// interrupted, and before it ends, so that such a signal counts as soon as
// the thread gets there. One system call on POSIX; nothing on Windows,
// where every event goes to the handler.
void PassOnInterruptsSentHere();

// ---- The command line ------------------------------------------------------

// The arguments the program was started with, its own name first, in the
// system's text. `argc` and `argv` are those main() received; a system
// whose main() gets them in a narrower character set than its own reads
// them afresh from the system instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// True when the argument holds option letters rather than a name: it
// begins with "-", or with the system's switch character where it has one.
bool IsOptionArgument(const char* argument);

// True when the argument is the system's own way of asking a program for
// help, as "--help" is everywhere: "/?" or "-?" on Windows; nothing on
// POSIX, where "?" is no option letter and "/" begins names.
bool IsSystemHelpRequest(std::string_view argument);

// True when the shell that starts programs expands a wildcard pattern
// itself, so that the names it matched, however many, arrive in its place
// (POSIX shells); false where the pattern arrives as it was typed (cmd and
// PowerShell on Windows).
bool ShellExpandsWildcards();

// True when the argument ends the option arguments, so that every later
// one is a name however it begins: "--" on POSIX, as its utilities read
// it; nothing on Windows, where a name such as ".\-x.log" already serves.
bool EndsOptionArguments(const char* argument);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_PLATFORM_H_
