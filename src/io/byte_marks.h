// Where the bytes that decide a line read stand in a block, as bit masks.
//
// The reader passes over most lines of a log unread and copies the rest
// whole; finding each line's end, and each byte that a read drops, one
// call at a time costs more than the rest of that work. Marking a whole
// block once, 64 bytes to a word, lets the reader find the next line feed,
// pass over a run of dropped bytes and count the bytes a read keeps with a
// few bit operations a line.

#ifndef VTRIM_IO_BYTE_MARKS_H_
#define VTRIM_IO_BYTE_MARKS_H_

#include <cstddef>
#include <cstdint>

namespace vtrim {

// Marks the first `size` bytes of `data` in two masks: bit k of feeds[w]
// is set when byte 64 * w + k is a line feed, and bit k of drops[w] when
// it is a byte that every read drops, a carriage return or a NUL. Each
// array holds (size + 63) / 64 words; the bits past `size` are clear.
// It marks in the widest way that the processor runs.
void MarkLineFeedsAndDrops(const char* data, size_t size, uint64_t* feeds, uint64_t* drops);

// The ways of marking, widest first: 32 bytes at a compare, 16, and one
// byte at a time. Each gives the same marks; they are named so that each
// can be tested on its own.
enum class MarkingWay { kAvx2, kSse2, kBytewise };

// True when this build has `way` and the processor runs it.
bool CanMarkBy(MarkingWay way);

// Marks as MarkLineFeedsAndDrops does, in the given way, which must be one
// that CanMarkBy allows.
void MarkLineFeedsAndDropsBy(MarkingWay way, const char* data, size_t size, uint64_t* feeds,
                             uint64_t* drops);

}  // namespace vtrim

#endif  // VTRIM_IO_BYTE_MARKS_H_
