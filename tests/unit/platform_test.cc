// Tests of the POSIX platform layer against a real file system: each test
// works in a fresh temporary directory, and anything it changes in the
// process (current directory, PATH, TZ, umask) is put back afterwards.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vtrim::platform {
namespace {

// A temporary directory, removed with all it holds when the test ends.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable array and not a
    // literal.
    char name[] = "/tmp/vtrim_platform_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
    // A constructor returns no value, so the fatal ASSERT macros cannot be used here. On failure
    // path_ stays empty and the test goes on with a failure recorded.
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = fopen(path.c_str(), "wb");
  // A fatal assertion leaves only the function it stands in, so after a failed open the calling
  // test still goes on, with the failure recorded.
  ASSERT_NE(f, nullptr) << path;
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

std::string ReadWholeFile(const std::string& path) {
  std::string content;
  FILE* f = fopen(path.c_str(), "rb");
  // A marker instead of an empty string keeps a file that could not be opened apart from one that
  // is empty when a test compares the contents.
  if (f == nullptr) return "<missing>";
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, f)) > 0) {
    content.append(buffer, count);
  }
  fclose(f);
  return content;
}

// getcwd gives the path with links resolved, which can differ from the name a directory was
// entered by. Tests compare against this form; an empty string means that getcwd failed.
std::string PhysicalCwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Moves into a directory for the length of a scope.
class ScopedChdir {
 public:
  // The initializer list runs before the body, so from_ holds the directory that was current
  // before the move. Declare a ScopedChdir after the TempDir it enters: it is then destroyed
  // first, and the process has left the directory by the time it is removed.
  explicit ScopedChdir(const std::string& to) : from_(PhysicalCwd()) {
    EXPECT_EQ(chdir(to.c_str()), 0);
  }
  ~ScopedChdir() { EXPECT_EQ(chdir(from_.c_str()), 0); }

 private:
  std::string from_;
};

// Sets (or, with nullptr, unsets) an environment variable for the length
// of a scope; TZ changes are made visible to localtime_r.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    // The value is copied before Set runs, because setenv and unsetenv may invalidate the pointer
    // that getenv returned. had_ is kept beside it so that a variable that was set but empty is
    // restored as empty and not removed.
    if (had_) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    // localtime_r is not required to look at TZ again by itself, so tzset runs after every change,
    // the one that restores the old value included.
    tzset();
  }
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// The order of the search is kept, so comparing the result with a list checks the sorting as well
// as the matches.
std::vector<std::string> Names(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& file : found) names.push_back(file.name);
  return names;
}

// ---- Raw files ----------------------------------------------------------

TEST(PlatformFilesTest, OpenForReadingRefusesDirectoriesAndMissingFilesWithTheirReasons) {
  TempDir dir;
  FileHandle file;
  // open(2) with read access alone succeeds on a directory, so the refusal for reading does not
  // come from the plain system call, unlike the one for appending further down.
  EXPECT_EQ(OpenForReading(dir.path(), &file), Error{EISDIR});
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(OpenForReading(dir / "missing", &file), Error{ENOENT});
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(OpenForAppend(dir.path(), &file), Error{EISDIR});
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(ErrorReason(Error{ENOENT}), "No such file or directory");
}

