// What pass 2's board lookups met on a log: the sections each board entry
// opened, and the lines that no entry names.
//
// A board header one character off in the format file opens no section,
// and nothing says so. A check counts, where pass 2 opens a board's
// section, the entry that opened it (by the place of its header among the
// format lines), and keeps each line that was looked up and matched no
// entry, with how often it came: the boards of the capture that the format
// file does not name yet. A run that does not ask for the counts keeps
// none, and pays one untaken branch per lookup.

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
  void Start(bool counting) {
    sections_.clear();
    unknown_.clear();
    unkept_ = 0;
    counting_ = counting;
  }

  // A section opened by the board entry whose header is format line `line`.
  void CountSection(uint32_t line) {
    if (!counting_) return;
    if (line >= sections_.size()) sections_.resize(line + 1);
    ++sections_[line];
  }

  // A line that was looked up as a board header and matched no entry.
  void CountUnknown(std::string_view line) {
    if (!counting_) return;
    if (auto known = unknown_.find(line); known != unknown_.end()) {
      ++known->second;
    } else if (unknown_.size() < kMaxUnknownLines) {
      unknown_.emplace(std::string(line), 1);
    } else {
      ++unkept_;
    }
  }

  // The sections that the entry whose header is format line `line` opened.
  uint64_t sections(uint32_t line) const { return line < sections_.size() ? sections_[line] : 0; }

  // Every line kept that matched no entry, in no order.
  std::vector<Unknown> UnknownLines() const {
    std::vector<Unknown> lines;
    lines.reserve(unknown_.size());
    for (const auto& [line, count] : unknown_) lines.push_back(Unknown{line, count});
    return lines;
  }

  // The lookups of lines that matched no entry and were not kept.
  uint64_t unkept() const { return unkept_; }

 private:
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
