// The code's promises, checked where the code makes them.
//
// VTRIM_CHECK(condition) states what must hold at that point: what a
// comment promises about a buffer, a count or a line. In the development,
// sanitizer and fuzzing builds (VTRIM_CHECKS defined) a condition that does
// not hold ends the process at once, with the place and the condition on
// standard error, so that the tests and the fuzzers catch a broken promise
// where it breaks rather than by what it later spoils. In a release build
// the condition is not evaluated and costs nothing.

#ifndef VTRIM_CHECK_H_
#define VTRIM_CHECK_H_

#include <cstdio>
#include <cstdlib>

namespace vtrim {

// Reports the broken promise and aborts: nothing after it could be trusted.
[[noreturn]] inline void BrokenPromise(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "vtrim: %s:%d: promise broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vtrim

#ifdef VTRIM_CHECKS
#define VTRIM_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vtrim::BrokenPromise(#condition, __FILE__, __LINE__))
#else
// The condition is still compiled, so that it stays valid code, but never
// run.
#define VTRIM_CHECK(condition) static_cast<void>(sizeof(condition))
#endif

#endif  // VTRIM_CHECK_H_
