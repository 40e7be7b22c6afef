// The system's character set on Windows, and the names made from
// Shift_JIS text.
//
// Inside the tool the system's text is UTF-8 on Windows whatever the
// machine's code pages: the command line, the environment and the file
// names come from the W functions, which hold every character. Shift_JIS
// names are therefore converted from code page 932 to UTF-8, as on a POSIX
// system whose locale is UTF-8.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace vtrim::platform {

// Nothing to read: the set inside is always UTF-8, and the console's
// encoding is settled when standard output is first written.
void StartSystemText() {}

std::string SystemFileName(std::string_view sjis_name) {
  return Narrow(WidenShiftJis(sjis_name, L"_"));
}

}  // namespace vtrim::platform
