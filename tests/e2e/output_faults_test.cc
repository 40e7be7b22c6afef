// Output files that cannot be opened or written end the run with their
// code, and nothing that was cut before is lost.

#include <gtest/gtest.h>

#include "harness.h"

namespace vtrim_test {
namespace {

TEST(OutputFaults, FullDiskForTheTimeStampEndsWithCodeSixAndKeepsTheLog) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  box.Symlink("/dev/full", "telegram.log");
  RunResult run = RunVtrim(box, {"-D", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 6);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\n\aCutlog file had pointer error !\n");
  EXPECT_EQ(box.Read("a.log"), "x\n");
}

TEST(OutputFaults, DirectoryInPlaceOfACaptureFileEndsWithCodeTwo) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  box.MakeDirectory("telegram.log");
  RunResult run = RunVtrim(box, {"-D", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Banner() + "1 file(s) found\nCannot open logfile !\n");
  EXPECT_TRUE(box.Exists("a.log"));
}

TEST(OutputFaults, LaterFailureKeepsWhatEarlierLogsAppended) {
  Sandbox box;
  box.Write("host.fmt", "0 B\nb.txt\n");
  box.Write("a.log", "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nfirst\n", 1);
  box.Write("b.log", "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nsecond\n", 2);
  RunResult first = RunVtrim(box, {"-9HD", "host", "a.log"});
  ASSERT_EQ(first.exit_code, 0);
  EXPECT_EQ(box.Read("b.txt"), "first\r\n");
  // c.log's board file is a directory: the run ends there, after b.log
  // was cut and deleted.
  box.Write("host.fmt", "0 B\nb.txt\n0 C\nsub\n");
  box.MakeDirectory("sub");
  box.Write("c.log", "0 C\n", 3);
  RunResult run = RunVtrim(box, {"-9HD", "host", "?.log"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Banner() + "2 file(s) found\nNow Sorting...\n-- PASS 2 --\nDelete:" +
                         box.Path("b.log") +
                         "\n-- PASS 2 --\nERR  :sub\n\aLogfile open filed ...avoid\n"
                         "Cannot open logfile !\n");
  EXPECT_EQ(box.Read("b.txt"), "first\r\nsecond\r\n");
  EXPECT_FALSE(box.Exists("b.log"));
  EXPECT_TRUE(box.Exists("c.log"));
}

}  // namespace
}  // namespace vtrim_test
