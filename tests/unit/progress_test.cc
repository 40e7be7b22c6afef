// The progress line against a fake clock and a fake terminal: when it is
// shown and drawn, what it says, and that it is erased.

#include "io/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vtrim {
namespace {

// The carriage return goes back to the first column, and the escape sequence clears from there to
// the end of the row.
constexpr char kErase[] = "\r\x1b[K";

// The fake devices' state; a test sets it, the progress module reads it.
int64_t now_ms = 0;
bool error_is_terminal = true;
bool output_is_error_terminal = false;
// A width of 0 sets no limit, so the tests that leave it alone see the line in its longest shape.
int columns = 0;
std::string written;

class ProgressTest : public ::testing::Test {
 protected:
  // These variables outlive a test, so each one is put back here. Some tests also call this in
  // their body to begin a second run with the clock at 0 again.
  void SetUp() override {
    now_ms = 0;
    error_is_terminal = true;
    output_is_error_terminal = false;
    columns = 0;
    written.clear();
    // The lambdas capture nothing, as they use only namespace-scope variables. The fakes go in
    // before StartProgress, so that the run starts on the fake clock.
    UseProgressDevices(ProgressDevices{
        .milliseconds = [] { return now_ms; },
        .error_is_terminal = [] { return error_is_terminal; },
        .output_is_error_terminal = [] { return output_is_error_terminal; },
        .columns = [] { return columns; },
        .write = [](const char* data, size_t size) { written.append(data, size); },
    });
    StartProgress();
    AttachReadCounter(&read);
  }
  void TearDown() override {
    // The counter is a member of the fixture, so it is detached before the fixture is destroyed.
    DetachReadCounter(&read);
    EndProgress();
    UseProgressDevices(SystemProgressDevices());
  }

  // Reads `bytes` at `at_ms` and returns what that wrote on the terminal.
  std::string ReadAt(int64_t at_ms, size_t bytes) {
    // Cleared first, so that the result holds only what this read drew, and an empty result means
    // no drawing. The clock is set before the bytes are counted, as counting is what may draw.
    written.clear();
    now_ms = at_ms;
    CountLogBytes(read, bytes);
    return written;
  }

