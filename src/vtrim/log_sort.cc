// Ordering the LogList by date and time, oldest first.
//
// The order is that of a plain exchange sort: the first file found is first
// moved to the end, then for each position i every later position j, from
// the end down, gives its entry to i when that entry is earlier. Files of
// equal date and time come out in the order this gives, which depends on
// the other files of the list; a user's archive is cut in that order, so it
// must never change. The exchanges themselves are found in O(log n) each
// rather than by comparing every pair, so that an archive of many thousands
// of logs sorts in moments.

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
    while (leaves_ < count) {
      leaves_ *= 2;
      ++depth_;
    }
    // Past the last position: a stamp that nothing is earlier than.
    earliest_.assign(2 * static_cast<size_t>(leaves_), UINT32_MAX);
    Refresh(0, count);
  }

  // How many levels a question or a change passes through.
  int depth() const { return depth_; }

  void Set(int position) {
    int node = leaves_ + position;
    earliest_[node] = StampAt(position);
    for (node /= 2; node > 0; node /= 2) Combine(node);
  }

  // Takes the stamps of positions first to last - 1 anew from the LogList,
  // in O(last - first + log n).
  void Refresh(int first, int last) {
    if (first >= last) return;
    for (int k = first; k < last; ++k) earliest_[leaves_ + k] = StampAt(k);
    for (int low = (leaves_ + first) / 2, high = (leaves_ + last - 1) / 2; high > 0;
         low /= 2, high /= 2) {
      for (int node = low; node <= high; ++node) Combine(node);
    }
  }

  // The last position in [low, high] whose stamp is earlier than `stamp`,
  // or -1 when there is none.
  int LastEarlier(int low, int high, uint32_t stamp) const {
    if (low > high) return -1;
    return LastEarlierIn(1, 0, leaves_ - 1, low, high, stamp);
  }

 private:
  void Combine(int node) {
    earliest_[node] = std::min(earliest_[2 * node], earliest_[2 * node + 1]);
  }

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
  int depth_ = 1;
  std::vector<uint32_t> earliest_;
};

// The pass for position i, from position `from` down, as the plain
// exchange sort makes it: one comparison a position. Returns the number of
// exchanges.
int ExchangeByScan(int i, int from) {
  int exchanges = 0;
  for (int j = from; j > i; --j) {
    if (StampAt(j) < StampAt(i)) {
      SwapPositions(i, j);
      ++exchanges;
    }
  }
  return exchanges;
}

// In the pass for position i, the exchange sort gives position i the entry
// of the last position j whose entry is earlier than the one at i, puts the
// entry of i at j, and goes on from j - 1 down with the earlier entry now at
// i. So the pass is a chain of "last earlier position below j" questions,
// one more than it makes exchanges, and each exchange changes the stamp of
// j (position i is never asked about again). When the chain grows past
// `budget` exchanges, the rest of the pass is scanned instead, which leaves
// the stamps out of date: returns false then.
bool ExchangeByStamps(int i, int budget, EarliestStamps& stamps) {
  const int n = log_list.count;
  int below = n - 1;
  for (int exchanges = 0; exchanges < budget; ++exchanges) {
    const int j = stamps.LastEarlier(i + 1, below, StampAt(i));
    if (j < 0) return true;
    SwapPositions(i, j);
    stamps.Set(j);
    below = j - 1;
  }
  ExchangeByScan(i, below);
  return false;
}

}  // namespace

// Most lists, sorted or nearly, make a few exchanges a pass, which the
// stamps find in O(log n) each: the whole sort takes O((n + s) log n) for
// s exchanges. A list in no order at all makes chains of exchanges so
// long that a plain scan of the pass costs less than finding each of them;
// such passes are scanned, as the plain exchange sort would, until a pass
// makes few exchanges again and the stamps are brought up to date. So no
// list sorts much slower than by the plain exchange sort, and most sort far
// faster.
void SortLogList() {
  const int n = log_list.count;
  if (n < 2) return;
  // The first file found goes last; the passes below then keep files of
  // equal date in the order this leaves them.
  std::rotate(log_list.order.begin(), log_list.order.begin() + 1, log_list.order.begin() + n);
  std::rotate(log_list.date.begin(), log_list.date.begin() + 1, log_list.date.begin() + n);
  std::rotate(log_list.time.begin(), log_list.time.begin() + 1, log_list.time.begin() + n);
  EarliestStamps stamps(n);
  bool stamps_up_to_date = true;
  for (int i = 0; i + 1 < n; ++i) {
    // Exchanges past which a scan of the pass costs less: finding one
    // exchange through the stamps costs about as much as scanning eight
    // positions for every level that it passes through (as measured).
    const int budget = (n - i) / (8 * stamps.depth()) + 1;
    if (stamps_up_to_date) {
      stamps_up_to_date = ExchangeByStamps(i, budget, stamps);
    } else if (ExchangeByScan(i, n - 1) < budget) {
      stamps.Refresh(i + 1, n);
      stamps_up_to_date = true;
    }
  }
}

}  // namespace vtrim