TEST(PlatformFilesTest, ReadSomeReadsToEndAndSeekToStartRewinds) {
  TempDir dir;
  WriteFile(dir / "in", "hello\r\n\x81\x40");
  FileHandle file;
  ASSERT_TRUE(OpenForReading(dir / "in", &file).ok());
  char buffer[64];
  const auto read = [&](size_t size) {
    // The count starts at -1 so that a call which reports success without setting it cannot pass
    // for the 0 that means end of file.
    int64_t count = -1;
    EXPECT_TRUE(ReadSome(file, buffer, size, &count).ok());
    return count;
  };
  ASSERT_EQ(read(5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // The buffer is larger than what is left: of the 9 bytes 5 are gone, so a short count of 4 comes
  // back, and only the read after it returns 0. The carriage return and the bytes from 0x80 up
  // arrive unchanged.
  ASSERT_EQ(read(sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "\r\n\x81\x40");
  EXPECT_EQ(read(sizeof buffer), 0);
  ASSERT_TRUE(SeekToStart(file).ok());
  ASSERT_EQ(read(sizeof buffer), 9);
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(file.value, -1);
}

TEST(PlatformFilesTest, OpenForAppendCreatesAndNeverTruncates) {
  TempDir dir;
  const std::string path = dir / "out";
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(path, &file).ok());
  ASSERT_TRUE(WriteAll(file, "first\n", 6).ok());
  ASSERT_TRUE(CloseFile(&file).ok());

  ASSERT_TRUE(OpenForAppend(path, &file).ok());
  // Even after a seek, writes go to the end.
  ASSERT_TRUE(SeekToStart(file).ok());
  // One mebibyte goes out in a single call, so WriteAll has to deliver all of it even if the
  // system takes it in parts.
  const std::string big(1 << 20, 'x');
  ASSERT_TRUE(WriteAll(file, big.data(), big.size()).ok());
  ASSERT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(ReadWholeFile(path), "first\n" + big);
}

TEST(PlatformFilesTest, LockFileExcludesOtherOpensUntilUnlockedAndRegularFilesAreTold) {
  TempDir dir;
  const std::string path = dir / "out";
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(path, &file).ok());
  EXPECT_TRUE(IsRegularFile(file));
  // Opening no longer locks.
  const auto lock_is_free = [&path] {
    int fd = open(path.c_str(), O_RDONLY);
    // A flock lock belongs to one open of a file, not to the process, so this second open competes
    // with the handle under test although both are in the same process. Closing the descriptor
    // gives up the probe's own lock, which leaves the file free for the next step.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  };
  EXPECT_TRUE(lock_is_free());
  ASSERT_TRUE(LockFile(file));
  EXPECT_FALSE(lock_is_free());
  UnlockFile(file);
  EXPECT_TRUE(lock_is_free());
  ASSERT_TRUE(CloseFile(&file).ok());

  ASSERT_TRUE(OpenForAppend("/dev/null", &file).ok());
  EXPECT_FALSE(IsRegularFile(file));
  ASSERT_TRUE(CloseFile(&file).ok());
}

TEST(PlatformFilesTest, AnAppendedFileIsCutBackUnderItsLockAndAppendsGoOnAtTheNewEnd) {
  TempDir dir;
  const std::string path = dir / "out";
  WriteFile(path, "kept\n");
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(path, &file).ok());
  ASSERT_TRUE(LockFile(file));
  uint64_t length = 0;
  ASSERT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 5u);
  // The 5 bytes of "kept\n" and these 7 make 12. Cutting back to 5 removes just the torn part.
  ASSERT_TRUE(WriteAll(file, "torn ha", 7).ok());
  ASSERT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 12u);
  EXPECT_TRUE(CutFileBack(file, 5).ok());
  // The handle appends, so this lands at offset 5, the new end. Writing at the old position 12
  // would leave a gap of 7 zero bytes before it.
  ASSERT_TRUE(WriteAll(file, "next\n", 5).ok());
  UnlockFile(file);
  ASSERT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(ReadWholeFile(path), "kept\nnext\n");

  // A device has no length to go back to, and is left as it is.
  ASSERT_TRUE(OpenForAppend("/dev/null", &file).ok());
  EXPECT_FALSE(FileLength(file, &length));
  EXPECT_TRUE(CutFileBack(file, 0).failed());
  ASSERT_TRUE(CloseFile(&file).ok());
}

