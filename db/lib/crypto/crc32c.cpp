#include "db/lib/crypto/crc32c.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace orvelle::db {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;

// kTables[0] is the byte table; kTables[k][b] is the CRC of byte b followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    tables[0][b] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t b = 0; b < 256; ++b) tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
  }
  return tables;
}
constexpr Tables kTables = MakeTables();

uint32_t TableRaw(uint32_t crc, const uint8_t* p, size_t size) {
  while (size >= 8) {
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    // Little-endian words: the first byte is the lowest.
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    low ^= crc;
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    size -= 8;
  }
  for (; size > 0; --size, ++p) crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// Skipping zero bytes: the raw CRC register after `length` zero bytes is a linear function of the register before
// (a multiplication by x^(8 length) modulo the polynomial). ZeroShift holds it for one length as four byte tables,
// built from the images of the register's 32 single bits.
struct ZeroShift {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  // The register after `length` zero bytes from `crc`.
  constexpr uint32_t Apply(uint32_t crc) const {
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF] ^
           tables[3][crc >> 24];
  }
};
constexpr ZeroShift MakeZeroShift(size_t length) {
  std::array<uint32_t, 32> bits{};
  for (size_t bit = 0; bit < bits.size(); ++bit) {
    uint32_t crc = uint32_t{1} << bit;
    for (size_t n = 0; n < length; ++n) crc = (crc >> 8) ^ kTables[0][crc & 0xFF];
    bits[bit] = crc;
  }
  ZeroShift shift;
  for (size_t k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t image = 0;
      for (size_t i = 0; i < 8; ++i) {
        if ((b >> i) & 1) image ^= bits[8 * k + i];
      }
      shift.tables[k][b] = image;
    }
  }
  return shift;
}

// The instruction takes three cycles to give its result and can start one each cycle: three streams over three
// neighbouring stretches of equal length run side by side, and their registers are joined by shifting the earlier
// ones over the later stretches' length (register(a b) = shift_|b|(register(a)) ^ register_0(b)). Long stretches
// for long inputs, short ones from three of them (384 bytes) on; what is left goes through one stream.
constexpr size_t kLongStretch = 1024;
constexpr size_t kShortStretch = 128;
constexpr ZeroShift kLongShift = MakeZeroShift(kLongStretch);
constexpr ZeroShift kShortShift = MakeZeroShift(kShortStretch);

__attribute__((target("sse4.2"))) inline uint64_t InstructionWord(uint64_t crc, const uint8_t* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return _mm_crc32_u64(crc, word);
}

// Three stretches of `stretch` bytes from p, joined onto `crc`. REQUIRES: stretch is a multiple of 8.
__attribute__((target("sse4.2"))) inline uint32_t InstructionThree(uint32_t crc, const uint8_t* p, size_t stretch,
                                                                   const ZeroShift& shift) {
  uint64_t a = crc;
  uint64_t b = 0;
  uint64_t c = 0;
  for (size_t at = 0; at < stretch; at += 8) {
    a = InstructionWord(a, p + at);
    b = InstructionWord(b, p + stretch + at);
    c = InstructionWord(c, p + 2 * stretch + at);
  }
  const uint32_t ab = shift.Apply(static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b);
  return shift.Apply(ab) ^ static_cast<uint32_t>(c);
}

__attribute__((target("sse4.2"))) uint32_t InstructionRaw(uint32_t crc, const uint8_t* p, size_t size) {
  for (; size >= 3 * kLongStretch; size -= 3 * kLongStretch, p += 3 * kLongStretch) {
    crc = InstructionThree(crc, p, kLongStretch, kLongShift);
  }
  for (; size >= 3 * kShortStretch; size -= 3 * kShortStretch, p += 3 * kShortStretch) {
    crc = InstructionThree(crc, p, kShortStretch, kShortShift);
  }
  uint64_t wide = crc;
  for (; size >= 8; size -= 8, p += 8) wide = InstructionWord(wide, p);
  auto narrow = static_cast<uint32_t>(wide);
  for (; size > 0; --size, ++p) narrow = _mm_crc32_u8(narrow, *p);
  return narrow;
}

bool HasInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2") != 0;
  return has;
}
#endif

}  // namespace

uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t size) {
  return ~TableRaw(~crc, static_cast<const uint8_t*>(data), size);
}

uint32_t Crc32c(uint32_t crc, const void* data, size_t size) {
#if defined(__x86_64__)
  if (HasInstruction()) return ~InstructionRaw(~crc, static_cast<const uint8_t*>(data), size);
#endif
  return Crc32cByTable(crc, data, size);
}

}  // namespace orvelle::db
