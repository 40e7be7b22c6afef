// The UTF-8 rule of the format-file loader: well-formed sequences, and
// whether a text reads as UTF-8.

#include "text/utf8.h"

namespace vtrim {

namespace {

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The lead byte gives the size and the code point's top bits; the second
// byte's range rules out what the size would let through but is not a
// character: overlong forms (E0 below A0, F0 below 90), surrogates (ED
// above 9F) and code points above U+10FFFF (F4 above 8F, F5 and up).
Utf8Lead Utf8LeadOf(unsigned char lead) {
  Utf8Lead rule;
  if (lead >= 0xC2 && lead <= 0xDF) {
    rule.size = 2;
    rule.bits = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    rule.size = 3;
    rule.bits = lead & 0x0F;
    if (lead == 0xE0) rule.low = 0xA0;
    if (lead == 0xED) rule.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    rule.size = 4;
    rule.bits = lead & 0x07;
    if (lead == 0xF0) rule.low = 0x90;
    if (lead == 0xF4) rule.high = 0x8F;
  }
  return rule;
}

size_t Utf8SequenceSize(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  const Utf8Lead rule = Utf8LeadOf(lead);
  const size_t size = static_cast<size_t>(rule.size);
  if (size == 0 || text.size() < size) return 0;
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < rule.low || second > rule.high) return 0;
  for (size_t at = 2; at < size; ++at) {
    if (!IsTrail(static_cast<unsigned char>(text[at]))) return 0;
  }
  return size;
}

size_t FirstNonUtf8Byte(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t size = Utf8SequenceSize(text.substr(at));
    if (size == 0) return at;
    at += size;
  }
  return at;
}

bool IsUtf8Text(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) return true;
  bool wide = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t size = Utf8SequenceSize(text.substr(at));
    if (size == 0) return false;
    if (size >= 3) wide = true;
    at += size;
  }
  return wide;
}

}  // namespace vtrim
