// The promise checks: on in the builds that run the tests and the fuzzers,
// where a broken promise ends the process with its place and condition,
// and out of a release build, where the condition is not even evaluated.

#include <gtest/gtest.h>

#include "check.h"

namespace vtrim {
namespace {

TEST(PromiseChecks, ABrokenPromiseEndsTheProcessWhereChecksAreOnAndCostsNothingElsewhere) {
#ifdef VTRIM_CHECKS
  VTRIM_CHECK(1 + 1 == 2);
  EXPECT_DEATH(VTRIM_CHECK(1 + 1 == 3), "check_test\\.cc:[0-9]+: promise broken: 1 \\+ 1 == 3");
#else
  int evaluated = 0;
  VTRIM_CHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, 0);
#endif
}

}  // namespace
}  // namespace vtrim
