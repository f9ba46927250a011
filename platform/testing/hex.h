// Bytes as lower-case hexadecimal text, the form Python's bytes.hex() prints, for comparing packed layouts with a
// reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvelle::test_support {

// Two digits per byte, no separators: {0x0A, 0xFF} gives "0aff".
std::string Hex(const uint8_t* bytes, size_t n);

}  // namespace orvelle::test_support