TEST(PlatformFilesTest, OpenForAppendLeavesPermissionsToTheUmask) {
  TempDir dir;
  mode_t old_mask = umask(002);
  FileHandle file;
  bool opened = OpenForAppend(dir / "out", &file).ok();
  // The umask holds for the whole process, so it is put back before the assertion below, which may
  // leave the test early.
  umask(old_mask);
  ASSERT_TRUE(opened);
  CloseFile(&file);
  struct stat info;
  ASSERT_EQ(stat((dir / "out").c_str(), &info), 0);
  // A file asked for with mode 0666 under a umask of 002 comes out as 0664; a stricter mode in the
  // open call would lose the group's write bit.
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST(PlatformFilesTest, OpenForAppendTellsWhetherItMadeTheFile) {
  TempDir dir;
  WriteFile(dir / "there", "x");
  ASSERT_EQ(symlink("target", (dir / "dangling").c_str()), 0);
  const struct {
    const char* name;
    bool created;
  } kCases[] = {
      {"there", false},
      {"missing", true},
      // The link's target is made; the link itself was there.
      {"dangling", true},
  };
  for (const auto& c : kCases) {
    FileHandle file;
    // Starting from the opposite of the expected answer makes a call that never sets the flag fail
    // in both directions.
    bool created = !c.created;
    ASSERT_TRUE(OpenForAppend(dir / c.name, &file, &created).ok()) << c.name;
    EXPECT_EQ(created, c.created) << c.name;
    EXPECT_TRUE(CloseFile(&file).ok());
  }
  // The link's text is relative to the directory that holds it, so opening "dangling" must have
  // made "target" beside it.
  EXPECT_TRUE(IdentityOf(dir / "target").has_value());
}

TEST(PlatformFilesTest, SyncsSucceedOnFilesAndDirectoriesThatExist) {
  TempDir dir;
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(dir / "out", &file).ok());
  ASSERT_TRUE(WriteAll(file, "x", 1).ok());
  EXPECT_TRUE(SyncFile(file).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_TRUE(SyncDirectory(dir.path()).ok());
  EXPECT_TRUE(SyncDirectory(dir.path() + "/").ok());
  EXPECT_EQ(SyncDirectory(dir / "missing"), Error{ENOENT});
  EXPECT_EQ(SyncDirectory(dir / "out"), Error{ENOTDIR});
}

TEST(PlatformFilesTest, StampChangesWithSizeTimeOrFile) {
  TempDir dir;
  const std::string path = dir / "log";
  WriteFile(path, "abc");
  // Access and modification time are both set by hand, so the stamp does not depend on when the
  // test runs or on how fast it is.
  const struct timespec start[2] = {{1709214331, 0}, {1709214331, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), start, 0), 0);
  const std::optional<FileStamp> before = StampOf(path);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->size, 3u);
  EXPECT_EQ(before->modified_seconds, 1709214331);
  EXPECT_EQ(StampOf(path), before);

  // The size and the whole seconds stay the same and only one nanosecond is added, so a stamp that
  // kept whole seconds alone would miss the change.
  const struct timespec later[2] = {{1709214331, 1}, {1709214331, 1}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(StampOf(path), before);

  // The copy gets the same size and times as the first file had, so only the identity can tell
  // them apart. It is made while the first file still exists, so the two cannot share an inode
  // number; the rename then puts it under the old name.
  WriteFile(dir / "copy", "abc");
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "copy").c_str(), start, 0), 0);
  ASSERT_EQ(rename((dir / "copy").c_str(), path.c_str()), 0);
  std::optional<FileStamp> replaced = StampOf(path);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(replaced->identity, before->identity);
  EXPECT_EQ(replaced->size, before->size);
  EXPECT_FALSE(StampOf(dir / "missing").has_value());
}

TEST(PlatformFilesTest, CloseFileReportsFailureAndClearsHandle) {
  FileHandle file;
  file.value = 1 << 20;  // far above any descriptor this process holds
  EXPECT_EQ(CloseFile(&file), Error{EBADF});
  // The handle is cleared even though the close failed, so a later close cannot hit a descriptor
  // number that has been given out again meanwhile.
  EXPECT_EQ(file.value, -1);
}

TEST(PlatformFilesTest, IdentityFollowsLinksAndTellsFilesApart) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
  auto a = IdentityOf(dir / "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(IdentityOf(dir / "link"), a);
  // The identity belongs to the file and not to the spelling of its path, so a detour through "."
  // changes nothing.
  EXPECT_EQ(IdentityOf(dir / "./a"), a);
  EXPECT_NE(IdentityOf(dir / "b"), a);
  EXPECT_FALSE(IdentityOf(dir / "missing").has_value());
  // The search tells the same of every file it finds, the link included.
  const std::vector<FoundFile> found = FindFiles(dir / "*");
  ASSERT_EQ(Names(found), (std::vector<std::string>{"a", "b", "link"}));
  for (const FoundFile& file : found) {
    EXPECT_EQ(file.identity, IdentityOf(dir / file.name)) << file.name;
  }
}

TEST(PlatformFilesTest, IdentitiesOfManyNamesAreThoseOfEachAlone) {
  // Enough names in one directory that it is read once, a few in another
  // that are looked up one by one, and a directory that does not exist.
  TempDir dir;
  WriteFile(dir / "a", "a");
  ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFile(dir / "sub/b", "b");
  std::vector<std::string> paths = {dir / "a",     dir / "link",  dir / "A",      dir / "./a",
                                    dir / "sub/b", dir / "sub/c", dir / "none/a", dir / "sub"};
  for (int k = 0; k < 20; ++k) paths.push_back(dir / ("missing" + std::to_string(k)));
  const std::vector<std::optional<FileIdentity>> identities = IdentitiesOf(paths);
  ASSERT_EQ(identities.size(), paths.size());
  for (size_t k = 0; k < paths.size(); ++k) {
    // Two empty results compare equal too, so the checks after the loop make sure that a name that
    // exists was found and that one with another case was not.
    EXPECT_EQ(identities[k], IdentityOf(paths[k])) << paths[k];
  }
  EXPECT_TRUE(identities[0].has_value());
  EXPECT_FALSE(identities[2].has_value()) << "names are told apart by their case";
}

