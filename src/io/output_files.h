// The output files of one log's cut, each kept open from its first section
// to the end of the cut.
//
// A capture or board file is opened when its first section begins and
// stays open until CloseOutputFiles at the end of the log's cut, so that a
// log of many sections costs one open per file, not one per section. Files
// are told apart by identity, not by name: two names of one file share one
// descriptor and one buffer, so the file's bytes keep their log order
// whichever extractor writes them.
//
// The bytes of whole sections are held back and written together, each
// batch in one write under the file's lock, so that a run appending to the
// same file at once sees whole sections only. A section that meets a full
// buffer waits in it while the whole sections before it go out; only a
// section longer than the buffer takes the lock at its first write and
// keeps it to its last. A
// file that is not a regular file (a device, a pipe) gets each section as
// soon as the section ends. Memory and descriptors stay bounded whatever
// the number of files: a fixed set of buffers is shared by all files, and
// a fixed number of files is open at once, the least recently used being
// closed first.
//
// A write or close that fails ends the run with exit code 6, naming the
// file and the system's reason, at the latest when CloseOutputFiles runs,
// so -D never deletes a log whose sections did not all reach their files. A
// write that fails or goes only part of the way (a full disk, a quota, a
// size limit) is undone first: under the lock still held, the file is cut
// back to the length it had before that write, or, for a section that
// spilled, before the section's first write. So a regular file holds whole
// sections only, whatever fails; only a cut-back that fails itself can leave
// part of one. A device or a pipe cannot be cut back and keeps what it was
// given.
//
// The same holds whatever ends the process, once the set shares the run's
// journals and write gate (UseRunGuards). Each write to a regular file goes
// through the gate, so that an interrupt's routine can stop every writer
// and cut each file with a section under way back to where the section
// began (CutBackSectionsUnderWay). Each write that a kill could stop
// part-way (a section that spills, or a write that crosses a page) is
// noted first in the run's journal, and the note cleared once the section
// is out, before the lock goes; at its first lock of a file the set undoes
// what the journals of killed runs note about it.
//
// A set can also count instead of writing, for a check of what a run would
// append: the sections go through every step above, buffers included, but
// no file is opened for writing and the bytes are counted where they would
// have been written, so the counts are exactly the bytes a run appends.
//
// A file keeps the encoding it has (io/output_encoding.h): decided under
// its lock when a log's sections first go out to it, and where that is
// UTF-8, the sections' code page 932 bytes are converted just before each
// write, so that everything above holds for the bytes that reach the file.
//
// A pass that runs beside others may have its writes made on threads of
// its own (AllowOwnWriters, io/write_behind.h) once a file it writes is
// kept in UTF-8, so that the conversion does not hold the pass up: the
// writes are the same, each file's made by one writer in the same order,
// each with a buffer the pass hands over. The pass keeps what decides its
// next write (which sections have ended, whether one spills); the writer
// keeps what a write leaves (the lock, the note, the encoding, a section
// under way, a failure).

#ifndef VTRIM_IO_OUTPUT_FILES_H_
#define VTRIM_IO_OUTPUT_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/held_bytes.h"
#include "io/journal.h"
#include "io/log_text.h"
#include "io/output_encoding.h"
#include "io/output_notes.h"
#include "io/write_behind.h"
#include "io/write_gate.h"
#include "platform/platform.h"
#include "text/cp932.h"
#include "text/file_encoding.h"

