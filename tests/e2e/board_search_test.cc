// The board search: naming the board file, waiting for the listing,
// capturing it, and handing telegrams to their own captures.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "harness.h"

namespace vtrim_test {
namespace {

const std::string kTopMenu = "\a\n";
const std::string kEntry1 = "00001  24-03-07 10:00:00 SYSOP     First question\n";
const std::string kEntry2 = "00002  24-03-07 10:01:00 ABC01234  Second question\n";
const std::string kEntry3 = "00003  24-03-07 10:02:00 XYZ00001  Third question\n";

const std::string kFormat =
    "\";1;2\"  board12.log  Programming board\n"
    "\";3\"  board3.log  Hardware board\n";

TEST(BoardSearch, FormatEntryNamesTheBoardAndItsListingIsAppended) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("board12.log", "earlier\r\n");
  box.Write("a.log", "welcome\n\";1;2\"\nsearching ...\n" + kContents + kEntry1 + kEntry2 +
                         kContents + kEntry3 + kTopMenu + "00004  not in the listing\n");
  RunResult run = RunVtrim(box, {"-1", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "\x1b[35mSearching:Programming board\n\x1b[0m"));
  ExpectOutputs(box, {{"board12.log", "earlier\r\n" + Crlf(kEntry1 + kEntry2 + kEntry3)},
                      {"telegram.log", kStamp}});
}

TEST(BoardSearch, AllKeepsEveryListingHeaderAndDisplayEchoesThem) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", "\";1;2\"\n" + kBaseNote + kEntry1 + kWideContents + kEntry2 + kTopMenu);
  RunResult run = RunVtrim(box, {"-1AER", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box,
                               "Searching:Programming board\nLog:" + kBaseNote + "Log:" + kEntry1 +
                                   "Log:" + kWideContents + "Log:" + kEntry2,
                               "Display Log data\n"));
  ExpectOutputs(box, {{"board12.log", Crlf(kBaseNote + kEntry1 + kWideContents + kEntry2)},
                      {"telegram.log", kStamp}});
}

struct EntryCase {
  std::string format;
  std::string file_name;
  std::string description;
};

TEST(BoardSearch, SearchEntryGivesFileNameAndDescription) {
  const std::string long_name = "a_board_file_name_of_many_bytes.txt";
  const std::string long_description(90, 'd');
  const EntryCase cases[] = {
      {"\";1;2\"  board12.log  Programming board\n", "board12.log", "Programming board\n"},
      // The byte after the search text is passed over whatever it is.
      {"\";1;2\"xboard.log Programming board\n", "board.log", "Programming board\n"},
      {"\";1;2\"board.log Programming board\n", "oard.log", "Programming board\n"},
      // A tab ends the name only where the rest of the line holds no blank.
      {"\";1;2\"\tboard.log\tHardware\n", "board.log", "Hardware\n"},
      {"\";1;2\"\tboard.log\tHardware board\n", "board.log\tHardware", "board\n"},
      // With neither, the name runs to the line feed, which stays out of it.
      {"\";1;2\" board.log\n", "board.log", "\n"},
      {"\";1;2\" board.log", "board.log", ""},
      {"\";1;2\" " + long_name + " " + long_description + "\n", long_name, long_description + "\n"},
      // The first matching entry wins.
      {"\";1\" other.log x\n\";1;2\" first.log one\n\";1;2\" second.log two\n", "first.log",
       "one\n"},
  };
  for (const EntryCase& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", "\";1;2\"\n" + kContents + kEntry1 + kTopMenu);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    if (kToolOnWindows && c.file_name.find('\t') != std::string::npos) {
      // Windows refuses a tab in a file name: the run ends at the listing,
      // as for any name the file system refuses.
      EXPECT_EQ(run.exit_code, 2) << c.format;
      EXPECT_TRUE(run.out.ends_with("Searching:" + c.description + "Cannot open logfile !\n"))
          << run.out;
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << c.format;
    EXPECT_EQ(run.out, RunOutput(box, "Searching:" + c.description)) << c.format;
    ExpectOutputs(box, {{c.file_name, Crlf(kEntry1)}, {"telegram.log", kStamp}}, c.format);
  }
}