TEST(PlatformFilesTest, RemoveFileRemovesAndIgnoresMissing) {
  TempDir dir;
  WriteFile(dir / "doomed", "x");
  RemoveFile(dir / "doomed");
  EXPECT_FALSE(IdentityOf(dir / "doomed").has_value());
  // The second call meets a file that is already gone. RemoveFile reports nothing here, so the
  // check is that it returns normally.
  RemoveFile(dir / "doomed");
}

TEST(PlatformFilesTest, GetEnvironmentTellsUnsetFromEmpty) {
  {
    // The inner block ends the variable's life: leaving it unsets the name again, provided that it
    // was not set when the test began, and the check below relies on that.
    ScopedEnv env("VTRIM_PLATFORM_TEST_VAR", "");
    EXPECT_EQ(GetEnvironment("VTRIM_PLATFORM_TEST_VAR"), "");
  }
  EXPECT_FALSE(GetEnvironment("VTRIM_PLATFORM_TEST_VAR").has_value());
}

TEST(PlatformFilesTest, WriteConsolePassesBytesUnchanged) {
  TempDir dir;
  const std::string captured = dir / "stdout";
  // Whatever stdio still holds for standard output has to go out before the descriptor is
  // redirected, or it would end up in the captured file.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int target = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(target, 0);
  dup2(target, STDOUT_FILENO);
  close(target);
  // The length is given because the bytes include a NUL, at which a string built from a plain C
  // literal would end.
  const std::string bytes("a\r\nb\n\0\x82\xa0\x1b[0m", 11);
  WriteStandardOutput(bytes.data(), bytes.size());
  // Flushing has to come before the descriptor is switched back; bytes still buffered by then
  // would go to the real standard output and be missing from the file.
  FlushConsole();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(ReadWholeFile(captured), bytes);
}

// ---- The file search ------------------------------------------------------

// One directory holding every kind of entry the search must tell apart.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name. The set covers mixed case, several dots, no dot, leading dots
    // and single bytes from 0x80 up.
    for (const char* name : {"abc", "abc.log", "ABC.TXT", "a.b.c", "ab", ".hidden", ".h.log",
                             "xay.log", "x\x81y.log", "x\xe0.log"}) {
      WriteFile(dir_ / name, name);
    }
    ASSERT_EQ(mkdir((dir_ / "dir.log").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ / "pipe.log").c_str(), 0644), 0);
    // The links cover three outcomes: one to a regular file counts as a file, while one to nothing
    // and one to a directory are left out, just as the directory and the pipe themselves are.
    ASSERT_EQ(symlink("abc.log", (dir_ / "link.log").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir_ / "dead.log").c_str()), 0);
    ASSERT_EQ(symlink("dir.log", (dir_ / "dlink.log").c_str()), 0);
  }

  std::vector<std::string> Find(const std::string& last) { return Names(FindFiles(dir_ / last)); }

  TempDir dir_;
};