  // The one pass of these runs.
  ReadCounter read;
};

// The rows amount to this: standard error must be a terminal, and standard output must either go
// elsewhere or have its status hidden.
TEST_F(ProgressTest, ShownOnlyOnATerminalThatStandardOutputLeavesToIt) {
  struct Case {
    bool error_terminal;
    bool output_same_terminal;
    bool status_hidden;
    bool shown;
  } cases[] = {
      {true, false, false, true}, {true, false, true, true},    {true, true, true, true},
      {true, true, false, false}, {false, false, false, false}, {false, false, true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    // Set after SetUp, which would put the defaults back, and before the plan is made.
    error_is_terminal = c.error_terminal;
    output_is_error_terminal = c.output_same_terminal;
    PlanProgress(1, 1000, 2, c.status_hidden);
    // 1500 ms is past the first second, in which nothing is drawn anyway, so an empty result here
    // can only come from the row's flags.
    EXPECT_EQ(!ReadAt(1500, 100).empty(), c.shown)
        << c.error_terminal << c.output_same_terminal << c.status_hidden;
    EndProgress();
  }
}

TEST_F(ProgressTest, DrawnFromTheSecondSecondOnAtMostTenTimesASecond) {
  PlanProgress(1, 1000, 2, false);
  EXPECT_EQ(ReadAt(999, 100), "");
  // Each log is read twice, so the 200 bytes counted so far show as 100 of 1,000. They took 1000
  // ms, and the 1,800 still to read take nine times that, 0:09.
  EXPECT_EQ(ReadAt(1000, 100), "\rvtrim: 0 of 1 logs, 100 of 1,000 B, 10 %, 0:09 left\x1b[K");
  EXPECT_EQ(ReadAt(1099, 100), "");
  // The read at 1099 drew nothing but still counts: 400 bytes in all show as 200. The time left,
  // 1100 * 1600 / 400 = 4400 ms, is rounded up to 0:05.
  EXPECT_EQ(ReadAt(1100, 100), "\rvtrim: 0 of 1 logs, 200 of 1,000 B, 20 %, 0:05 left\x1b[K");
}

TEST_F(ProgressTest, TotalBecomesWhatTheReadsReadSoTheLastLogEndsAtAllOfIt) {
  // Three reads of each log; the first log turns out shorter (its data
  // ends early), the second is passed over, the third has grown.
  PlanProgress(3, 100 + 200 + 300, 3, false);
  ReadAt(0, 3 * 60);
  // The argument is the size the log was planned with. Its planned 3 * 100 bytes give way to the
  // 180 read, and the next log's 3 * 200 to none, which leaves 180 + 3 * 300 = 1080, shown as 360.
  FinishLogInProgress(100);
  FinishLogInProgress(200);
  EXPECT_EQ(ReadAt(1000, 0), "\rvtrim: 2 of 3 logs, 60 of 360 B, 16 %, 0:05 left\x1b[K");
  // By now 180 + 1050 = 1230 bytes are read, more than the 1080 expected, so the line stops at the
  // total until the log is finished.
  EXPECT_EQ(ReadAt(2000, 3 * 350), "\rvtrim: 2 of 3 logs, 360 of 360 B, 100 %, 0:00 left\x1b[K");
  now_ms = 4000;
  written.clear();
  // Finishing a log draws without a further read. The total takes in the third log's 1050 bytes:
  // 1230 / 3 = 410.
  FinishLogInProgress(300);
  EXPECT_EQ(written, "\rvtrim: 3 of 3 logs, 410 of 410 B, 100 %, 0:00 left\x1b[K");
}

TEST_F(ProgressTest, ErasedAtTheEndOnlyWhenDrawnAndNeverDrawnAgain) {
  PlanProgress(1, 1000, 1, false);
  // Too early for a drawing, so EndProgress has nothing to erase.
  ReadAt(500, 100);
  written.clear();
  EndProgress();
  EXPECT_EQ(written, "");

  SetUp();
  PlanProgress(1, 1000, 1, false);
  EXPECT_NE(ReadAt(1500, 100), "");
  written.clear();
  EndProgress();
  EXPECT_EQ(written, kErase);
  // Late enough to be drawn if the run were still on; the end of the run is what keeps it silent.
  EXPECT_EQ(ReadAt(3000, 100), "");
}

TEST_F(ProgressTest, StandardOutputOnTheSameTerminalGetsTheLineOutOfItsWay) {
  output_is_error_terminal = true;
  // The hidden status lets the line show although both streams share the terminal.
  PlanProgress(1, 1000, 1, true);
  EXPECT_NE(ReadAt(1500, 100), "");
  written.clear();
  MakeWayForConsole("Log:", 4);
  EXPECT_EQ(written, kErase);
  // Not over a line that standard output has begun.
  EXPECT_EQ(ReadAt(2000, 100), "");
  // The line feed ends the row that "Log:" began, so drawing may resume. The 100 bytes read in
  // between were counted, hence 300 B below.
  MakeWayForConsole("text\n", 5);
  EXPECT_EQ(ReadAt(2500, 100), "\rvtrim: 0 of 1 logs, 300 of 1,000 B, 30 %, 0:06 left\x1b[K");
}

TEST_F(ProgressTest, StandardOutputElsewhereLeavesTheLineStanding) {
  PlanProgress(1, 1000, 1, true);
  EXPECT_NE(ReadAt(1500, 100), "");
  written.clear();
  MakeWayForConsole("Log:", 4);
  EXPECT_EQ(written, "");
}

TEST(ProgressLine, SaysLogsBytesPercentAndTimeLeft) {
  struct Case {
    // In order: logs done, logs in all, bytes read, bytes in all, milliseconds passed and, where
    // given, the reads of each log, by which both byte figures are divided. Amounts and percent
    // round down, time left rounds up: 5000 * 416.1 / 313.9 = 6628 ms gives 0:07. With nothing
    // read there is no rate to go by, hence -:--.
    ProgressFigures figures;
    const char* line;
  } cases[] = {
      {{1234, 3650, 313900000, 730000000, 5000},
       "vtrim: 1,234 of 3,650 logs, 313 of 730 MB, 43 %, 0:07 left"},
      {{0, 3, 0, 12000, 1500}, "vtrim: 0 of 3 logs, 0 of 12 kB, 0 %, -:-- left"},
      {{0, 1, 1000000, 1000000000, 10000}, "vtrim: 0 of 1 logs, 1 of 1,000 MB, 0 %, 2:46:30 left"},
      {{7, 9, 999999999, 1000000000, 3599000},
       "vtrim: 7 of 9 logs, 999 of 1,000 MB, 99 %, 0:01 left"},
      {{7, 9, 10000000000, 20000000000, 1000}, "vtrim: 7 of 9 logs, 10 of 20 GB, 50 %, 0:01 left"},
      {{7, 9, 25000000000000, 50000000000000, 7200000},
       "vtrim: 7 of 9 logs, 25 of 50 TB, 50 %, 2:00:00 left"},
      {{1, 1, 9, 9, 1000}, "vtrim: 1 of 1 logs, 9 of 9 B, 100 %, 0:00 left"},
      {{1, 1, 0, 0, 1000}, "vtrim: 1 of 1 logs, 0 of 0 B, 100 %, 0:00 left"},
      {{0, 1, 150, 100, 1000}, "vtrim: 0 of 1 logs, 100 of 100 B, 100 %, 0:00 left"},
      // Three reads of a 1,000 MB log: pass 1, and the chat sweep through
      // 764 MB of it.
      {{0, 1, 1764000000, 3000000000, 17640, 3},
       "vtrim: 0 of 1 logs, 588 of 1,000 MB, 58 %, 0:13 left"},
      {{1, 1, 20, 20, 1000, 2}, "vtrim: 1 of 1 logs, 10 of 10 B, 100 %, 0:00 left"},
      {{1, 1, 0, 0, 1000, 0}, "vtrim: 1 of 1 logs, 0 of 0 B, 100 %, 0:00 left"},
  };
  for (const Case& c : cases) {
    std::string line;
    ComposeProgressLine(c.figures, 0, &line);
    EXPECT_EQ(line, c.line);
  }
}

TEST(ProgressLine, NarrowTerminalDropsLogsThenBytesThenCutsItShort) {
  const ProgressFigures figures{1234, 3650, 313900000, 730000000, 5000};
  // Each shape takes one column more than it holds, the last one free.
  const std::string shapes[] = {
      "vtrim: 1,234 of 3,650 logs, 313 of 730 MB, 43 %, 0:07 left",
      "vtrim: 313 of 730 MB, 43 %, 0:07 left",
      "vtrim: 43 %, 0:07 left",
      "vtrim: 43 %",
  };
  struct Case {
    // The last column stays free: "vtrim: 43 %" has 11 characters, so 11 columns hold only 10 of
    // them and the percent sign is cut off.
    size_t columns;
    std::string line;
  } cases[] = {
      {shapes[0].size() + 1, shapes[0]},
      {shapes[0].size(), shapes[1]},
      {shapes[1].size() + 1, shapes[1]},
      {shapes[1].size(), shapes[2]},
      {shapes[2].size() + 1, shapes[2]},
      {shapes[2].size(), shapes[3]},
      {shapes[3].size() + 1, shapes[3]},
      {shapes[3].size(), "vtrim: 43 "},
      {1, ""},
  };
  for (const Case& c : cases) {
    // The text is appended to what the string holds, and the carriage return already there does
    // not count towards the width.
    std::string line = "\r";
    ComposeProgressLine(figures, static_cast<int>(c.columns), &line);
    EXPECT_EQ(line, "\r" + c.line) << c.columns;
  }
}

}  // namespace
}  // namespace vtrim
