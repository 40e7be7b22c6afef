// The character-set conversion of the POSIX platform layer, beyond what
// platform.h offers: a set named outright. It exists for the tests, which
// must reach sets that the machine has no locale for; the tool uses
// platform.h only.

#ifndef VTRIM_PLATFORM_POSIX_CHARSET_H_
#define VTRIM_PLATFORM_POSIX_CHARSET_H_

#include <string_view>

namespace vtrim::platform {

// Gets the conversion ready for the character set `codeset`, named as
// nl_langinfo(CODESET) names it, without looking at the locale. A set that
// the C library cannot convert to is treated as one that needs no
// conversion. StartSystemText calls this with the locale's set. Only a
// converter's next call sees the new set.
void StartSystemTextIn(const char* codeset);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_POSIX_CHARSET_H_