TEST_F(FindFilesTest, MatchesByTheWildcardRules) {
  using V = std::vector<std::string>;
  // Every regular, undotted name, in unsigned byte order: upper case before
  // lower, and bytes from 0x80 after all ASCII.
  const V all = {"ABC.TXT",  "a.b.c",   "ab",         "abc",      "abc.log",
                 "link.log", "xay.log", "x\x81y.log", "x\xe0.log"};
  // Letters match in either case, but only in ASCII: folding by the bit 0x20 alone would turn 0xC0
  // into 0xE0 and wrongly find the last file. A question mark takes exactly one byte, a lone 0x81
  // included. A final ".*" also accepts a name without a dot, so "ab.*" finds "ab". A leading dot
  // must be written out, which is why "*hidden" and "?hidden" find nothing.
  const struct {
    const char* pattern;
    V expected;
  } kCases[] = {
      {"*", all},
      {"*.*", all},
      {"*.log", {"abc.log", "link.log", "xay.log", "x\x81y.log", "x\xe0.log"}},
      {"*.LoG", {"abc.log", "link.log", "xay.log", "x\x81y.log", "x\xe0.log"}},
      {"abc.*", {"ABC.TXT", "abc", "abc.log"}},
      {"ab.*", {"ab"}},
      {"abc.log.*", {}},  // has a dot, so needs the literal one
      {"a*c", {"a.b.c", "abc"}},
      {"*c", {"a.b.c", "abc"}},
      {"a?c", {"abc"}},
      {"a?", {"ab"}},
      {"?", {}},
      {"???", {"abc"}},
      {"x?y.log", {"xay.log", "x\x81y.log"}},
      {"X\xE0.LOG", {"x\xe0.log"}},
      {"x\xc0.log", {}},  // no folding above ASCII
      {"*b*c*", {"ABC.TXT", "a.b.c", "abc", "abc.log"}},
      {"*hidden", {}},
      {"?hidden", {}},
      {".*", {".h.log", ".hidden"}},
      {".h*", {".h.log", ".hidden"}},
      {"*.", {}},
      {"dir.log", {}},
      {"dlink.log", {}},
      {"pipe.log", {}},
      {"dead.log", {}},
      {"LINK.LOG", {"link.log"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Find(c.pattern), c.expected) << "pattern " << c.pattern;
  }
}

TEST_F(FindFilesTest, EveryMatchIsFoundHoweverMany) {
  ASSERT_EQ(mkdir((dir_ / "many").c_str(), 0755), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    // Counting from 10000 gives every number five digits, so the order of creation is also the
    // byte order that the search returns. Without it "n10" would sort before "n2".
    names.push_back(std::string("n").append(std::to_string(10000 + i)));
    WriteFile(dir_ / ("many/" + names.back()), "");
  }
  EXPECT_EQ(Find("many/*"), names);
}

TEST_F(FindFilesTest, ManyPatternsAtOnceFindWhatEachFindsAlone) {
  // Names as a shell gives them, in other letters, wildcards among them,
  // kinds that are no file, dotted names, other and missing directories;
  // a directory that many names share, read once for all.
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  // The two names differ only in case but the files hold 6 bytes and none, so the size comparison
  // below notices if one is reported in place of the other.
  WriteFile(dir_ / "sub/abc.log", "longer");
  WriteFile(dir_ / "sub/ABC.LOG", "");
  std::vector<std::string> patterns;
  for (const char* last :
       {"abc",         "ABC",      "abc.log",     "ABC.log",   "abc.LOG",   "LINK.LOG",
        "ab",          "a",        ".hidden",     ".HIDDEN",   "hidden",    ".h.log",
        "dir.log",     "pipe.log", "dead.log",    "dlink.log", "X\xE0.LOG", "x\xc0.log",
        "x\x81Y.log",  "*.log",    "a?c",         ".*",        "",          "sub/abc.log",
        "sub/Abc.Log", "sub/*",    "nowhere/abc", "abc/abc",   "abc"}) {
    patterns.push_back(dir_ / last);
  }
  ASSERT_EQ(mkdir((dir_ / "many").c_str(), 0755), 0);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "many/n" + std::to_string(i);
    WriteFile(dir_ / (name + ".log"), "");
    // The files end in ".log" but every odd number is asked for as ".LOG", which only a match that
    // ignores case finds. Every third number also asks for a ".cap" that does not exist, so hits
    // and misses are mixed within the one directory.
    patterns.push_back(dir_ / (name + (i % 2 ? ".LOG" : ".log")));
    if (i % 3 == 0) patterns.push_back(dir_ / (name + ".cap"));
  }
  const std::vector<std::vector<FoundFile>> together = FindFilesOfEach(patterns);
  ASSERT_EQ(together.size(), patterns.size());
  for (size_t k = 0; k < patterns.size(); ++k) {
    const std::vector<FoundFile> alone = FindFiles(patterns[k]);
    // This one has to be fatal: equal names mean equal lengths, and the loop below indexes both
    // lists by the length of one.
    ASSERT_EQ(Names(together[k]), Names(alone)) << patterns[k];
    for (size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(together[k][i].size, alone[i].size) << patterns[k];
      EXPECT_EQ(together[k][i].dos_date, alone[i].dos_date) << patterns[k];
      EXPECT_EQ(together[k][i].dos_time, alone[i].dos_time) << patterns[k];
    }
  }
  // A name finds every one that differs from it only in the case of letters.
  auto found_by = [&](const std::string& last) {
    // The name must be one of the patterns above, since the position is used as an index without a
    // check for the end. For a pattern listed twice, such as "abc", the first is taken.
    const auto at = std::find(patterns.begin(), patterns.end(), dir_ / last);
    return Names(together[at - patterns.begin()]);
  };
  EXPECT_EQ(found_by("abc.LOG"), std::vector<std::string>{"abc.log"});
  EXPECT_EQ(found_by("sub/Abc.Log"), (std::vector<std::string>{"ABC.LOG", "abc.log"}));
  EXPECT_EQ(found_by("many/n7.LOG"), std::vector<std::string>{"n7.log"});
}

