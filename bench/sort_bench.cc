// Times the log sort alone: the LogList of a run over many logs, filled
// with stamps in each of the orders that bench/run cuts, sorted again and
// again, and the median time of one sort printed for each order.
//
// Only bench/run builds it (with -DVTRIM_BUILD_BENCH=ON); no test uses it.
//
//   vtrim_bench_sort [--count N] [--runs N]
//
// Prints one line per order: its name, then the median milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "vtrim/log_set.h"

namespace {

// A packed DOS date and time `minute` minutes after nine o'clock on a day
// in 2024, as a log's last write gives it.
std::pair<uint16_t, uint16_t> StampAtMinute(int minute) {
  const int of_day = 9 * 60 + minute;
  const int day = of_day / (24 * 60);
  const int year = 2024 + day / (12 * 28);
  const int date = (year - 1980) << 9 | (1 + day / 28 % 12) << 5 | (1 + day % 28);
  const int time = (of_day / 60 % 24) << 11 | (of_day % 60) << 5;
  return {static_cast<uint16_t>(date), static_cast<uint16_t>(time)};
}

// The minute of each log, in the order of its name, in the orders that
// bench/gen.cc stamps the many logs in (the same kind of order, not the
// same shuffle).
std::vector<int> Minutes(int count, const char* order) {
  const bool runs = std::strcmp(order, "random") != 0;
  std::vector<int> minutes(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) minutes[static_cast<size_t>(k)] = runs ? k / 10 : k;
  if (std::strcmp(order, "rising") != 0) {
    std::mt19937_64 random(1);
    std::shuffle(minutes.begin(), minutes.end(), random);
  }
  return minutes;
}

// Fills the LogList as the file search does: position k holds the k-th
// name's stamp, order[k] = k.
void FillLogList(const std::vector<int>& minutes) {
  vtrim::ResetRunState();
  vtrim::LogList& list = vtrim::log_list;
  for (size_t k = 0; k < minutes.size(); ++k) {
    const std::pair<uint16_t, uint16_t> stamp = StampAtMinute(minutes[k]);
    list.names.push_back("log" + std::to_string(k) + ".log");
    list.order.push_back(static_cast<int>(k));
    list.date.push_back(stamp.first);
    list.time.push_back(stamp.second);
    list.directory_of.push_back(0);
  }
  list.directories.push_back("./");
  list.count = static_cast<int>(minutes.size());
}

// The median milliseconds of one sort of `minutes`, over `runs` sorts.
double MedianSortMs(const std::vector<int>& minutes, int runs) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    FillLogList(minutes);
    const auto start = std::chrono::steady_clock::now();
    vtrim::SortLogList();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 80000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) {
      count = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[i + 1]);
    }
  }
  if (count < 1 || runs < 1) {
    std::fputs("usage: vtrim_bench_sort [--count N] [--runs N]\n", stderr);
    return 2;
  }
  for (const char* order : {"rising", "random", "random-runs"}) {
    std::printf("%s %.3f\n", order, MedianSortMs(Minutes(count, order), runs));
  }
  return 0;
}
