// UTF-8 to Shift_JIS and back for test fixtures, through iconv.

#include "sjis_text.h"

#include <iconv.h>

#include <stdexcept>

namespace vtrim_test {

namespace {

std::string Convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 in iconv");
  std::string in(text);
  // One byte of CP932 (half-width katakana) becomes at most three in UTF-8, so a single iconv call
  // has room for the whole result.
  std::string out(in.size() * 3 + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  // Closed before the result is checked, so the throw below leaks no descriptor.
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text not in CP932: " + in);
  // For テ from UTF-8, 25 bytes of room less 23 left gives 2.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string Sjis(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8); }

std::string Utf8(std::string_view sjis) { return Convert("UTF-8", "CP932", sjis); }

}  // namespace vtrim_test
