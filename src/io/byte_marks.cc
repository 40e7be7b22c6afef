// Marking line feeds and carriage returns, sixteen bytes at a compare
// where the processor has SSE2 (every x86-64 one), a byte at a time
// elsewhere.

#include "io/byte_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtrim {

namespace {

// The marks of the `count` bytes (at most 64) at `data`, one at a time.
void MarkBytewise(const char* data, size_t count, uint64_t* feeds, uint64_t* returns) {
  uint64_t feed_bits = 0;
  uint64_t return_bits = 0;
  for (size_t k = 0; k < count; ++k) {
    feed_bits |= static_cast<uint64_t>(data[k] == '\n') << k;
    return_bits |= static_cast<uint64_t>(data[k] == '\r') << k;
  }
  *feeds = feed_bits;
  *returns = return_bits;
}

#if defined(__SSE2__)
// The marks of 64 bytes: each compare tests sixteen of them, and the
// sign bits of its result are the marks.
void MarkWord(const char* data, uint64_t* feeds, uint64_t* returns) {
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  uint64_t feed_bits = 0;
  uint64_t return_bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
    const auto marks = [&](__m128i wanted) {
      return static_cast<uint64_t>(
          static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
    };
    feed_bits |= marks(feed) << (16 * part);
    return_bits |= marks(carriage_return) << (16 * part);
  }
  *feeds = feed_bits;
  *returns = return_bits;
}
#else
void MarkWord(const char* data, uint64_t* feeds, uint64_t* returns) {
  MarkBytewise(data, 64, feeds, returns);
}
#endif

}  // namespace

void MarkLineBytes(const char* data, size_t size, uint64_t* feeds, uint64_t* returns) {
  size_t word = 0;
  for (; 64 * word + 64 <= size; ++word) MarkWord(data + 64 * word, feeds + word, returns + word);
  if (64 * word < size) {
    MarkBytewise(data + 64 * word, size - 64 * word, feeds + word, returns + word);
  }
}

}  // namespace vtrim
