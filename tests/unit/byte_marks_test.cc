// The block marks the reader finds line ends and dropped bytes by: every
// line feed marked in one mask, every carriage return and NUL in the
// other, nothing else, whatever the block's length, in every way of
// marking that this machine runs.

#include "io/byte_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vtrim {
namespace {

TEST(ByteMarks, MarkExactlyTheLineFeedsAndTheDroppedBytesOfAnyLength) {
  const MarkingWay ways[] = {MarkingWay::kAvx2, MarkingWay::kSse2, MarkingWay::kBytewise};
  EXPECT_TRUE(CanMarkBy(MarkingWay::kBytewise));
  std::mt19937 random(7);
  // Mostly the marked bytes, with every byte value now and then, and
  // lengths around the 64-byte words and the 16-byte compares.
  for (size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 1000, 4096}) {
    std::string data(size, '\0');
    for (char& byte : data) {
      const int kind = static_cast<int>(random() % 8);
      byte = kind == 0   ? '\n'
             : kind == 1 ? '\r'
             : kind == 2 ? '\0'
                         : static_cast<char>(random() % 256);
    }
    // Poison past the end: nothing there may be marked.
    std::string padded = data + std::string(32, '\n') + std::string(32, '\0');
    const size_t words = (size + 63) / 64;
    for (MarkingWay way : ways) {
      if (!CanMarkBy(way)) continue;
      const int way_number = static_cast<int>(way);
      std::vector<uint64_t> feeds(words + 1, ~uint64_t{0});
      std::vector<uint64_t> drops(words + 1, ~uint64_t{0});
      MarkLineFeedsAndDropsBy(way, padded.data(), size, feeds.data(), drops.data());
      for (size_t at = 0; at < 64 * words; ++at) {
        const bool feed = (feeds[at / 64] >> (at % 64)) & 1;
        const bool drop = (drops[at / 64] >> (at % 64)) & 1;
        ASSERT_EQ(feed, at < size && data[at] == '\n')
            << way_number << ": " << size << " at " << at;
        ASSERT_EQ(drop, at < size && (data[at] == '\r' || data[at] == '\0'))
            << way_number << ": " << size << " at " << at;
      }
      // The words past the marked ones are left alone.
      EXPECT_EQ(feeds[words], ~uint64_t{0}) << way_number << ": " << size;
      EXPECT_EQ(drops[words], ~uint64_t{0}) << way_number << ": " << size;
    }
  }
}

}  // namespace
}  // namespace vtrim
