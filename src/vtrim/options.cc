// Option letters and the usage text.

#include "io/console.h"
#include "log/log.h"
#include "vtrim/entry.h"

namespace vtrim {

// Walks one argument such as "-9e" letter by letter, skipping its first character unread, so the
// argument must hold at least that one. Each letter sets its own field in the shared options, so
// settings add up over several arguments, and a lone "-" changes nothing.
void ParseOptions(const char* argument) {
  for (const char* p = argument + 1; *p != '\0'; ++p) {
    char letter = *p;
    // Clearing bit 32 turns 'e' (0x65) into 'E' (0x45). The range test keeps digits out: '1'
    // (0x31) would become 0x11 and match no case.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter & ~32);
    switch (letter) {
      case 'R': options.DisplayCut = 1; break;
      case 'H': options.ShowStatus = 0; break;
      case 'D': options.DeleteLog = 1; break;
      case 'E': options.UseEscapes = 0; break;
      case 'L': options.AutoLogName = 1; break;
      case 'C': options.ChatMode = 1; break;
      case 'O': options.CutNonSection = 1; break;
      case 'A': options.DropHeader = 0; break;
      case '9': options.RunPass1 = 0; break;
      case '1': options.PassMode = 1; break;
      // A second '-' lands here too, so "--check" has to be recognised before this function is
      // called.
      default: FatalExit(ExitCode::kBadOption);
    }
  }
}

void ShowUsage() {
  Say("\n\n"
      "prompt>Vtrim [<-1acdehlor>] <FormatFile> <Logfile>\n"
      "  -1             Don't Snip Q&A Board\n"
      "  -A             Don't Snip Article Header\n"
      "  -C             ChatLog Cutting MODE\n"
      "  -D             Delete Logfile after finish cutting\n"
      "  -E             Escape OFF\n"
      "  -H             Hide Status for cutting\n"
      "  -L             Make LogFilename Automatically\n"
      "  -O             Cut Non-section Log\n"
      "  -R             Display Cutting Log\n"
      "  FormatFile     FormatFilename (default ext.:'.fmt')\n"
      "  Logfile        Script Logfile\n");
}

void ShowHelp() {
  // The usage goes first because the next line continues its option table.
  ShowUsage();
  Say("  --check        Check FormatFile and Logfile; write nothing\n");
}

}  // namespace vtrim
