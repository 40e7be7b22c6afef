// Reading what a test's files hold, and telling where two texts part.

#ifndef VTRIM_TESTS_SUPPORT_TEST_FILES_H_
#define VTRIM_TESTS_SUPPORT_TEST_FILES_H_

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vtrim_test {

// Every byte of the file, or nothing for a file that cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where two texts first differ, or nothing when they are the same: a
// difference in megabytes of text shows as one offset.
inline std::optional<size_t> FirstDifference(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    if (a[k] != b[k]) return k;
  }
  if (a.size() != b.size()) return common;
  return std::nullopt;
}

// A name for the running test's scratch file or directory, `prefix` and
// the test's own name, which no test running beside it takes. (An address
// would not do: the test processes that ctest starts side by side may all
// be given the same.)
inline std::string ScratchName(const std::string& prefix) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return prefix + test->test_suite_name() + "." + test->name();
}

}  // namespace vtrim_test

#endif  // VTRIM_TESTS_SUPPORT_TEST_FILES_H_
