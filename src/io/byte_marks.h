// Where the line feeds of a block of bytes stand, as a bit mask.
//
// The reader passes over most lines of a log unread and copies the rest
// whole; finding each line's end one call at a time costs more than the
// rest of that work. Marking a whole block once, 64 bytes to a word, lets
// the reader find the next line feed with a few bit operations a line.

#ifndef VTRIM_IO_BYTE_MARKS_H_
#define VTRIM_IO_BYTE_MARKS_H_

#include <cstddef>
#include <cstdint>

namespace vtrim {

// Marks the first `size` bytes of `data`: bit k of feeds[w] is set when
// byte 64 * w + k is a line feed. The array holds (size + 63) / 64 words;
// the bits past `size` are clear.
void MarkLineFeeds(const char* data, size_t size, uint64_t* feeds);

}  // namespace vtrim

#endif  // VTRIM_IO_BYTE_MARKS_H_
