// The yes-or-no comparisons settle most lines by their first byte; for
// every pair of strings they must say what the full comparisons say.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/sjis.h"

namespace vtrim {
namespace {

TEST(SjisFirstByte, EqualsAndBeginsWithAgreeWithTheFullComparisons) {
  // Short strings of a few bytes, lead bytes among them, so that lone lead
  // bytes, empty strings and double-byte characters that share a lead
  // byte all come up often.
  const char alphabet[] = {'a', 'b', '*', '\n', '\x81', '\x82', '\x40', '\xA1'};
  std::mt19937 random(7);
  std::vector<std::string> strings = {"", "\x81", "\x82", "a", "\x81\x40", "\x81\x41"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int size = static_cast<int>(random() % 5);
    for (int k = 0; k < size; ++k) text += alphabet[random() % sizeof alphabet];
    strings.push_back(text);
  }
  for (const std::string& line : strings) {
    for (const std::string& message : strings) {
      const char* a = line.c_str();
      const char* b = message.c_str();
      ASSERT_EQ(SjisEquals(a, b), SjisCompare(a, b) == 0) << line << " / " << message;
      for (uint16_t bound : {0, 1, 2, 3, 7, 65535}) {
        ASSERT_EQ(SjisBeginsWith(a, b, bound), SjisCompareN(a, b, bound) == 0)
            << line << " / " << message << " / " << bound;
      }
    }
  }
}

}  // namespace
}  // namespace vtrim
