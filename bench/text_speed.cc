// How fast the encoding counter and the converters between UTF-8 and code
// page 932 run, in MB/s, over files given on the command line.
//
// Each file is read into memory once and then handed over in blocks of
// 64 KiB, as the reader reads a log; each figure is the least processor
// time of several rounds. For a Shift_JIS file it times the counter and the conversion to
// UTF-8; for a UTF-8 file (its twin, made by that conversion) the counter
// and the conversion back. An ASCII text of the same size is timed too.
// A benchmark, not a test: the figures depend on the machine.
//
//   vtrim_text_speed FILE...

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/capture_encoding.h"
#include "text/cp932.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int kRounds = 11;

// The processor time of the work, the least of several rounds: on a
// machine that others share, the time it waited for a processor counts
// for nothing.
template <typename Work>
double BestSeconds(Work work) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const std::clock_t start = std::clock();
    work();
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

void Report(const char* what, const std::string& name, size_t bytes, double seconds) {
  std::printf("  %-26s %-28s %8.1f ms  %8.0f MB/s\n", what, name.c_str(), seconds * 1e3,
              static_cast<double>(bytes) / 1e6 / seconds);
}

vtrim::LineCounts Count(const std::string& text) {
  vtrim::EncodingCounter counter;
  for (size_t at = 0; at < text.size(); at += kBlock) {
    counter.Feed(text.data() + at, std::min(kBlock, text.size() - at));
  }
  counter.Finish();
  return counter.counts();
}

std::string ToUtf8(const std::string& text) {
  vtrim::Cp932ToUtf8 converter;
  std::string out;
  std::vector<char> room(vtrim::Utf8RoomFor(kBlock));
  for (size_t at = 0; at < text.size(); at += kBlock) {
    const size_t size = std::min(kBlock, text.size() - at);
    out.append(room.data(), converter.Convert(text.data() + at, size, room.data()));
  }
  out.append(room.data(), converter.Finish(room.data()));
  return out;
}

std::string ToCp932(const std::string& text, uint64_t* replaced) {
  vtrim::Utf8ToCp932 converter;
  std::string out;
  std::vector<char> room(vtrim::Cp932RoomFor(kBlock));
  for (size_t at = 0; at < text.size(); at += kBlock) {
    const size_t size = std::min(kBlock, text.size() - at);
    out.append(room.data(), converter.Convert(text.data() + at, size, room.data()));
  }
  out.append(room.data(), converter.Finish(room.data()));
  *replaced = converter.replaced();
  return out;
}

// Converting into one block of room over and over, as the reader would.
double TimeToUtf8(const std::string& text) {
  std::vector<char> room(vtrim::Utf8RoomFor(kBlock));
  return BestSeconds([&] {
    vtrim::Cp932ToUtf8 converter;
    size_t total = 0;
    for (size_t at = 0; at < text.size(); at += kBlock) {
      total += converter.Convert(text.data() + at, std::min(kBlock, text.size() - at), room.data());
    }
    if (total == 0) std::puts("");
  });
}

double TimeToCp932(const std::string& text) {
  std::vector<char> room(vtrim::Cp932RoomFor(kBlock));
  return BestSeconds([&] {
    vtrim::Utf8ToCp932 converter;
    size_t total = 0;
    for (size_t at = 0; at < text.size(); at += kBlock) {
      total += converter.Convert(text.data() + at, std::min(kBlock, text.size() - at), room.data());
    }
    if (total == 0) std::puts("");
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    std::ifstream file(argv[k], std::ios::binary);
    const std::string sjis((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (!file && !file.eof()) {
      std::perror(argv[k]);
      return 1;
    }
    const std::string name = std::string(argv[k]).substr(std::string(argv[k]).rfind('/') + 1);
    const std::string utf8 = ToUtf8(sjis);
    uint64_t replaced = 0;
    const bool round_trip = ToCp932(utf8, &replaced) == sjis;
    const std::string ascii(sjis.size(), 'a');
    std::printf("%s: %zu bytes, UTF-8 twin %zu bytes%s\n", name.c_str(), sjis.size(), utf8.size(),
                round_trip ? ", converts back whole" : ", does NOT convert back whole");
    const vtrim::LineCounts s = Count(sjis);
    const vtrim::LineCounts u = Count(utf8);
    std::printf(
        "  lines: Shift_JIS U=%llu W=%llu S=%llu neither=%llu; twin U=%llu W=%llu S=%llu "
        "neither=%llu\n",
        static_cast<unsigned long long>(s.utf8), static_cast<unsigned long long>(s.weak_utf8),
        static_cast<unsigned long long>(s.shift_jis), static_cast<unsigned long long>(s.neither),
        static_cast<unsigned long long>(u.utf8), static_cast<unsigned long long>(u.weak_utf8),
        static_cast<unsigned long long>(u.shift_jis), static_cast<unsigned long long>(u.neither));
    Report("counter, ASCII", name, ascii.size(), BestSeconds([&] { Count(ascii); }));
    Report("counter, Shift_JIS", name, sjis.size(), BestSeconds([&] { Count(sjis); }));
    Report("counter, UTF-8 twin", name, utf8.size(), BestSeconds([&] { Count(utf8); }));
    Report("Shift_JIS -> UTF-8", name, sjis.size(), TimeToUtf8(sjis));
    Report("UTF-8 twin -> Shift_JIS", name, utf8.size(), TimeToCp932(utf8));
    Report("ASCII -> Shift_JIS", name, ascii.size(), TimeToCp932(ascii));
    Report("ASCII -> UTF-8", name, ascii.size(), TimeToUtf8(ascii));
  }
  return 0;
}
