// The wildcard matching of the file search, shared by every system's
// search so that a pattern finds the same names everywhere.
//
// The matching is the DOS style rather than the shell's: letters match in
// either case, "*.*" means every file, and "name.*" also finds a bare
// "name".

#ifndef VTRIM_PLATFORM_WILDCARD_H_
#define VTRIM_PLATFORM_WILDCARD_H_

#include <string_view>

namespace vtrim::platform {

// The byte with an ASCII lower-case letter made upper case; every other
// byte, those from 0x80 up included, unchanged.
unsigned char FoldAscii(unsigned char c);

// True when `name` (a bare name, no directory) matches `pattern`: "*"
// stands for any run of bytes, "?" for one byte, ASCII letters match in
// either case, and a pattern ending in ".*" also matches a name without a
// dot. The entries "." and ".." never match.
bool WildcardNameMatches(std::string_view pattern, std::string_view name);

}  // namespace vtrim::platform

#endif  // VTRIM_PLATFORM_WILDCARD_H_
