// The run's journals: their bytes read back as written, what does not parse
// holding no note, which writes need one, and what a run does with the
// journals it finds beside an output (a dead run's honoured and removed, a
// live run's left alone), on every system.

#include "io/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vtrim {
namespace {

using platform::FileIdentity;

// A fresh directory under the temporary one, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    static int made = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the directories made within one process.
    path_ =
        (std::filesystem::temp_directory_path() /
         ("vtrim_journal_" + std::to_string(platform::ProcessId()) + "_" + std::to_string(made++)))
            .string();
    // An earlier process with the same id may have left a directory of this name, and its journals
    // would be counted as this test's.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code reports a failure there instead of throwing, and an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // bytes are on the file before the next call looks at it; binary mode keeps line feeds as they
  // are on every system.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  // A file that can't be opened reads as an empty string, so a missing file shows up as a failed
  // comparison, not as an error here.
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
  // The journals in the directory, by name.
  std::vector<std::string> Journals() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (IsJournalName(name)) names.push_back(name);
    }
    // Directory iteration has no set order, and the tests compare these names with whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// An output file opened for appending, as the run keeps one.
class Output {
 public:
  // Creates the file if need be and appends the bytes. The checks are EXPECT because ASSERT
  // returns from its function, which a constructor doesn't allow; if the identity can't be had, a
  // default one stands in.
  Output(const std::string& path, const std::string& bytes) : path_(path) {
    EXPECT_TRUE(platform::OpenForAppend(path, &handle_).ok()) << path;
    EXPECT_TRUE(platform::WriteAll(handle_, bytes.data(), bytes.size()).ok());
    identity_ = platform::IdentityOf(handle_).value_or(FileIdentity{});
  }
  // An Output is declared after its TempDir and so destroyed before it: the handle is closed by
  // the time the directory is removed, which matters where an open file can't be deleted.
  ~Output() { platform::CloseFile(&handle_); }
  const std::string& path() const { return path_; }
  platform::FileHandle handle() const { return handle_; }
  const FileIdentity& identity() const { return identity_; }

 private:
  std::string path_;
  platform::FileHandle handle_;
  FileIdentity identity_;
};

JournalContents::Kind Kind(const std::string& bytes) { return ParseJournal(bytes).kind; }

// Each note comes paired with the index of its slot, so a test can tell where a note stands as
// well as what it says.
std::vector<std::pair<uint32_t, JournalNote>> Notes(const std::string& bytes) {
  return ParseJournal(bytes).notes;
}

TEST(JournalFile, NotesReadBackAsWrittenAndClearedSlotsHoldNone) {
  // A note at offset 0 is a real note, distinct from a cleared slot, and the second note fills its
  // 64-bit fields with values that would show a lost or swapped byte.
  const JournalNote a{{2049, 1234567}, 0};
  const JournalNote b{{0xFFFFFFFFFFFFFFFF, 1}, 0x123456789ABCDEF0};
  const std::string bytes =
      JournalHeader(4711) + JournalSlot(0, a) + JournalSlot(1, std::nullopt) + JournalSlot(2, b);
  ASSERT_EQ(bytes.size(), kJournalHeaderSize + 3 * kJournalSlotSize);
  EXPECT_EQ(bytes.substr(0, 8), "VTRIMJNL");
  EXPECT_EQ(Kind(bytes), JournalContents::Kind::kJournal);
  // The cleared slot 1 is skipped but still takes its place, so the second note comes back with
  // index 2, not 1.
  const std::vector<std::pair<uint32_t, JournalNote>> expected = {{0, a}, {2, b}};
  EXPECT_EQ(Notes(bytes), expected);
  EXPECT_TRUE(Notes(JournalHeader(1)).empty());
  EXPECT_EQ(JournalSlot(5, std::nullopt), std::string(kJournalSlotSize, '\0'));
}

