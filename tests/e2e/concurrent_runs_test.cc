// Two runs at once in one directory, over different logs, append to the
// same capture and board files. A run writes whole sections under the
// file's lock, and holds the lock from the first write of a section longer
// than its buffer to the last, so the files get whole sections of either
// run, never parts.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Enough sections that the runs overlap: short ones, which go out several
// in one write, and ones longer than the writer's 64 KiB buffer (about 160
// bytes a line), which take several writes each.
constexpr int kSections = 24;
constexpr int kShortSection = 150;
constexpr int kLongSection = 1000;

std::string ListingLine(char run, int section, int line) {
  char text[64];
  std::snprintf(text, sizeof text, "%c%02d-%03d ", run, section, line);
  return text + std::string(150, run == 'A' ? 'a' : 'b') + "\n";
}

// A log of telegram listings (pass 1, telegram.log) and board sections
// (pass 2, board.txt) of `lines` lines each, every line naming its run,
// section and place.
std::string SessionLog(char run, int lines) {
  std::string log;
  for (int section = 0; section < kSections; ++section) {
    const bool board = section % 2 == 1;
    log += board ? "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n" : kTeleHead;
    // A telegram line loses its first seven bytes to the cut.
    for (int line = 0; line < lines; ++line) {
      log += (board ? "" : "0001   ") + ListingLine(run, section, line);
    }
    log += board ? Sjis("** 提供に感謝します **\n") : Sjis("** 以上 **\n");
  }
  return log;
}

// Takes `file` apart into whole sections: each line "Xnn-000 ..." must be
// followed by the rest of its section, in order. Returns the sections
// found, by their "Xnn" tag, and counts the lines of no section.
std::map<std::string, int> WholeSections(const std::string& file, int lines_per_section,
                                         int* other_lines) {
  std::map<std::string, int> found;
  *other_lines = 0;
  std::vector<std::string> lines;
  for (size_t start = 0; start < file.size();) {
    size_t end = file.find("\r\n", start);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(start, end - start + 1));
    start = end + 2;
  }
  for (size_t k = 0; k < lines.size();) {
    const std::string& line = lines[k];
    if (line.size() < 8 || line[3] != '-') {
      ++*other_lines;
      ++k;
      continue;
    }
    const char run = line[0];
    const int section = std::stoi(line.substr(1, 2));
    for (int place = 0; place < lines_per_section; ++place, ++k) {
      std::string expected = ListingLine(run, section, place);
      expected.back() = '\r';
      if (k >= lines.size() || lines[k] != expected) return found;
    }
    ++found[line.substr(0, 3)];
  }
  return found;
}

// Runs two cuts at once over logs of `lines`-line sections and checks that
// each output file holds every section of both runs whole.
void ExpectWholeSectionsFromTwoRuns(int lines) {
  Sandbox box;
  box.Write("host.fmt", "0 B\nboard.txt\n");
  box.Write("a.log", SessionLog('A', lines));
  box.Write("b.log", SessionLog('B', lines));
  BackgroundRun first(box, {"-EH", "host", "a.log"});
  BackgroundRun second(box, {"-EH", "host", "b.log"});
  EXPECT_EQ(first.Wait().exit_code, 0);
  EXPECT_EQ(second.Wait().exit_code, 0);

  std::map<std::string, int> expected_telegrams;
  std::map<std::string, int> expected_boards;
  for (const char run : {'A', 'B'}) {
    for (int section = 0; section < kSections; ++section) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "%c%02d", run, section);
      (section % 2 == 1 ? expected_boards : expected_telegrams)[tag] = 1;
    }
  }
  int stamps = 0;
  EXPECT_EQ(WholeSections(box.Read("telegram.log"), lines, &stamps), expected_telegrams);
  EXPECT_EQ(stamps, 2);
  int other_lines = 0;
  EXPECT_EQ(WholeSections(box.Read("board.txt"), lines, &other_lines), expected_boards);
  EXPECT_EQ(other_lines, 0);
}

TEST(ConcurrentRuns, TwoRunsInOneDirectoryInterleaveWholeSectionsOnly) {
  ExpectWholeSectionsFromTwoRuns(kShortSection);
}

TEST(ConcurrentRuns, SectionLongerThanTheBufferIsNeverSplitByAnotherRun) {
  ExpectWholeSectionsFromTwoRuns(kLongSection);
}

TEST(ConcurrentRuns, RunNeverWaitsForItsOwnLock) {
  // The board file of this search is telegram.log itself, which the sent
  // telegram in the listing opens again while the board file is open. One
  // file has one buffer, so its lines stay in the log's order.
  Sandbox box;
  box.Write("host.fmt", "\";1\"  telegram.log  Search\n");
  const std::string first = "00001  24-03-02 10:00:00 SYSOP     Which CPU?\n";
  const std::string second = "00002  24-03-02 10:05:00 ABC01234  A fast one\n";
  box.Write("a.log", "\";1\"\n" + kContents + first +
                         Sjis("送り先 （[1] SYSOP [2] XYZ00001 ） :2\n"
                              "電文を入力してください ( ２１文字 ) : hi\n"
                              "** 電報を送りました **\n") +
                         second + "\a\n");
  RunResult run = RunVtrim(box, {"-1EH", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, ""));
  ExpectOutputs(
      box, {{"telegram.log", kStamp + Crlf(first + "Telegram send to :XYZ00001>>hi\n" + second)}});
}

}  // namespace
}  // namespace vtrim_test
