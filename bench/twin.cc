// The UTF-8 twin of a Shift_JIS capture, for the benchmark's UTF-8 group:
// `vtrim_bench_twin IN OUT` writes IN's text converted from code page 932
// to UTF-8 (by the tool's own table, block by block) to OUT.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "text/cp932.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vtrim_bench_twin SHIFT_JIS_LOG UTF8_LOG\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) {
    std::perror("vtrim_bench_twin");
    return 1;
  }
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> block(kBlock);
  std::vector<char> converted(vtrim::Utf8RoomFor(kBlock));
  vtrim::Cp932ToUtf8 converter;
  for (;;) {
    const size_t got = std::fread(block.data(), 1, kBlock, in);
    size_t size = got > 0 ? converter.Convert(block.data(), got, converted.data())
                          : converter.Finish(converted.data());
    if (std::fwrite(converted.data(), 1, size, out) != size) {
      std::perror("vtrim_bench_twin");
      return 1;
    }
    if (got == 0) break;
  }
  if (std::ferror(in) || std::fclose(out) != 0) {
    std::perror("vtrim_bench_twin");
    return 1;
  }
  std::fclose(in);
  std::fprintf(stderr, "%llu bytes were no Shift_JIS characters\n",
               static_cast<unsigned long long>(converter.replaced()));
  return 0;
}
