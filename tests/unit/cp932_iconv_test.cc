// The converters' tables against the C library's iconv "CP932", over every
// code point of Unicode and every byte and byte pair of code page 932: the
// table in the sources is made from that converter, and the tool must give
// the bytes that it gives.

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "text/cp932.h"

namespace vtrim {
namespace {

// What iconv makes of `text`, or nothing when it refuses any of it.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : converter_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(converter_);
  }
  bool ok() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> Convert(const std::string& text) {
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    char out[16];
    char* to = out;
    size_t room = sizeof out;
    if (iconv(converter_, &in, &left, &to, &room) == static_cast<size_t>(-1) || left != 0) {
      return std::nullopt;
    }
    return std::string(out, static_cast<size_t>(to - out));
  }

 private:
  iconv_t converter_;
};

std::string Utf8Of(uint32_t code_point) {
  std::string text;
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | code_point >> 6);
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | code_point >> 12);
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code_point >> 18);
    text += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return text;
}

std::string ToCp932(const std::string& utf8, uint64_t* replaced) {
  Utf8ToCp932 converter;
  std::string out(Cp932RoomFor(utf8.size()), '\0');
  size_t size = converter.Convert(utf8.data(), utf8.size(), out.data());
  size += converter.Finish(out.data() + size);
  *replaced = converter.replaced();
  out.resize(size);
  return out;
}

std::string ToUtf8(const std::string& cp932) {
  Cp932ToUtf8 converter;
  std::string out(Utf8RoomFor(cp932.size()), '\0');
  size_t size = converter.Convert(cp932.data(), cp932.size(), out.data());
  size += converter.Finish(out.data() + size);
  out.resize(size);
  return out;
}

// The tag characters, which iconv drops without a word; the tool counts
// them as characters that code page 932 lacks, as it does every other.
bool IsTag(uint32_t code_point) { return code_point >= 0xE0000 && code_point <= 0xE007F; }

TEST(Cp932IconvTest, EveryCodePointConvertsAsIconvConvertsIt) {
  Iconv iconv_to_cp932("CP932", "UTF-8");
  ASSERT_TRUE(iconv_to_cp932.ok());
  int mismatches = 0;
  for (uint32_t code_point = 0; code_point <= 0x10FFFF && mismatches < 20; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    // A Ctrl-Z ends the data: it passes as it is, as iconv passes it.
    const std::string utf8 = Utf8Of(code_point);
    const std::optional<std::string> expected = iconv_to_cp932.Convert(utf8);
    uint64_t replaced = 0;
    const std::string got = ToCp932(utf8, &replaced);
    if (IsTag(code_point)) {
      EXPECT_EQ(expected, std::string()) << std::hex << code_point;
      EXPECT_EQ(got, kCp932Replacement) << std::hex << code_point;
      continue;
    }
    const bool same =
        expected ? got == *expected && replaced == 0 : got == kCp932Replacement && replaced == 1;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << code_point << ": " << testing::PrintToString(got)
                    << " against " << testing::PrintToString(expected.value_or("(refused)"));
    }
  }
}

TEST(Cp932IconvTest, EveryByteAndBytePairConvertsAsIconvConvertsIt) {
  Iconv iconv_to_utf8("UTF-8", "CP932");
  ASSERT_TRUE(iconv_to_utf8.ok());
  // A byte on its own: its character, or U+FFFD. A lead byte alone is one
  // that the text ends after.
  std::string single[256];
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    single[byte] = iconv_to_utf8.Convert(text).value_or(std::string(kUtf8Replacement));
    EXPECT_EQ(ToUtf8(text), single[byte]) << std::hex << byte;
  }
  // A pair that is no character: U+FFFD for its first byte, and the second
  // read afresh.
  int mismatches = 0;
  for (int first = 0; first < 256 && mismatches < 20; ++first) {
    for (int second = 0; second < 256 && mismatches < 20; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      std::string expected;
      if (const std::optional<std::string> whole = iconv_to_utf8.Convert(pair);
          whole && !iconv_to_utf8.Convert(pair.substr(0, 1))) {
        expected = *whole;
      } else {
        expected = single[first] + single[second];
      }
      const std::string got = ToUtf8(pair);
      if (got != expected) {
        ++mismatches;
        ADD_FAILURE() << std::hex << first << " " << second << ": " << testing::PrintToString(got)
                      << " against " << testing::PrintToString(expected);
      }
    }
  }
}

}  // namespace
}  // namespace vtrim
