// Loading a format file into the message table.

#include "vtrim/format_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log/log.h"
#include "vtrim/fatal_exit.h"

namespace vtrim {
namespace {

// Writes small format files, loads them through the real loader and checks what lands in the
// shared message table, the options and the board list. Each fixture test goes through Load, which
// replaces the file and resets the run state first, so the expectations depend on the latest file
// alone. The expected defaults are spelled out as code page 932 bytes, so neither the loader nor a
// converter supplies them. The extension test at the end needs no file and stands outside the
// fixture.
class FormatFileTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  void SetUp() override { path_ = "/tmp/vtrim-format-" + std::to_string(getpid()) + ".fmt"; }
  void TearDown() override { std::remove(path_.c_str()); }

  void Load(const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the loader opens it.
    std::ofstream(path_, std::ios::binary) << bytes;
    ResetRunState();
    FormatFileName = path_;
    LoadFormatFile(FormatFileName);
  }

  std::string path_;
};

const char kDefaultTeleMes[] =
    "** \x93\x64\x95\xF1\x82\xAA\x93\xCD\x82\xAB\x82\xDC\x82\xB5\x82\xBD **\n";
const char kDefaultNumberMes[] =
    "\x94\xD4\x8D\x86\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 :";
// The letter b is written \x62 because a plain b after \x83 would be read as a further digit of
// that escape.
const char kDefaultEntChatMes[] =
    "** \x83`\x83\x83\x83\x62\x83g\x83\x8B\x81[\x83\x80\x82\xC9\x93\xFC\x8E\xBA\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD **\n";

TEST_F(FormatFileTest, EmptyFileGivesEveryDefault) {
  Load("");
  EXPECT_EQ(messages.text[TeleMes], kDefaultTeleMes);
  EXPECT_EQ(messages.text[NumberMes], kDefaultNumberMes);
  EXPECT_EQ(messages.text[TopMenuMes], "\a\n");
  EXPECT_EQ(messages.text[MyIDMes], "");
  EXPECT_EQ(options.MyIdGiven, 0);
  // Lengths count bytes, line feed included: 3 for "** ", 16 for eight two-byte characters and 4
  // for " **\n" make 23.
  EXPECT_EQ(Len(TeleMes), 23);
  EXPECT_EQ(Len(HeaderMes), 18);
  EXPECT_EQ(Len(SendMes), 23);
  EXPECT_EQ(Len(SendForMes), 9);
  EXPECT_EQ(Len(ResManMes), 54);
}

struct ValueCase {
  const char* line;
  MessageId id;
  const char* stored;
};

TEST_F(FormatFileTest, MessageLinesStoreTheirValueAsRead) {
  const ValueCase cases[] = {
      // One separator byte is passed over, then blanks and tabs.
      {"#NumberMes= \t  Number? :\n", NumberMes, "Number? :\n"},
      // The byte after "=" is the separator whatever it is.
      {"#NumberMes=Number? :\n", NumberMes, "umber? :\n"},
      // Trailing blanks stay.
      {"#OverMes= END  \n", OverMes, "END  \n"},
      // "=" and the line end: the default.
      {"#NumberMes=\n", NumberMes, kDefaultNumberMes},
      {"#NumberMes=", NumberMes, kDefaultNumberMes},
      // A blank and the line end: a lone line feed.
      {"#NumberMes= \n", NumberMes, "\n"},
      // Keys are exact: other case, or not in the first column, is ignored.
      {"#numbermes= x\n", NumberMes, kDefaultNumberMes},
      {" #NumberMes= x\n", NumberMes, kDefaultNumberMes},
      // The last line without a line feed keeps every byte.
      {"#MailSelMes= Read?", MailSelMes, "Read?"},
  };
  for (const ValueCase& c : cases) {
    Load(c.line);
    EXPECT_EQ(messages.text[c.id], c.stored) << c.line;
    EXPECT_EQ(Len(c.id), std::string(c.stored).size()) << c.line;
  }
}

TEST_F(FormatFileTest, LaterLineWithTheSameKeyWins) {
  Load("#TeleMes= first\n#MailSelMes= own\n#TeleMes= second\n");
  EXPECT_EQ(messages.text[TeleMes], "second\n");
  EXPECT_EQ(messages.text[MailSelMes], "own\n");
  EXPECT_NE(messages.text[MailDelMes], "own\n");
}

// An absent key leaves the ID empty, but a key without a value still counts as given and yields
// the bare ": " prefix.
TEST_F(FormatFileTest, UserIdIsCutToEightBytesAndPrefixesBothChatMessages) {
  Load("#MyIDMes= ABC012345678\n");
  EXPECT_EQ(messages.text[MyIDMes], "ABC01234: ");
  EXPECT_EQ(options.MyIdGiven, 1);
  EXPECT_EQ(messages.text[EntChatMes], std::string("ABC01234: ") + kDefaultEntChatMes);
  Load("#MyIDMes= XY\n#RemChatMes= bye\n");
  EXPECT_EQ(messages.text[MyIDMes], "XY: ");
  EXPECT_EQ(messages.text[RemChatMes], "XY: bye\n");
  Load("#MyIDMes=\n");
  EXPECT_EQ(messages.text[MyIDMes], ": ");
  EXPECT_EQ(options.MyIdGiven, 1);
  EXPECT_EQ(messages.text[EntChatMes], std::string(": ") + kDefaultEntChatMes);
}

TEST_F(FormatFileTest, LongValuesAreKeptWhole) {
  std::string value(200, 'v');
  Load("#SearchMes= " + value + "\n");
  EXPECT_EQ(messages.text[SearchMes], value + "\n");
}

// Only the line right after a "0" line is a file name, kept without its line feed; the last one
// needs none.
TEST_F(FormatFileTest, BoardFileNamesFollowLinesBeginningWithZero) {
  Load("0 Board one\none.log\n#TeleMes= x\n0 Board two\ntwo.log");
  EXPECT_EQ(KnownBoardFileNames(), (std::vector<std::string>{"one.log", "two.log"}));
}

// The cut is at the first dot after the last slash, so "a.b.c" becomes "a.fmt" while the dot in
// "dir.d/" stays.
TEST(ApplyFormatExtension, ReplacesTheExtensionOfTheFinalComponentOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"host", "host.fmt"},         {"host.txt", "host.fmt"},
      {"a.b.c", "a.fmt"},           {"", ".fmt"},
      {"HOST.FMT", "HOST.fmt"},     {"../cfg/host", "../cfg/host.fmt"},
      {"./host.fmt", "./host.fmt"}, {"dir.d/a.b", "dir.d/a.fmt"},
  };
  for (const auto& [given, expected] : cases) {
    std::string name = given;
    ApplyFormatExtension(name);
    EXPECT_EQ(name, expected) << given;
  }
}

}  // namespace
}  // namespace vtrim
