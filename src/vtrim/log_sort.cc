// Ordering the LogList by date and time, oldest first.
//
// The order is that of a plain exchange sort: the first file found is first
// moved to the end, then for each position i every later position j, from
// the end down, gives its entry to i when that entry is earlier. Files of
// equal date and time come out in the order this gives, which depends on
// the other files of the list; a user's archive is cut in that order, so it
// must never change.
//
// Following the exchanges one by one costs the square of the number of
// files on a list in no order (some n * n / 12 exchanges), and so does
// following every move of a file past one of equal stamp. Instead, where
// each file of one stamp ends up is worked out from counts over the list,
// one stamp at a time, earliest first: O(n log n) time and O(n) memory for
// every list, whatever the exchanges.
//
// Why the counts suffice. Every step of the sort is a compare-exchange that
// puts the earlier entry at the lower position and never exchanges equal
// ones, so any map of the stamps that keeps their order commutes with it:
// the sort of the mapped stamps is the mapped sort. Let L be the number of
// entries earlier than a stamp K. Mapped to "earlier than K" (0) and "not"
// (1), the pass for position i < L finds a 0 at i exactly when the entry
// that started at i is earlier than K; otherwise it gives i the rightmost
// 0 of the list, which is always one of the 0s' starting positions, each
// such pass the next one to the left. Mapped to 0 (earlier than K), the
// entries of stamp K (told apart) and 2 (later), a pass moves at most one
// entry of stamp K:
//   - a pass i < L whose entry started as one of stamp K moves it to the
//     rightmost 0 (a front jump);
//   - a pass i < L whose entry started later than K moves the rightmost
//     entry of stamp K, if any lies right of the rightmost 0, onto that 0
//     (a rotation);
//   - a pass i in [L, L + E), E the number of entries of stamp K, keeps
//     the entry of stamp K at i when the entry that started at i is not
//     later than K, else brings the rightmost one of stamp K to i.
// The entries of stamp K that lie right of the rightmost 0, in position
// order, form a window. The rightmost 0 only moves left, so the window only
// grows: by each front jump, and by each entry of stamp K that the 0 passes
// over (an absorption), both at the window's front; a rotation moves its
// last entry to its front. When each entry joins it follows from counts
// alone, and by pass L every entry of stamp K is in it, so the last passes
// read it from its two ends.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "check.h"
#include "log/log.h"
#include "vtrim/log_set.h"

namespace vtrim {

namespace {

// A position's date and time as one number that orders as they do: the
// date first, then the time.
uint32_t StampAt(int position) {
  return static_cast<uint32_t>(log_list.date[position]) << 16 | log_list.time[position];
}

// The first file found goes last: the passes of the sort start from the
// order this leaves.
void MoveFirstToEnd(int n) {
  std::rotate(log_list.order.begin(), log_list.order.begin() + 1, log_list.order.begin() + n);
  std::rotate(log_list.date.begin(), log_list.date.begin() + 1, log_list.date.begin() + n);
  std::rotate(log_list.time.begin(), log_list.time.begin() + 1, log_list.time.begin() + n);
}

// A set of positions 0 to size - 1, from which positions are removed,
// that answers in O(log size) how many of it lie in a range and which is
// the k-th of it from the left: a tree of binary-indexed partial counts.
class PositionCounts {
 public:
  // Holds every position again, in O(size).
  void Reset(int size) {
    tree_.resize(static_cast<size_t>(size) + 1);
    // Node i counts the positions (i - lowest bit of i, i]: all of them.
    for (int i = 1; i <= size; ++i) tree_[i] = i & -i;
    top_ = 1;
    while (top_ * 2 <= size) top_ *= 2;
  }

  void Remove(int position) {
    for (int i = position + 1; i < static_cast<int>(tree_.size()); i += i & -i) --tree_[i];
  }

  // How many of the set lie in [0, end).
  int CountBefore(int end) const {
    int count = 0;
    for (int i = end; i > 0; i -= i & -i) count += tree_[i];
    return count;
  }

  // How many lie in [first, end).
  int CountIn(int first, int end) const { return CountBefore(end) - CountBefore(first); }

  // The position of the k-th of the set from the left, k counted from 1;
  // the set holds at least k.
  int KthFromLeft(int k) const {
    int below = 0;  // positions [0, below) hold fewer than k
    for (int step = top_; step > 0; step /= 2) {
      const int next = below + step;
      if (next < static_cast<int>(tree_.size()) && tree_[next] < k) {
        below = next;
        k -= tree_[next];
      }
    }
    return below;
  }