TEST(JournalFile, WhatDoesNotParseHoldsNoNote) {
  const JournalNote note{{7, 8}, 9};
  const std::string header = JournalHeader(4711);
  const std::string slot = JournalSlot(0, note);
  // Takes the bytes by value, so the header and slot shared by the cases stay whole.
  auto changed = [](std::string bytes, size_t at, char to) {
    bytes[at] = to;
    return bytes;
  };
  // A bad header makes the whole file garbage, or another version's if the byte at 8 differs,
  // while a bad slot loses just its own note and leaves the file a journal. A slot also has to
  // stand where it was made for: slot 0's bytes placed after one empty slot land at index 1 and
  // give no note.
  struct Case {
    const char* what;
    std::string bytes;
    JournalContents::Kind kind;
  } cases[] = {
      {"empty", "", JournalContents::Kind::kGarbage},
      {"torn header", header.substr(0, 20), JournalContents::Kind::kGarbage},
      {"another kind of file", "0 Board\nboard.txt\n0 Other\nother.txt\n",
       JournalContents::Kind::kGarbage},
      {"header damaged", changed(header, 17, 'x') + slot, JournalContents::Kind::kGarbage},
      {"another slot size", changed(header, 12, 64) + slot, JournalContents::Kind::kGarbage},
      {"another version", changed(header, 8, 2) + slot, JournalContents::Kind::kOtherVersion},
      {"slot torn", header + slot.substr(0, 20) + std::string(12, '\0'),
       JournalContents::Kind::kJournal},
      {"slot damaged", header + changed(slot, 30, 'x'), JournalContents::Kind::kJournal},
      {"slot without its tag", header + changed(slot, 0, 'n'), JournalContents::Kind::kJournal},
      {"slot written at another place", header + std::string(kJournalSlotSize, '\0') + slot,
       JournalContents::Kind::kJournal},
      {"slot cut short at the end", header + slot.substr(0, 31), JournalContents::Kind::kJournal},
  };
  for (const Case& c : cases) {
    const JournalContents contents = ParseJournal(c.bytes);
    EXPECT_EQ(contents.kind, c.kind) << c.what;
    EXPECT_TRUE(contents.notes.empty()) << c.what;
  }
}

// Pieces are 4096 bytes long and counted from the start of the file, so the position matters as
// well as the size. One byte at 4095 stays in the first piece, but two reach byte 4096, which
// opens the next; 200 bytes at 4000 end at 4199 and cross too. The last two cases use offsets
// beyond the signed and unsigned 32-bit ranges.
TEST(JournalFile, AWriteNeedsANoteWhenItsBytesSpanTwoPieces) {
  struct Case {
    uint64_t start;
    size_t size;
    bool needs;
  } cases[] = {
      {0, 0, false},         {0, 4096, false},
      {0, 4097, true},       {4095, 1, false},
      {4095, 2, true},       {100, 200, false},
      {4000, 200, true},     {8192, 65536, true},
      {1u << 31, 10, false}, {(1ull << 40) - 1, 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteNeedsNote(c.start, c.size), c.needs) << c.start << " " << c.size;
  }
}

// The bare prefix is enough for a match; a name lacking its leading dot or its last characters is
// not one.
TEST(JournalFile, OnlyJournalNamesAreJournals) {
  EXPECT_TRUE(IsJournalName(".vtrim-journal-4711-0"));
  EXPECT_TRUE(IsJournalName(".vtrim-journal-"));
  EXPECT_FALSE(IsJournalName("vtrim-journal-4711-0"));
  EXPECT_FALSE(IsJournalName(".vtrim-journa"));
  EXPECT_FALSE(IsJournalName("a.log"));
}

TEST(RunJournals, NotesStandInAHiddenJournalOfTheRunThatItsEndRemoves) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  Output board(dir / "board.txt", "whole\n");
  Output other(dir / "sub/other.txt", "");
  RunJournals journals;
  OutputNote note;
  // Creating a RunJournals writes nothing; the first note brings the journal into being.
  EXPECT_TRUE(dir.Journals().empty());
  ASSERT_TRUE(journals.Note(board.path(), board.identity(), 6, &note));
  const std::string name = ".vtrim-journal-" + std::to_string(platform::ProcessId()) + "-0";
  ASSERT_EQ(dir.Journals(), std::vector<std::string>{name});
  EXPECT_EQ(ParseJournal(dir.Read(name)).kind, JournalContents::Kind::kJournal);
  EXPECT_EQ(Notes(dir.Read(name)),
            (std::vector<std::pair<uint32_t, JournalNote>>{{0, JournalNote{board.identity(), 6}}}));

  // A note that stands moves; another spelling of the directory shares the
  // journal; a note elsewhere starts a journal there.
  ASSERT_TRUE(journals.Note(board.path(), board.identity(), 60, &note));
  // A separate OutputNote gets a slot of its own even for the same file, so slot 0 keeps 60 and
  // slot 1 takes 7. Passing the first OutputNote again has merely moved its offset from 6 to 60.
  OutputNote again;
  ASSERT_TRUE(journals.Note(dir / "sub/../board.txt", board.identity(), 7, &again));
  OutputNote elsewhere;
  ASSERT_TRUE(journals.Note(other.path(), other.identity(), 0, &elsewhere));
  EXPECT_EQ(dir.Journals(), std::vector<std::string>{name});
  EXPECT_TRUE(dir.Exists("sub/" + name));
  EXPECT_EQ(Notes(dir.Read(name)),
            (std::vector<std::pair<uint32_t, JournalNote>>{{0, JournalNote{board.identity(), 60}},
                                                           {1, JournalNote{board.identity(), 7}}}));

  journals.Clear(&note);
  journals.Clear(&again);
  journals.Clear(&again);  // nothing stands: nothing to do
  journals.Clear(&elsewhere);
  std::string failed;
  EXPECT_TRUE(journals.MakeClearsDurable(&failed).ok());
  EXPECT_TRUE(Notes(dir.Read(name)).empty());
  // A cleared slot is the next note's.
  ASSERT_TRUE(journals.Note(board.path(), board.identity(), 8, &note));
  // One note, not two: the slot freed by the clears is used again.
  EXPECT_EQ(ParseJournal(dir.Read(name)).notes.size(), 1u);
  journals.Clear(&note);
  // Clearing empties a slot in place, so the journal keeps its full size with no note left in it.
  EXPECT_EQ(dir.Read(name).size(), kJournalSize);

  // No note stands any more, so the journals in both directories go; a standing one would keep its
  // journal, as the last test shows.
  journals.RemoveAll();
  EXPECT_TRUE(dir.Journals().empty());
  EXPECT_FALSE(dir.Exists("sub/" + name));
  EXPECT_EQ(dir.Read("board.txt"), "whole\n");
}

