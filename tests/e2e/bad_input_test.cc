// Captures come from terminals and modems: line noise, binary bytes, cut
// lines and odd sizes are normal input. Each of these runs to its normal
// end, and what it writes follows the reading and writing rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kFormat = "#MyIDMes= ABC01234\n0 B\nboard.txt\n\";1\"  search.txt  Search\n";

// Every kind of section the tool cuts, each a few whole lines.
std::vector<std::string> Sections() {
  return {
      kTeleHead + "0001   24/03/07 09:01:12 XYZ00001  hello\n" + Sjis("** 以上 **\n"),
      Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "Subject: hi\nFine by mx\be.\n" +
          Sjis("この内容でよいですか ( Y または N ) :y\n"),
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -MAIL-\n"
      "00001  24-03-06 12:00:00 XYZ00001  Lunch\nread on\nLunch at noon.\n" +
          Sjis("削除しますか ( Y または N ) :n\n"),
      Sjis("ABC01234: ** チャットルームに入室しました **\n") + "XYZ00001: hi\tall\n" +
          Sjis("ABC01234: ** 退室します **\n"),
      kText + "00001  24-03-05 15:00:00 SYSOP     Maintenance\n" +
          Sjis("番号を入力してください : 0\n"),
      "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nanswer\n" +
          Sjis("** 提供に感謝します **\n"),
      "\";1\"\n" + kContents + "00001  24-03-02 10:00:00 SYSOP     Which CPU?\n" +
          Sjis(
              "送り先 （[1] SYSOP [2] XYZ00001 ） :2\n電文を入力してください ( ２１文字 ) : hi\n") +
          "00002  24-03-02 10:05:00 ABC01234  A fast one\n\a\n",
  };
}

// What every file a run writes holds: captured lines with each line feed
// as CR LF, and none of the bytes that reading drops or stops at.
void ExpectCapturedText(const Sandbox& box, const std::vector<std::string>& inputs) {
  for (const std::string& name : box.Files()) {
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
    SCOPED_TRACE(name);
    const std::string bytes = box.Read(name);
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << i;
      }
      if (bytes[i] == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << i;
      }
    }
  }
}

const std::string kFinished = "\nCutted 1 file(s)\nFin. \n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(BadInput, RandomBytesAndShuffledSectionsRunToTheirNormalEnd) {
  std::mt19937 random(20240307);
  std::string noise;
  for (int i = 0; i < 256 * 1024; ++i) noise += static_cast<char>(random() & 0xFF);
  // Whole sections and pieces of them in random order, with noise between.
  const std::vector<std::string> sections = Sections();
  std::string shuffled;
  for (int i = 0; i < 400; ++i) {
    const std::string& section = sections[random() % sections.size()];
    shuffled += random() % 4 == 0 ? section.substr(0, random() % section.size()) : section;
    if (random() % 8 == 0) shuffled += noise.substr(random() % 1000, random() % 300);
  }
  for (const std::string& log : {noise, shuffled}) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", log);
    RunResult run = RunVtrim(box, {"-ACLOE", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(EndsWith(run.out, kFinished));
    EXPECT_EQ(box.Read("a.log"), log);
    ExpectCapturedText(box, {"a.log", "host.fmt"});
  }
}

TEST(BadInput, FiftyMegabyteLineWithoutLineFeedIsCutIn255BytePieces) {
  // The line is the last of a board section: each piece but the last one,
  // which reaches the end of the log, is a response line of its own.
  const size_t size = 50u << 20;
  std::string line(size, ' ');
  for (size_t i = 0; i < size; ++i) line[i] = static_cast<char>('a' + i % 26);
  const std::string head = "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nfirst\n";
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", head + line);
  RunResult run = RunVtrim(box, {"-E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "-- PASS 2 --\nReform:0 B\nFname :board.txt\n"));
  const size_t last_piece = size % 255 == 0 ? 255 : size % 255;
  const std::string board = box.Read("board.txt");
  EXPECT_EQ(board.size(), 7 + size - last_piece);
  EXPECT_TRUE(board == "first\r\n" + line.substr(0, size - last_piece));
  EXPECT_EQ(box.Read("telegram.log"), kStamp);
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"a.log", "board.txt", "host.fmt", "telegram.log"}));
}

TEST(BadInput, LoneLeadBytesAtLineEndsStayWithTheirLines) {
  // A lead byte before a line feed makes one character with it, so such a
  // line never equals a message; a piece cut at 255 bytes, or a last line,
  // that ends in a lead byte keeps it alone.
  const std::string lead = "\x82";
  std::string split_line = "ab";
  for (int i = 0; i < 127; ++i) split_line += Sjis("あ");
  split_line += "\n";
  ASSERT_EQ(split_line[254], '\x82');  // the last byte of the first piece
  const std::string log = kTeleHead + "0001   24/03/07 09:01:12 XYZ00001  hello" + lead + "\n" +
                          Sjis("** 以上 **") + lead + "\n" + Sjis("** 以上 **\n") +
                          Sjis("送り先のＩＤを入力してください : XYZ00001\n") + "mail text" + lead +
                          "\n" + split_line + Sjis("この内容でよいですか ( Y または N ) :y") +
                          lead + "\n" + "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n" +
                          split_line + "answer" + lead + "\n" + Sjis("** 提供に感謝します **\n") +
                          kTeleHead + "0002   24/03/07 09:02:00 XYZ00001  end" + lead;
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", log);
  RunResult run = RunVtrim(box, {"-EH", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "-- PASS 2 --\n"));
  ExpectOutputs(box, {{"telegram.log", kStamp + "24/03/07 09:01:12 XYZ00001  hello\x82\r\n" +
                                           " **\x82\r\n" + "24/03/07 09:02:00 XYZ00001  end\x82"},
                      {"sendmail.log", kSendStamp + "mail text\x82\r\n" + Crlf(split_line)},
                      {"board.txt", Crlf(split_line) + "answer\x82\r\n"}});
}

