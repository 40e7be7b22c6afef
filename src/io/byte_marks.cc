// Marking line feeds, sixteen bytes at a compare where the processor has
// SSE2 (every x86-64 one), a byte at a time elsewhere.

#include "io/byte_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtrim {

namespace {

// The marks of the `count` bytes (at most 64) at `data`, one at a time.
uint64_t MarkBytewise(const char* data, size_t count) {
  uint64_t bits = 0;
  for (size_t k = 0; k < count; ++k) bits |= static_cast<uint64_t>(data[k] == '\n') << k;
  return bits;
}

#if defined(__SSE2__)
// The marks of 64 bytes: each compare tests sixteen of them, and the
// sign bits of its result are the marks.
uint64_t MarkWord(const char* data) {
  const __m128i feed = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
    const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    bits |= static_cast<uint64_t>(marks) << (16 * part);
  }
  return bits;
}
#else
uint64_t MarkWord(const char* data) { return MarkBytewise(data, 64); }
#endif

}  // namespace

void MarkLineFeeds(const char* data, size_t size, uint64_t* feeds) {
  const size_t whole_words = size / 64;
  for (size_t word = 0; word < whole_words; ++word) feeds[word] = MarkWord(data + 64 * word);
  if (size % 64 != 0) feeds[whole_words] = MarkBytewise(data + 64 * whole_words, size % 64);
}

}  // namespace vtrim
