// Fuzzes the encoding counter and the converters between UTF-8 and code
// page 932 over blocks cut anywhere.
//
// The input's first byte chooses the block sizes, the rest is the text.
// The counter fed in those blocks, and the conversion to code page 932,
// must count what a plain reading of the line rule counts; each converter
// must give, in blocks, what it gives for the text whole; and UTF-8 that
// converts without a replacement must come back from code page 932 as it
// was, where nothing in it is one of the characters that two forms or two
// codes share.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/capture_encoding.h"
#include "text/cp932.h"

namespace {

using vtrim_fuzz::Check;

// The blocks that the text is cut into: sizes from 1 to 64 drawn from the
// choice byte, over and over.
std::vector<size_t> BlockSizes(uint8_t choice, size_t size) {
  std::vector<size_t> sizes;
  size_t next = choice;
  for (size_t at = 0; at < size;) {
    next = next * 33 + 7;
    const size_t block = std::min(size - at, 1 + next % 64);
    sizes.push_back(block);
    at += block;
  }
  return sizes;
}

// The size of the well-formed UTF-8 sequence at `at`, from the rules, or
// 0.
size_t SequenceAt(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t size = 0;
  uint32_t code_point = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    size = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    size = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    size = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + size > text.size()) return 0;
  for (size_t k = 1; k < size; ++k) {
    const unsigned char trail = static_cast<unsigned char>(text[at + k]);
    if ((trail & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (trail & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < least[size] || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return size;
}

// The counts of the rule, read plainly: the data up to the first Ctrl-Z,
// less the mark at the start, less carriage returns and NUL bytes, cut at
// line feeds; in each line the first high byte passed over where no high
// byte follows it, then the bytes of no sequence and the characters of
// three bytes from U+2000 to U+9FFF and from U+F000 to U+FFFF counted.
vtrim::LineCounts ReferenceCounts(std::string text, bool* mark) {
  text = text.substr(0, text.find('\x1A'));
  *mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (*mark) text.erase(0, 3);
  vtrim::LineCounts counts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (size_t k = start; k < end; ++k) {
      if (text[k] != '\r' && text[k] != '\0') line += text[k];
    }
    start = end + 1;
    const auto high = [&line](size_t at) { return (line[at] & 0x80) != 0; };
    size_t at = 0;
    while (at < line.size() && !high(at)) ++at;
    if (at == line.size()) continue;
    if (at + 1 == line.size() || !high(at + 1)) ++at;
    int wide = 0;
    int broken = 0;
    bool wide_first = false;
    while (at < line.size()) {
      const size_t size = SequenceAt(line, at);
      if (size == 0) {
        if (broken == 0) wide_first = wide > 0;
        ++broken;
        ++at;
        continue;
      }
      if (size == 3) {
        const uint32_t code_point =
            (line[at] & 0x0F) << 12 | (line[at + 1] & 0x3F) << 6 | (line[at + 2] & 0x3F);
        if ((code_point >= 0x2000 && code_point <= 0x9FFF) || code_point >= 0xF000) ++wide;
      }
      at += size;
    }
    if (broken == 0 && wide >= vtrim::kWideCharactersOfAUtf8Line) {
      ++counts.utf8;
    } else if ((broken == 0 && wide > 0) ||
               (broken > 0 && wide_first && broken <= vtrim::kBrokenBytesOfADamagedLine)) {
      ++counts.weak_utf8;
    } else if (broken == 0) {
      ++counts.neither;
    } else {
      ++counts.shift_jis;
    }
  }
  return counts;
}

struct Converted {
  std::string text;
  uint64_t replaced = 0;
  std::optional<uint64_t> first;
  vtrim::DoubledForms forms;
};

Converted ToCp932(const std::string& text, const std::vector<size_t>& sizes) {
  vtrim::Utf8ToCp932 converter;
  Converted result;
  size_t at = 0;
  for (size_t size : sizes) {
    std::string out(vtrim::Cp932RoomFor(size), '\0');
    out.resize(converter.Convert(text.data() + at, size, out.data()));
    result.text += out;
    at += size;
  }
  std::string out(vtrim::Cp932RoomFor(0), '\0');
  out.resize(converter.Finish(out.data()));
  result.text += out;
  result.replaced = converter.replaced();
  result.first = converter.first_replaced();
  result.forms = converter.forms();
  return result;
}

Converted ToUtf8(const std::string& text, const std::vector<size_t>& sizes,
                 const vtrim::DoubledForms& forms) {
  vtrim::Cp932ToUtf8 converter(forms);
  Converted result;
  size_t at = 0;
  for (size_t size : sizes) {
    std::string out(vtrim::Utf8RoomFor(size), '\0');
    out.resize(converter.Convert(text.data() + at, size, out.data()));
    result.text += out;
    at += size;
  }
  std::string out(vtrim::Utf8RoomFor(0), '\0');
  out.resize(converter.Finish(out.data()));
  result.text += out;
  result.replaced = converter.replaced();
  result.first = converter.first_replaced();
  return result;
}

// True when the text holds characters that do not come back as they were
// from code page 932: U+00A5 and U+203E (5C and 7E come back as ASCII), or
// both forms of one doubled character (the second comes back as the
// first).
bool HoldsSharedCharacter(const std::string& text) {
  if (text.find("\xC2\xA5") != std::string::npos ||
      text.find("\xE2\x80\xBE") != std::string::npos) {
    return true;
  }
  static const char* const kPairs[][2] = {
      {"\xE3\x80\x9C", "\xEF\xBD\x9E"}, {"\xE2\x80\x96", "\xE2\x88\xA5"},
      {"\xE2\x88\x92", "\xEF\xBC\x8D"}, {"\xC2\xA2", "\xEF\xBF\xA0"},
      {"\xC2\xA3", "\xEF\xBF\xA1"},     {"\xC2\xAC", "\xEF\xBF\xA2"},
      {"\xE2\x80\x94", "\xE2\x80\x95"},
  };
  for (const auto& pair : kPairs) {
    if (text.find(pair[0]) != std::string::npos && text.find(pair[1]) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The text less its carriage returns and NUL bytes, which a conversion
// may move to the front of the character they stood inside.
std::string Stripped(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r' && c != '\0') kept += c;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<size_t> sizes = BlockSizes(data[0], text.size());
  const std::vector<size_t> whole = {text.size()};

  vtrim::EncodingCounter counter;
  size_t at = 0;
  for (size_t block : sizes) {
    counter.Feed(text.data() + at, block);
    at += block;
  }
  counter.Finish();
  bool mark = false;
  const vtrim::LineCounts expected = ReferenceCounts(text, &mark);
  Check(counter.counts() == expected, "the counter differs from the line rule");
  Check(counter.byte_order_mark() == mark, "the byte-order mark is misread");
  Check(counter.first_lines_known(), "the first lines are not known at the end");

  vtrim::Utf8ToCp932 counting;
  std::string room(vtrim::Cp932RoomFor(text.size()), '\0');
  counting.Convert(text.data(), text.size(), room.data());
  counting.Finish(room.data());
  // The caller drops the mark before the conversion; here it is a
  // character of the first line.
  if (!mark) Check(counting.counts() == expected, "the conversion counts lines otherwise");

  const Converted cp932 = ToCp932(text, sizes);
  const Converted cp932_whole = ToCp932(text, whole);
  Check(cp932.text == cp932_whole.text && cp932.replaced == cp932_whole.replaced &&
            cp932.first == cp932_whole.first && cp932.forms == cp932_whole.forms,
        "blocks convert to code page 932 otherwise than the whole text");
  Check((cp932.replaced == 0) == !cp932.first.has_value(), "a replacement without its offset");

  const Converted utf8 = ToUtf8(text, sizes, vtrim::DoubledForms());
  const Converted utf8_whole = ToUtf8(text, whole, vtrim::DoubledForms());
  Check(utf8.text == utf8_whole.text && utf8.replaced == utf8_whole.replaced &&
            utf8.first == utf8_whole.first,
        "blocks convert to UTF-8 otherwise than the whole text");

  // What converts cleanly comes back as it was, up to the data's end.
  if (cp932.replaced == 0 && text.find('\x1A') == std::string::npos &&
      !HoldsSharedCharacter(Stripped(text))) {
    const Converted back =
        ToUtf8(cp932.text, BlockSizes(data[0] ^ 0x55, cp932.text.size()), cp932.forms);
    Check(back.replaced == 0 && Stripped(back.text) == Stripped(text) &&
              back.text.size() == text.size(),
          "clean UTF-8 does not come back as it was");
  }
  return 0;
}
