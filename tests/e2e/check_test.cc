// --check: the format file shown as the loader read it, with the lines
// that look like mistakes, and nothing written, created or deleted.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

namespace vtrim_test {
namespace {

// Reads an example shipped in the source tree, not one in the sandbox. The binary mode keeps line
// ends untouched on Windows, where text mode would turn CR LF into LF and upset the byte counts
// that the tests expect. A file that cannot be opened throws, so that it is not taken for an empty
// one.
std::string ExampleFile(const std::string& name) {
  std::ifstream file(std::string(VTRIM_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the example's " + name);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Everything that the loader's defaults cover but for the keys given.
const std::string kAllDefaultsButMyId =
    "Defaults : 30 keys\n"
    "  #NumberMes= #MoveMes= #SelectMes= #AnsMes= #NoAnsMes= #SearchMes= #TeleMes=\n"
    "  #TeleHeadMes= #SendMes= #SendMenuMes= #SendIDMes= #SendForMes= #CodeMes=\n"
    "  #OverMes= #BaseNoteMes= #ResponseMes= #MailMes= #MailSelMes= #MailDelMes=\n"
    "  #GetMailMes= #DelMailMes= #ResMailMes= #TopMenuMes= #HeaderMes= #ContentMes=\n"
    "  #BinaryMes= #ResManMes= #EntChatMes= #RemChatMes= #ThankMes=\n";

// The part of standard output from the line that begins with `title` to
// the end of the report (the line before "Fin. ").
std::string Section(const std::string& out, const std::string& title) {
  // The first occurrence of the title counts, wherever it stands in a line, so callers pass the
  // title with its padding and colon, as in "Keys     :".
  const size_t start = out.find(title);
  // Searching from the end finds the closing line even if the same text came up earlier in the
  // report. The closing line itself is left out of the result.
  const size_t end = out.rfind("Fin. \n");
  // With either mark missing the result is "", which fails a comparison with any real text. The
  // last test keeps end - start from wrapping round, as both are unsigned.
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return out.substr(start, end - start);
}

// Runs the check and then a real run in one sandbox, so that the sizes announced by the first can
// be held against the files made by the second.
TEST(Check, TheExampleIsShownAsReadAndCutAndARunAppendsWhatItSays) {
  Sandbox box;
  box.Write("host.fmt", ExampleFile("host.fmt"));
  box.Write("session.log", ExampleFile("session.log"));
  // The UTF-8 locale is what lets the expected board name stand as plain UTF-8 text away from
  // Windows. The tests below that pass no locale expect Shift_JIS output instead.
  RunResult run = RunVtrim(box, {"--check", "host", "session.log"}, kUtf8Locale);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // Japanese text in the locale's character set; a redirected console on
  // Windows is in code page 932.
  const auto shown = [](const std::string& text) { return kToolOnWindows ? Sjis(text) : text; };
  // The whole output is compared, so a change of wording, padding or order in the report has to be
  // made here too. The key counts belong together: 1 key given and 30 defaults make 31. The table
  // of tests holds 30, since #MyIDMes= has no count there.
  EXPECT_EQ(run.out, Banner() + "-- FORMAT FILE --\n" + "Path     : " + box.FormatPath("host.fmt") +
                         "\n"
                         "Encoding : Shift_JIS\n"
                         "Keys     : 1 key given, on 1 line\n"
                         "  line 4  #MyIDMes=     \"ABC01234\"  (the user's ID; chat notices begin "
                         "\"ABC01234: \")\n" +
                         kAllDefaultsButMyId + "Boards   : 1 entry\n" +
                         shown("  line 8  \"0 プログラミング Q&A\" -> \"prog.log\"\n") +
                         "Searches : none\n"
                         "Warnings : none\n"
                         "-- LOG --\n"
                         "Path     : " +
                         box.Path("session.log") +
                         "\n"
                         "Size     : 567 bytes\n"
                         "Encoding : Shift_JIS\n"
                         "Tests    : how often each key's test held on the log's lines\n"
                         "  #NumberMes=   0  #MoveMes=     0  #SelectMes=   1\n"
                         "  #AnsMes=      0  #NoAnsMes=    0  #SearchMes=   0\n"
                         "  #TeleMes=     1  #TeleHeadMes= 1  #SendMes=     0\n"
                         "  #SendMenuMes= 0  #SendIDMes=   0  #SendForMes=  0\n"
                         "  #CodeMes=     0  #OverMes=     2  #BaseNoteMes= 0\n"
                         "  #ResponseMes= 1  #MailMes=     0  #MailSelMes=  0\n"
                         "  #MailDelMes=  0  #GetMailMes=  0  #DelMailMes=  0\n"
                         "  #ResMailMes=  0  #TopMenuMes=  0  #HeaderMes=   0\n"
                         "  #ContentMes=  0  #BinaryMes=   0  #ResManMes=   0\n"
                         "  #EntChatMes=  0  #RemChatMes=  0  #ThankMes=    0\n"
                         "Boards   : 1 entry\n" +
                         shown("  line 8  \"0 プログラミング Q&A\"  1 section\n") +
                         "Unnamed  : none\n"
                         "Would append:\n"
                         "  104 bytes in 2 section(s) to telegram.log\n"
                         "  214 bytes in 1 section(s) to prog.log\n"
                         "Fin. \n");
  // This has to come before the real run, which makes both output files. Here their absence shows
  // that announcing 104 and 214 bytes created nothing.
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"host.fmt", "session.log"}));

  // The run then appends those bytes: the telegram with its time stamp
  // (two sections), and the board's responses.
  ASSERT_EQ(RunVtrim(box, {"host", "session.log"}).exit_code, 0);
  // The sandbox held no outputs before this run, so the size of each new file is exactly the
  // number of bytes appended to it.
  EXPECT_EQ(box.Files(),
            (std::vector<std::string>{"host.fmt", "prog.log", "session.log", "telegram.log"}));
  EXPECT_EQ(box.Read("telegram.log").size(), 104u);
  EXPECT_EQ(box.Read("prog.log").size(), 214u);
}

// One file holds several slips at once, which shows that a warning does not stop the reading and
// that each slip is reported under its own line.
TEST(Check, TypicalMistakesAreEachFlaggedWithTheirLine) {
  Sandbox box;
  box.Write("host.fmt", Sjis("# A host with typing mistakes.\n"
                             "#TeleMsg= ** 電報です **\n"
                             "#TeleMes= ** 電報です **\n"
                             "#OverMes= ** 以上 ** \n"
                             "0 プログラミング Q&A\n"
                             "prog.log\n"
                             "#TeleMes= ** 電報が来ました **\r\n"
                             "0 プログラミング Q&A\n"
                             "prog2.log\n"
                             "\";2;5\"  board25.log  ハードウェアの話題\n"
                             "0 雑談"));
  RunResult run = RunVtrim(box, {"--check", "host"});
  // Warnings leave the exit code at 0, since it tells only whether the check could be done.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(
      run.out,
      Banner() + "-- FORMAT FILE --\nPath     : " + box.FormatPath("host.fmt") + "\n" +
          Sjis("Encoding : Shift_JIS\n"
               "Keys     : 2 keys given, on 3 lines\n"
               "  line  3  #TeleMes=     \"** 電報です **\"  (line 7 counts)\n"
               "  line  4  #OverMes=     \"** 以上 ** \"\n"
               "  line  7  #TeleMes=     \"** 電報が来ました **\"\n"
               "Defaults : 29 keys\n"
               "  #NumberMes= #MoveMes= #SelectMes= #AnsMes= #NoAnsMes= #SearchMes=\n"
               "  #TeleHeadMes= #SendMes= #SendMenuMes= #SendIDMes= #SendForMes= #CodeMes=\n"
               "  #BaseNoteMes= #ResponseMes= #MailMes= #MailSelMes= #MailDelMes= #GetMailMes=\n"
               "  #DelMailMes= #ResMailMes= #TopMenuMes= #HeaderMes= #ContentMes= #BinaryMes=\n"
               "  #ResManMes= #MyIDMes= #EntChatMes= #RemChatMes= #ThankMes=\n"
               "Boards   : 3 entries\n"
               "  line  5  \"0 プログラミング Q&A\" -> \"prog.log\"\n"
               "  line  8  \"0 プログラミング Q&A\" -> \"prog2.log\"\n"
               "  line 11  \"0 雑談\" -> (no file name)\n"
               "Searches : 1 entry\n"
               "  line 10  \";2;5\" -> \"board25.log\"  ハードウェアの話題\n"
               "Warnings : 5\n"
               "  line  2  \"#TeleMsg=\" is no key: did you mean #TeleMes=?\n"
               "  line  4  the text of #OverMes= ends in a blank, which the host's line "
               "must end in too\n"
               "  line  7  #TeleMes= is given on lines 3 and 7: line 7 counts\n"
               "  line  8  board header \"0 プログラミング Q&A\" is given again (first on "
               "line 5): only line 5 can match\n"
               "  line 11  no file name after board header \"0 雑談\": it is the last line, "
               "so it matches nothing\n"
               "Fin. \n"));
  EXPECT_EQ(box.Files(), std::vector<std::string>{"host.fmt"});
}

// Each case names no log, so the warnings are the last part of the report and Section returns them
// with nothing after them.
TEST(Check, EachKindOfSlipGetsItsWarningAndCommentsGetNone) {
  struct Case {
    std::string format;
    // The heading with its count is included, so a warning too many fails a case just as a missing
    // one does.
    std::string warnings;  // the report from "Warnings :" on
  };
  const Case cases[] = {
      // Comments that hold "=" but are no near miss of a key, and a key
      // put aside behind "## ", are left alone.
      {"## #NumberMes= x\n# a=b\n#=====\n#TopMenu is the bell=\n", "Warnings : none\n"},
      {"#TELEMES= x\n",
       "Warnings : 1\n"
       "  line 1  \"#TELEMES=\" is no key (keys are case-sensitive): did you mean #TeleMes=?\n"},
      {"#NAnsMes= x\n",
       "Warnings : 1\n  line 1  \"#NAnsMes=\" is no key: did you mean #AnsMes= or #NoAnsMes=?\n"},
      {"\n \t#TeleMes= x\n",
       "Warnings : 1\n  line 2  #TeleMes= does not start in the first column: the line is ignored\n"},
      {"#TeleMes=** x **\n",
       "Warnings : 1\n  line 1  the text of #TeleMes= lost its first byte to the separator: write a "
       "blank after \"=\"\n"},
      {"#NumberMes= \n",
       "Warnings : 1\n  line 1  #NumberMes= has only blanks after it: its text is a lone line feed, "
       "not the default\n"},
      {"#OverMes= END\t\n#CodeMes= x \t \n#MyIDMes= AB \n",
       "Warnings : 3\n"
       "  line 1  the text of #OverMes= ends in a tab, which the host's line must end in too\n"
       "  line 2  the text of #CodeMes= ends in 3 blanks and tabs, which the host's line must end "
       "in too\n"
       "  line 3  the ID of #MyIDMes= ends in a blank\n"},
      {"#MyIDMes=\n#MyIDMes= \n",
       "Warnings : 3\n"
       "  line 1  #MyIDMes= gives an empty ID: the chat notices begin \": \"\n"
       "  line 2  #MyIDMes= gives an empty ID: the chat notices begin \": \"\n"
       "  line 2  #MyIDMes= is given on lines 1 and 2: line 2 counts\n"},
      {"#TeleMes= x\n#TeleMes=\n",
       "Warnings : 1\n  line 2  #TeleMes= is given on lines 1 and 2: line 2 counts, and its empty "
       "text leaves the default\n"},
      {"0 A\n\n0 B\n0 C\nc.log\n0 D\n#TeleMes= x\n",
       "Warnings : 3\n"
       "  line 1  no file name after board header \"0 A\": the next line is blank\n"
       "  line 3  no file name after board header \"0 B\": the next line, taken for it, begins "
       "with \"0\"\n"
       "  line 6  no file name after board header \"0 D\": the next line, taken for it, begins "
       "with \"#\"\n"},
      {"\";2;5\"  a.log  A\n\";2;5\"  b.log  B\n",
       "Warnings : 1\n"
       "  line 2  search line \";2;5\" is given again (first on line 1): only line 1 is used\n"},
      {"#TeleMes= " + std::string(300, 'x') + "\n0 A\na.log\n\x1A#OverMes= hidden\n",
       "Warnings : 2\n"
       "  line 1  this line is longer than 255 bytes, line feed included: it is read as 2 lines\n"
       "  line 4  a Ctrl-Z ends the file's data here, at byte offset 321: no line after it is "
       "read\n"},
  };
  for (const Case& c : cases) {
    // A sandbox for each case keeps the files of one case out of the next.
    Sandbox box;
    box.Write("host.fmt", c.format);
    RunResult run = RunVtrim(box, {"--check", "host"});
    EXPECT_EQ(run.exit_code, 0) << c.format;
    // The format text is printed on failure because a case has no other name.
    EXPECT_EQ(Section(run.out, "Warnings :"), c.warnings) << c.format;
  }
}

// Shows stored texts, not the lines as typed: leading blanks and tabs are gone, control bytes
// appear by name, and the 12 characters of the ID are cut to 8.
TEST(Check, MessageLinesShowWhatTheLoaderStores) {
  Sandbox box;
  box.Write("host.fmt",
            "#TeleMes=\n"
            "#OverMes= \t ** END **\n"
            "#TopMenuMes= \x1B[7m\a\n"
            "#NumberMes= \n"
            "#MyIDMes= ABC012345678\n"
            "#AnsMes= " +
                Sjis("** レスポンス（回答）の提供に感謝します **") + "\n#SendMes= last");
  RunResult run = RunVtrim(box, {"--check", "host"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Section(run.out, "Keys     :"),
            "Keys     : 7 keys given, on 7 lines\n"
            "  line 1  #TeleMes=     \"\"  (empty: the default stands)\n"
            "  line 2  #OverMes=     \"** END **\"\n"
            "  line 3  #TopMenuMes=  \"<ESC>[7m<BEL>\"\n"
            "  line 4  #NumberMes=   \"\"  (a lone line feed)\n"
            "  line 5  #MyIDMes=     \"ABC01234\"  (the user's ID, cut to 8 bytes; chat notices "
            "begin \"ABC01234: \")\n" +
                Sjis("  line 6  #AnsMes=      \"** レスポンス（回答）の提供に感謝します **\"  "
                     "(the same as the default)\n") +
                "  line 7  #SendMes=     \"last\"  (no line feed)\n"
                "Defaults : 25 keys\n"
                "  #MoveMes= #SelectMes= #NoAnsMes= #SearchMes= #TeleMes= #TeleHeadMes=\n"
                "  #SendMenuMes= #SendIDMes= #SendForMes= #CodeMes= #BaseNoteMes= #ResponseMes=\n"
                "  #MailMes= #MailSelMes= #MailDelMes= #GetMailMes= #DelMailMes= #ResMailMes=\n"
                "  #HeaderMes= #ContentMes= #BinaryMes= #ResManMes= #EntChatMes= #RemChatMes=\n"
                "  #ThankMes=\n"
                "Boards   : none\n"
                "Searches : none\n"
                "Warnings : 1\n"
                "  line 4  #NumberMes= has only blanks after it: its text is a lone line feed, "
                "not the default\n");
}

// A UTF-8 file is reported as its Shift_JIS twin, line for line; one that
// cannot be converted says why, as the run's line on standard error does.
TEST(Check, TheEncodingIsShownAndAConvertedFileReadsAsItsTwin) {
  const std::string text = "# 例\n#TeleMes= ** 電報です **\n0 雑談\nchat-board.log\n";
  Sandbox box;
  box.Write("host.fmt", Sjis(text));
  RunResult twin = RunVtrim(box, {"--check", "host"});
  // The report on the Shift_JIS file, from its keys to its end, is the measure for the converted
  // files below.
  const std::string keys = Section(twin.out, "Keys     :");
  // Without these two checks an empty section would equal another empty section, and the
  // comparisons in the loop would pass without proving anything.
  ASSERT_NE(keys.find(Sjis("  line 2  #TeleMes=     \"** 電報です **\"\n")), std::string::npos);
  ASSERT_NE(keys.find(Sjis("  line 3  \"0 雑談\" -> \"chat-board.log\"\n")), std::string::npos);

  struct Case {
    std::string format;
    std::string encoding;  // the report's lines from "Encoding :" to "Keys"
    // False where the file is not converted. That case also has one more line at the top, so its
    // line numbers could not agree with the twin's.
    bool as_twin;
  };
  const Case cases[] = {
      {Sjis(text), "Encoding : Shift_JIS\n", true},
      {text, "Encoding : UTF-8, converted to Shift_JIS\n", true},
      {"\xEF\xBB\xBF" + text, "Encoding : UTF-8 with a byte-order mark, converted to Shift_JIS\n",
       true},
      {"\xEF\xBB\xBF# ok\n" + Sjis(text),
       "Encoding : UTF-8, but read as Shift_JIS: line 2: byte 0x97 is not UTF-8\n"
       "           (its Japanese texts match no capture until that line is changed)\n",
       false},
  };
  for (const Case& c : cases) {
    // The cases share one sandbox, each replacing the format file of the one before.
    box.Write("host.fmt", c.format);
    RunResult run = RunVtrim(box, {"--check", "host"});
    EXPECT_EQ(run.exit_code, 0) << c.encoding;
    const std::string report = Section(run.out, "Encoding :");
    // Cut at the keys and not at the first line feed, since the message for an unconverted file
    // takes two lines.
    EXPECT_EQ(report.substr(0, report.find("Keys     :")), c.encoding);
    if (c.as_twin) {
      EXPECT_EQ(Section(run.out, "Keys     :"), keys) << c.encoding;
    }
  }
}

TEST(Check, ExitCodesAreARunsAndNothingIsWrittenOrDeleted) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the last line of standard output
  };
  // A bad option gives 5 on either side of --check, and --check is also taken after the file
  // names. Without a format file's name the result is the same 4 as for a name that is not found.
  const Case cases[] = {
      {{"--check"}, 4, "Cannot find format file\n"},
      {{"--check", "other", "a.log"}, 4, "Cannot find format file\n"},
      {{"--check", "-x", "host", "a.log"}, 5, "Mode select failed !\n"},
      {{"-x", "--check", "host"}, 5, "Mode select failed !\n"},
      // -D is taken and does nothing.
      {{"-D", "--check", "host", "a.log"}, 0, "Fin. \n"},
      {{"host", "a.log", "--check", "-dr"}, 0, "Fin. \n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    // The board entry and the matching log give a real run something to write, so that finding no
    // new file afterwards means something.
    box.Write("host.fmt", "0 Lounge\nlounge.log\n");
    const std::string log = "0 Lounge\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nhi\n";
    box.Write("a.log", log);
    RunResult run = RunVtrim(box, c.args);
    EXPECT_EQ(run.exit_code, c.code) << c.args[0];
    EXPECT_TRUE(run.out.ends_with(c.message)) << run.out;
    // Holds for the failing cases as well: an early end leaves no half-made output behind.
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"})) << c.args[0];
    // The list of names would not show a log that was emptied or rewritten, so its bytes are
    // compared too.
    EXPECT_EQ(box.Read("a.log"), log);
  }
}

}  // namespace
}  // namespace vtrim_test
