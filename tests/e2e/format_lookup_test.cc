// Finding the format file: its extension, the current directory, PATH.

#include <gtest/gtest.h>

#include "harness.h"

namespace vtrim_test {
namespace {

// The output of one run that cuts one empty log with both passes off.
std::string QuietRun(const std::string& found) {
  return Banner() + found + "\nCutted 1 file(s)\nFin. \n";
}

// With pass 1 on, the run names the format file it resolved.
std::string ResolvedName(const RunResult& run) {
  const std::string tag = "FormatFile is ";
  // A run that never prints the tag gives "", so a test fails on the compared name instead of on
  // an exception from substr.
  size_t at = run.out.find(tag);
  if (at == std::string::npos) return "";
  size_t end = run.out.find('\n', at);
  return run.out.substr(at + tag.size(), end - at - tag.size());
}

TEST(FormatLookup, NameIsGivenTheFmtExtensionAndMadeAbsolute) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("cfg/other.fmt", "");
  box.Write("sub/x.log", "");
  // Whatever extension is given is replaced, so "host" and "host.txt" both end at host.fmt, and
  // the ".." in "./cfg/../host" must be gone from the reported path.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"host", "sub/x.log"}, box.FormatPath("host.fmt")},
      {{"host.txt", "sub/x.log"}, box.FormatPath("host.fmt")},
      {{"./cfg/../host", "sub/x.log"}, box.FormatPath("host.fmt")},
      {{"cfg/other.cfg", "sub/x.log"}, box.FormatPath("cfg/other.fmt")},
  };
  for (const auto& [args, resolved] : cases) {
    RunResult run = RunVtrim(box, {"-1", args[0], args[1]});
    EXPECT_EQ(run.exit_code, 0) << args[0];
    EXPECT_EQ(ResolvedName(run), resolved) << args[0];
  }
  // A relative name from a subdirectory.
  RunResult run = RunVtrim(box, {"-1", "../cfg/other", "x.log"}, {}, "sub");
  // "../cfg/other" counts from the run's directory, sub, and not from the sandbox itself.
  EXPECT_EQ(ResolvedName(run), box.FormatPath("cfg/other.fmt"));
}

TEST(FormatLookup, PathDirectoriesAreSearchedInOrderAfterTheName) {
  Sandbox box;
  box.Write("p1/host.fmt", "");
  box.Write("p2/host.fmt", "");
  box.MakeDirectory("p0/host.fmt");  // a directory is no hit
  box.Write("x.log", "");
  const std::string sep = kToolOnWindows ? ";" : ":";
  // The doubled separator puts an empty entry after p0. The search has to get past both that entry
  // and p0's directory to reach p1, and must stop there before p2.
  std::string path = box.Path("p0") + sep + sep + box.Path("p1") + sep + box.Path("p2");
  RunResult run = RunVtrim(box, {"-1", "host", "x.log"}, {{"PATH", path}});
  EXPECT_EQ(ResolvedName(run), box.FormatPath("p1/host.fmt"));
  // PATH stays the same for the second run, so only the new file in the current directory can
  // change the answer.
  box.Write("host.fmt", "");
  run = RunVtrim(box, {"-1", "host", "x.log"}, {{"PATH", path}});
  EXPECT_EQ(ResolvedName(run), box.FormatPath("host.fmt"));
}

TEST(FormatLookup, MissingOrDirectoryFormatFileEndsWithCodeFour) {
  Sandbox box;
  box.Write("x.log", "");
  box.MakeDirectory("dir.fmt");
  // "nothere" matches no file, and "dir" becomes dir.fmt, which exists but is a directory.
  for (const char* name : {"nothere", "dir", "", "*"}) {
    RunResult run = RunVtrim(box, {name, "x.log"});
    EXPECT_EQ(run.exit_code, 4) << name;
    EXPECT_EQ(run.out, Banner() + "Cannot find format file\n") << name;
  }
  // Files() lists regular files only, so dir.fmt does not appear, and a lone x.log shows that the
  // failed runs left no output file.
  EXPECT_EQ(box.Files(), std::vector<std::string>{"x.log"});
}

TEST(FormatLookup, FormatFileIsReadOnceBeforeAnyLog) {
  Sandbox box;
  box.Write("host.fmt", "");
  box.Write("x.log", "");
  RunResult run = RunVtrim(box, {"-19", "host", "x.log"});
  EXPECT_EQ(run.exit_code, 0);
  // The whole output is compared, so a "FormatFile is" line or a pass heading would fail here.
  EXPECT_EQ(run.out, QuietRun("1 file(s) found\n"));
}

}  // namespace
}  // namespace vtrim_test
