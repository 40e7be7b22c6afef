// The run's journals: what a killed run leaves behind for the next run to
// undo.
//
// A kill cannot be caught, and a write that it stops part-way leaves half a
// section at the end of an output file, where the next run's sections would
// follow it for good. So before each write that a kill could stop part-way
// (a section that goes out in several writes under one lock, or a single
// write whose bytes do not lie within one page of the file), the run notes
// in a small hidden file of its own, in the output's directory, which file
// it writes (its identity) and the length the file had where the section
// began; once the section is whole and out, before the file's lock goes,
// the note is cleared. A run that dies leaves its notes standing. The next
// run to take an output's lock looks for journals of runs that are gone,
// and where a note names that output and the file is longer than the note
// says, cuts the file back to that length; it clears the note, and removes
// a journal with no note left.
//
// A run holds its journal's lock for as long as it lives, and the system
// drops the lock of a process that dies, however it dies: a journal whose
// lock can be taken at once is one whose run is gone. The run keeps its
// journal mapped into its memory, so that a note is a store, not a system
// call, and nothing is synced on the way: what a killed process stored
// stays in the system's cache, so its notes survive it. Only a crash of the
// system or a power cut can lose a note, and what protects the captures
// then is that -D deletes a log only once its outputs, and the clearing of
// its notes, are on stable storage.
//
// Every journal's name begins with kJournalNamePrefix, followed by the run's
// process id, a dash and a number that makes the name unique
// (".vtrim-journal-4711-0"). On Windows a journal also has the hidden
// attribute. No journal is ever cut as a log.

#ifndef VTRIM_IO_JOURNAL_H_
#define VTRIM_IO_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vtrim {

inline constexpr std::string_view kJournalNamePrefix = ".vtrim-journal-";

// True when `name`, the final component of a path, is a journal's.
bool IsJournalName(std::string_view name);

// True when a write of `size` bytes that lands at byte `start` of a file
// could be stopped part-way by a kill, so that it must be noted first: when
// its bytes do not all lie within one 4 KiB piece of the file. The system
// copies a write into the file page by page, and the write of a process
// being killed may stop between two pages; a page is 4 KiB or a multiple of
// it, so a write within one such piece lies within one page, however small
// or large the pages are.
bool WriteNeedsNote(uint64_t start, size_t size);

// ---- The file -------------------------------------------------------------
//
// A header, then slots; each is 32 bytes, and the numbers in them are
// unsigned and little-endian:
//   header    "VTRIMJNL"; the version (4 bytes, 1); the size of a slot (4
//             bytes, 32); the process id of the run (8 bytes, for a reader);
//             a check of the 24 bytes before it (8 bytes, FNV-1a).
//   slot k    at byte 32 + 32 k: "NOTE" while it holds a note, zeros once
//             cleared; a check (4 bytes, FNV-1a) of k as 4 bytes and of the
//             24 bytes after it; the output's device or volume (8 bytes);
//             its file index (8 bytes); its length where the section began
//             (8 bytes).
// A slot lies within one sector. A header or a slot that does not parse
// (torn by a kill in the middle of a store, by a crash, or garbage) holds
// no note: no file is ever cut on it.

inline constexpr size_t kJournalHeaderSize = 32;
inline constexpr size_t kJournalSlotSize = 32;

// What a note says: the file `identity` is to be cut back to `length`
// bytes should its section be found torn.
struct JournalNote {
  platform::FileIdentity identity;
  uint64_t length = 0;
  bool operator==(const JournalNote&) const = default;
};

// The bytes of a journal's header for the run `process_id`.
std::string JournalHeader(uint64_t process_id);

// The bytes of slot `slot` holding `note`, or cleared when there is none.
std::string JournalSlot(uint32_t slot, const std::optional<JournalNote>& note);

// What a journal's bytes hold.
struct JournalContents {
  enum class Kind {
    kJournal,       // a journal of this version: `notes` holds what parsed
    kOtherVersion,  // a journal of another version of the tool, left to it
    kGarbage,       // no journal: torn before its header was whole, or not one
  };
  Kind kind = Kind::kGarbage;
  std::vector<std::pair<uint32_t, JournalNote>> notes;  // slot, note; by slot
};
JournalContents ParseJournal(std::string_view bytes);

// A journal found in a directory, as a check of what a run would do sees
// it: looked at, nothing changed.
struct FoundJournal {
  std::string path;
  bool run_alive = false;  // its lock is held: a run would leave it alone
  JournalContents contents;
};

// Every journal in `directory` ("" is the current one) and what it holds,
// without taking it over: its lock is tried and let go at once, and
// nothing is cut, cleared or removed. A journal that cannot be opened is
// left out.
std::vector<FoundJournal> JournalsIn(const std::string& directory);