TEST(BadInput, NulBytesAndCarriageReturnsAreDroppedWhereverTheyStand) {
  std::string log;
  for (const std::string& section : Sections()) log += section;
  // A line longer than a read, so that the pieces are counted without
  // the dropped bytes too.
  log += "0 B\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\n" + std::string(300, 'x') + "\n" +
         Sjis("** 提供に感謝します **\n");
  std::string noisy;
  for (size_t i = 0; i < log.size(); ++i) {
    noisy += log[i];
    noisy += i % 3 == 0 ? std::string("\0", 1) : i % 3 == 1 ? "\r" : "";
  }
  const std::vector<std::string> options = {"-ACOE", "host", "a.log"};
  Sandbox clean;
  clean.Write("host.fmt", kFormat);
  clean.Write("a.log", log);
  RunResult expected = RunVtrim(clean, options);
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", noisy);
  RunResult run = RunVtrim(box, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(expected.exit_code, 0);
  std::string out = run.out;
  const std::pair<std::string, std::string> shown_dirs[] = {
      {box.Path(""), clean.Path("")}, {box.FormatPath(""), clean.FormatPath("")}};
  for (const auto& [dir, clean_dir] : shown_dirs) {
    for (size_t at; (at = out.find(dir)) != std::string::npos;)
      out.replace(at, dir.size(), clean_dir);
  }
  EXPECT_EQ(out, expected.out);
  EXPECT_EQ(box.Files(), clean.Files());
  for (const std::string& name : clean.Files()) {
    if (name != "a.log") {
      EXPECT_EQ(box.Read(name), clean.Read(name)) << name;
    }
  }
  EXPECT_EQ(clean.Files(),
            (std::vector<std::string>{"a.log", "board.txt", "chat.log", "host.fmt", "mail.log",
                                      "other.log", "search.txt", "sendmail.log", "telegram.log"}));
}

TEST(BadInput, EmptyLogsAndLogsEndedByCtrlZCutNothing) {
  for (const std::string& log :
       {std::string(""), std::string("\x1a"), "\x1a" + Sections()[0] + Sections()[5],
        std::string("\r\0\r\x1a\n", 5)}) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", log);
    RunResult run = RunVtrim(box, {"-ACOE", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              RunOutput(box, "Searching ChatLog\n-- PASS 2 --\n", "Chatlog Searching MODE\n"));
    ExpectOutputs(box, {{"telegram.log", kStamp}});
  }
}

TEST(BadInput, OneMegabyteFormatFileIsReadToItsEnd) {
  std::string format;
  while (format.size() < (1u << 20)) format += "# " + std::string(240, 'c') + "\n";
  // The rest of a line longer than a read is read as a line of its own:
  // here it is a message line.
  format += std::string(255, 'c') + "#TeleHeadMes= LIST\n";
  // A board entry far down the file, and a long line cut in pieces before it.
  format += std::string(100000, 'p') + "\n0 B\nboard.txt\n";
  Sandbox box;
  box.Write("host.fmt", format);
  box.Write("a.log", "LIST\n0001   24/03/07 09:01:12 XYZ00001  hello\n" + Sjis("** 以上 **\n") +
                         Sections()[5]);
  RunResult run = RunVtrim(box, {"-EH", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "-- PASS 2 --\n"));
  ExpectOutputs(box, {{"telegram.log", kStamp + "24/03/07 09:01:12 XYZ00001  hello\r\n"},
                      {"board.txt", "answer\r\n"}});
}

TEST(BadInput, IdGivenOnSixtyFiveThousandLinesIsStillGiven) {
  // The count of ID lines is a 16-bit number that must not wrap to 0.
  std::string format;
  for (int i = 0; i < 65536; ++i) format += "#MyIDMes= ABC01234\n";
  Sandbox box;
  box.Write("host.fmt", format);
  box.Write("a.log", Sections()[3]);
  RunResult run = RunVtrim(box, {"-1CEH", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "", "Chatlog Searching MODE\n"));
  ExpectOutputs(
      box,
      {{"telegram.log", kStamp},
       {"chat.log", kStamp + Crlf("XYZ00001: hi\tall\n" + Sjis("ABC01234: ** 退室します **\n"))}});
}

TEST(BadInput, OfThreeHundredLogsEveryOneIsCutOldestFirstAndDeleted) {
  Sandbox box;
  box.Write("host.fmt", "");
  // The later the name, the older the file.
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.log", i);
    box.Write(name, "x\n", 299 - i);
  }
  RunResult run = RunVtrim(box, {"-1DEH", "host", "*.log"});
  EXPECT_EQ(run.exit_code, 0);
  std::string expected = Banner() + "300 file(s) found\nNow Sorting...\n";
  std::string stamps;
  for (int i = 299; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.log", i);
    expected += "Target Logfile is " + box.Path(name) + "\nFormatFile is " +
                box.FormatPath("host.fmt") + "\n\n-- PASS 1 --\nDelete:" + box.Path(name) + "\n";
    const int minutes = 5 + 299 - i;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "    TIME: 2024-03-07 %02d:%02d:04   ", 9 + minutes / 60,
                  minutes % 60);
    stamps += "\x81\xA1\x81\xA1\x81\xA1" + std::string(stamp) + "\x81\xA1\x81\xA1\x81\xA1\r\n";
  }
  EXPECT_EQ(run.out, expected + "\nCutted 300 file(s)\nFin. \n");
  EXPECT_EQ(box.Read("telegram.log"), stamps);
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"host.fmt", "telegram.log"}));
}

}  // namespace
}  // namespace vtrim_test