TEST_F(FindFilesTest, PatternWithoutDirectoryListsTheCurrentOne) {
  ScopedChdir here(dir_.path());
  // FoundFile carries the bare name, so the two spellings of the current directory give the same
  // result.
  EXPECT_EQ(Names(FindFiles("*.txt")), std::vector<std::string>{"ABC.TXT"});
  EXPECT_EQ(Names(FindFiles("./*.txt")), std::vector<std::string>{"ABC.TXT"});
}

TEST_F(FindFilesTest, MissingDirectoryFindsNothing) {
  EXPECT_TRUE(Find("nowhere/*").empty());
  EXPECT_TRUE(Find("abc/*").empty());  // a file, not a directory
}

TEST_F(FindFilesTest, ReportsModificationTimeAsDosDateTime) {
  ScopedEnv tz("TZ", "UTC");
  // In UTC this is 2024-02-29 13:45:31, a leap day with an odd second.
  const struct timeval times[2] = {{1709214331, 0}, {1709214331, 0}};
  ASSERT_EQ(utimes((dir_ / "abc").c_str(), times), 0);
  auto found = FindFiles(dir_ / "abc");
  ASSERT_EQ(found.size(), 1u);
  // The year is counted from 1980, so 2024 is stored as 44, above four bits of month and five of
  // day.
  EXPECT_EQ(found[0].dos_date, (44 << 9) | (2 << 5) | 29);
  // Seconds are stored in steps of two, so 31 becomes 15 and the odd second is lost.
  EXPECT_EQ(found[0].dos_time, (13 << 11) | (45 << 5) | 15);
}

// ---- DOS date and time ----------------------------------------------------

struct Packed {
  uint16_t date;
  uint16_t time;
  bool operator==(const Packed&) const = default;
};

Packed Pack(int64_t seconds) {
  // Both fields start at zero, so a result that was never written is at least the same on every
  // run.
  Packed p{};
  PackDosDateTime(seconds, &p.date, &p.time);
  return p;
}

