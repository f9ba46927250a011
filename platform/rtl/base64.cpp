/*
 * Converts between bytes and Base64 text by moving 24-bit groups through a 32-bit number, three
 * bytes against four characters. The decoder uses a table built at compile time from the encoder's
 * alphabet, so the two cannot disagree. Decoding is strict about padding and foreign characters;
 * Base64Decode only turns the empty result of TryBase64Decode into an exception.
 */
#include "platform/rtl/base64.h"

#include <array>
#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of four, so a line break never splits a group.
constexpr std::size_t kLineLength = 64;

constexpr std::int8_t kInvalid = -1;

// The 6-bit value of each byte of the alphabet, kInvalid for every other byte.
constexpr std::array<std::int8_t, 256> BuildDecodeTable() {
  std::array<std::int8_t, 256> t{};
  // The initial zeros would be wrong for foreign bytes, because 0 is the value of 'A'.
  for (auto& v : t) v = kInvalid;
  // The limit of 64 leaves out the NUL that ends the alphabet's string literal.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 256> kDecode = BuildDecodeTable();

constexpr bool IsSkipped(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // The exact length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast through unsigned char keeps bytes from 0x80 up from becoming negative and filling the
  // higher bits.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero: "M" is 0x4D, which gives the values 19 and 16 and so
    // "TQ==".
    const std::uint32_t v = at(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string Base64EncodeLines(std::string_view bytes) {
  const std::string line = Base64Encode(bytes);
  std::string out;
  out.reserve(line.size() + line.size() / kLineLength * 2);
  // 48 bytes give 64 characters and no break; 49 bytes give 68 characters, so lines of 64 and 4.
  for (std::size_t i = 0; i < line.size(); i += kLineLength) {
    if (i > 0) out.append("\r\n");
    out.append(line, i, kLineLength);
  }
  return out;
}

std::optional<std::string> TryBase64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;  // bits of the current group
  int count = 0;            // characters of the alphabet in the current group
  int padding = 0;          // "=" seen; only more "=" and skipped bytes may follow
  for (const char c : text) {
    if (IsSkipped(c)) continue;
    if (c == '=') {
      // "=" completes the last group: allowed at its third or fourth place only.
      if (count + padding < 2) return std::nullopt;
      ++padding;
      if (count + padding > 4) return std::nullopt;
      continue;
    }
    if (padding > 0) return std::nullopt;
    const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v == kInvalid) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      count = 0;
    }
  }
  if (padding > 0) {
    // "AB=" passes the loop with 2 + 1 and is refused here.
    if (count + padding != 4) return std::nullopt;
  } else if (count != 0) {
    return std::nullopt;  // an incomplete last group without its "="
  }
  if (count == 2) {
    // Two characters hold 12 bits, of which the low 4 are padding: "TQ==" gives 0x4D0 and then
    // 0x4D.
    out.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (count == 3) {
    // Three characters hold 18 bits: two bytes and 2 padding bits.
    out.push_back(static_cast<char>((group >> 10) & 0xFF));
    out.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::optional<std::string> bytes = TryBase64Decode(text);
  if (!bytes) throw EConvertError("Invalid Base64 text");
  return std::move(*bytes);
}

}  // namespace orvelle::rtl
