// Order-preserving key bytes of the engine's indexes, and the byte routines that compare and compress them.
//
// Index keys are compared as runs of unsigned bytes, so every numeric field value is written into its key slot in a
// form whose byte order equals the value order. These layouts are part of the index file format and never change:
//
//   encoder              input            bytes  layout
//   EncodeIntegerKey     int32            4      big-endian two's complement, top bit of byte 0 inverted
//   EncodeSmallIntKey    int16            2      big-endian two's complement, top bit of byte 0 inverted
//   EncodeLargeIntKey    int64            8      big-endian two's complement, top bit of byte 0 inverted
//   EncodeCurrencyKey    currency units   8      exactly EncodeLargeIntKey of the 64-bit count of 1/10,000
//   EncodeWordKey        uint16           2      big-endian, unchanged (booleans: 0xFFFF true, 0 false)
//   EncodeFloatKey       double           8      not below zero (+0, -0, positives): IEEE bits big-endian with the
//                                                top bit of byte 0 set; below zero or NaN: IEEE bits big-endian,
//                                                every bit inverted. -0 therefore encodes as +0.
//
// The key builder picks the encoder by data type: date (2), integer (6), time (10) integer; boolean (4) and word
// (12) word; smallint (5) smallint; float (7) and timestamp (11) float; BCD (8) currency after BcdToCurrency;
// largeint (18) largeint.
//
// None of these routines allocates or raises; each encoder writes exactly its byte count at `dest`.
// Thread safety: pure functions.
#pragma once

#include <cstdint>

namespace orvelle::db {

// REQUIRES: dest holds 4, 2 and 2 bytes.
void EncodeIntegerKey(int32_t value, uint8_t* dest) noexcept;
void EncodeSmallIntKey(int16_t value, uint8_t* dest) noexcept;
void EncodeWordKey(uint16_t value, uint8_t* dest) noexcept;
// REQUIRES: dest holds 8 bytes.
void EncodeLargeIntKey(uint8_t* dest, int64_t value) noexcept;
void EncodeCurrencyKey(uint8_t* dest, int64_t currency_units) noexcept;
void EncodeFloatKey(uint8_t* dest, double value) noexcept;

// Compares `count` bytes of left and right as unsigned values: -1, 0 or 1 at the first differing byte (the sign
// reversed when descending); 0 when none differs (count 0 included). A null `left` gives 1 without reading
// `right`; a null `right` (with a non-null left) gives -1, as if the missing key were the greater one.
int CompareKeyBytes(const uint8_t* left, const uint8_t* right, uint16_t count, bool descending) noexcept;

// The number of leading bytes the two keys share, at most min(count, 254).
uint16_t CountDuplicateBytes(const uint8_t* key_a, const uint8_t* key_b, uint16_t count) noexcept;

// The number of zero bytes that end a key whose last byte is at `last_byte`, counting towards the start; at most
// min(count, 254).
// REQUIRES: the `count` bytes ending at last_byte are readable.
uint16_t CountTrailingZeroBytes(const uint8_t* last_byte, uint16_t count) noexcept;

// Fills `count` bytes at dest with zero.
void ZeroBytes(uint8_t* dest, uint8_t count) noexcept;

}  // namespace orvelle::db
