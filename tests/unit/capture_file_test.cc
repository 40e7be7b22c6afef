// The append writer: never truncates, writes CR LF, and ends the run when
// the disk refuses the data.

#include "io/capture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vtrim/fatal_exit.h"

namespace vtrim {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(CaptureFile, AppendsWithCarriageReturnBeforeEveryLineFeed) {
  std::string path = "/tmp/vtrim-capture-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << "old\r\n";
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(path));
  file.Write("a\nb");
  file.Write("\n\n");
  file.Close();
  EXPECT_EQ(Slurp(path), "old\r\na\r\nb\r\n\r\n");
  std::remove(path.c_str());
}

TEST(CaptureFile, LargeWritesArriveWhole) {
  std::string path = "/tmp/vtrim-capture-large-" + std::to_string(getpid());
  std::remove(path.c_str());
  std::string line(200, 'q');
  line += '\n';
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend(path));
  for (int i = 0; i < 1000; ++i) file.Write(line.c_str());
  file.Close();
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += std::string(200, 'q') + "\r\n";
  EXPECT_EQ(Slurp(path), expected);
  std::remove(path.c_str());
}

TEST(CaptureFile, FullDiskEndsTheRunWithCodeSix) {
  CaptureFile file;
  ASSERT_TRUE(file.OpenAppend("/dev/full"));
  file.Write("data\n");
  try {
    file.Close();
    FAIL() << "close of /dev/full succeeded";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, 6);
  }
}

TEST(CaptureFile, DirectoryDoesNotOpen) {
  CaptureFile file;
  EXPECT_FALSE(file.OpenAppend("/tmp"));
}

}  // namespace
}  // namespace vtrim
