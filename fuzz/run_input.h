// The layout of a whole-run fuzz input: two bytes that choose option
// letters, the format file's bytes, a separator, and the log's bytes. The
// seed builder (make_corpus) writes the same layout.

#ifndef VTRIM_FUZZ_RUN_INPUT_H_
#define VTRIM_FUZZ_RUN_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtrim_fuzz {

// Bit k of the first two bytes (little end first) gives the letter k.
inline constexpr char kOptionLetters[] = "RHDELCOA91";

// Where the format file ends and the log begins. Without it the whole
// rest is the log and the format file is empty.
inline constexpr std::string_view kLogSeparator("\0--LOG--\0", 9);

struct RunInput {
  std::string letters;  // the option argument less its "-", maybe empty
  std::string format;
  std::string log;
};

inline RunInput SplitRunInput(const uint8_t* data, size_t size) {
  RunInput input;
  if (size < 2) return input;
  const unsigned mask = data[0] | (data[1] << 8);
  for (int k = 0; kOptionLetters[k] != '\0'; ++k) {
    if ((mask >> k) & 1) input.letters += kOptionLetters[k];
  }
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t separator = rest.find(kLogSeparator);
  if (separator == std::string_view::npos) {
    input.log = rest;
  } else {
    input.format = rest.substr(0, separator);
    input.log = rest.substr(separator + kLogSeparator.size());
  }
  return input;
}

}  // namespace vtrim_fuzz

#endif  // VTRIM_FUZZ_RUN_INPUT_H_