namespace vtrim {

// The size of one buffer of held-back bytes.
constexpr size_t kOutputBufferSize = 64 * 1024;

// The sections of one file that a pass keeps back until the earlier
// passes of the log are over (see OutputSet::KeepBack), in order.
struct KeptSections {
  explicit KeptSections(std::string name, const platform::FileIdentity& of)
      : path(std::move(name)), identity(of), bytes(platform::DirectoryPart(path), 0) {}
  std::string path;  // the first name that led to the file
  platform::FileIdentity identity;
  HeldBytes bytes;                     // what the sections hold, beside the file
  std::vector<uint64_t> section_ends;  // where in `bytes` each section ends
};

// What a set that counts (OutputSet::StartCounting) would have appended to
// one file: the bytes exactly as they would reach it, and its sections.
struct CountedFile {
  std::string name;  // the first name that led to the file
  // The file's identity where it exists; where it does not, `resolved`,
  // its name as the system resolves it, tells its names apart instead.
  std::optional<platform::FileIdentity> identity;
  std::string resolved;
  // Its length when first looked at, where it exists and is a regular file.
  bool length_known = false;
  uint64_t length = 0;
  uint64_t bytes = 0;
  uint64_t sections = 0;
  // Why a run could not open it, in the system's text; empty when it could.
  std::string refusal;

  // What tells the file apart from every other, whichever set counted it.
  std::string Key() const;
};

// One open output file. The writer appends to `buffer` directly and asks
// for room with OutputSet::MakeRoom; everything else here belongs to the
// set. While the set's writes are made on a thread of their own, the pass
// changes only the fields up to `kept`, and that thread only those from
// `lock_held` to `end`; the rest is fixed while the file is open.
struct OutputFile {
  char* buffer = nullptr;  // none while the file holds no bytes
  size_t used = 0;         // bytes held in the buffer
  size_t whole = 0;        // of them, the bytes of sections that have ended
  int open_sections = 0;   // sections begun and not yet ended
  bool spilling = false;   // an open section has started going out, as the pass wrote it
  uint64_t last_use = 0;
  std::vector<std::string> names;  // the names that led to this file
  KeptSections* kept = nullptr;    // where its sections wait, while they do
  bool lock_held = false;
  // The section that spills has reached the file in part, and its end
  // not yet; what an interrupt's routine cuts back.
  bool under_way = false;
  // A write failed: nothing more goes to the file.
  bool failed = false;
  uint64_t section_start = 0;  // where the section that is spilling began
  bool section_start_known = false;
  OutputNote note;                  // in the run's journal, while a write may be torn
  bool killed_runs_undone = false;  // the journals of killed runs looked at
  // The encoding the file keeps, decided at its first write of the log;
  // the conversion of the sections going out to a file kept in UTF-8; and
  // the file's length after the set's last write, where it is known.
  bool encoding_known = false;
  TextEncoding encoding = TextEncoding::kShiftJis;
  std::optional<Cp932ToUtf8> to_utf8;
  bool end_known = false;
  uint64_t end = 0;
  bool regular = false;
  platform::FileHandle handle;
  platform::FileIdentity identity;
  CountedFile* counted = nullptr;  // where its bytes are counted, in a set that counts
  // The first of `names`, which failures are reported under: read where
  // `names` may be growing (by an interrupt's routine, by the writer).
  std::string first_name;
};

// What went to files kept in UTF-8 as U+FFFD: bytes of sections that are
// no code page 932 character.
struct OutputReplacements {
  uint64_t count = 0;
  std::string file;  // where the first went, and at which byte offset
  std::optional<uint64_t> offset;
};

// The output files of one pass over a log. Each pass of a run owns one,
// so that passes running at once share no buffer, name or descriptor; a
// pass's set is used by that pass's thread alone.
class OutputSet {
 public:
  // At most `max_open` files are open at once.
  explicit OutputSet(int max_open = kDefaultMaxOpenFiles);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  // Abandons whatever is still open, as a fatal exit does.
  ~OutputSet();

  // A log's cut seldom writes more than a few hundred files; past the
  // limit, the least recently used is closed and opened again when its
  // next section comes.
  static constexpr int kDefaultMaxOpenFiles = 256;

  // Begins a section of the file `path`, opening it for appending (created
  // when missing) unless it is open already under this or another name.
  // Nullptr when it cannot be opened, `why` (when given) then set to the
  // system's error; and when it is the guarded log file, with no error.
  OutputFile* BeginSection(const std::string& path, platform::Error* why = nullptr);

