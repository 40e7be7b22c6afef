// A log's passes side by side: every file gets the bytes, in the order,
// that the passes one after the other give it, files that two passes write
// included, and standard output says the same; where a pass fails, the
// passes before it end as they would have, and the run ends with its code.
//
// The fixtures are small, so VTRIM_PASSES makes them go side by side (and
// one by one for the runs they are compared with).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "generated_session.h"
#include "harness.h"

namespace vtrim_test {
namespace {

// Board files named like files that pass 1 and the chat sweep write, so
// that pass 2 must keep its sections for them back until those passes are
// over. Board 1 gets the log's long section, longer than an output buffer.
const std::map<int, std::string> kSharedBoards = {
    {1, "search1.txt"}, {2, "telegram.log"}, {3, "chat.log"}, {4, "./other.log"}};

// Runs vtrim in `box` with the passes in the order `order` sets; the
// sandbox's path in what it shows (as the format-file lookup spells it
// too, in upper case on Windows) is "SANDBOX/", so that runs in sandboxes
// of their own compare.
RunResult RunInOrder(const Sandbox& box, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& order) {
  RunResult run = RunVtrim(box, args, order);
  // The format file's path as the lookup shows it (in upper case on
  // Windows), and every other path.
  for (const std::string& dir : {box.FormatPath(""), box.Path("")}) {
    for (size_t at; (at = run.out.find(dir)) != std::string::npos;) {
      run.out.replace(at, dir.size(), "SANDBOX/");
    }
  }
  return run;
}

struct Cut {
  RunResult run;
  std::map<std::string, std::string> files;
};

// Cuts three generated logs with `args` before the names, the passes in
// the order `order` sets.
Cut CutLogs(const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& order,
            const std::map<int, std::string>& boards = kSharedBoards) {
  Sandbox box;
  box.Write("host.fmt", GeneratedFormat(boards));
  for (int log = 0; log < 3; ++log) {
    box.Write(std::string(1, static_cast<char>('a' + log)) + ".log", GeneratedLog(log), log * 60);
  }
  std::vector<std::string> command = args;
  command.insert(command.end(), {"host", "*.log"});
  Cut cut;
  cut.run = RunInOrder(box, command, order);
  for (const std::string& name : box.Files()) cut.files[name] = box.Read(name);
  return cut;
}

TEST(SideBySide, EveryFileGetsTheBytesOfThePassesOneAfterTheOther) {
  // Status lines shown and hidden, listing headers kept, and the logs
  // deleted once cut.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-COE"}, {"-COH"}, {"-ACOE"}, {"-CODH"}}) {
    SCOPED_TRACE(args.front());
    const Cut one_by_one = CutLogs(args, kOneByOne);
    const Cut side_by_side = CutLogs(args, kSideBySide);
    ASSERT_EQ(one_by_one.run.exit_code, 0) << one_by_one.run.out;
    EXPECT_EQ(side_by_side.run.exit_code, 0);
    EXPECT_EQ(side_by_side.run.out, one_by_one.run.out);
    EXPECT_EQ(side_by_side.files, one_by_one.files);
  }
}

TEST(SideBySide, TheSharedFilesHoldEveryPassesSections) {
  // The comparison above holds only if the passes met: each shared file
  // has sections of both its passes (with -A, a search keeps its listing
  // header).
  const Cut cut = CutLogs({"-ACOH"}, kSideBySide);
  ASSERT_EQ(cut.run.exit_code, 0);
  const std::string& search = cut.files.at("search1.txt");
  EXPECT_GT(search.size(), 64u * 1024) << "the long board section";
  EXPECT_NE(search.find(Crlf(kContents)), std::string::npos) << "no search listing";
  // A response line keeps its number; a telegram's is cut off.
  EXPECT_NE(cut.files.at("telegram.log").find("\n00001  24-03-"), std::string::npos);
  EXPECT_NE(cut.files.at("chat.log").find(Sjis("退室します")), std::string::npos);
  EXPECT_NE(cut.files.at("chat.log").find("\n00001  24-03-"), std::string::npos);
}

TEST(SideBySide, NamesFromTheLogAndEchoedLinesKeepThePassesOneAfterTheOther) {
  // With -L pass 1 names its files from the log, which pass 2 cannot know
  // before (here board 1's file is also the name -L makes of the search
  // for ";1"); with -R every copied line is echoed as it is cut.
  for (const char* option : {"-CLOH", "-COR"}) {
    SCOPED_TRACE(option);
    const Cut one_by_one = CutLogs({option}, kOneByOne, {{1, "1.log"}});
    const Cut side_by_side = CutLogs({option}, kSideBySide, {{1, "1.log"}});
    EXPECT_EQ(side_by_side.run.out, one_by_one.run.out);
    EXPECT_EQ(side_by_side.files, one_by_one.files);
  }
}

TEST(SideBySide, APassThatFailsEndsTheRunAsItDoesOneAfterTheOther) {
  struct Case {
    const char* name;
    std::map<int, std::string> boards;
    const char* directory;  // an output that cannot be opened
    int exit_code;
  } cases[] = {
      // Pass 2 fails: pass 1 and the chat sweep run to their end first.
      {"a board file", {}, "board05.txt", 2},
      // Pass 1 fails at its first file: the passes after it stop.
      {"pass 1's first file", {}, "telegram.log", 2},
      {"the chat file", {}, "chat.log", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> earlier;
    std::string out;
    for (const auto& order : {kOneByOne, kSideBySide}) {
      Sandbox box;
      box.Write("host.fmt", GeneratedFormat(c.boards));
      box.Write("a.log", GeneratedLog(0));
      box.MakeDirectory(c.directory);
      RunResult run = RunInOrder(box, {"-DCOH", "host", "a.log"}, order);
      EXPECT_EQ(run.exit_code, c.exit_code);
      EXPECT_TRUE(box.Exists("a.log")) << "the log is kept";
      if (order == kOneByOne) {
        out = run.out;
        for (const char* name : {"telegram.log", "sendmail.log", "mail.log", "other.log"}) {
          earlier[name] = box.Read(name);
        }
        continue;
      }
      EXPECT_EQ(run.out, out);
      // What the passes before the failing one wrote is what they write
      // one after the other.
      if (std::string(c.directory) == "board05.txt") {
        for (const auto& [name, content] : earlier) EXPECT_EQ(box.Read(name), content) << name;
      }
    }
  }
}

}  // namespace
}  // namespace vtrim_test
