// The board and search lookups answer from the lines kept when the format
// file was loaded. For any format file and any log line they must find the
// same entry as a reading of the file from its first line would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "log/log.h"
#include "text/sjis.h"
#include "vtrim/format_file.h"

namespace vtrim {
namespace {

class FormatIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = "/tmp/vtrim-index-" + std::to_string(getpid()) + ".fmt"; }
  void TearDown() override { std::remove(path_.c_str()); }

  // Loads `bytes` as the format file and returns its lines as read.
  std::vector<std::string> Load(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    ResetRunState();
    FormatFileName = path_;
    LoadFormatFile(FormatFileName);
    std::vector<std::string> lines;
    LineReader file;
    EXPECT_TRUE(file.Open(path_));
    char line[kLineSize];
    while (file.ReadLine(line)) lines.push_back(line);
    return lines;
  }

  std::string path_;
};

// The first line equal to the header under SjisCompare, and the line after
// it; no match when that first line is the last.
bool ScanForBoard(const std::vector<std::string>& lines, const std::string& header,
                  BoardEntry* entry) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SjisCompare(lines[i].c_str(), header.c_str()) != 0) continue;
    if (i + 1 == lines.size()) return false;
    *entry = {lines[i], lines[i + 1]};
    return true;
  }
  return false;
}

// The first line whose first bytes equal the search line less its last.
bool ScanForSearch(const std::vector<std::string>& lines, const std::string& search,
                   std::string* found) {
  size_t compared = search.empty() ? 0 : search.size() - 1;
  for (const std::string& line : lines) {
    if (std::strncmp(line.c_str(), search.c_str(), compared) == 0) {
      *found = line;
      return true;
    }
  }
  return false;
}

// Every line as a log line, and near misses of it: less its last byte,
// with a lone lead byte or another byte after it, and its prefixes.
std::vector<std::string> Queries(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& more) {
  std::vector<std::string> queries = more;
  for (const std::string& line : lines) {
    queries.push_back(line);
    queries.push_back(line + "\x81");
    queries.push_back(line + "x");
    for (size_t size = 1; size < line.size(); ++size) queries.push_back(line.substr(0, size));
  }
  for (std::string& query : queries) {
    if (query.size() > 255) query.resize(255);
  }
  return queries;
}

void ExpectSameAsScan(const std::vector<std::string>& lines,
                      const std::vector<std::string>& queries, const std::string& where) {
  for (const std::string& query : queries) {
    BoardEntry indexed, scanned;
    bool found = ScanForBoard(lines, query, &scanned);
    ASSERT_EQ(LookupBoard(query.c_str(), &indexed), found) << where << " board: " << query;
    if (found) {
      EXPECT_EQ(indexed.matched_line, scanned.matched_line) << where << " board: " << query;
      EXPECT_EQ(indexed.name_line, scanned.name_line) << where << " board: " << query;
    }
    std::string indexed_line, scanned_line;
    found = ScanForSearch(lines, query, &scanned_line);
    ASSERT_EQ(LookupSearch(query.c_str(), &indexed_line), found) << where << " search: " << query;
    if (found) {
      EXPECT_EQ(indexed_line, scanned_line) << where << " search: " << query;
    }
  }
}

TEST_F(FormatIndexTest, LookupsFindWhatAReadingFromTheFirstLineFinds) {
  const std::string long_piece = "0" + std::string(253, 'L') +
                                 "\x81"
                                 "tail\n";
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> queries;
  } cases[] = {
      {"duplicate headers", "0 A\none.log\n#TeleMes= x\n0 A\ntwo.log\n0 A\n", {}},
      {"a header that is also a name line", "0 A\n0 A\n0 A\nlast.log\n", {}},
      {"a lone lead byte at the end",
       "0 B\r\nb.log\r\n0 B\x81\nb2.log\n0 C\x82",
       {"0 C", "0 C\x83", "0 B\x81"}},
      {"a lone lead byte ending a 255-byte piece", long_piece + "next.log\n", {}},
      {"lead bytes taking the line feed", "0 \x81\n\x81\nname\n", {"0 \x81", "0 \x81\n"}},
      {"a header on the last line", "0 D\nd.log\n0 E\n", {"0 E\n", "0 E"}},
      {"search lines that are prefixes of each other",
       "\";1\"  c.log  C\n\";1;2\"  a.log  A\n\";1;20\"  b.log  B\n\";1;2\"\n",
       {"\";1;2\"\n", "\";1;20\"\n", "\";1\n", "\";\n", "\"\n", "\";1;2\"", "\";"}},
      {"carriage returns, NULs and a Ctrl-Z",
       std::string("0 F\r\n\0f.log\r\n\";9\"\r\r\n0 G\x1a"
                   "g.log\n",
                   30),
       {"0 G", "\";9\"\n"}},
      {"nothing at all", "", {"", "\n", "0", "\";1\"\n"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = Load(c.bytes);
    ExpectSameAsScan(lines, Queries(lines, c.queries), c.what);
  }
}

TEST_F(FormatIndexTest, RandomFormatFilesGiveTheSameEntriesAsAScan) {
  // Few distinct bytes, so that lines repeat, prefix one another and end in
  // lone lead bytes often.
  const char alphabet[] = {'0', ' ', '"', ';', '1', '2', 'a', '\x81', '\x82', '\n', '\n'};
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    int size = static_cast<int>(random() % 120);
    for (int i = 0; i < size; ++i) bytes += alphabet[pick(random)];
    std::vector<std::string> extra;
    for (int i = 0; i < 20; ++i) {
      std::string query;
      int length = static_cast<int>(random() % 8);
      for (int k = 0; k < length; ++k) query += alphabet[pick(random)];
      extra.push_back(query);
    }
    const std::vector<std::string> lines = Load(bytes);
    ExpectSameAsScan(lines, Queries(lines, extra), "random file " + std::to_string(round));
  }
}

}  // namespace
}  // namespace vtrim
