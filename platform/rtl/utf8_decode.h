// Internal: decoding one UTF-8 sequence, shared by the text and Unicode helpers of this library.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvelle::rtl::detail {

// The result of decoding at one position.
struct Utf8Step {
  char32_t code_point;  // The character, or U+FFFD when `valid` is false.
  std::size_t length;   // Bytes consumed: the whole sequence when valid, else the maximal ill-formed subpart (>= 1).
  bool valid;           // True for a well-formed sequence.
};

// Decodes the sequence at `pos`. An ill-formed part consumes its maximal subpart: a lead byte followed by the
// continuation bytes that are still allowed after it (the Unicode recommendation that Python's "replace" follows).
// REQUIRES: pos < text.size().
inline Utf8Step DecodeUtf8At(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // Allowed range of the first continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {U'\uFFFD', 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= text.size()) return {U'\uFFFD', i, false};
    const unsigned char c = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) return {U'\uFFFD', i, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1, true};
}

}  // namespace orvelle::rtl::detail