TEST(BoardSearch, SearchEntryNameMayNameAnotherDirectory) {
  // The format file is the user's own: a path in it is taken as given.
  Sandbox box;
  box.MakeDirectory("boards");
  box.Write("host.fmt", "\";1;2\"  boards/prog.log  Programming board\n");
  box.Write("a.log", "\";1;2\"\n" + kContents + kEntry1 + kTopMenu);
  RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "Searching:Programming board\n"));
  ExpectOutputs(box, {{"telegram.log", kStamp}});
  EXPECT_EQ(box.Files("boards"), std::vector<std::string>{"prog.log"});
  EXPECT_EQ(box.Read("boards/prog.log"), Crlf(kEntry1));
}

TEST(BoardSearch, BoardFileThatCannotBeOpenedEndsTheRunAtTheListing) {
  struct Case {
    std::string format;
    std::string description;
  };
  const Case cases[] = {
      // Nothing after the separator, or no separator at all: an empty name.
      {"\";1;2\" \n", "\n"},
      {"\";1;2\"  \t \n", "\n"},
      {"\";1;2\"\n", ""},
      {"\";1;2\"", ""},
      // A name the file system refuses.
      {"\";1;2\" taken Programming board\n", "Programming board\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.MakeDirectory("taken");
    box.Write("host.fmt", c.format);
    box.Write("a.log", "\";1;2\"\nsearching ...\n" + kContents + kEntry1 + kTopMenu);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 2) << c.format;
    EXPECT_EQ(run.out, PassOneUntil(box, "Searching:" + c.description + "Cannot open logfile !\n"))
        << c.format;
    ExpectOutputs(box, {{"telegram.log", kStamp}}, c.format);
  }
}

TEST(BoardSearch, UnknownSearchLeavesItsListingToTheScan) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log", "\";9\"\n" + kContents + kEntry1 + Over());
  RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, ""));
  ExpectOutputs(box, {{"telegram.log", kStamp}});

  // With -O the scan loop takes the listing as one outside any section.
  run = RunVtrim(box, {"-1EO", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box, "Found other Log\n"));
  ExpectOutputs(box, {{"other.log", Crlf(kEntry1)}, {"telegram.log", kStamp + kStamp}});
}

