// Where the line feeds and the carriage returns of a block of bytes stand,
// as bit masks.
//
// The reader passes over most lines of a log unread and copies the rest
// whole; finding each line's end one call at a time costs more than the
// rest of that work. Marking a whole block once, 64 bytes to a word, lets
// the reader find the next line feed, and tell whether a carriage return
// stands anywhere but right before it, with a few bit operations a line.

#ifndef VTRIM_IO_BYTE_MARKS_H_
#define VTRIM_IO_BYTE_MARKS_H_

#include <cstddef>
#include <cstdint>

namespace vtrim {

// Marks the first `size` bytes of `data`: bit k of feeds[w] is set when
// byte 64 * w + k is a line feed, and of returns[w] when it is a carriage
// return. Both arrays hold (size + 63) / 64 words; the bits past `size`
// are clear.
void MarkLineBytes(const char* data, size_t size, uint64_t* feeds, uint64_t* returns);

}  // namespace vtrim

#endif  // VTRIM_IO_BYTE_MARKS_H_
