// A Windows program that holds the lock a run of vtrim.exe takes on an
// output file, for the end-to-end tests under wine: the lock of a POSIX
// process does not reach a Windows program there.
//
// Usage: vtrim_hold_lock FILE. Opens FILE for appending and locks it as the
// tool does, writes "locked" and a line end to standard output, and holds
// the lock until standard input reaches its end.

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vtrim::platform::FileHandle file;
  if (vtrim::platform::OpenForAppend(argv[1], &file).failed()) return 1;
  if (!vtrim::platform::LockFile(file)) return 1;
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  return vtrim::platform::CloseFile(&file).ok() ? 0 : 1;
}
