// Fuzzes the Shift_JIS comparisons against the plain reading of the
// character rules.
//
// The input is a 16-bit bound, then two strings separated by a NUL byte.
// Each string sits in a buffer of exactly its size, so that a read past
// its terminating NUL is caught. Both comparisons must give the
// reference's result, swapping the strings must swap the sign, and a bound
// at least as long as either string must give the unbounded result.

#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "text/sjis.h"

namespace {

std::unique_ptr<char[]> CopyOf(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  return text;
}

int ExpectedClass(int byte) {
  int entry = 0;
  if (byte >= 0xA6 && byte <= 0xDF) entry |= vtrim::kSjisKatakana;
  if (byte >= 0xA1 && byte <= 0xA5) entry |= vtrim::kSjisPunctuation;
  if (vtrim_fuzz::ReferenceIsLead(static_cast<unsigned char>(byte))) entry |= vtrim::kSjisLead;
  if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
    entry |= vtrim::kSjisTrail;
  }
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int byte = 0; byte < 256; ++byte) {
    vtrim_fuzz::Check(vtrim::SjisClassTable[byte] == ExpectedClass(byte), "wrong byte class");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t bound = static_cast<uint16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t first_size = split != nullptr ? static_cast<size_t>(split - data) : size;
  const uint8_t* rest = data + first_size + (split != nullptr ? 1 : 0);
  const size_t rest_size = size - static_cast<size_t>(rest - data);
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(rest, 0, rest_size));
  const size_t second_size = end != nullptr ? static_cast<size_t>(end - rest) : rest_size;

  std::unique_ptr<char[]> first = CopyOf(data, first_size);
  std::unique_ptr<char[]> second = CopyOf(rest, second_size);

  const int whole = vtrim::SjisCompare(first.get(), second.get());
  vtrim_fuzz::Check(whole == vtrim_fuzz::ReferenceCompare(first.get(), second.get(), -1),
                    "SjisCompare differs from the character rules");
  vtrim_fuzz::Check(vtrim::SjisCompare(second.get(), first.get()) == -whole,
                    "SjisCompare is not antisymmetric");

  const int bounded = vtrim::SjisCompareN(first.get(), second.get(), bound);
  vtrim_fuzz::Check(bounded == vtrim_fuzz::ReferenceCompare(first.get(), second.get(), bound),
                    "SjisCompareN differs from the character rules");
  vtrim_fuzz::Check(vtrim::SjisCompareN(second.get(), first.get(), bound) == -bounded,
                    "SjisCompareN is not antisymmetric");

  // Every string has fewer characters than bytes + 1.
  const size_t longest = first_size > second_size ? first_size : second_size;
  if (longest < 65535) {
    vtrim_fuzz::Check(
        vtrim::SjisCompareN(first.get(), second.get(), static_cast<uint16_t>(longest + 1)) == whole,
        "a bound past both ends differs from SjisCompare");
  }
  return 0;
}