TEST(PackDosDateTimeTest, PacksAndClampsToTheFormatsRange) {
  ScopedEnv tz("TZ", "UTC");
  // Month and day count from 1, so the earliest value is 1980-01-01 at midnight and not an
  // all-zero date.
  const Packed first{(0 << 9) | (1 << 5) | 1, 0};
  // The seven bits of the year end at 127, which is 2107, and 29 steps of two seconds make
  // 23:59:58 the last time.
  const Packed last{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  // 315532800 is the start of 1980 and 4354819198 is 2107-12-31 23:59:58, both in UTC. Values
  // outside are moved to the nearer end and do not wrap. The extremes of int64_t lie in years that
  // do not fit the int of struct tm, so they check that a failing conversion to local time is
  // clamped too.
  const struct {
    int64_t seconds;
    Packed expected;
  } kCases[] = {
      {1709214331, {(44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 15}},
      {1709214330, {(44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 15}},
      {315532800, first},
      {315532801, first},  // odd seconds round down
      {315532802, {first.date, 1}},
      {315532799, first},
      {0, first},
      {-1000000000000, first},
      {INT64_MIN, first},
      {4354819198, last},
      {4354819199, last},
      {4354819198 + 86400, last},
      {INT64_MAX, last},
  };
  for (const auto& c : kCases) {
    Packed got = Pack(c.seconds);
    EXPECT_EQ(got.date, c.expected.date) << c.seconds;
    EXPECT_EQ(got.time, c.expected.time) << c.seconds;
  }
}

TEST(PackDosDateTimeTest, RangeIsJudgedInLocalTime) {
  // Nine hours east of UTC: 1979-12-31 16:00 UTC is 01:00 on the first day
  // the format holds, and 2107-12-31 14:59:58 UTC is its last instant.
  ScopedEnv tz("TZ", "TST-9");
  EXPECT_EQ(Pack(315504000), (Packed{(0 << 9) | (1 << 5) | 1, 1 << 11}));
  // One hour and one second earlier it is 23:59:59 on 1979-12-31 local time, just below the range,
  // so the first value comes back.
  EXPECT_EQ(Pack(315504000 - 3600 - 1), (Packed{(0 << 9) | (1 << 5) | 1, 0}));
  // This is 23:59:56 local time, still inside the range, and 56 halves to 28.
  EXPECT_EQ(Pack(4354819198 - 9 * 3600 - 2),
            (Packed{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 28}));
  // An hour past the last instant it is already 2108 in local time though still 2107 in UTC.
  // Judged in UTC, it would not be clamped.
  EXPECT_EQ(Pack(4354819198 - 9 * 3600 + 3600),
            (Packed{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}));
}

// ---- Paths ----------------------------------------------------------------

TEST(PlatformPathsTest, SplitsAndJoins) {
  EXPECT_EQ(DirectoryPart("logs/*.log"), "logs/");
  EXPECT_EQ(DirectoryPart("*.log"), "");
  EXPECT_EQ(DirectoryPart("/abs/x"), "/abs/");
  // For a name directly below the root the directory part is the root's own slash.
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(FinalComponentStart("a/b/c.log"), 4u);
  EXPECT_EQ(FinalComponentStart("c.log"), 0u);
  // After a trailing slash the final component is empty and starts at the end of the string, here
  // at 4, the string's length.
  EXPECT_EQ(FinalComponentStart("dir/"), 4u);
  EXPECT_TRUE(IsAbsolute("/x"));
  EXPECT_FALSE(IsAbsolute("x/"));
  EXPECT_FALSE(IsAbsolute(""));
  EXPECT_EQ(WithTrailingSeparator(""), "/");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  EXPECT_EQ(WithTrailingSeparator("a"), "a/");
  EXPECT_EQ(WithTrailingSeparator("a/"), "a/");
}

TEST(PlatformPathsTest, CurrentDirectoryPrefixEndsInOneSeparator) {
  TempDir dir;
  {
    ScopedChdir here(dir.path());
    // The expected value comes from getcwd and not from dir.path(), since the temporary directory
    // may be reached through a link.
    EXPECT_EQ(CurrentDirectoryPrefix(), PhysicalCwd() + "/");
  }
  ScopedChdir root("/");
  // The root already ends in its separator, so adding one blindly would give "//".
  EXPECT_EQ(CurrentDirectoryPrefix(), "/");
}

TEST(PlatformPathsTest, CurrentDirectoryPrefixHandlesLongPaths) {
  TempDir dir;
  ScopedChdir here(dir.path());
  // Well past any fixed buffer a first getcwd attempt might use.
  const std::string component(200, 'd');
  // Each level adds 201 bytes, so 24 of them make 4824, more than the usual PATH_MAX of 4096. The
  // descent goes one relative step at a time because a single path of that length would be
  // refused.
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
  }
  std::string prefix = CurrentDirectoryPrefix();
  EXPECT_GT(prefix.size(), 24u * 201);
  EXPECT_EQ(prefix.substr(0, dir.path().size()), dir.path());
  // The last 202 bytes are a slash, the 200 letters of the deepest directory and the closing
  // slash, so a path cut short at either place shows.
  EXPECT_EQ(prefix.substr(prefix.size() - 202), "/" + component + "/");
}

TEST(PlatformPathsTest, AbsoluteNormalPathIsLexical) {
  // Going up from the root stays there: "/a/b/../../.." drops b, then a, and then has nothing left
  // to drop. Names that merely begin with dots, such as "..b" and "...", are ordinary. The byte
  // 0x5C in the last case is the second half of a double-byte character and must not be read as a
  // backslash separator.
  const struct {
    const char* path;
    const char* expected;
  } kCases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/a/b/", "/a/b"},
      {"//a//./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/../../..", "/"},
      {"/../../x", "/x"},
      {"/a/./", "/a"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},
      {"/Mixed/CASE/\x83\x5c/x", "/Mixed/CASE/\x83\x5c/x"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AbsoluteNormalPath(c.path), c.expected) << c.path;
  }
}

TEST(PlatformPathsTest, AbsoluteNormalPathResolvesAgainstCurrentDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ScopedChdir here(dir / "sub");
  const std::string cwd = PhysicalCwd();
  const std::string parent = cwd.substr(0, cwd.rfind('/'));
  EXPECT_EQ(AbsoluteNormalPath(""), cwd);
  EXPECT_EQ(AbsoluteNormalPath("."), cwd);
  EXPECT_EQ(AbsoluteNormalPath("x/../y/"), cwd + "/y");
  EXPECT_EQ(AbsoluteNormalPath("../z"), parent + "/z");
  // Links are not followed: ".." after a link goes back lexically.
  ASSERT_EQ(symlink("/", "to_root"), 0);
  // Following the link would lead to the root, whose parent is the root again; working on the text
  // alone drops "to_root" and gives the current directory.
  EXPECT_EQ(AbsoluteNormalPath("to_root/.."), cwd);
}

// ---- The command search path ----------------------------------------------

class FindOnSearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"p1", "p2", "p3", "work", "work/sub"}) {
      ASSERT_EQ(mkdir((dir_ / sub).c_str(), 0755), 0);
    }
    // A directory with the name of a tool stands earlier on the path than the real file in p2, so
    // a search that only asks whether the name exists would stop at the wrong entry.
    ASSERT_EQ(mkdir((dir_ / "p1/dtool").c_str(), 0755), 0);
    for (const char* file : {"p2/tool", "p3/tool", "p2/dtool", "p3/only3", "work/local",
                             "work/tool", "work/sub/nested", "work/t*ol", "work/t?ol", "p1/t*ol"}) {
      // The names with wildcards exist as real files, in the current directory and on the path, so
      // finding nothing for them shows that such names are refused and not just absent.
      WriteFile(dir_ / file, file);
    }
    ASSERT_EQ(symlink("../p3/only3", (dir_ / "p1/linked").c_str()), 0);
    // The move is made only once "work" exists. here_ is declared after dir_ and so is destroyed
    // first, which takes the process out of the directory before it is removed.
    here_.emplace(dir_ / "work");
    const std::string cwd = PhysicalCwd();
    // Cutting off the final "/work" leaves the resolved name of the test directory, from which
    // Physical builds the expected paths.
    base_ = cwd.substr(0, cwd.rfind('/'));
  }

  // Where the test directory really is, as getcwd reports it.
  std::string Physical(const std::string& relative) { return base_ + "/" + relative; }

  TempDir dir_;
  std::optional<ScopedChdir> here_;
  std::string base_;
};