 private:
  std::vector<int> tree_;  // tree_[0] unused
  int top_ = 1;            // the highest power of two not above the size
};

// The window of one stamp's entries: a cyclic sequence with a head, which
// is its front. Rotating moves the last entry to the front: the head steps
// back by one. An entry joins at the front: it goes just before the head
// and becomes the head. Joins are only recorded as "at linear index h of
// the sequence as it then was" and resolved at the end, so that each join
// costs O(1) and the whole window O(E log E).
class Window {
 public:
  void Clear() {
    joins_.clear();
    head_ = 0;
  }

  int size() const { return static_cast<int>(joins_.size()); }

  // An entry that is in the window from the start, after those before it;
  // only before any Rotate or Join.
  void Start(int entry) { joins_.push_back({entry, size()}); }

  void Rotate(int64_t times) {
    if (size() == 0) return;  // nothing right of the 0 yet: the pass moves none
    head_ = static_cast<int>(((head_ - times) % size() + size()) % size());
  }

  void Join(int entry) { joins_.push_back({entry, head_}); }

  // The entries from the head round to the one before it. Resolving the
  // joins last to first, each takes the free slot of the final sequence
  // that its index names, since only later joins moved it from there.
  void ReadFromHead(PositionCounts& free_slots, std::vector<int>* entries) const {
    const int n = size();
    free_slots.Reset(n);
    std::vector<int>& in_slots = *entries;
    in_slots.assign(static_cast<size_t>(n), 0);
    for (int k = n - 1; k >= 0; --k) {
      const int slot = free_slots.KthFromLeft(joins_[k].index + 1);
      in_slots[slot] = joins_[k].entry;
      free_slots.Remove(slot);
    }
    std::rotate(in_slots.begin(), in_slots.begin() + head_, in_slots.end());
  }