// Cuts, with -L, a log whose search line `search` is followed by a listing:
// the listing must go to `file_name` and nowhere else.
void ExpectAutoLogNameCut(const std::string& search, const std::string& file_name) {
  Sandbox box;
  // -L never reads the format file's search entries.
  box.Write("host.fmt", "\";12;34;567\"  fmt.log  From the format file\n");
  box.Write("a.log", search + kContents + kEntry1 + kTopMenu);
  RunResult run = RunVtrim(box, {"-1EL", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0) << search;
  EXPECT_EQ(run.out, RunOutput(box, "Searching:" + search)) << search;
  ExpectOutputs(box, {{file_name, Crlf(kEntry1)}, {"telegram.log", kStamp}}, search);
}

TEST(BoardSearch, AutoLogNameIsMadeFromTheSearchLine) {
  struct Case {
    std::string search;
    std::string file_name;
  };
  const std::string long_search = "\";" + std::string(96, '7') + "\"\n";
  const Case cases[] = {
      {"\";12;34;567\"\n", "12_34_56.log"},
      {"\";1;2\" trailing text\n", "1_2.log"},
      // Only the first four semicolons become underscores.
      {"\";;;;;;ab\"\n", "____;ab.log"},
      {"\";\"\n", ".log"},
      {"\";1234567\"\n", "1234567.log"},
      {"\";123456789\"\n", "12345678.log"},
      // The cut counts bytes, so it may leave a lead byte at the end; Windows
      // names the file in UTF-8, the lone lead byte as "_".
      {"\";a" + Sjis("掲示板です") + "\"\n",
       kToolOnWindows ? "a掲示板_.log"
                      : std::string("a").append(Sjis("掲示板で").substr(0, 7)).append(".log")},
      // No closing double quote: the name runs to the line feed.
      {"\";ab;cd\n", "ab_cd.log"},
      {"\";1;2;3;4;5;6\n", "1_2_3_4_.log"},
      // A long search line is shown whole.
      {long_search, "77777777.log"},
  };
  for (const Case& c : cases) ExpectAutoLogNameCut(c.search, c.file_name);
}

TEST(BoardSearch, AutoLogNameNeverLeavesTheCurrentDirectory) {
  struct Case {
    std::string search;
    std::string file_name;
  };
  const Case cases[] = {
      {"\";../x\"\n", ".._x.log"},
      {"\";../../x\"\n", ".._.._x.log"},
      {"\";/etc/passwd\"\n", "_etc_pas.log"},
      {"\";..;/;x\n", "..___x.log"},
      // A lead byte takes no "/" as its trail byte; with the "_" that
      // stands for it, it makes "＼" in UTF-8.
      {"\";\x81/x\"\n", kToolOnWindows ? "＼x.log" : "\x81_x.log"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("run/deep/host.fmt", "");
    box.Write("run/deep/a.log", c.search + kContents + kEntry1 + kTopMenu);
    RunResult run = RunVtrim(box, {"-1EL", "host", "a.log"}, {}, "run/deep");
    EXPECT_EQ(run.exit_code, 0) << c.search;
    EXPECT_EQ(run.out, Banner() + "1 file(s) found\nTarget Logfile is " +
                           box.Path(WithToolSeparators("run/deep/a.log")) + "\nFormatFile is " +
                           box.FormatPath("run/deep/host.fmt") + "\n\n-- PASS 1 --\nSearching:" +
                           c.search + "\nCutted 1 file(s)\nFin. \n")
        << c.search;
    std::vector<std::string> expected = {c.file_name, "a.log", "host.fmt", "telegram.log"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(box.Files("run/deep"), expected) << c.search;
    EXPECT_EQ(box.Read("run/deep/" + c.file_name), Crlf(kEntry1)) << c.search;
    EXPECT_TRUE(box.Files("run").empty()) << c.search;
    EXPECT_TRUE(box.Files().empty()) << c.search;
  }
}

TEST(BoardSearch, AutoLogNameIsOneThatEverySystemCanHold) {
  struct Case {
    std::string search;
    std::string file_name;          // as the tool writes it on POSIX: the bytes
    std::string windows_file_name;  // in UTF-8, where it differs
  };
  const Case cases[] = {
      {"\";a*b?c\"\n", "a_b_c.log", ""},
      {"\";<>|:\\\"\n", "_____.log", ""},
      {"\";a\tb\x01\x1f\"\n", "a_b__.log", ""},
      // Devices in any case, before the first dot and any trailing blanks.
      {"\";CON\"\n", "_CON.log", ""},
      {"\";nul.x\"\n", "_nul.x.log", ""},
      {"\";Prn  \"\n", "_Prn  .log", ""},
      {"\";aux.\"\n", "_aux..log", ""},
      {"\";com0\"\n", "_com0.log", ""},
      {"\";LPT9.txt\"\n", "_LPT9.txt.log", ""},
      {"\";lpt9;1\"\n", "lpt9_1.log", ""},
      {"\";auxx\"\n", "auxx.log", ""},
      {"\";COM10\"\n", "COM10.log", ""},
      {"\";CON:\"\n", "CON_.log", ""},
      // A whole character keeps its trail byte, "|" or "\\"; the same byte
      // on its own does not.
      {"\";\x81\x7C|\x83\x5C\\\"\n", "\x81\x7C_\x83\x5C_.log", "－_ソ_.log"},
      {"\";123456\x83\x5C\"\n", "123456\x83\x5C.log", "123456ソ.log"},
      // The cut may leave a lead byte alone at the end, before ".log";
      // Windows names it "_".
      {"\";1234567\x83\x5C\"\n", "1234567\x83.log", "1234567_.log"},
  };
  for (const Case& c : cases) {
    ExpectAutoLogNameCut(c.search, kToolOnWindows && !c.windows_file_name.empty()
                                       ? c.windows_file_name
                                       : c.file_name);
  }
}

TEST(BoardSearch, NewSearchLineStartsTheNextBoard) {
  Sandbox box;
  box.Write("host.fmt", kFormat);
  box.Write("a.log",
            // Waiting: the second search line takes over before any listing.
            "\";1;2\"\nsearching ...\n\";3\"\n" + kContents + kEntry1 +
                // Capturing: the next search line closes board3.log.
                "\";1;2\"\n" + kContents + kEntry2 +
                // An unknown search line ends the capture; its listing is lost.
                "\";9\"\n" + kContents + kEntry3 +
                // The same board again.
                "\";1;2\"\n" + kContents + kEntry3 + kTopMenu);
  RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, RunOutput(box,
                               "Searching:Programming board\nSearching:Hardware board\n"
                               "Searching:Programming board\nSearching:Programming board\n"));
  ExpectOutputs(box, {{"board12.log", Crlf(kEntry2 + kEntry3)},
                      {"board3.log", Crlf(kEntry1)},
                      {"telegram.log", kStamp}});
}

TEST(BoardSearch, ArrivingTelegramEndsTheSearch) {
  struct Case {
    std::string name;
    std::string log;
    std::string pass1;
    std::map<std::string, std::string> outputs;
  };
  const std::string telegram = kTeleHead + kTelegram + Over();
  const Case cases[] = {
      {"notice while waiting",
       "\";1;2\"\n" + TeleNotice() + telegram + kContents + kEntry1 + kTopMenu,
       "Searching:Programming board\nFound Telegram\n",
       {{"telegram.log", kStamp + Crlf(kTelegramText)}}},
      // While waiting only the notice counts: a bare listing is passed over.
      {"listing while waiting",
       "\";1;2\"\n" + telegram + kContents + kEntry1 + kTopMenu,
       "Searching:Programming board\n",
       {{"board12.log", Crlf(kEntry1)}, {"telegram.log", kStamp}}},
      {"notice while capturing",
       "\";1;2\"\n" + kContents + kEntry1 + TeleNotice() + telegram + kEntry2 + kTopMenu,
       "Searching:Programming board\nFound Telegram\n",
       {{"board12.log", Crlf(kEntry1)}, {"telegram.log", kStamp + Crlf(kTelegramText)}}},
      {"listing while capturing",
       "\";1;2\"\n" + kContents + kEntry1 + telegram + kEntry2 + kTopMenu,
       "Searching:Programming board\nFound Telegram\n",
       {{"board12.log", Crlf(kEntry1)}, {"telegram.log", kStamp + Crlf(kTelegramText)}}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, RunOutput(box, c.pass1)) << c.name;
    ExpectOutputs(box, c.outputs, c.name);
  }
}

TEST(BoardSearch, SentTelegramIsCapturedAndKeptOutOfTheBoard) {
  struct Case {
    std::string name;
    std::string log;
    std::string board;
    int sends;
  };
  const Case cases[] = {
      // While waiting, the addressee lines and the text line are used up:
      // a listing header right after them opens the listing.
      {"while waiting",
       "\";1;2\"\n" + SendFor() + SendFor() + CodeLine() + kContents + kEntry1 + kTopMenu, kEntry1,
       1},
      // While capturing, the line after the text line is dropped too,
      // whatever it is.
      {"while capturing",
       "\";1;2\"\n" + kContents + kEntry1 + SendFor() + CodeLine() + SentNotice() + kEntry2 +
           SendFor() + CodeLine() + kEntry3 + kEntry2 + kTopMenu,
       kEntry1 + kEntry2 + kEntry2, 2},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    std::string pass1 = "Searching:Programming board\n";
    std::string telegrams = kStamp;
    for (int i = 0; i < c.sends; ++i) {
      pass1 += "Sending Telegram\n";
      telegrams += kSentTelegram;
    }
    EXPECT_EQ(run.out, RunOutput(box, pass1)) << c.name;
    ExpectOutputs(box, {{"board12.log", Crlf(c.board)}, {"telegram.log", telegrams}}, c.name);
  }
}

TEST(BoardSearch, MenuAndPromptEndEachPhaseByItsOwnBound) {
  // Waiting compares the whole menu line and the prompt less its line feed;
  // capturing compares 10 characters of the menu line and the prompt less
  // its last two bytes.
  const std::string format = "#TopMenuMes= MAIN MENU SELECT\n#HeaderMes= Select :\n" + kFormat;
  struct Case {
    std::string name;
    std::string format;
    std::string log;
    std::string board;  // "" for no board file
  };
  const Case cases[] = {
      {"near misses pass while waiting", format,
       "\";1;2\"\nMAIN MENU SELECTED\nSelect X\n" + kContents + kEntry1 + kEntry2 + "Select :\n",
       kEntry1 + kEntry2},
      {"menu line ends the wait", format,
       "\";1;2\"\nMAIN MENU SELECT\n" + kContents + kEntry1 + "Select :\n", ""},
      {"prompt ends the wait", format,
       "\";1;2\"\nSelect :yes\n" + kContents + kEntry1 + "Select :\n", ""},
      {"ten characters of the menu end the capture", format,
       "\";1;2\"\n" + kContents + kEntry1 + "MAIN MENU X\n" + kEntry2 + "Select :\n", kEntry1},
      {"the prompt less two bytes ends the capture", format,
       "\";1;2\"\n" + kContents + kEntry1 + "Select X\n" + kEntry2 + "Select :\n", kEntry1},
      // The default prompt has no line feed, so no line of the log can
      // equal it; the default menu line is the bell alone.
      {"default prompt never ends the capture", kFormat,
       "\";1;2\"\n" + kContents + kEntry1 + Sjis("選択してください :\n") + "\aX\n" + kEntry2 +
           kTopMenu,
       kEntry1 + Sjis("選択してください :\n") + "\aX\n" + kEntry2},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, RunOutput(box, "Searching:Programming board\n")) << c.name;
    std::map<std::string, std::string> outputs = {{"telegram.log", kStamp}};
    if (!c.board.empty()) outputs["board12.log"] = Crlf(c.board);
    ExpectOutputs(box, outputs, c.name);
  }
}

TEST(BoardSearch, EndOfLogEndsTheSearch) {
  struct Case {
    std::string name;
    std::string log;
    std::map<std::string, std::string> outputs;
  };
  const Case cases[] = {
      {"while waiting", "\";1;2\"\nsearching ...\n", {{"telegram.log", kStamp}}},
      // A last line without a line feed is never written.
      {"while capturing",
       "\";1;2\"\n" + kContents + kEntry1 + "00002  unfinished",
       {{"board12.log", Crlf(kEntry1)}, {"telegram.log", kStamp}}},
      {"at the listing header",
       "\";1;2\"\n" + kContents,
       {{"board12.log", ""}, {"telegram.log", kStamp}}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Write("host.fmt", kFormat);
    box.Write("a.log", c.log);
    RunResult run = RunVtrim(box, {"-1E", "host", "a.log"});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, RunOutput(box, "Searching:Programming board\n")) << c.name;
    ExpectOutputs(box, c.outputs, c.name);
  }
}

}  // namespace
}  // namespace vtrim_test
