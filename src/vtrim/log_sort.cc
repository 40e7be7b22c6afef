// Ordering the LogList by date and time, oldest first.
//
// The order is that of a plain exchange sort: the first file found is first
// moved to the end, then for each position i every later position j, from
// the end down, gives its entry to i when that entry is earlier. Files of
// equal date and time come out in the order this gives, which depends on
// the other files of the list; a user's archive is cut in that order, so it
// must never change. The exchanges themselves are found in O(log n) each,
// so that an archive of many thousands of logs sorts in moments.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "log/log.h"
#include "vtrim/log_set.h"

namespace vtrim {

namespace {

// A position's date and time as one number that orders as they do: the
// date first, then the time.
uint32_t StampAt(int position) {
  return static_cast<uint32_t>(log_list.date[position]) << 16 | log_list.time[position];
}

void SwapPositions(int i, int j) {
  std::swap(log_list.order[i], log_list.order[j]);
  std::swap(log_list.date[i], log_list.date[j]);
  std::swap(log_list.time[i], log_list.time[j]);
}

// The stamps of the positions, with the earliest stamp of every range of a
// binary partition, so that the last position of a range that holds a stamp
// earlier than a given one is found in O(log n).
class EarliestStamps {
 public:
  explicit EarliestStamps(int count) {
    while (leaves_ < count) leaves_ *= 2;
    // Past the last position: a stamp that nothing is earlier than.
    earliest_.assign(2 * static_cast<size_t>(leaves_), UINT32_MAX);
    for (int k = 0; k < count; ++k) earliest_[leaves_ + k] = StampAt(k);
    for (int node = leaves_ - 1; node > 0; --node) {
      earliest_[node] = std::min(earliest_[2 * node], earliest_[2 * node + 1]);
    }
  }

  void Set(int position, uint32_t stamp) {
    int node = leaves_ + position;
    earliest_[node] = stamp;
    for (node /= 2; node > 0; node /= 2) {
      earliest_[node] = std::min(earliest_[2 * node], earliest_[2 * node + 1]);
    }
  }

  // The last position in [low, high] whose stamp is earlier than `stamp`,
  // or -1 when there is none.
  int LastEarlier(int low, int high, uint32_t stamp) const {
    if (low > high) return -1;
    return LastEarlierIn(1, 0, leaves_ - 1, low, high, stamp);
  }

 private:
  // The same within the range [first, last] that `node` covers. Ranges
  // wholly inside [low, high] whose earliest stamp is not earlier end the
  // search at once, so only the two edges of [low, high] and the one range
  // that holds the answer are descended into.
  int LastEarlierIn(int node, int first, int last, int low, int high, uint32_t stamp) const {
    if (last < low || first > high || earliest_[node] >= stamp) return -1;
    if (first == last) return first;
    const int middle = first + (last - first) / 2;
    const int found = LastEarlierIn(2 * node + 1, middle + 1, last, low, high, stamp);
    if (found >= 0) return found;
    return LastEarlierIn(2 * node, first, middle, low, high, stamp);
  }

  int leaves_ = 1;
  std::vector<uint32_t> earliest_;
};

}  // namespace

// In the pass for position i, the exchange sort gives position i the entry
// of the last position j whose entry is earlier than the one at i, puts the
// entry of i at j, and goes on from j - 1 down with the earlier entry now at
// i. So each pass is a chain of "last earlier position below j" questions,
// and each exchange changes the stamps of two positions; a pass asks one
// more question than it makes exchanges.
void SortLogList() {
  const int n = log_list.count;
  if (n < 2) return;
  // The first file found goes last; the passes below then keep files of
  // equal date in the order this leaves them.
  std::rotate(log_list.order.begin(), log_list.order.begin() + 1, log_list.order.begin() + n);
  std::rotate(log_list.date.begin(), log_list.date.begin() + 1, log_list.date.begin() + n);
  std::rotate(log_list.time.begin(), log_list.time.begin() + 1, log_list.time.begin() + n);
  EarliestStamps stamps(n);
  for (int i = 0; i + 1 < n; ++i) {
    int below = n - 1;
    for (;;) {
      const int j = stamps.LastEarlier(i + 1, below, StampAt(i));
      if (j < 0) break;
      SwapPositions(i, j);
      stamps.Set(i, StampAt(i));
      stamps.Set(j, StampAt(j));
      below = j - 1;
    }
  }
}

}  // namespace vtrim