  // Gives `file` an empty buffer: its own, once what it holds has been
  // written, or one from the shared set.
  void MakeRoom(OutputFile* file);

  // Ends a section that BeginSection began. Its bytes become part of the
  // whole sections held back, and go out now when the section spilled or
  // the file is not a regular file.
  void EndSection(OutputFile* file);

  // Ends a section without writing anything, for a writer abandoned by a
  // fatal exit; Abandon writes what it held.
  void LeaveSection(OutputFile* file);

  // Writes everything held back and keeps the files open: what one pass
  // cut is in its files before the next pass begins, even when that pass
  // waits for a file another run holds. Each section must have ended.
  void WriteAll();

  // Writes everything held back and closes every file, at the end of a
  // log's cut. Each section must have ended.
  void CloseAll();

  // Writes what can be written, ignoring errors, and closes every file:
  // the run is ending through a fatal exit.
  void Abandon();

  // From now on, the sections of a file opened by one of `names` are kept
  // back instead of written, until WriteKeptSections: an earlier pass of
  // the log, running at the same time, may write that file too, and its
  // sections come first. The file is opened all the same when its first
  // section begins, so that a file that cannot be opened fails where it
  // would. No name is kept back once the log's cut is over.
  void KeepBack(const std::vector<std::string>& names);

  // Writes every section kept back, in order and as whole sections, as if
  // it were being cut now, and keeps nothing back from then on. Each
  // section must have ended.
  void WriteKeptSections();

  // Appends `size` bytes as they are to the section of `file` that is
  // being written.
  void Append(OutputFile* file, const char* bytes, size_t size);

  // Makes `log`, the log being cut, a file that no output file may be: a
  // board file name from the format file or from a search line can name
  // the log itself, and appending to the log while reading it would feed
  // the cut its own output without end. The next log's call moves the
  // guard to that log.
  void GuardLogFile(const std::optional<platform::FileIdentity>& log);

  // From now on opens no file for writing, takes no lock and writes
  // nothing: a file is only looked at where its section begins (its
  // identity, where it exists, tells two names of it apart and keeps the
  // log from being one), and the bytes that would go to it are counted
  // where they would reach it, with its sections. A file that a run could
  // not open is counted all the same, with the reason noted, so that a
  // check can tell it and go on. Stays so for the life of the set.
  void StartCounting();

  // What was counted since the last call, one entry per file in the order
  // in which each file's first section began, and forgets it. Each section
  // must have ended and every file been closed (CloseAll).
  std::vector<CountedFile> TakeCounts();

  // From now on the set's writes go through `gate` and are noted in
  // `journals`, both the run's, shared by every pass's set and outliving
  // this one. Without them (nullptr) the writes are neither gated nor
  // noted, as for a set that no interrupt's routine looks at.
  void UseRunGuards(RunJournals* journals, WriteGate* gate);

  // For an interrupt's routine, on a thread of its own, once the gate is
  // closed: cuts each file with a section under way (one that spilled)
  // back to where that section began and clears its note. The name of each
  // file cut back is added to `cut`, and of each that could not be to
  // `not_cut` (its note stays, for the next run to undo). The set must not
  // be used afterwards: the process is about to end.
  void CutBackSectionsUnderWay(std::vector<std::string>* cut, std::vector<std::string>* not_cut);
  // The log whose sections go out from now on: the encoding that a file
  // with nothing to tell takes (new, empty, ASCII only, not a regular
  // file), and where the log's reading notes the forms of the doubled
  // characters, which a file kept in UTF-8 gets back. `known`, shared by
  // the run's passes, keeps what was decided. The replacements counted
  // for the log before are forgotten.
  void StartLog(TextEncoding log_encoding, const LogForms* forms, KnownFileEncodings* known);

  // The replacements made since StartLog.
  const OutputReplacements& replacements() const { return replacements_; }

