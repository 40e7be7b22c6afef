// Readable test text in the bytes the tool reads: UTF-8 in the source,
// Shift_JIS (code page 932) in the fixtures.

#ifndef VTRIM_TESTS_SUPPORT_SJIS_TEXT_H_
#define VTRIM_TESTS_SUPPORT_SJIS_TEXT_H_

#include <string>
#include <string_view>

namespace vtrim_test {

// The text in Shift_JIS, converted from UTF-8; throws for text that code
// page 932 cannot hold.
std::string Sjis(std::string_view utf8);

// The Shift_JIS text in UTF-8, as the C library's CP932 reads it; throws
// for bytes that are no code page 932 text. (Only the native build has
// it.)
std::string Utf8(std::string_view sjis);

}  // namespace vtrim_test

#endif  // VTRIM_TESTS_SUPPORT_SJIS_TEXT_H_
