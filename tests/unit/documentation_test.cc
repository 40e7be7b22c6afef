// The manual page and the bundled examples against the code they describe.
//
// The man page lists every message key with its built-in default, and the
// annotated example format file spells out texts that the short one leaves
// to the defaults. Both are written by hand, so these tests catch them
// drifting from the loader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/log.h"
#include "sjis_text.h"
#include "vtrim/format_file.h"

namespace vtrim {
namespace {

const std::string kSourceDir = VTRIM_SOURCE_DIR;

// Undoes the one escape the defaults need in roff: "\-" for a hyphen.
std::string Unescape(const std::string& roff) {
  std::string text;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') ++i;
    text += roff[i];
  }
  return text;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

std::array<std::string, kMessageCount> LoadedMessages(const std::string& path) {
  ResetRunState();
  FormatFileName = path;
  LoadFormatFile(FormatFileName);
  return messages.text;
}

// One key as the man page documents it: each entry is ".TP", ".B key",
// then either ".nf", the default, ".fi" and the gloss, or the gloss alone.
struct DocumentedKey {
  std::string key;
  bool has_default_line = false;
  std::string default_text;  // UTF-8, roff escapes undone
  std::string gloss;
};

std::vector<DocumentedKey> DocumentedKeys() {
  std::vector<std::string> lines = ReadLines(kSourceDir + "/docs/vtrim.1");
  std::vector<DocumentedKey> keys;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP" || lines[i + 1].rfind(".B #", 0) != 0) continue;
    DocumentedKey entry;
    entry.key = lines[i + 1].substr(3);
    size_t next = i + 2;
    if (next + 2 < lines.size() && lines[next] == ".nf" && lines[next + 2] == ".fi") {
      entry.has_default_line = true;
      entry.default_text = Unescape(lines[next + 1]);
      next += 3;
    }
    if (next < lines.size()) entry.gloss = lines[next];
    keys.push_back(entry);
  }
  return keys;
}

TEST(DocumentationTest, ManPageListsEveryKeyWithItsBuiltInDefault) {
  const std::string empty = "/tmp/vtrim-documentation-" + std::to_string(getpid()) + ".fmt";
  std::ofstream(empty, std::ios::binary).close();
  const std::array<std::string, kMessageCount> defaults = LoadedMessages(empty);
  std::remove(empty.c_str());

  std::vector<DocumentedKey> keys = DocumentedKeys();
  ASSERT_EQ(keys.size(), static_cast<size_t>(kMessageCount));
  for (int id = 0; id < kMessageCount; ++id) {
    const DocumentedKey& entry = keys[id];
    SCOPED_TRACE(entry.key);
    EXPECT_EQ(entry.key, MessageKey(static_cast<MessageId>(id)));
    if (id == MyIDMes || id == TopMenuMes) {
      // Neither default can be shown as text; the page describes them.
      EXPECT_FALSE(entry.has_default_line);
      continue;
    }
    ASSERT_TRUE(entry.has_default_line);
    const std::string& text = defaults[id];
    const bool ends_line = !text.empty() && text.back() == '\n';
    EXPECT_EQ(vtrim_test::Sjis(entry.default_text) + (ends_line ? "\n" : ""), text);
    // The gloss says whether the default is a line of its own or a prompt.
    EXPECT_NE(entry.gloss.find(ends_line ? "(line" : "(prompt"), std::string::npos) << entry.gloss;
  }
  EXPECT_EQ(defaults[TopMenuMes], "\a\n");
}

TEST(DocumentationTest, AnnotatedExampleDescribesTheSameHostAsTheShortOne) {
  const std::array<std::string, kMessageCount> short_one =
      LoadedMessages(kSourceDir + "/examples/host.fmt");
  const std::vector<std::string> short_boards = KnownBoardFileNames();
  const std::array<std::string, kMessageCount> annotated =
      LoadedMessages(kSourceDir + "/examples/annotated.fmt");
  for (int id = 0; id < kMessageCount; ++id) {
    EXPECT_EQ(annotated[id], short_one[id]) << MessageKey(static_cast<MessageId>(id));
  }
  EXPECT_EQ(KnownBoardFileNames(), short_boards);
  EXPECT_EQ(short_boards, std::vector<std::string>{"prog.log"});
}

}  // namespace
}  // namespace vtrim
