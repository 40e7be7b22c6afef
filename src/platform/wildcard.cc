// The DOS-style wildcard match of file names, on bytes.

#include "platform/wildcard.h"

namespace vtrim::platform {
namespace {

bool SameByte(char pattern_byte, char name_byte) {
  return FoldAscii(static_cast<unsigned char>(pattern_byte)) ==
         FoldAscii(static_cast<unsigned char>(name_byte));
}

// Wildcard match by the usual single-backtrack scan: on a mismatch, let the
// most recent "*" swallow one more byte and go on from there. This never
// needs more than one saved position, so it runs in O(pattern * name).
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameByte(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// Only ASCII letters fold: bytes from 0x80 up are parts of multibyte
// characters, and folding them would merge different characters.
unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool WildcardNameMatches(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (WildcardMatch(pattern, name)) return true;
  // A trailing ".*" stands for "any extension, or none".
  bool dotted_any = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return dotted_any && name.find('.') == std::string_view::npos &&
         WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace vtrim::platform
