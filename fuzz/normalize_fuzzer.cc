// Fuzzes the line normaliser against a plain replay of its rules.
//
// The input, up to its first NUL, is cut in two lines at the position its
// first byte names; both are normalised one after the other, so that the
// column row left by the first line is there when the second is replayed.
// Each line sits in a buffer of exactly its size. The result must be the
// reference's, written over the line; a line that reaches column 1024 must
// be refused and left as it came, and only such a line.

#include <cstring>
#include <memory>
#include <optional>

#include "fuzz_support.h"
#include "text/normalize.h"

namespace {

constexpr int kColumns = 1024;
constexpr int kEmpty = -1;

// The replay, step by step: a lead byte and the byte after it take two
// cells, a backspace moves back one column, a tab is stored and moves to
// the next multiple of 8 emptying the cells it skips, any other byte takes
// one cell; the cursor never goes below 0, and reaching column 1024 ends
// the run. Nothing is known of the row before the line.
std::optional<std::string> ReferenceNormalize(const std::string& line) {
  std::vector<int> cells(kColumns + 8, kEmpty);
  int cursor = 0;
  size_t i = 0;
  while (i < line.size()) {
    const unsigned char byte = static_cast<unsigned char>(line[i++]);
    bool line_ended = false;
    if (vtrim_fuzz::ReferenceIsLead(byte)) {
      cells[cursor] = byte;
      if (i < line.size()) {
        cells[cursor + 1] = static_cast<unsigned char>(line[i++]);
      } else {
        cells[cursor + 1] = kEmpty;
        line_ended = true;
      }
      cursor += 2;
    } else if (byte == 8) {
      --cursor;
    } else if (byte == 9) {
      cells[cursor] = 9;
      const int next = (cursor / 8) * 8 + 8;
      for (int column = cursor + 1; column < next; ++column) cells[column] = kEmpty;
      cursor = next;
    } else {
      cells[cursor] = byte;
      ++cursor;
    }
    if (cursor < 0) {
      cursor = 0;
    } else if (cursor >= kColumns) {
      return std::nullopt;
    }
    if (line_ended) break;
  }
  std::string result;
  for (int column = 0; column < cursor; ++column) {
    if (cells[column] != kEmpty) result += static_cast<char>(cells[column]);
  }
  return result;
}

void CheckOneLine(const std::string& text) {
  std::unique_ptr<char[]> line(new char[text.size() + 1]);
  std::memcpy(line.get(), text.data(), text.size());
  line[text.size()] = '\0';
  const std::optional<std::string> expected = ReferenceNormalize(text);
  if (!vtrim::NormalizeLine(line.get())) {
    vtrim_fuzz::Check(!expected.has_value(), "a line that fits was refused");
    vtrim_fuzz::Check(text == line.get(), "a refused line was changed");
    return;
  }
  vtrim_fuzz::Check(expected.has_value(), "a line reaching column 1024 was not refused");
  vtrim_fuzz::Check(*expected == line.get(), "the result differs from the replay");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vtrim_fuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t text_size = strnlen(text, size - 1);
  const size_t first_size = cut < text_size ? cut : text_size;
  CheckOneLine(std::string(text, first_size));
  CheckOneLine(std::string(text + first_size, text_size - first_size));
  return 0;
}
