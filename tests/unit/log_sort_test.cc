// The log sort against the plain exchange sort, which fixes the order in
// which a user's logs are cut, ties included: both must leave every list
// in the same order, position for position.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "vtrim/log_set.h"

namespace vtrim {
namespace {

struct Stamp {
  uint16_t date;
  uint16_t time;
};

// The plain exchange sort: the first entry found moves to the end, then
// for each position i, every later position j from the end down gives its
// entry to i when that entry is earlier.
std::vector<int> ExchangeSortOrder(std::vector<Stamp> stamps) {
  const size_t n = stamps.size();
  std::vector<int> order(n);
  for (size_t k = 0; k < n; ++k) order[k] = static_cast<int>(k);
  auto swap = [&](size_t i, size_t j) {
    std::swap(order[i], order[j]);
    std::swap(stamps[i], stamps[j]);
  };
  for (size_t k = 0; k + 1 < n; ++k) swap(k, k + 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = n - 1; j > i; --j) {
      const bool earlier = stamps[j].date < stamps[i].date ||
                           (stamps[j].date == stamps[i].date && stamps[j].time < stamps[i].time);
      if (earlier) swap(i, j);
    }
  }
  return order;
}

// Sorts `stamps` as the LogList of a run and checks that every position
// holds the entry the exchange sort puts there, with its own stamp.
void ExpectSameOrder(const std::vector<Stamp>& stamps, const std::string& what) {
  ResetRunState();
  for (size_t k = 0; k < stamps.size(); ++k) {
    log_list.names.push_back(std::to_string(k));
    log_list.order.push_back(static_cast<int>(k));
    log_list.date.push_back(stamps[k].date);
    log_list.time.push_back(stamps[k].time);
  }
  log_list.count = static_cast<int>(stamps.size());
  SortLogList();
  const std::vector<int> expected = ExchangeSortOrder(stamps);
  ASSERT_EQ(log_list.order, expected) << what << ", " << stamps.size() << " entries";
  for (size_t k = 0; k < stamps.size(); ++k) {
    const Stamp& own = stamps[static_cast<size_t>(expected[k])];
    ASSERT_EQ(log_list.date[k], own.date) << what << " at " << k;
    ASSERT_EQ(log_list.time[k], own.time) << what << " at " << k;
  }
}

TEST(LogSort, EveryShortListOfFewStampsComesOutAsTheExchangeSortLeavesIt) {
  // Three dates and three times, the extremes included: the date decides
  // before the time, and equal stamps are never exchanged.
  const Stamp kinds[] = {{0, 0}, {0, 0xFFFF}, {1, 0}, {0xFFFF, 0xFFFF}};
  for (size_t n = 0; n <= 7; ++n) {
    size_t lists = 1;
    for (size_t k = 0; k < n; ++k) lists *= std::size(kinds);
    for (size_t list = 0; list < lists; ++list) {
      std::vector<Stamp> stamps;
      for (size_t rest = list, k = 0; k < n; ++k, rest /= std::size(kinds)) {
        stamps.push_back(kinds[rest % std::size(kinds)]);
      }
      ExpectSameOrder(stamps, "list " + std::to_string(list));
    }
  }
}

TEST(LogSort, LongListsOfEveryShapeComeOutAsTheExchangeSortLeavesThem) {
  std::mt19937 random(19);
  enum Shape { kFewStamps, kDistinct, kSorted, kReversed, kAllEqual, kRunsOfTen };
  const char* const names[] = {"few stamps", "distinct",  "sorted",
                               "reversed",   "all equal", "runs of ten"};
  for (int round = 0; round < 4; ++round) {
    for (int shape = kFewStamps; shape <= kRunsOfTen; ++shape) {
      const size_t n = round == 0 ? 3000 : std::uniform_int_distribution<size_t>(0, 3000)(random);
      std::vector<Stamp> stamps(n);
      for (size_t k = 0; k < n; ++k) {
        uint32_t value = 0;
        switch (shape) {
          case kFewStamps: value = std::uniform_int_distribution<uint32_t>(0, 4)(random); break;
          case kDistinct: value = static_cast<uint32_t>(random()); break;
          case kSorted: value = static_cast<uint32_t>(k / (1 + round % 3)); break;
          case kReversed: value = static_cast<uint32_t>((n - k) / (1 + round % 3)); break;
          case kAllEqual: value = 7; break;
          case kRunsOfTen: value = static_cast<uint32_t>((k / 10 * 7919) % 101); break;
        }
        // Few values spread over both halves, so that the dates tie often
        // and the times then decide.
        if (shape == kFewStamps) value = (value / 2) << 16 | value % 2;
        stamps[k] = {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)};
      }
      ExpectSameOrder(stamps, names[shape]);
    }
  }
}

}  // namespace
}  // namespace vtrim
