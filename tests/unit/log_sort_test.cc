// The log sort against the plain exchange sort, which fixes the order in
// which a user's logs are cut, ties included: both must leave every list
// in the same order, position for position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "vtrim/log_set.h"

namespace vtrim {
namespace {

using Random = std::mt19937;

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

// A number below 2^17 as a stamp that orders as it does, spread over the
// date and the time so that equal dates come up and the time then decides.
Stamp StampOf(uint32_t value) {
  return {static_cast<uint16_t>(value / 2), static_cast<uint16_t>(value % 2 * 0xFFFF)};
}

uint32_t Below(Random& random, uint32_t end) {
  return std::uniform_int_distribution<uint32_t>(0, end - 1)(random);
}

std::string Describe(const std::vector<Stamp>& stamps) {
  std::string text;
  for (const Stamp& stamp : stamps) {
    text += std::to_string(stamp.date * 2 + (stamp.time != 0)) + " ";
  }
  return text;
}

TEST(LogSort, EveryShortListOfFewStampsComesOutAsTheExchangeSortLeavesIt) {
  // Three stamps up to eight entries, and four, the extremes among them,
  // up to seven: the date decides before the time, both compare unsigned,
  // and equal stamps are never exchanged.
  struct Alphabet {
    std::vector<Stamp> stamps;
    size_t longest;
  };
  const Alphabet alphabets[] = {
      {{{0, 0xFFFF}, {1, 0}, {1, 1}}, 8},
      {{{0, 0}, {0, 0xFFFF}, {1, 0}, {0xFFFF, 0xFFFF}}, 7},
  };
  for (const Alphabet& alphabet : alphabets) {
    const size_t kinds = alphabet.stamps.size();
    for (size_t n = 0; n <= alphabet.longest; ++n) {
      size_t lists = 1;
      for (size_t k = 0; k < n; ++k) lists *= kinds;
      for (size_t list = 0; list < lists; ++list) {
        std::vector<Stamp> stamps;
        for (size_t rest = list, k = 0; k < n; ++k, rest /= kinds) {
          stamps.push_back(alphabet.stamps[rest % kinds]);
        }
        ExpectSameOrder(
            stamps, "list " + std::to_string(list) + " of " + std::to_string(kinds) + " stamps");
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(LogSort, RandomListsFullOfTiesComeOutAsTheExchangeSortLeavesThem) {
  // Mostly short lists, over at most half as many stamps as entries: every
  // tie shape comes up, and a failing one is short enough to read.
  Random random(7);
  for (int list = 0; list < 25000; ++list) {
    const uint32_t n = 2 + Below(random, list < 22000 ? 23 : 299);
    const uint32_t values = 2 + Below(random, std::max(1u, n / 2 - 1));
    std::vector<Stamp> stamps(n);
    for (Stamp& stamp : stamps) stamp = StampOf(Below(random, values));
    ExpectSameOrder(stamps, Describe(stamps));
    if (HasFatalFailure()) return;
  }
}

// The values of one list of `n` entries, of a shape that sorted lists,
// archives and ties take. `round` varies the shape from list to list.
using ShapeMaker = std::function<std::vector<uint32_t>(uint32_t n, uint32_t round, Random&)>;

std::vector<uint32_t> Each(uint32_t n, const std::function<uint32_t(uint32_t)>& value) {
  std::vector<uint32_t> values(n);
  for (uint32_t k = 0; k < n; ++k) values[k] = value(k);
  return values;
}

std::vector<uint32_t> Shuffled(std::vector<uint32_t> values, Random& random) {
  std::shuffle(values.begin(), values.end(), random);
  return values;
}

TEST(LogSort, ListsOfEveryShapeComeOutAsTheExchangeSortLeavesThem) {
  const std::pair<const char*, ShapeMaker> shapes[] = {
      {"distinct",
       [](uint32_t n, uint32_t, Random& random) {
         return Shuffled(Each(n, [](uint32_t k) { return k; }), random);
       }},
      {"sorted", [](uint32_t n, uint32_t round,
                    Random&) { return Each(n, [&](uint32_t k) { return k / (1 + round % 3); }); }},
      {"reversed",
       [](uint32_t n, uint32_t round, Random&) {
         return Each(n, [&](uint32_t k) { return (n - k) / (1 + round % 3); });
       }},
      {"all equal",
       [](uint32_t n, uint32_t, Random&) { return Each(n, [](uint32_t) { return 7u; }); }},
      {"runs of ten",
       [](uint32_t n, uint32_t, Random&) {
         return Each(n, [](uint32_t k) { return (k / 10 * 7919) % 101; });
       }},
      {"groups of ten, scattered",
       [](uint32_t n, uint32_t, Random& random) {
         return Shuffled(Each(n, [](uint32_t k) { return k / 10; }), random);
       }},
      {"two, three or five stamps",
       [](uint32_t n, uint32_t round, Random& random) {
         const uint32_t kinds[] = {2, 3, 5};
         return Each(n, [&](uint32_t) { return Below(random, kinds[round % 3]); });
       }},
      {"one odd stamp",
       [](uint32_t n, uint32_t round, Random& random) {
         std::vector<uint32_t> values = Each(n, [](uint32_t) { return 3u; });
         values[Below(random, n)] = round % 2 == 0 ? 1 : 5;
         return values;
       }},
      {"saw-tooth",
       [](uint32_t n, uint32_t round, Random&) {
         return Each(n, [&](uint32_t k) { return k % (2 + 5 * round); });
       }},
      {"nearly sorted",
       [](uint32_t n, uint32_t, Random& random) {
         std::vector<uint32_t> values = Each(n, [](uint32_t k) { return k; });
         for (uint32_t swaps = 0; swaps < n / 50 + 1; ++swaps) {
           std::swap(values[Below(random, n)], values[Below(random, n)]);
         }
         return values;
       }},
  };
  Random random(19);
  for (uint32_t round = 0; round < 8; ++round) {
    for (const auto& [name, make] : shapes) {
      const uint32_t n = round == 0 ? 3000 : 2 + Below(random, 1500);
      std::vector<Stamp> stamps;
      for (uint32_t value : make(n, round, random)) stamps.push_back(StampOf(value));
      ExpectSameOrder(stamps, name);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vtrim