 private:
  struct JoinAt {
    int entry;
    int index;
  };
  std::vector<JoinAt> joins_;
  int head_ = 0;
};

// An entry of one stamp joining the window in pass `pass`.
struct Arrival {
  int pass;
  bool absorbed;  // passed over by the 0, rather than moved by the pass
  int entry;      // the position it started at
};

// The order in which entries join. Within one pass, the entry that the
// pass moves lands where the 0 was, right of every entry that the 0 then
// passes over; each joins at the front, so the moved entry joins first,
// then the ones passed over from the right, and the leftmost ends first.
bool ArrivesBefore(const Arrival& a, const Arrival& b) {
  if (a.pass != b.pass) return a.pass < b.pass;
  if (a.absorbed != b.absorbed) return !a.absorbed;
  return a.entry > b.entry;
}

// What the placing of every stamp shares: the stamps as the sort starts
// from them, counts over them, and room that every stamp reuses.
struct Placing {
  std::vector<uint32_t> stamps;  // by starting position
  int placed = 0;                // L: the entries earlier than this stamp
  PositionCounts not_earlier;    // the positions of the others
  PositionCounts free_slots;
  Window window;
  std::vector<Arrival> arrivals;
  std::vector<int> read;
  std::vector<int> source;  // source[i]: the starting position of what ends at i
};

// When each entry of the stamp joins the window. One that starts left of
// L joins by its front jump in its own pass. One that starts at s >= L
// has g entries earlier than it to its right, which the 0 steps over one
// per pass whose entry is not earlier than the stamp: with g = 0 it is in
// the window from the start, else the 0 passes it in the pass of the g-th
// such entry from the left.
void ClassifyEntries(const std::vector<int>& group, Placing& p) {
  p.window.Clear();
  p.arrivals.clear();
  for (int s : group) {
    if (s < p.placed) {
      p.arrivals.push_back({s, false, s});
      continue;
    }
    const int earlier_through_s = s + 1 - p.not_earlier.CountBefore(s + 1);
    const int later_earlier = p.placed - earlier_through_s;
    if (later_earlier == 0) {
      p.window.Start(s);
    } else {
      const int pass = p.not_earlier.KthFromLeft(later_earlier);
      VTRIM_CHECK(pass < p.placed);
      p.arrivals.push_back({pass, true, s});
    }
  }
  std::sort(p.arrivals.begin(), p.arrivals.end(), ArrivesBefore);
}

// The passes in [first, end) whose entry started later than the stamp,
// for a range between two arrivals' passes (or after the last): every such
// pass rotates the window. No entry of the stamp itself starts in such a
// range, since each one left of L arrives in its own pass; so every pass
// there whose entry is not earlier is later.
int LaterPasses(const Placing& p, int first, int end) { return p.not_earlier.CountIn(first, end); }

// Replays passes 0 to L - 1 on the window: between two arrivals only
// rotations happen, counted at once. A pass that rotates and also absorbs
// (its entry started later than the stamp) rotates first.
void ReplayPasses(const std::vector<int>& group, Placing& p) {
  int counted = 0;  // the first pass whose rotations are not yet applied
  for (size_t k = 0; k < p.arrivals.size(); ++k) {
    const Arrival& arrival = p.arrivals[k];
    if (k == 0 || arrival.pass != p.arrivals[k - 1].pass) {
      int rotations = LaterPasses(p, counted, arrival.pass);
      if (p.stamps[arrival.pass] > p.stamps[group.front()]) ++rotations;
      p.window.Rotate(rotations);
      counted = arrival.pass + 1;
    }
    p.window.Join(arrival.entry);
  }
  p.window.Rotate(LaterPasses(p, counted, p.placed));
}

// Passes L to L + E - 1 end the stamp's entries: the pass keeps the front
// one when the entry that started at it is not later than the stamp, and
// takes the last one otherwise.
void PlaceFromWindow(const std::vector<int>& group, Placing& p) {
  p.window.ReadFromHead(p.free_slots, &p.read);
  const int count = static_cast<int>(group.size());
  VTRIM_CHECK(static_cast<int>(p.read.size()) == count);
  const uint32_t stamp = p.stamps[group.front()];
  int front = 0;
  int back = count - 1;
  for (int i = p.placed; i < p.placed + count; ++i) {
    p.source[i] = p.stamps[i] <= stamp ? p.read[front++] : p.read[back--];
  }
}

// The entries of one stamp, `group` their starting positions in ascending
// order, moved to the places the sort gives them; the stamp is then one of
// the earlier ones.
void PlaceStamp(const std::vector<int>& group, Placing& p) {
  if (group.size() == 1) {
    // The one entry of its stamp has one place: the stamps end in order.
    p.source[p.placed] = group.front();
  } else {
    ClassifyEntries(group, p);
    ReplayPasses(group, p);
    PlaceFromWindow(group, p);
  }
  for (int s : group) p.not_earlier.Remove(s);
  p.placed += static_cast<int>(group.size());
}

// The starting positions, by stamp and then by position.
std::vector<int> ByStamp(const std::vector<uint32_t>& stamps) {
  std::vector<uint64_t> keys(stamps.size());
  for (size_t k = 0; k < stamps.size(); ++k) keys[k] = static_cast<uint64_t>(stamps[k]) << 32 | k;
  std::sort(keys.begin(), keys.end());
  std::vector<int> positions(stamps.size());
  for (size_t k = 0; k < keys.size(); ++k) positions[k] = static_cast<int>(keys[k] & 0xFFFFFFFF);
  return positions;
}

// Moves the entry that started at source[i] to position i, order, date and
// time together.
void MoveEntries(const std::vector<int>& source) {
  auto moved = [&](auto& table) {
    auto taken = table;
    for (size_t i = 0; i < source.size(); ++i) taken[i] = table[source[i]];
    table = std::move(taken);
  };
  moved(log_list.order);
  moved(log_list.date);
  moved(log_list.time);
}

}  // namespace

void SortLogList() {
  const int n = log_list.count;
  if (n < 2) return;
  MoveFirstToEnd(n);
  Placing p;
  p.stamps.resize(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) p.stamps[k] = StampAt(k);
  p.not_earlier.Reset(n);
  p.source.assign(static_cast<size_t>(n), 0);
  const std::vector<int> by_stamp = ByStamp(p.stamps);
  std::vector<int> group;
  for (size_t first = 0; first < by_stamp.size();) {
    size_t end = first + 1;
    while (end < by_stamp.size() && p.stamps[by_stamp[end]] == p.stamps[by_stamp[first]]) ++end;
    group.assign(by_stamp.begin() + first, by_stamp.begin() + end);
    PlaceStamp(group, p);
    first = end;
  }
  MoveEntries(p.source);
}

}  // namespace vtrim