// ---- A run's journals -------------------------------------------------------

// One directory's journal of a run; RunJournals alone knows what it holds.
struct JournalDirectory;

// Where the note about one output file stands. Its owner keeps one with
// each open output, empty at first; only RunJournals reads or changes what
// is in it.
struct OutputNote {
  JournalDirectory* directory = nullptr;  // the output's, once looked up
  uint32_t journal = 0;                   // which journal of the run there
  uint32_t slot = 0;
  bool standing = false;
};

// The size of a run's own journal: the header and 127 slots, mapped into
// the run's memory, so that a note is a store there and no system call.
// At most 127 notes stand at once in one directory.
inline constexpr size_t kJournalSize = 4096;

// The journals of one run: one in each directory that the run noted a
// write in, made at the first note there. Every call may come from any
// thread; they take turns.
class RunJournals {
 public:
  RunJournals();
  ~RunJournals();  // as RemoveAll
  RunJournals(const RunJournals&) = delete;
  RunJournals& operator=(const RunJournals&) = delete;

  // Before a write to the output `path`, the file `identity`, that a kill
  // could stop part-way: notes in the run's journal in the output's
  // directory that the file goes back to `length` bytes should the run die
  // before the note is cleared. A note that stands already moves to the new
  // length. The note is a store of 32 bytes into the journal, which the run
  // keeps mapped: no system call, nothing synced, and in the file for every
  // other process as soon as it is made. The first note in a directory also
  // makes the journal there (an exclusive create, its lock, a check that
  // the name is still the file's, the header, the mapping).
  //
  // False when no note stands: no journal can be kept in that directory
  // (none can be made there, or its file system has no locks), or 127 notes
  // stand there already; the write that follows is then as open to a kill
  // as it was before journals. A directory that failed once is not tried
  // again by this run.
  bool Note(const std::string& path, const platform::FileIdentity& identity, uint64_t length,
            OutputNote* note);

  // The section is whole and out: the note of `note`, if one stands, is
  // cleared in place, a store again, before the output's lock is released.
  void Clear(OutputNote* note);

  // Makes every clearing so far last through a crash of the system: each
  // journal changed since it was last synced is synced. -D calls this
  // before it deletes a log, once the log's sections are all out, so that
  // no note of theirs can outlive the log and cut away, after a power cut,
  // what its cut appended. Sets `failed` to the journal that failed.
  platform::Error MakeClearsDurable(std::string* failed);

  // What OnFirstLock did to the output's file: whether it cut it back,
  // from how many bytes to how many.
  struct Undo {
    bool cut = false;
    uint64_t from = 0;
    uint64_t to = 0;
  };

  // The run has just first really taken the lock of the output `path`
  // (LockFile succeeded), open as `file`, the file `identity`; later calls
  // for the same file do nothing. Looks in the output's directory for the
  // journals of runs that are gone: for each note there about this file,
  // cuts the file back to the length noted when it is longer, and clears
  // the note; a journal left with no note is removed. A journal whose run
  // lives (its lock is held), of another version, or that cannot be opened
  // for writing (another user's) is left alone; one that does not parse is
  // removed. `undo` says what was done to the file (the caller tells the
  // user). The directory is listed once a run, at its first such call: a
  // journal made later by a run that is still going then is not seen.
  //
  // Fails, setting `failed` to the path that failed, when the file cannot
  // be cut back (the note stays), or when a note cannot be cleared and its
  // journal cannot be removed either (a later run would cut the file again,
  // past what this run appends). The run should then write nothing more to
  // the file.
  platform::Error OnFirstLock(const std::string& path, platform::FileHandle file,
                              const platform::FileIdentity& identity, Undo* undo,
                              std::string* failed);

  // The run's end, however it ends: every journal of the run is closed, and
  // removed unless a note still stands in it (a section that was not
  // undone), which the next run then undoes. Notes made afterwards start
  // new journals.
  void RemoveAll();

 private:
  JournalDirectory* DirectoryOf(const std::string& path);
  bool MakeJournal(JournalDirectory* directory);
  platform::Error HonourJournal(const std::string& journal, const std::string& output,
                                platform::FileHandle file, const platform::FileIdentity& identity,
                                Undo* undo, std::string* failed, bool* drop);

  std::mutex mutex_;
  std::vector<std::unique_ptr<JournalDirectory>> directories_;
  std::map<std::string, JournalDirectory*> by_spelling_;
  std::set<std::pair<uint64_t, uint64_t>> looked_at_;  // identities of outputs
};

}  // namespace vtrim

#endif  // VTRIM_IO_JOURNAL_H_