  // From now on, once a section goes out to a file kept in UTF-8, the
  // set's writes are made on `writers` threads of its own (at most
  // kMostWriters), each file's on one of them in the order the pass cut
  // them, each as it would be made here, and the pass goes on cutting
  // meanwhile; until EndOwnWriters. A failure of such a write ends the
  // pass, with the failure's own code and reason, at the first end of a
  // section after the pass learnt of it that leaves no section open (so
  // that what a fatal exit then writes is whole sections), or at
  // EndOwnWriters; where several failed, with that of the write the pass
  // handed over first. Not for a set that counts.
  static constexpr int kMostWriters = 2;
  void AllowOwnWriters(int writers);

  // Waits for every write handed to the set's own threads, ends them, and
  // ends the run with the first failure among those writes, if one has not
  // been thrown yet. The set writes on its caller's thread from now on.
  void EndOwnWriters();

  // True while the set's writes are made on threads of its own.
  bool HasOwnWriters() const { return !writers_.empty(); }

  // The files this set opened for appending since the last call, noted
  // so that the log may be deleted only once they are on stable storage
  // (see io/output_notes.h).
  OutputNotes& notes() { return notes_; }

 private:
  // The name a failure of `file` is reported under: the first that led to it.
  static const std::string& FirstName(const OutputFile& file);
  int OpenSectionCount() const;
  char* TakeFreeBuffer(const OutputFile* wanting);
  // The gate that a write to `file` passes, none for a file that no
  // interrupt cuts back.
  WriteGate* GateFor(const OutputFile& file) const;
  platform::Error UndoKilledRuns(OutputFile& file, std::string* failed);
  void NoteBefore(OutputFile& file, uint64_t length);
  void ClearNote(OutputFile& file);
  // The pass's side of each write: what the buffer holds goes out, made
  // here or handed to the set's own thread.
  void WriteHeld(OutputFile& file);
  void FinishSpill(OutputFile& file);
  void WriteWholeSections(OutputFile& file);
  // Who makes a write: the pass itself (no thread) or the set's writer
  // `writer`, with that writer's scratch buffer for the conversion; and
  // where the write stands among the set's writes, so that the first
  // replacement and the first failure are those of the write handed over
  // first, whichever thread made it first.
  struct WriteMaker {
    WriteBehind* behind = nullptr;
    size_t writer = 0;
    uint64_t order = 0;
  };
  WriteMaker MakerHere() { return WriteMaker{nullptr, 0, ++writes_}; }
  // The writes themselves, on the bytes given: `used` bytes at `data`, the
  // first `whole` of them sections that have ended. On one of the set's
  // own threads, `maker.behind` is that thread's, which takes a buffer
  // back once its bytes are converted.
  void MakeWrite(const HandedWrite& write, const WriteMaker& maker);
  void MakeHeld(OutputFile& file, char* data, size_t used, size_t whole, const WriteMaker& maker);
  void MakeFinishSpill(OutputFile& file, char* data, size_t used, const WriteMaker& maker);
  void MakeWholeSections(OutputFile& file, char* data, size_t whole, const WriteMaker& maker);
  // Gives `data`, a buffer handed over, back to `behind` when `out` no
  // longer reads it.
  static void GiveBackConverted(char* data, const void* out, WriteBehind* behind);
  // Hands the write of what `file`'s buffer holds to the file's writer,
  // with the buffer; Hand hands any write over.
  void HandOver(OutputFile& file, HandedWrite::Kind kind);
  void Hand(HandedWrite write);
  // The writer that makes `file`'s writes, while the set has writers.
  WriteBehind& WriterFor(const OutputFile& file);
  // Starts the set's own threads when they are allowed and `file` is kept
  // in UTF-8.
  void StartOwnWritersFor(const OutputFile& file);
  // Notes that the write `order` failed with `failure`, on a writer's
  // thread.
  void NoteFailure(uint64_t order, std::exception_ptr failure);
  // Throws the failure of the first write handed over among those that
  // failed: `learnt`, which the pass learnt of, or one before it.
  [[noreturn]] void ThrowFirstFailure(std::exception_ptr learnt);
  // Waits until every write handed over is made.
  void DrainWriters();
  void WriteAbandoned(OutputFile& file);
  void ReleaseBuffer(OutputFile& file);
  OutputFile* BufferVictim(const OutputFile* wanting);
  void ForgetNames(OutputFile& file);
  void CloseOne(OutputFile& file);
  OutputFile* FreePlace();
  OutputFile* OpenByName(const std::string& path, platform::Error* why);
  OutputFile* CountByName(const std::string& path);
  // Moves what the buffer of a file whose sections are kept back holds to
  // where they are kept.
  void KeepHeld(OutputFile& file);
  KeptSections* KeptFor(const std::string& path, const platform::FileIdentity& identity);
  void WriteKept(KeptSections& kept);
  // Decides, at the first write of the log under the file's lock, which
  // encoding the file keeps; `length` is its length then, where known.
  void KnowEncoding(OutputFile& file, bool length_known, uint64_t length);
  // The bytes that reach the file for the first `size` bytes of its buffer
  // (see output_files.cc).
  struct FileBytes {
    const char* data;
    size_t size;
    size_t whole;
  };
  FileBytes InFileEncoding(OutputFile& file, const char* data, size_t size, size_t whole,
                           bool goes_on, const WriteMaker& maker);
  // Notes that `written` bytes went out to the file with no error.
  void NoteWritten(OutputFile& file, size_t written);

