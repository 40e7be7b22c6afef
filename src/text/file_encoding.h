// Which encoding an output file keeps.
//
// A cut appends to the files that earlier runs left, and a file must not
// mix encodings: an archive of Shift_JIS board files stays Shift_JIS when a
// UTF-8 capture is cut into it, and a file saved in UTF-8 stays UTF-8. The
// file's own most recent sections tell, by the rule that tells a UTF-8
// capture (text/capture_encoding.h); a file with nothing to tell takes the
// encoding of the log being cut. Reading the file is the caller's: these
// functions only look at the bytes it read.

#ifndef VTRIM_TEXT_FILE_ENCODING_H_
#define VTRIM_TEXT_FILE_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vtrim {

enum class TextEncoding : uint8_t { kShiftJis, kUtf8 };

// How much of a file decides: its last bytes, and where those hold no
// byte of 0x80 or above, its first; at most twice this read in all.
inline constexpr size_t kFileSampleSize = size_t{1} << 20;

// True when `bytes` hold a byte of 0x80 or above.
bool HoldsHighByte(std::string_view bytes);

// True when the caller must read the file's first bytes too: the last
// ones hold no byte of 0x80 or above and are not the whole file.
bool NeedsFirstBytes(uint64_t file_size, std::string_view last_bytes);

// The encoding of a file of `file_size` bytes, from `last_bytes` (its last
// min(file_size, kFileSampleSize) bytes) or, where NeedsFirstBytes, from
// `first_bytes` (its first kFileSampleSize bytes; otherwise unread, and
// not looked at). The bytes that decide are taken by the rule of the
// capture, an unclear answer counting as Shift_JIS; a file that holds no
// byte of 0x80 or above in them (an empty one, an ASCII one) takes
// `log_encoding`. A sample that begins inside the file may begin inside a
// sequence, and one that ends inside it end inside one: those cut
// sequences count against neither encoding. A file that is not a regular
// file (a device, a pipe) is never read: its caller passes
// `log_encoding` on without asking.
TextEncoding FileEncoding(uint64_t file_size, std::string_view last_bytes,
                          std::string_view first_bytes, TextEncoding log_encoding);

}  // namespace vtrim

#endif  // VTRIM_TEXT_FILE_ENCODING_H_