// A journal left by a run that is gone, as a kill leaves one: the file
// holds what the run wrote, and nobody holds its lock.
constexpr char kDeadJournal[] = ".vtrim-journal-1-0";

TEST(RunJournals, ADeadRunsNoteAboutTheFileIsHonouredAndItsJournalRemoved) {
  TempDir dir;
  Output board(dir / "board.txt", "");
  Output other(dir / "other.txt", "other\n");
  const FileIdentity& mine = board.identity();
  const std::string header = JournalHeader(1);
  std::string damaged = header;
  // Flipping a bit is sure to change the byte, whatever the header holds there.
  damaged[20] ^= 1;
  std::string later = header;
  later[8] = 2;
  // 12 bytes, of which the first 6 are the whole section: a note at 6 cuts the file from 12 to 6,
  // while one at 12 or at 100 finds nothing beyond it to cut.
  const std::string torn = "whole\ntorn h";
  // The journal goes even when its note cuts nothing or can't be read. It stays in two cases: when
  // another version wrote it, and when its note is about a different file, which may still need
  // it.
  struct Case {
    const char* what;
    std::string journal;
    std::string left;
    bool journal_stays;
  } cases[] = {
      {"torn section", header + JournalSlot(0, JournalNote{mine, 6}), "whole\n", false},
      {"note in a later slot, a cleared one before it",
       header + JournalSlot(0, std::nullopt) + JournalSlot(1, JournalNote{mine, 6}), "whole\n",
       false},
      {"file no longer than the note", header + JournalSlot(0, JournalNote{mine, 12}), torn, false},
      {"file shorter than the note", header + JournalSlot(0, JournalNote{mine, 100}), torn, false},
      {"no note", header, torn, false},
      {"note torn",
       header + JournalSlot(0, JournalNote{mine, 6}).substr(0, 24) + std::string(8, '\0'), torn,
       false},
      {"header damaged", damaged + JournalSlot(0, JournalNote{mine, 6}), torn, false},
      {"torn before its header was whole", header.substr(0, 11), torn, false},
      {"another version's", later + JournalSlot(0, JournalNote{mine, 6}), torn, true},
      {"a note about another file", header + JournalSlot(0, JournalNote{other.identity(), 6}), torn,
       true},
  };
  for (const Case& c : cases) {
    // Refilled through the open handle, the file keeps the identity that the notes name; a newly
    // created file might not.
    ASSERT_TRUE(platform::CutFileBack(board.handle(), 0).ok());
    ASSERT_TRUE(platform::WriteAll(board.handle(), torn.data(), torn.size()).ok());
    dir.Write(kDeadJournal, c.journal);
    // A new run for each case, since one RunJournals looks at a given file once and would pass
    // over the later cases.
    RunJournals journals;
    RunJournals::Undo undo;
    std::string failed;
    ASSERT_TRUE(journals.OnFirstLock(board.path(), board.handle(), mine, &undo, &failed).ok())
        << c.what;
    EXPECT_EQ(dir.Read("board.txt"), c.left) << c.what;
    EXPECT_EQ(undo.cut, c.left != torn) << c.what;
    if (undo.cut) {
      EXPECT_EQ(undo.from, 12u) << c.what;
      EXPECT_EQ(undo.to, 6u) << c.what;
    }
    EXPECT_EQ(dir.Exists(kDeadJournal), c.journal_stays) << c.what;
    if (c.journal_stays) {
      EXPECT_EQ(dir.Read(kDeadJournal), c.journal) << c.what;
    }
    EXPECT_EQ(dir.Read("other.txt"), "other\n") << c.what;
    // Clears away the two journals that are meant to stay, so that the next case starts clean;
    // removing a missing file is no error.
    std::filesystem::remove(dir / kDeadJournal);
  }
}

