// The encoding an output file keeps, from the bytes its caller read.

#include "text/file_encoding.h"

#include <algorithm>

#include "text/capture_encoding.h"
#include "text/utf8.h"

namespace vtrim {

namespace {

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// `sample` less the trail bytes it begins with (at most three: the rest
// of a sequence that began before it).
std::string_view WithoutCutStart(std::string_view sample) {
  size_t cut = 0;
  while (cut < 3 && cut < sample.size() && IsTrail(static_cast<unsigned char>(sample[cut]))) ++cut;
  return sample.substr(cut);
}

// `sample` less a sequence that it ends in the middle of: a lead byte
// among its last three bytes, with trail bytes only after it, fewer than
// its sequence asks for.
std::string_view WithoutCutEnd(std::string_view sample) {
  const size_t size = sample.size();
  for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(sample[size - back]);
    if (IsTrail(byte)) continue;
    const Utf8Lead lead = Utf8LeadOf(byte);
    if (lead.size > static_cast<int>(back)) return sample.substr(0, size - back);
    break;
  }
  return sample;
}

}  // namespace

bool HoldsHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool NeedsFirstBytes(uint64_t file_size, std::string_view last_bytes) {
  return file_size > last_bytes.size() && !HoldsHighByte(last_bytes);
}

TextEncoding FileEncoding(uint64_t file_size, std::string_view last_bytes,
                          std::string_view first_bytes, TextEncoding log_encoding) {
  std::string_view sample;
  bool from_start = true;  // the sample begins at the file's first byte
  if (HoldsHighByte(last_bytes)) {
    sample = last_bytes;
    if (file_size > last_bytes.size()) {
      sample = WithoutCutStart(sample);
      from_start = false;
    }
  } else if (NeedsFirstBytes(file_size, last_bytes) && HoldsHighByte(first_bytes)) {
    sample = first_bytes;
    if (file_size > first_bytes.size()) sample = WithoutCutEnd(sample);
  } else {
    return log_encoding;
  }
  // Only the file's start can hold the byte-order mark; inside it, the
  // same bytes are a character (U+FEFF) like any other.
  EncodingCounter counter;
  if (!from_start) counter.BeginInsideFile();
  counter.Feed(sample.data(), sample.size());
  counter.Finish();
  return counter.encoding() == CaptureEncoding::kUtf8 ? TextEncoding::kUtf8
                                                      : TextEncoding::kShiftJis;
}

}  // namespace vtrim
