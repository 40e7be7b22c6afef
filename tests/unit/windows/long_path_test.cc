// Tests of the form in which the Windows platform layer hands paths to the
// W calls: as written while the full path fits in MAX_PATH, the "\\?\" form
// of the full path beyond. The forms are worked out on the text alone, so
// the paths need not exist.

#include "platform/windows/long_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace vtrim::platform {
namespace {

// A component of `size` letters.
std::string Name(size_t size, char letter = 'd') { return std::string(size, letter); }

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Relative paths are taken from C:\windows while a test runs.
class WindowsLongPaths : public testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, old_);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
  }
  void TearDown() override { SetCurrentDirectoryW(old_); }

 private:
  wchar_t old_[MAX_PATH] = {};
};

TEST_F(WindowsLongPaths, PathsThatFitAreLeftAsWritten) {
  const std::string cases[] = {
      "a.log",
      "logs/../a.log",
      "C:/logs/./a.log",
      "\\\\server\\share\\a.log",
      "NUL",
      // 259 characters in full, the most that MAX_PATH holds.
      "C:\\" + Name(200) + "\\" + Name(55),
      // 259 in full once joined to "C:\windows\".
      Name(248),
  };
  for (const std::string& path : cases) EXPECT_EQ(WidePath(path), Wide(path)) << path;
  // The limit counts characters, not bytes: 150 Japanese characters are
  // 450 bytes of UTF-8.
  std::wstring japanese = L"C:\\";
  for (int i = 0; i < 150; ++i) japanese += L'\x30ED';
  std::string utf8 = "C:\\";
  for (int i = 0; i < 150; ++i) utf8 += "\xE3\x83\xAD";
  EXPECT_EQ(WidePath(utf8), japanese);
}

TEST_F(WindowsLongPaths, LongerPathsGetTheExtendedFormOfTheirFullPath) {
  const std::string a = Name(130, 'a');
  const std::string b = Name(130, 'b');
  const std::string c = Name(130, 'c');
  const std::pair<std::string, std::string> cases[] = {
      // 260 characters in full.
      {"C:\\" + Name(200) + "\\" + Name(56), "\\\\?\\C:\\" + Name(200) + "\\" + Name(56)},
      {Name(249), "\\\\?\\C:\\windows\\" + Name(249)},
      {a + "\\" + b + "\\x.log", "\\\\?\\C:\\windows\\" + a + "\\" + b + "\\x.log"},
      {"..\\" + a + "\\" + b + "\\x.log", "\\\\?\\C:\\" + a + "\\" + b + "\\x.log"},
      {"D:\\" + a + "\\" + b + "\\x.log", "\\\\?\\D:\\" + a + "\\" + b + "\\x.log"},
      {"d:/" + a + "/./" + c + "/../" + b + "/x.log", "\\\\?\\d:\\" + a + "\\" + b + "\\x.log"},
      // Rooted: on the current drive.
      {"\\" + a + "\\" + b + "\\x.log", "\\\\?\\C:\\" + a + "\\" + b + "\\x.log"},
      {"\\\\server\\share\\" + a + "\\" + b + "\\x.log",
       "\\\\?\\UNC\\server\\share\\" + a + "\\" + b + "\\x.log"},
      {"//server/share/" + a + "/" + c + "/../" + b + "/x.log",
       "\\\\?\\UNC\\server\\share\\" + a + "\\" + b + "\\x.log"},
      // What follows the last separator keeps its wildcard (the listing).
      {"C:\\" + a + "\\" + b + "\\*", "\\\\?\\C:\\" + a + "\\" + b + "\\*"},
  };
  for (const auto& [path, form] : cases) EXPECT_EQ(WidePath(path), Wide(form)) << path;
}

TEST_F(WindowsLongPaths, PathsAlreadyInTheSystemsOwnFormsAreLeftAsWritten) {
  const std::string cases[] = {
      "\\\\?\\C:\\" + Name(300),
      "\\\\?\\UNC\\server\\share\\" + Name(300),
      "\\\\.\\C:\\" + Name(300),
  };
  for (const std::string& path : cases) EXPECT_EQ(WidePath(path), Wide(path)) << path;
}

}  // namespace
}  // namespace vtrim::platform
