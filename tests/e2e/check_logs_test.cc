// --check over logs: the run's passes cut every log as a run would, with
// nothing written, and the check tells what each log met and what a run
// would append, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "generated_session.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// One line of the check's "Would append:" list.
struct Appended {
  std::string name;
  uint64_t bytes;
  uint64_t sections;
  bool operator==(const Appended&) const = default;
};

// The "Would append:" list of a check's output, in its order.
std::vector<Appended> WouldAppend(const std::string& out) {
  std::vector<Appended> list;
  size_t at = out.find("\nWould append:\n");
  if (at == std::string::npos) return list;
  at += 15;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    const size_t bytes_end = line.find(" bytes in ");
    const size_t sections_end = line.find(" section(s) to ");
    if (!line.starts_with("  ") || bytes_end == std::string::npos ||
        sections_end == std::string::npos) {
      break;
    }
    list.push_back(Appended{line.substr(sections_end + 15),
                            std::strtoull(line.c_str() + 2, nullptr, 10),
                            std::strtoull(line.c_str() + bytes_end + 10, nullptr, 10)});
  }
  return list;
}

// `out` with the sandbox's path as "SANDBOX/", so that runs in sandboxes
// of their own compare (the format file's path as the lookup gives it
// first: in upper case on Windows).
std::string InAnySandbox(const Sandbox& box, std::string out) {
  for (const std::string& dir : {box.FormatPath(""), box.Path("")}) {
    for (size_t at; (at = out.find(dir)) != std::string::npos;) {
      out.replace(at, dir.size(), "SANDBOX/");
    }
  }
  return out;
}

// Every file of the sandbox with its bytes.
std::map<std::string, std::string> Contents(const Sandbox& box) {
  std::map<std::string, std::string> files;
  for (const std::string& name : box.Files()) files[name] = box.Read(name);
  return files;
}

