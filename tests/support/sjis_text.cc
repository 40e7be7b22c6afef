// UTF-8 to Shift_JIS for test fixtures, through iconv.

#include "sjis_text.h"

#include <iconv.h>

#include <stdexcept>

namespace vtrim_test {

std::string Sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 in iconv");
  std::string in(utf8);
  std::string out(in.size() * 2 + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text not in CP932: " + in);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace vtrim_test
