// The counts of pass 2's board lookups, kept only by a check.

#include "log/board_tally.h"

namespace vtrim {

// Keeps two tallies, one indexed by a header's format line and one keyed by the unmatched text;
// Start empties both.
void BoardTally::Start(bool counting) {
  sections_.clear();
  unknown_.clear();
  unkept_ = 0;
  counting_ = counting;
}

void BoardTally::KeepSection(uint32_t line) {
  if (line >= sections_.size()) sections_.resize(line + 1);
  ++sections_[line];
}

void BoardTally::KeepUnknown(const char* text) {
  const std::string_view line(text);
  // Known lines are looked for first, so their counts still rise once the table is full.
  if (auto known = unknown_.find(line); known != unknown_.end()) {
    ++known->second;
  } else if (unknown_.size() < kMaxUnknownLines) {
    unknown_.emplace(std::string(line), 1);
  } else {
    ++unkept_;
  }
}

std::vector<BoardTally::Unknown> BoardTally::UnknownLines() const {
  std::vector<Unknown> lines;
  lines.reserve(unknown_.size());
  for (const auto& [line, count] : unknown_) lines.push_back(Unknown{line, count});
  return lines;
}

}  // namespace vtrim