TEST_F(FindOnSearchPathTest, TriesTheNameThenPathEntriesInOrder) {
  // The path has empty entries at its start, middle and end, and p2 carries a slash of its own
  // that must not be doubled in the result.
  const std::string path = ":" + (dir_ / "p1") + "::" + (dir_ / "p2") + "/:" + (dir_ / "p3") + ":";
  ScopedEnv env("PATH", path.c_str());
  using O = std::optional<std::string>;
  // When the name as given is no file, only its last component is looked for on the path:
  // "missing/tool" becomes "tool", which p1 lacks and p2 has. "nowhere/local" becomes "local",
  // which is only in the current directory, so it would be found if an empty entry meant that
  // directory, as it does to a shell. "sub/" has an empty last component and finds nothing.
  const struct {
    const char* name;
    O expected;
  } kCases[] = {
      {"local", Physical("work/local")},
      {"tool", Physical("work/tool")},  // the name itself comes first
      {"sub/nested", Physical("work/sub/nested")},
      {"./sub/../local", Physical("work/local")},
      {"../p3/tool", Physical("p3/tool")},
      {"missing/tool", Physical("p2/tool")},  // falls back to PATH
      {"/nowhere/only3", Physical("p3/only3")},
      {"dtool", Physical("p2/dtool")},    // p1/dtool is a directory
      {"linked", Physical("p1/linked")},  // link kept, not resolved
      {"sub", std::nullopt},              // a directory is no hit
      {"nowhere/local", std::nullopt},    // empty entries are skipped
      {"absent", std::nullopt},
      {"t*ol", std::nullopt},
      {"t?ol", std::nullopt},
      {"", std::nullopt},
      {"sub/", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindOnSearchPath(c.name), c.expected) << "name " << c.name;
  }
}

TEST_F(FindOnSearchPathTest, WithoutPathOnlyTheNameItselfIsTried) {
  ScopedEnv env("PATH", nullptr);
  EXPECT_EQ(FindOnSearchPath("local"), Physical("work/local"));
  // The file exists in p3, but nothing names that directory once PATH is unset, so the search ends
  // after the name itself.
  EXPECT_EQ(FindOnSearchPath("only3"), std::nullopt);
}

}  // namespace
}  // namespace vtrim::platform
