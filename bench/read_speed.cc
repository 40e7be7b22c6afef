// How long one shared reading of a log takes to hand every block to the
// passes that read it side by side, when the passes take the blocks and do
// nothing else: the reading side of a run alone, for a log in Shift_JIS or
// in UTF-8, with the conversion of a UTF-8 log on its reading thread alone
// and beside it on more threads.
//
// Each figure is the least wall time of several rounds, and the reading
// thread's processor time in that round. A benchmark, not a test: the
// figures depend on the machine.
//
//   vtrim_read_speed LOG [MOST_CONVERTERS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "io/log_read_ahead.h"
#include "io/log_text.h"

namespace {

constexpr int kRounds = 7;
constexpr int kReaders = 3;  // pass 1, the chat sweep and pass 2

struct Round {
  double wall = 0;
  double reading_cpu = 0;
  uint64_t bytes = 0;
};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Round ReadOnce(vtrim::LogReadAhead& reading, const std::string& path, int converters) {
  Round round;
  if (reading.Open(path, kReaders).failed()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  vtrim::LogEncoding decided;
  vtrim::LogForms forms;
  const auto start = std::chrono::steady_clock::now();
  reading.Decide(&decided, &forms);
  std::thread reader([&] {
    const double before = ThreadSeconds();
    reading.ReadAll(converters);
    round.reading_cpu = ThreadSeconds() - before;
  });
  std::vector<uint64_t> taken(kReaders);
  std::vector<std::thread> passes;
  for (int k = 0; k < kReaders; ++k) {
    passes.emplace_back([&, k] {
      vtrim::LogReadAhead::Block block;
      vtrim::platform::Error why;
      while (reading.Next(k, &block, &why)) taken[k] += block.size;
      reading.Leave(k);
    });
  }
  for (std::thread& pass : passes) pass.join();
  reader.join();
  round.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  round.bytes = taken[0];
  reading.Close();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vtrim_read_speed LOG [MOST_CONVERTERS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int most = argc > 2 ? std::atoi(argv[2]) : 4;
  vtrim::LogReadAhead reading;
  for (int converters = 0; converters <= most; ++converters) {
    Round best;
    best.wall = 1e9;
    for (int k = 0; k < kRounds; ++k) {
      const Round round = ReadOnce(reading, path, converters);
      if (round.wall < best.wall) best = round;
    }
    std::printf("  %d converters: %7.1f ms wall, reading thread %7.1f ms, %llu bytes of text\n",
                converters, best.wall * 1e3, best.reading_cpu * 1e3,
                static_cast<unsigned long long>(best.bytes));
  }
  return 0;
}
