// A stand-in for a run killed in the middle of a section, for the
// end-to-end tests: it notes in its journal what a run notes before a
// write that a kill could stop part-way, and then ends without a word, as
// a killed run does, leaving the journal behind; or, held, it keeps the
// journal as a live run does until it is let go.
//
// Usage: vtrim_leave_journal FILE LENGTH [hold]. Notes in the journal in
// FILE's directory that FILE goes back to LENGTH bytes. With "hold" it then
// writes "noted" and a line end to standard output and keeps the journal
// (and its lock) until standard input reaches its end. Either way it ends
// with nothing cleared or removed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "io/journal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "hold") != 0)) return 2;
  const std::string file = argv[1];
  const std::optional<vtrim::platform::FileIdentity> identity = vtrim::platform::IdentityOf(file);
  if (!identity) return 1;
  // Never destroyed: a killed run removes nothing.
  auto* journals = new vtrim::RunJournals;
  vtrim::OutputNote note;
  if (!journals->Note(file, *identity, std::strtoull(argv[2], nullptr, 10), &note)) return 1;
  if (argc == 4) {
    std::fputs("noted\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
  }
  // No destructor, no handler: the process is simply gone.
  std::_Exit(0);
}
