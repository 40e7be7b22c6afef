// Marking line feeds and dropped bytes: 32 bytes at a compare where the
// processor has AVX2, sixteen where it has SSE2 (every x86-64 one), a byte
// at a time elsewhere.
//
// The marks cost more than anything else the reader does to a block that
// it passes over unread, and each block is marked once per pass, so the
// width is chosen by the processor the program runs on rather than left
// to the build's target.

#include "io/byte_marks.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vtrim {

namespace {

// The marks of the `count` bytes (at most 64) at `data`, one at a time.
void MarkBytewise(const char* data, size_t count, uint64_t* feeds, uint64_t* drops) {
  uint64_t feed_bits = 0;
  uint64_t drop_bits = 0;
  for (size_t k = 0; k < count; ++k) {
    feed_bits |= static_cast<uint64_t>(data[k] == '\n') << k;
    drop_bits |= static_cast<uint64_t>(data[k] == '\r' || data[k] == '\0') << k;
  }
  *feeds = feed_bits;
  *drops = drop_bits;
}

#if defined(__SSE2__)
// The sign bits of a compare's result, in their place among a word's marks.
uint64_t MarksAt(int sign_bits, int shift) {
  return static_cast<uint64_t>(static_cast<uint32_t>(sign_bits)) << shift;
}

// The marks of `words` times 64 bytes: each compare tests sixteen of them,
// and the sign bits of its result are the marks.
void MarkWordsSse2(const char* data, size_t words, uint64_t* feeds, uint64_t* drops) {
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  for (size_t word = 0; word < words; ++word) {
    uint64_t feed_bits = 0;
    uint64_t drop_bits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 64 * word + 16 * part));
      const __m128i dropped =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, nul));
      feed_bits |= MarksAt(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)), 16 * part);
      drop_bits |= MarksAt(_mm_movemask_epi8(dropped), 16 * part);
    }
    feeds[word] = feed_bits;
    drops[word] = drop_bits;
  }
}

// The same, 32 bytes at a compare.
__attribute__((target("avx2"))) void MarkWordsAvx2(const char* data, size_t words, uint64_t* feeds,
                                                   uint64_t* drops) {
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i carriage_return = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  for (size_t word = 0; word < words; ++word) {
    uint64_t feed_bits = 0;
    uint64_t drop_bits = 0;
    for (int part = 0; part < 2; ++part) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * word + 32 * part));
      const __m256i dropped =
          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, carriage_return), _mm256_cmpeq_epi8(bytes, nul));
      feed_bits |= MarksAt(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, feed)), 32 * part);
      drop_bits |= MarksAt(_mm256_movemask_epi8(dropped), 32 * part);
    }
    feeds[word] = feed_bits;
    drops[word] = drop_bits;
  }
}

#endif

// The marks of `words` times 64 bytes, one at a time.
void MarkWordsBytewise(const char* data, size_t words, uint64_t* feeds, uint64_t* drops) {
  for (size_t word = 0; word < words; ++word) {
    MarkBytewise(data + 64 * word, 64, &feeds[word], &drops[word]);
  }
}

}  // namespace

bool CanMarkBy(MarkingWay way) {
  switch (way) {
#if defined(__SSE2__)
    case MarkingWay::kAvx2: return __builtin_cpu_supports("avx2");
    case MarkingWay::kSse2: return true;
#else
    case MarkingWay::kAvx2:
    case MarkingWay::kSse2: return false;
#endif
    case MarkingWay::kBytewise: return true;
  }
  return false;
}

void MarkLineFeedsAndDropsBy(MarkingWay way, const char* data, size_t size, uint64_t* feeds,
                             uint64_t* drops) {
  const size_t whole_words = size / 64;
  switch (way) {
#if defined(__SSE2__)
    case MarkingWay::kAvx2: MarkWordsAvx2(data, whole_words, feeds, drops); break;
    case MarkingWay::kSse2: MarkWordsSse2(data, whole_words, feeds, drops); break;
#endif
    default: MarkWordsBytewise(data, whole_words, feeds, drops); break;
  }
  if (size % 64 != 0) {
    MarkBytewise(data + 64 * whole_words, size % 64, &feeds[whole_words], &drops[whole_words]);
  }
}

void MarkLineFeedsAndDrops(const char* data, size_t size, uint64_t* feeds, uint64_t* drops) {
  // The processor does not change while the program runs.
  static const MarkingWay widest = CanMarkBy(MarkingWay::kAvx2)   ? MarkingWay::kAvx2
                                   : CanMarkBy(MarkingWay::kSse2) ? MarkingWay::kSse2
                                                                  : MarkingWay::kBytewise;
  MarkLineFeedsAndDropsBy(widest, data, size, feeds, drops);
}

}  // namespace vtrim
