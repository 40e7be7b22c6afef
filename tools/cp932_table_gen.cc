// Writes src/text/cp932_table.cc: the character of every byte pair of code
// page 932, as the C library's iconv "CP932" reads it.
//
// The tool converts with its own tables, so that a run gives the same
// bytes on every system, and this program makes them from the converter
// that the format-file loader and the console use on POSIX. Run it
// through tools/make-cp932-table; the unit tests compare the tables with
// iconv over every code point.

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The character that `bytes` make, or 0 when they make no one character.
uint32_t Decode(iconv_t converter, const unsigned char* bytes, size_t size) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in[2];
  std::memcpy(in, bytes, size);
  char* from = in;
  size_t left = size;
  uint32_t out[2];
  char* to = reinterpret_cast<char*>(out);
  size_t room = sizeof out;
  if (iconv(converter, &from, &left, &to, &room) == static_cast<size_t>(-1) || left != 0) return 0;
  if (room != sizeof out - sizeof out[0]) return 0;
  return out[0];
}

bool IsLead(int byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

}  // namespace

int main() {
  const iconv_t converter = iconv_open("UTF-32LE", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open CP932");
    return 1;
  }
  std::printf(
      "// The character of every double-byte code of code page 932, as the C\n"
      "// library's iconv \"CP932\" reads it: written by tools/make-cp932-table, not\n"
      "// by hand.\n"
      "\n"
      "#include \"text/cp932_table.h\"\n"
      "\n"
      "namespace vtrim {\n"
      "\n"
      "// clang-format off\n"
      "const uint16_t kCp932DoubleByte[kCp932LeadCount][kCp932TrailCount] = {\n");
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    if (!IsLead(lead)) continue;
    std::printf("  {  // %02X\n", lead);
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      const uint32_t character = Decode(converter, pair, 2);
      if (character > 0xFFFF) {
        std::fprintf(stderr, "%02X%02X reads as U+%X, outside 16 bits\n", lead, trail, character);
        return 1;
      }
      if ((trail - 0x40) % 12 == 0) std::printf("    ");
      std::printf("0x%04X,", character);
      std::printf((trail - 0x40) % 12 == 11 || trail == 0xFC ? "\n" : " ");
    }
    std::printf("  },\n");
  }
  std::printf(
      "};\n"
      "// clang-format on\n"
      "\n"
      "}  // namespace vtrim\n");
  iconv_close(converter);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