  TextEncoding log_encoding_ = TextEncoding::kShiftJis;
  const LogForms* forms_ = nullptr;
  KnownFileEncodings* known_ = nullptr;
  // Where sections going out to a file kept in UTF-8 are converted, made
  // when first wanted: one for each writer, the first also the pass's own
  // (the pass converts nothing itself while its writers run).
  std::array<std::unique_ptr<char[]>, kMostWriters> scratch_;
  // What the writers note of the writes they make, under notes_mutex_:
  // the replacements, and the first failure.
  std::mutex notes_mutex_;
  OutputReplacements replacements_;
  uint64_t first_replacement_order_ = 0;
  std::exception_ptr first_failure_;
  uint64_t first_failure_order_ = 0;
  uint64_t writes_ = 0;  // the writes made or handed over so far

  // All held-back bytes together stay within kBuffers * kOutputBufferSize.
  // A file holds a buffer from its first byte until the buffer is wanted
  // elsewhere; sections nest two deep at most (a sent telegram inside a
  // board capture), so the set never runs short of a buffer to take back.
  static constexpr int kBuffers = 16;

  std::vector<OutputFile> files_;
  // The buffers are made when first wanted, so that a pass that writes
  // little takes little memory.
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<char*> free_buffers_;
  int held_by_files_ = 0;  // of the buffers, those that files hold
  uint64_t use_clock_ = 0;
  // The names already opened in this cut, so that each name is opened once.
  std::unordered_map<std::string, OutputFile*> by_name_;
  std::optional<platform::FileIdentity> guarded_log_;
  OutputNotes notes_;
  // The names whose files' sections are kept back, and what they keep.
  std::unordered_set<std::string> kept_names_;
  std::vector<std::unique_ptr<KeptSections>> kept_;
  // In a set that counts: every file met since TakeCounts, in order (a
  // deque, so that an OutputFile may point into it).
  bool counting_ = false;
  std::deque<CountedFile> counted_;
  std::unordered_map<std::string, CountedFile*> counted_by_key_;

  RunJournals* journals_ = nullptr;
  WriteGate* gate_ = nullptr;

  // The threads that make the set's writes, while there are any, and the
  // failure of one of them that the pass has learnt of and not yet ended
  // with.
  int writers_allowed_ = 0;
  std::vector<std::unique_ptr<WriteBehind>> writers_;
  std::exception_ptr own_writer_failure_;
};

}  // namespace vtrim

#endif  // VTRIM_IO_OUTPUT_FILES_H_
