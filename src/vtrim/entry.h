// The run driver: from the command line to the exit code.

#ifndef VTRIM_VTRIM_ENTRY_H_
#define VTRIM_VTRIM_ENTRY_H_

namespace vtrim {

// Runs the whole tool over the arguments and returns the exit code. The
// run's state is reset and the system's character set read first, so runs
// may follow one another in one process; everything the run opens is
// closed before it returns. The arguments are read in order; one that is
// exactly "--help" shows the help text, and one that is exactly
// "--version" nothing but the banner, each then ending the run with code 0.
// One that is exactly "--check" makes the run a check of the format file
// and the logs, which writes, creates and deletes no file.
int RunVtrim(int argc, const char* const* argv);

// Applies the option letters of one option argument (its first byte, the
// "-" or the switch character, is passed over). A letter not in the table ends the run with code 5.
void ParseOptions(const char* argument);

// Writes the usage text, as a run without arguments shows it.
void ShowUsage();

// Writes the usage text and, after it, the long option that the usage
// text leaves out.
void ShowHelp();

}  // namespace vtrim

#endif  // VTRIM_VTRIM_ENTRY_H_
