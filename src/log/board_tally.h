// What pass 2's board lookups met on a log: the sections each board entry
// opened, and the lines that no entry names.
//
// A board header one character off in the format file opens no section,
// and nothing says so. A check counts, where pass 2 opens a board's
// section, the entry that opened it (by the place of its header among the
// format lines), and keeps each line that was looked up and matched no
// entry, with how often it came: the boards of the capture that the format
// file does not name yet. A run that does not ask for the counts keeps
// none, and pays one untaken branch per lookup: the counting is out of
// line.

#ifndef VTRIM_LOG_BOARD_TALLY_H_
#define VTRIM_LOG_BOARD_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vtrim {

class BoardTally {
 public:
  // At most this many distinct lines that match no entry are kept; a line
  // met once that many are kept is counted only among those not kept, so
  // that a capture of endless distinct "0" lines cannot take the memory.
  static constexpr size_t kMaxUnknownLines = 10000;

  // A line that matched no entry, and how often it was looked up.
  struct Unknown {
    std::string line;  // Shift_JIS, as read (its line feed included)
    uint64_t count;
  };

  // Forgets every count, and counts from now on only when `counting`.
  void Start(bool counting);

  // A section opened by the board entry whose header is format line `line`.
  void CountSection(uint32_t line) {
    if (counting_) [[unlikely]] {
      KeepSection(line);
    }
  }

  // The NUL-terminated `line`, looked up as a board header, matched no
  // entry.
  void CountUnknown(const char* line) {
    if (counting_) [[unlikely]] {
      KeepUnknown(line);
    }
  }

  // True when lines that match no entry are counted.
  bool counting() const { return counting_; }

  // The sections that the entry whose header is format line `line` opened.
  uint64_t sections(uint32_t line) const { return line < sections_.size() ? sections_[line] : 0; }

  // Every line kept that matched no entry, in no order.
  std::vector<Unknown> UnknownLines() const;

  // The lookups of lines that matched no entry and were not kept.
  uint64_t unkept() const { return unkept_; }

 private:
  // The counting itself, out of the pass's way.
  void KeepSection(uint32_t line);
  void KeepUnknown(const char* line);

  // Looked up by the line as read, without a copy of it.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::vector<uint64_t> sections_;
  std::unordered_map<std::string, uint64_t, Hash, std::equal_to<>> unknown_;
  uint64_t unkept_ = 0;
  bool counting_ = false;
};

}  // namespace vtrim

#endif  // VTRIM_LOG_BOARD_TALLY_H_
