// Tests of the Windows platform layer against the real system (wine in
// CI): the switch character, the forms of paths, the listing and its order,
// the search path, files, the console when redirected and the names made
// from Shift_JIS. Each test that needs files works in a fresh directory
// under the temporary one, and puts back what it changes in the process.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sjis_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

using vtrim_test::Sjis;

// UTF-16 needs no more units than the UTF-8 text has bytes, so a buffer of that size is enough:
// "ログ" is 6 bytes and becomes 2 units. The length is given, so no terminator is counted. For empty
// text the call returns 0 and the result is empty.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                 wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(size));
  return wide;
}

// Only ASCII letters change. The bytes of longer UTF-8 characters lie outside 'a' to 'z' and pass
// through untouched.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A fresh directory under the temporary one, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH];
    // With 0 as the number, the call picks an unused name and creates an empty file under it. That
    // file has to go before a directory can take the name.
    GetTempFileNameW(base, L"vtr", 0, name);
    DeleteFileW(name);
    CreateDirectoryW(name, nullptr);
    // The tests compare paths built from path_ with those the platform layer returns, so the
    // directory is first put into the layer's own full form.
    path_ = AbsoluteNormalPath(Narrow(name));
  }
  ~TempDir() {
    for (const std::string& name : made_) {
      SetFileAttributesW(Wide(*this / name).c_str(), FILE_ATTRIBUTE_NORMAL);
      // DeleteFileW fails on a directory, which is how directories reach RemoveDirectoryW. A name
      // the test has already deleted fails in both calls, and that is ignored.
      if (!DeleteFileW(Wide(*this / name).c_str())) RemoveDirectoryW(Wide(*this / name).c_str());
    }
    RemoveDirectoryW(Wide(path_).c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  void Write(const std::string& name, const std::string& content, DWORD attributes = 0) {
    HANDLE file = CreateFileW(Wide(*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal assertion in a helper returns from the helper alone. The test itself goes on and is
    // marked as failed.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes != 0) SetFileAttributesW(Wide(*this / name).c_str(), attributes);
    // Files go to the front, so that they are deleted before the directories that hold them:
    // RemoveDirectoryW takes only an empty directory.
    made_.insert(made_.begin(), name);
  }
  void MakeDirectory(const std::string& name) {
    CreateDirectoryW(Wide(*this / name).c_str(), nullptr);
    made_.push_back(name);
  }
  std::string Read(const std::string& name) const {
    // Sharing for reading alone makes this open fail while a handle with write access is still
    // open, so a test closes its files before it reads them back.
    HANDLE file = CreateFileW(Wide(*this / name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    // Content past 65536 bytes would be cut off. The tests here write a few bytes to a file.
    std::string content(65536, '\0');
    DWORD got = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
    CloseHandle(file);
    content.resize(got);
    return content;
  }

  static std::string Narrow(const wchar_t* wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    // A length of -1 makes the conversion count the terminator too, so "abc" gives a size of 4.
    // The last byte is dropped to leave the text alone.
    text.resize(text.size() - 1);
    return text;
  }

 private:
  std::string path_;
  std::vector<std::string> made_;  // removed in this order: files first
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value)
      : name_(Wide(name)), old_(GetEnvironment(name)) {
    // The old value is already saved here, as members are initialised before the body runs. A null
    // pointer removes the variable, while an empty string sets it to empty. The temporary wide
    // string lives until the call returns.
    SetEnvironmentVariableW(name_.c_str(), value ? Wide(*value).c_str() : nullptr);
  }
  ~ScopedVariable() {
    // A variable that did not exist before is removed again, not left behind empty.
    SetEnvironmentVariableW(name_.c_str(), old_ ? Wide(*old_).c_str() : nullptr);
  }

 private:
  std::wstring name_;
  std::optional<std::string> old_;
};

// The order of the listing is kept, so comparing the result with a list checks the order as well
// as the names.
std::vector<std::string> Names(const std::vector<FoundFile>& found) {
  std::vector<std::string> names;
  for (const FoundFile& file : found) names.push_back(file.name);
  return names;
}

TEST(WindowsCommandLine, SlashAndDashBothMarkOptions) {
  const std::pair<const char*, bool> cases[] = {
      {"-rh", true}, {"/rh", true},        {"/", true},        {"/tmp/a.log", true},
      {"rh", false}, {"C:\\a.log", false}, {"\\a.log", false}, {"a/b.log", false},
  };
  for (const auto& [argument, is_option] : cases) {
    // The first character decides: "/tmp/a.log" counts as an option although it looks like a path,
    // and "a/b.log" does not.
    EXPECT_EQ(IsOptionArgument(argument), is_option) << argument;
  }
}

TEST(WindowsPaths, DrivesUncAndRootedPathsSplitAndCountAsAbsolute) {
  const struct {
    const char* path;
    const char* directory;
    bool absolute;
  } cases[] = {
      {"C:\\logs\\a.log", "C:\\logs\\", true},
      {"C:/logs/a.log", "C:/logs/", true},
      {"C:a.log", "C:", false},  // the current directory of drive C
      {"\\\\server\\share\\a.log", "\\\\server\\share\\", true},
      {"\\logs\\a.log", "\\logs\\", true},  // the root of the current drive
      {"/logs/a.log", "/logs/", true},
      {"logs\\sub/a.log", "logs\\sub/", false},
      {"a.log", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    // The directory part keeps its closing separator or colon, so its length is also where the
    // final component starts: 2 for "C:a.log", 0 for "a.log".
    EXPECT_EQ(FinalComponentStart(c.path), std::string(c.directory).size()) << c.path;
    EXPECT_EQ(IsAbsolute(c.path), c.absolute) << c.path;
  }
}

TEST(WindowsPaths, TrailingSeparatorIsABackslashUnlessTheLastByteIsOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\logs", "C:\\logs\\"},
      {"C:\\logs\\", "C:\\logs\\"},
      {"C:/logs/", "C:/logs/\\"},  // the test is on "\" alone
      {"", "\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
  };
  for (const auto& [directory, expected] : cases) {
    // An empty directory gives "\", the root of the current drive, so adding the separator to an
    // empty directory part turns a relative name into a rooted one.
    EXPECT_EQ(WithTrailingSeparator(directory), expected) << directory;
  }
}

TEST(WindowsPaths, CurrentDirectoryAndFullPathsUseBackslashes) {
  TempDir dir;
  dir.MakeDirectory("sub");
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  // The current directory belongs to the whole process. If the change fails, the test stops here
  // with nothing to put back.
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir / "sub").c_str()));
  EXPECT_EQ(CurrentDirectoryPrefix(), dir / "sub\\");
  // From dir\sub, ".." leads up to dir, "sub" back down, and "." drops out.
  EXPECT_EQ(AbsoluteNormalPath("../sub/./a.log"), dir / "sub\\a.log");
  // This must come before dir is destroyed, as Windows does not remove a directory that is the
  // current one of a process.
  SetCurrentDirectoryW(old);
}

TEST(WindowsSearch, ListsPlainFilesInTheOrderNtfsKeepsThem) {
  TempDir dir;
  // The files are made in an order other than the expected one, so the listing cannot pass by
  // keeping the order of creation. "[" and "_" lie between "Z" and "a" in ASCII, so a comparison
  // in lower case would put them first.
  for (const char* name : {"B.log", "a.log", "Z.log", "[.log", "_.log", "c.txt"}) {
    dir.Write(name, "");
  }
  // These two and the directory below match "*.log" by name, so only their attributes can keep
  // them out of the listing.
  dir.Write("hidden.log", "", FILE_ATTRIBUTE_HIDDEN);
  dir.Write("system.log", "", FILE_ATTRIBUTE_SYSTEM);
  dir.MakeDirectory("dir.log");
  // Letters compare as upper case: "[" and "_" come after "Z", where byte
  // order would put "a" last.
  EXPECT_EQ(Names(FindFiles(dir / "*.log")),
            (std::vector<std::string>{"a.log", "B.log", "Z.log", "[.log", "_.log"}));
  // The pattern matches without regard to case, and "/" is accepted before it, but the name comes
  // back as it is stored.
  EXPECT_EQ(Names(FindFiles(dir.path() + "/*.TXT")), std::vector<std::string>{"c.txt"});
  EXPECT_EQ(Names(FindFiles(dir / "?.*")),
            (std::vector<std::string>{"a.log", "B.log", "c.txt", "Z.log", "[.log", "_.log"}));
  // A directory that does not exist gives an empty list, the same as one without a match.
  EXPECT_TRUE(FindFiles(dir / "nothere\\*.log").empty());
}

TEST(WindowsSearch, ShortNamesNeverMatch) {
  TempDir dir;
  // Its 8.3 name (LONGFI~1.TEX) matches "*.tex" in the system's own search.
  dir.Write("longfilename.text", "");
  EXPECT_TRUE(FindFiles(dir / "*.tex").empty());
  EXPECT_TRUE(FindFiles(dir / "longfi~1.*").empty());
  // This hit shows that the file exists, so the empty lists above come from the matching and not
  // from a failed write.
  EXPECT_EQ(Names(FindFiles(dir / "*.text")), std::vector<std::string>{"longfilename.text"});
}

TEST(WindowsSearch, DatesAreTheLocalLastWriteTimeAndClampToTheDosRange) {
  TempDir dir;
  dir.Write("a.log", "");
  // 2024-03-07 09:05:04 UTC as a FILETIME.
  const int64_t seconds = 1709802304;
  // A FILETIME counts steps of 100 nanoseconds from 1601. The Unix epoch is 11644473600 seconds
  // after that, and a second has 10000000 steps.
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600) * 10000000;
  FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE file = CreateFileW(Wide(dir / "a.log").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
  std::vector<FoundFile> found = FindFiles(dir / "a.log");
  ASSERT_EQ(found.size(), 1u);
  uint16_t date = 0;
  uint16_t dos_time = 0;
  // The expected values come from the same conversion to local time, because fixed numbers would
  // hold in one time zone only.
  PackDosDateTime(seconds, &date, &dos_time);
  EXPECT_EQ(found[0].dos_date, date);
  EXPECT_EQ(found[0].dos_time, dos_time);
  // The year is kept in the top seven bits, counted from 1980, so 2024 is stored as 44. No time
  // zone moves this moment into another year.
  EXPECT_EQ(date >> 9, 2024 - 1980);

  // The month sits above five bits of day, and a year field of 0 means 1980: 1 January 1980 packs
  // to 33.
  const uint16_t kFirstDate = (1 << 5) | 1;
  // The largest year field, 127, means 2107, so this is 31 December 2107.
  const uint16_t kLastDate = (127 << 9) | (12 << 5) | 31;
  // Seconds are stored in steps of two, so 29 stands for 58 and the last time is 23:59:58.
  const uint16_t kLastTime = (23 << 11) | (59 << 5) | 29;
  const struct {
    int64_t seconds;
    uint16_t date;
    uint16_t time;
  } limits[] = {
      {0, kFirstDate, 0},  // 1970
      {-20000000000, kFirstDate, 0},
      {INT64_MIN, kFirstDate, 0},
      {5000000000, kLastDate, kLastTime},  // 2128
      {INT64_MAX, kLastDate, kLastTime},
  };
  for (const auto& limit : limits) {
    // The extreme values would overflow if they were turned into 100-nanosecond ticks before being
    // clamped.
    PackDosDateTime(limit.seconds, &date, &dos_time);
    EXPECT_EQ(date, limit.date) << limit.seconds;
    EXPECT_EQ(dos_time, limit.time) << limit.seconds;
  }
}

TEST(WindowsSearchPath, PathEntriesSplitOnSemicolonsAndTheHitIsInUpperCase) {
  TempDir dir;
  dir.MakeDirectory("p0");
  dir.MakeDirectory("p0\\host.fmt");  // a directory is no hit
  dir.MakeDirectory("p1");
  dir.Write("p1\\host.fmt", "");
  // "/" binds tighter than "+", so each path is joined before the list is built. The search has to
  // get past a missing directory, an empty entry and p0, where the name is a directory, to reach
  // p1.
  ScopedVariable path("PATH", "C:\\nothere;;" + dir / "p0" + ";" + dir / "p1");
  EXPECT_EQ(FindOnSearchPath("host.fmt"), Upper(dir / "p1\\host.fmt"));
  // The directory given with the name is dropped for the search: only "host.fmt" is looked up in
  // the entries of PATH.
  EXPECT_EQ(FindOnSearchPath("sub/host.fmt"), Upper(dir / "p1\\host.fmt"));
  // The name itself comes first, and keeps its directory.
  EXPECT_EQ(FindOnSearchPath(dir.path() + "/p1/./host.fmt"), Upper(dir / "p1\\host.fmt"));
  EXPECT_EQ(FindOnSearchPath("missing.fmt"), std::nullopt);
  // A pattern is not expanded, although p1 holds a file it would match.
  EXPECT_EQ(FindOnSearchPath("*.fmt"), std::nullopt);
}

TEST(WindowsFiles, AppendCreatesNeverTruncatesAndFailsWhereTheSystemRefuses) {
  TempDir dir;
  FileHandle file;
  bool created = false;
  ASSERT_TRUE(OpenForAppend(dir / "a.log", &file, &created).ok());
  EXPECT_TRUE(created);
  EXPECT_TRUE(WriteAll(file, "one\n", 4).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_FALSE(file.is_open());
  ASSERT_TRUE(OpenForAppend(dir / "a.log", &file, &created).ok());
  EXPECT_FALSE(created);
  EXPECT_TRUE(WriteAll(file, "two\n", 4).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(dir.Read("a.log"), "one\ntwo\n");

  // A file that another program holds open without sharing it.
  dir.Write("held.log", "kept");
  // A share mode of 0 refuses other opens for reading or writing until this handle is closed.
  HANDLE held = CreateFileW(Wide(dir / "held.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenForAppend(dir / "held.log", &file), Error{ERROR_SHARING_VIOLATION});
  EXPECT_EQ(OpenForReading(dir / "held.log", &file), Error{ERROR_SHARING_VIOLATION});
  CloseHandle(held);
  // The same file opens once the holder is gone, so the refusals above were due to the sharing
  // alone.
  EXPECT_TRUE(OpenForReading(dir / "held.log", &file).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  dir.MakeDirectory("dir.log");
  EXPECT_EQ(OpenForAppend(dir / "dir.log", &file), Error{ERROR_ACCESS_DENIED});
  EXPECT_EQ(OpenForReading(dir / "dir.log", &file), Error{ERROR_ACCESS_DENIED});
  EXPECT_EQ(OpenForReading(dir / "missing.log", &file), Error{ERROR_FILE_NOT_FOUND});
}

TEST(WindowsFiles, ReasonsAreTheSystemsTextsWithoutTheirLineEnd) {
  const std::string reason = ErrorReason(Error{ERROR_FILE_NOT_FOUND});
  EXPECT_FALSE(reason.empty());
  // The system ends its message texts with a line end, which would break a message that goes on
  // after the reason.
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  // A code the system has no text for still says which it was.
  EXPECT_EQ(ErrorReason(Error{0x2000FFFF}), "error 536936447");
}

TEST(WindowsFiles, TheSectionLockRefusesNoWriter) {
  TempDir dir;
  FileHandle locked;
  FileHandle other;
  ASSERT_TRUE(OpenForAppend(dir / "telegram.log", &locked).ok());
  // The second handle reaches the same file through another case and separator, and is opened
  // while the first is still open for writing.
  ASSERT_TRUE(OpenForAppend(dir.path() + "/TELEGRAM.LOG", &other).ok());
  EXPECT_TRUE(IsRegularFile(locked));
  ASSERT_TRUE(LockFile(locked));
  // The lock keeps out only another lock: the holder and every other
  // handle still write.
  EXPECT_TRUE(WriteAll(locked, "a", 1).ok());
  EXPECT_TRUE(WriteAll(other, "b", 1).ok());
  UnlockFile(locked);
  // Released, it is free for the other handle at once.
  ASSERT_TRUE(LockFile(other));
  EXPECT_TRUE(WriteAll(other, "c", 1).ok());
  UnlockFile(other);
  EXPECT_EQ(IdentityOf(locked), IdentityOf(other));
  EXPECT_TRUE(CloseFile(&other).ok());
  EXPECT_TRUE(CloseFile(&locked).ok());
  // "b" follows "a" although its handle had written nothing before: an append goes to the present
  // end of the file, not to a position kept by the handle.
  EXPECT_EQ(dir.Read("telegram.log"), "abc");

  dir.MakeDirectory("dir");
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE directory = CreateFileW(Wide(dir / "dir").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileHandle as_handle;
  as_handle.value = reinterpret_cast<intptr_t>(directory);
  EXPECT_FALSE(IsRegularFile(as_handle));
  CloseHandle(directory);
}

TEST(WindowsFiles, AnAppendedFileIsCutBackUnderItsLockAndAppendsGoOnAtTheNewEnd) {
  TempDir dir;
  dir.Write("out.log", "kept\n");
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(dir / "out.log", &file).ok());
  ASSERT_TRUE(LockFile(file));
  uint64_t length = 0;
  ASSERT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 5u);
  ASSERT_TRUE(WriteAll(file, "torn ha", 7).ok());
  ASSERT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 12u);
  EXPECT_TRUE(CutFileBack(file, 5).ok());
  // The file went from 5 bytes to 12 and back to 5, so this text must start at byte 5. Written at
  // the old end, it would leave a gap of seven zero bytes.
  ASSERT_TRUE(WriteAll(file, "next\n", 5).ok());
  UnlockFile(file);
  ASSERT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(dir.Read("out.log"), "kept\nnext\n");

  // A device has no length to go back to, and is left as it is.
  ASSERT_TRUE(OpenForAppend("NUL", &file).ok());
  EXPECT_FALSE(FileLength(file, &length));
  EXPECT_TRUE(CutFileBack(file, 0).failed());
  ASSERT_TRUE(CloseFile(&file).ok());
}

TEST(WindowsFiles, IdentitySyncStampAndDeletion) {
  TempDir dir;
  dir.Write("a.log", "text");
  dir.Write("b.log", "text");
  EXPECT_EQ(IdentityOf(dir / "a.log"), IdentityOf(dir.path() + "/A.LOG"));
  // Equal content does not make two files one: identity belongs to the file and not to its bytes.
  EXPECT_NE(IdentityOf(dir / "a.log"), IdentityOf(dir / "b.log"));
  EXPECT_EQ(IdentityOf(dir / "missing.log"), std::nullopt);

  // A file open for reading only is synced too.
  FileHandle file;
  ASSERT_TRUE(OpenForReading(dir / "a.log", &file).ok());
  EXPECT_EQ(IdentityOf(file), IdentityOf(dir / "a.log"));
  // FlushFileBuffers asks for a handle with write access, which this one does not have, so the
  // case needs a check of its own.
  EXPECT_TRUE(SyncFile(file).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_TRUE(SyncDirectory(dir.path()).ok());

  std::optional<FileStamp> before = StampOf(dir / "a.log");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 4u);
  EXPECT_EQ(before->identity, IdentityOf(dir / "a.log"));
  // The least step of a FILETIME is enough to tell the stamps apart.
  HANDLE handle = CreateFileW(Wide(dir / "a.log").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  FILETIME time;
  GetFileTime(handle, nullptr, nullptr, &time);
  ++time.dwLowDateTime;
  SetFileTime(handle, nullptr, nullptr, &time);
  CloseHandle(handle);
  std::optional<FileStamp> after = StampOf(dir / "a.log");
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  // One step is 100 nanoseconds, and the field holds only the part below a second, so it wraps:
  // 999999900 becomes 0.
  EXPECT_EQ(after->modified_nanoseconds, (before->modified_nanoseconds + 100) % 1000000000);

  RemoveFile(dir / "a.log");
  EXPECT_EQ(dir.Read("a.log"), "<missing>");
  RemoveFile(dir / "a.log");  // a failure is not reported
}

TEST(WindowsText, EnvironmentAndNamesAreUtf8) {
  {
    ScopedVariable set("VTRIM_TEST_VALUE", "ログ");
    EXPECT_EQ(GetEnvironment("VTRIM_TEST_VALUE"), "ログ");
  }
  {
    ScopedVariable set("VTRIM_TEST_VALUE", "");
    EXPECT_EQ(GetEnvironment("VTRIM_TEST_VALUE"), "");
  }
  // Both scopes have ended, so this also checks that the variable is removed again. Unset gives no
  // value, which differs from the empty value above.
  EXPECT_EQ(GetEnvironment("VTRIM_TEST_VALUE"), std::nullopt);

  const std::pair<std::string, std::string> names[] = {
      {"board.log", "board.log"},
      {Sjis("掲示板.txt"), "掲示板.txt"},
      {Sjis("ｶﾅ.log"), "ｶﾅ.log"},
      // A lead byte without its trail byte, where a cut split a character.
      {Sjis("12345プロ").substr(0, 8) + ".log", "12345プ_.log"},
      {"\x81", "_"},
  };
  SjisConverter converter;
  // The eight bytes cut from "12345プロ" are five digits, the two bytes of "プ" and the lead byte of
  // "ロ". The "." after it cannot be a trail byte, so the lone lead byte becomes "_" and the
  // extension stays whole. One converter serves all the names, so a name that ends inside a
  // character must not affect the next.
  for (const auto& [sjis, utf8] : names) EXPECT_EQ(converter.FileName(sjis), utf8) << utf8;

  TempDir dir;
  FileHandle file;
  ASSERT_TRUE(OpenForAppend(dir / converter.FileName(Sjis("掲示板.txt")), &file).ok());
  EXPECT_TRUE(CloseFile(&file).ok());
  EXPECT_EQ(Names(FindFiles(dir / "*.txt")), std::vector<std::string>{"掲示板.txt"});
  // TempDir deletes only names made through its own methods. This file was made by OpenForAppend,
  // so it is deleted here to leave the directory empty.
  RemoveFile(dir / "掲示板.txt");
}

TEST(WindowsConsole, RedirectedOutputIsCodePage932WithoutCarriageReturns) {
  testing::internal::CaptureStdout();
  const std::string path = "Z:\\ログ\\a.log\n";
  WriteStandardOutput(path.data(), path.size());
  // Not in code page 932: shown as "?".
  const std::string accented = "caf\xC3\xA9\n";
  // The two UTF-8 bytes of the accented letter are one character and give a single "?".
  WriteStandardOutput(accented.data(), accented.size());
  // Shift_JIS goes out as it is, a split character included.
  const std::string sjis = Sjis("掲示板\n") + "\x82";
  SjisConverter().WriteToConsole(sjis.data(), sjis.size());
  // What is still buffered has to be out before the captured text is read.
  FlushConsole();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Z:\\" + Sjis("ログ") + "\\a.log\ncaf?\n" + Sjis("掲示板\n") + "\x82");
}

TEST(WindowsTerminal, RedirectedStandardErrorIsNoTerminalAndTheClockNeverGoesBack) {
  // The tests run with standard output and error redirected.
  EXPECT_FALSE(StandardErrorIsTerminal());
  EXPECT_FALSE(StandardOutputIsStandardErrorTerminal());
  EXPECT_EQ(StandardErrorColumns(), 0);
  int64_t last = MonotonicMilliseconds();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = MonotonicMilliseconds();
    // Equal readings are allowed, since many calls fall within one millisecond.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace vtrim::platform