// The part of `out` from the first line that begins with `title` to the
// line before `next` (or the end).
std::string Part(const std::string& out, const std::string& title, const std::string& next) {
  const size_t start = out.find("\n" + title);
  if (start == std::string::npos) return "";
  const size_t end = out.find("\n" + next, start + 1);
  return out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

// The generated session's three logs, with board files named like capture
// files (two names of one file, "other.log" and "./other.log", among
// them), and a telegram.log that earlier runs left. With `utf8`, the logs
// are their UTF-8 twins, and board01.txt holds Shift_JIS, which the UTF-8
// sections going to it are converted back to.
void WriteSession(const Sandbox& box, bool utf8 = false) {
  box.Write("host.fmt",
            GeneratedFormat({{2, "telegram.log"}, {3, "chat.log"}, {4, "./other.log"}}));
  for (int log = 0; log < 3; ++log) {
    const std::string bytes = utf8 ? Utf8(GeneratedLog(log)) : GeneratedLog(log);
    box.Write(std::string(1, static_cast<char>('a' + log)) + ".log", bytes, log * 60);
  }
  box.Write("telegram.log", "left by an earlier run\r\n");
  if (utf8) box.Write("board01.txt", Sjis("前の回の行\r\n"));
}

TEST(CheckLogs, WouldAppendIsWhatARunAppendsWhicheverWayThePassesRun) {
  for (const auto& [options, utf8] : {std::pair{"-COH", false}, std::pair{"-AC", false},
                                      std::pair{"-COR", false}, std::pair{"-COH", true}}) {
    SCOPED_TRACE(std::string(options) + (utf8 ? ", UTF-8 logs" : ""));
    std::string one_by_one_out;
    for (const auto* order : {&kOneByOne, &kSideBySide}) {
      Sandbox box;
      WriteSession(box, utf8);
      const std::map<std::string, std::string> before = Contents(box);
      const RunResult check = RunVtrim(box, {"--check", options, "host", "*.log"}, *order);
      ASSERT_EQ(check.exit_code, 0) << check.out;
      EXPECT_EQ(Contents(box), before) << "a check changed the directory";
      EXPECT_NE(check.out.find(utf8 ? "Encoding : UTF-8, converted\n" : "Encoding : Shift_JIS\n"),
                std::string::npos);
      // The check's report is the same whichever way the passes run.
      if (order == &kOneByOne) {
        one_by_one_out = InAnySandbox(box, check.out);
      } else {
        EXPECT_EQ(InAnySandbox(box, check.out), one_by_one_out);
      }

      ASSERT_EQ(RunVtrim(box, {options, "host", "*.log"}, *order).exit_code, 0);
      std::map<std::string, uint64_t> grown;
      for (const auto& [name, bytes] : Contents(box)) {
        const auto old = before.find(name);
        const size_t old_size = old == before.end() ? 0 : old->second.size();
        if (bytes.size() != old_size || old == before.end()) grown[name] = bytes.size() - old_size;
      }
      std::map<std::string, uint64_t> said;
      // A name as opened: "./other.log" is the file other.log, and each
      // file has one line, under the first name that led to it.
      const std::vector<Appended> list = WouldAppend(check.out);
      for (const Appended& file : list) {
        said[file.name.starts_with("./") ? file.name.substr(2) : file.name] += file.bytes;
      }
      EXPECT_EQ(said.size(), list.size());
      EXPECT_EQ(said, grown);
    }
  }
}

TEST(CheckLogs, FilesComeInTheOrderOfTheirFirstSectionOnePassAfterTheOther) {
  // Pass 1 stamps telegram.log first and then cuts a chat; the chat sweep
  // writes chat.log, which pass 1 does not; pass 2 the board of the first
  // log, then telegram.log again (a board named so), then the second log's
  // board. Sections count whole: a time stamp is one.
  Sandbox box;
  box.Write("host.fmt", "#MyIDMes= ABC01234\n0 B\nb.txt\n0 T\ntelegram.log\n0 C\nc.txt\n");
  const std::string board =
      "-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nanswer\n" + Sjis("** 提供に感謝します **\n");
  const std::string chat = Sjis("ABC01234: ** チャットルームに入室しました **\n") +
                           "XYZ00001: hello\n" + Sjis("ABC01234: ** 退室します **\n");
  box.Write("1.log", chat + "0 B\n" + board + "0 T\n" + board);
  box.Write("2.log", "0 C\n" + board + "0 B\n" + board, 60);
  std::vector<Appended> expected = {
      {"telegram.log", 0, 3}, {"chat.log", 0, 1}, {"b.txt", 0, 2}, {"c.txt", 0, 1}};
  for (const auto* order : {&kOneByOne, &kSideBySide}) {
    const RunResult check = RunVtrim(box, {"--check", "-CH", "host", "?.log"}, *order);
    ASSERT_EQ(check.exit_code, 0) << check.out;
    if (order == &kOneByOne) {
      Sandbox cut;
      for (const std::string& name : box.Files()) cut.Write(name, box.Read(name));
      cut.Write("2.log", box.Read("2.log"), 60);
      ASSERT_EQ(RunVtrim(cut, {"-CH", "host", "?.log"}).exit_code, 0);
      for (Appended& file : expected) file.bytes = cut.Read(file.name).size();
    }
    EXPECT_EQ(WouldAppend(check.out), expected) << check.out;
  }
}

TEST(CheckLogs, BoardLinesThatNoEntryNamesAreListedMostFrequentFirst) {
  Sandbox box;
  // The second "0 Lounge" entry is shadowed by the first.
  box.Write("host.fmt", "0 Lounge\nlounge.txt\n0 Lounge\nlounge2.txt\n");
  std::string log = "0 Lounge\n0 Misc\tboard\n";  // a header straight after a header
  for (int k = 0; k < 3; ++k) log += "0 Games\n0 Misc\tboard\nmenu\n";
  for (int k = 1; k <= 21; ++k) log += "0 Board " + std::to_string(100 + k) + "\n";
  box.Write("a.log", log);
  const RunResult check = RunVtrim(box, {"--check", "host", "a.log"});
  ASSERT_EQ(check.exit_code, 0) << check.out;
  std::string unnamed =
      "Unnamed  : 23 lines that no board entry names, looked up 28 times\n"
      "  4  \"0 Misc<TAB>board\"\n"
      "  3  \"0 Games\"\n";
  for (int k = 1; k <= 18; ++k) unnamed += "  1  \"0 Board " + std::to_string(100 + k) + "\"\n";
  unnamed += "  and 3 more lines, looked up 3 times\n";
  EXPECT_EQ(Part(check.out, "Boards   : 2 entries\n  line 1  \"0 Lounge\"  1", "Would append"),
            "Boards   : 2 entries\n"
            "  line 1  \"0 Lounge\"  1 section\n"
            "  line 3  \"0 Lounge\"  0 sections\n" +
                unnamed);
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
}

TEST(CheckLogs, DeleteOnlySaysWhatItWouldDoAndLeavesEveryFileAsItWas) {
  Sandbox box;
  box.Write("host.fmt", "0 Lounge\nlounge.txt\n");
  const std::string section = "0 Lounge\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nhi\n" +
                              Sjis("** 提供に感謝します **\n");
  box.Write("a.log", section);
  // Its data ends at a Ctrl-Z with more after it: a run keeps it.
  box.Write("b.log", section + "\x1A" + section, 60);
  box.Write("lounge.txt", "earlier\r\n");
  const std::map<std::string, std::string> before = Contents(box);
  const RunResult check = RunVtrim(box, {"--check", "-D", "host", "*"});
  ASSERT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(Contents(box), before);
  // The format file matches the pattern, and is passed over as a run
  // passes it over; so is the board file, one of the run's outputs.
  const std::string a = box.Path("a.log");
  const std::string b = box.Path("b.log");
  EXPECT_NE(check.out.find("-- LOG --\nPath     : " + box.Path("host.fmt") +
                           "\nNot cut  : its name marks a kind of file that is never a log\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("-- LOG --\nPath     : " + box.Path("lounge.txt") +
                           "\nNot cut  : it is one of the files the run writes\n"),
            std::string::npos);
  EXPECT_NE(check.out.find("Unnamed  : none\nWould delete:" + a + "\n-- LOG --\n"),
            std::string::npos);
  EXPECT_NE(check.out.find("Size     : " + std::to_string(2 * section.size() + 1) +
                           " bytes\nEncoding : Shift_JIS\nData     : ends at a Ctrl-Z at byte "
                           "offset " +
                           std::to_string(section.size()) + "; the " +
                           std::to_string(section.size() + 1) + " bytes after it are not cut\n"),
            std::string::npos);
  EXPECT_NE(check.out.find("Unnamed  : none\nKeep  :" + b + " (ended at a Ctrl-Z)\n"),
            std::string::npos);
  EXPECT_EQ(WouldAppend(check.out),
            (std::vector<Appended>{{"telegram.log", 2 * kStamp.size(), 2}, {"lounge.txt", 8, 2}}));
}

TEST(CheckLogs, AFileARunCannotOpenIsAWarningAndNothingIsMade) {
  struct Case {
    const char* name;
    std::string format;
    std::string directory;  // made in the sandbox
    std::string refused;    // the name of the file a run cannot open
  };
  const Case cases[] = {
      {"a directory as the board file", "0 Lounge\nlounge.txt\n", "lounge.txt", "lounge.txt"},
      {"a board file in a missing directory", "0 Lounge\nnone/lounge.txt\n", "", "none/lounge.txt"},
      {"a directory as a capture file", "0 Lounge\nlounge.txt\n", "telegram.log", "telegram.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write("host.fmt", c.format);
    box.Write("a.log", "0 Lounge\n-NUM-  -R.DATE- -R.TIME- -SENDER-  -RESPONSE-\nhi\n" +
                           Sjis("** 提供に感謝します **\n"));
    if (!c.directory.empty()) box.MakeDirectory(c.directory);
    const RunResult check = RunVtrim(box, {"--check", "host", "a.log"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    const std::string warning = "\nWarning  : a run cannot open " + c.refused + " (";
    const size_t at = check.out.find(warning);
    ASSERT_NE(at, std::string::npos) << check.out;
    EXPECT_NE(check.out.find(") and would end there with code 2\n", at), std::string::npos);
    // What a run could not open is no file it appends to.
    for (const Appended& file : WouldAppend(check.out)) EXPECT_NE(file.name, c.refused);
    std::vector<std::string> files = {"a.log", "host.fmt"};
    EXPECT_EQ(box.Files(), files);
    EXPECT_EQ(RunVtrim(box, {"host", "a.log"}).exit_code, 2) << "a run does fail";
  }
}

TEST(CheckLogs, ExitCodesAreThoseOfARun) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the end of standard output
  };
  const Case cases[] = {
      {{"--check", "none", "a.log"}, 4, "Cannot find format file\n"},
      {{"--check", "host", "none.log"}, 8, "Warnings : none\nThere are no Logfile !\n"},
      // Two log names: on Windows, where the shell expands no pattern, one
      // too many.
      {{"--check", "host", "none.log", "other.log"},
       kToolOnWindows ? 7 : 8,
       kToolOnWindows ? "Too many Options !\n" : "There are no Logfile !\n"},
      {{"--check", "-Q", "host", "a.log"}, 5, "Mode select failed !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    Sandbox box;
    box.Write("host.fmt", "");
    box.Write("a.log", "x\n");
    const RunResult check = RunVtrim(box, c.args);
    EXPECT_EQ(check.exit_code, c.code);
    EXPECT_TRUE(check.out.ends_with(c.message)) << check.out;
    EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
  }
}

TEST(CheckLogs, ALogThatCannotBeReadEndsWithTwo) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no read can be made to fail";
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("a.log", "x\n");
  BackgroundRun traced(box, {"--check", "host", "a.log"}, kTracedEnv,
                       {"strace", "-f", "-qq", "-o", "/dev/null", "-P", box.HostPath("a.log"), "-e",
                        "trace=read", "-e", "inject=read:error=EIO:when=1+"});
  const RunResult run = traced.Wait();
  EXPECT_EQ(run.exit_code, 2);
  // The log is named before its passes run.
  EXPECT_TRUE(run.out.ends_with("-- LOG --\nPath     : " + box.Path("a.log") +
                                "\nSize     : 2 bytes\nEncoding : Shift_JIS\n"
                                "Cannot open logfile !\n"))
      << run.out;
  EXPECT_NE(run.err.find("vtrim: " + box.Path("a.log") + ": "), std::string::npos) << run.err;
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"a.log", "host.fmt"}));
}

}  // namespace
}  // namespace vtrim_test
