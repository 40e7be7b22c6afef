// The block marks the reader finds line ends by: every line feed marked,
// nothing else, whatever the block's length.

#include "io/byte_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vtrim {
namespace {

TEST(ByteMarks, MarkExactlyTheLineFeedsOfAnyLength) {
  std::mt19937 random(7);
  // Mostly line bytes, with every byte value now and then, and lengths
  // around the 64-byte words and the 16-byte compares.
  for (size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 1000, 4096}) {
    std::string data(size, '\0');
    for (char& byte : data) {
      const int kind = static_cast<int>(random() % 8);
      byte = kind == 0 ? '\n' : kind == 1 ? '\r' : static_cast<char>(random() % 256);
    }
    // Poison past the end: nothing there may be marked.
    std::string padded = data + std::string(64, '\n');
    std::vector<uint64_t> feeds((size + 63) / 64 + 1, ~uint64_t{0});
    MarkLineFeeds(padded.data(), size, feeds.data());
    for (size_t at = 0; at < 64 * ((size + 63) / 64); ++at) {
      const bool feed = (feeds[at / 64] >> (at % 64)) & 1;
      ASSERT_EQ(feed, at < size && data[at] == '\n') << size << " at " << at;
    }
  }
}

}  // namespace
}  // namespace vtrim
