/*
 * Writes the high four bits of each byte first: 0x2F looks up digits 2 and 15, giving "2f".
 */
#include "platform/testing/hex.h"

namespace orvelle::test_support {

std::string Hex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace orvelle::test_support