TEST(RunJournals, ANoteIsClearedWhereOthersStandAndTheFileIsLookedAtOnceARun) {
  TempDir dir;
  Output board(dir / "board.txt", "whole\ntorn h");
  Output other(dir / "other.txt", "other\ntorn");
  // Two files share one journal, each with a note at 6, and the run below takes its first lock on
  // board.txt alone.
  dir.Write(kDeadJournal, JournalHeader(1) + JournalSlot(0, JournalNote{other.identity(), 6}) +
                              JournalSlot(1, JournalNote{board.identity(), 6}));
  RunJournals journals;
  RunJournals::Undo undo;
  std::string failed;
  ASSERT_TRUE(
      journals.OnFirstLock(board.path(), board.handle(), board.identity(), &undo, &failed).ok());
  EXPECT_EQ(dir.Read("board.txt"), "whole\n");
  // Slot 1 has been honoured and emptied. Slot 0 still says where to cut other.txt, so removing
  // the journal here would lose that.
  EXPECT_EQ(Notes(dir.Read(kDeadJournal)),
            (std::vector<std::pair<uint32_t, JournalNote>>{{0, JournalNote{other.identity(), 6}}}));

  // What the run appends is its own: the file is not looked at again.
  ASSERT_TRUE(platform::WriteAll(board.handle(), "next\n", 5).ok());
  // The planted note would cut the file from 11 bytes back to 6 and lose "next\n" if the second
  // call looked at it.
  dir.Write(kDeadJournal, JournalHeader(1) + JournalSlot(0, JournalNote{board.identity(), 6}));
  ASSERT_TRUE(
      journals.OnFirstLock(board.path(), board.handle(), board.identity(), &undo, &failed).ok());
  // The first call cut the file and reported it in the same undo, so the second has to reset the
  // flag.
  EXPECT_FALSE(undo.cut);
  EXPECT_EQ(dir.Read("board.txt"), "whole\nnext\n");
}

TEST(RunJournals, ALiveRunsJournalIsLeftAloneAndHonouredOnceItsRunHasGone) {
  TempDir dir;
  Output board(dir / "board.txt", "whole\n");
  // Another run, alive, in the middle of a section.
  RunJournals live;
  OutputNote note;
  // Both runs live in this one process, so the journal must count as held even when the one
  // looking has the same process id as its owner.
  ASSERT_TRUE(live.Note(board.path(), board.identity(), 6, &note));
  ASSERT_TRUE(platform::WriteAll(board.handle(), "torn h", 6).ok());
  const std::vector<std::string> journals = dir.Journals();
  ASSERT_EQ(journals.size(), 1u);
  // Kept to show that the other run doesn't alter a byte of a journal in use.
  const std::string bytes = dir.Read(journals[0]);

  RunJournals::Undo undo;
  std::string failed;
  {
    // Scoped so that this run is over before the live one ends; the later look needs a new
    // RunJournals anyway.
    RunJournals next;
    ASSERT_TRUE(
        next.OnFirstLock(board.path(), board.handle(), board.identity(), &undo, &failed).ok());
    EXPECT_FALSE(undo.cut);
    EXPECT_EQ(dir.Read("board.txt"), "whole\ntorn h");
    EXPECT_EQ(dir.Read(journals[0]), bytes);
  }

  // The run ends with its note standing (a section it could not undo): the
  // journal stays for the next run, which undoes the section.
  live.RemoveAll();
  // The standing note keeps the file in place, yet RemoveAll has given up the hold on it: live
  // still exists below, and the next run can honour its journal all the same.
  EXPECT_EQ(dir.Journals(), journals);
  RunJournals next;
  ASSERT_TRUE(
      next.OnFirstLock(board.path(), board.handle(), board.identity(), &undo, &failed).ok());
  EXPECT_TRUE(undo.cut);
  EXPECT_EQ(dir.Read("board.txt"), "whole\n");
  EXPECT_TRUE(dir.Journals().empty());
}

}  // namespace
}  // namespace vtrim
