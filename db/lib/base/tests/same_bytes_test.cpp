// SameBytes against memcmp: every length around the word sizes, a difference at every place, from every start.
#include "db/lib/base/same_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvelle::db {
namespace {

constexpr std::size_t kLongest = 40;  // Past the in-place lengths (16), into memcmp's.
constexpr std::size_t kStarts = 8;    // Every start within a word, on both sides.

// Two runs of `size` bytes at the starts given, equal except where `differ` (an index below size, or size for none)
// holds `flip` xor-ed in on b's side; SameBytes must answer as memcmp does, and the same with the sides swapped.
void Check(std::size_t size, std::size_t a_start, std::size_t b_start, std::size_t differ, uint8_t flip) {
  uint8_t a[kLongest + kStarts];
  uint8_t b[kLongest + kStarts];
  for (std::size_t i = 0; i < sizeof(a); ++i) {
    a[i] = static_cast<uint8_t>(0x80 + 37 * i);  // Bytes with the top bit set and clear.
    b[i] = static_cast<uint8_t>(0x5A ^ i);       // Bytes around the runs differ: nothing outside may be read.
  }
  for (std::size_t i = 0; i < size; ++i) b[b_start + i] = a[a_start + i];
  if (differ < size) b[b_start + differ] = static_cast<uint8_t>(b[b_start + differ] ^ flip);
  SCOPED_TRACE("size " + std::to_string(size) + " starts " + std::to_string(a_start) + "/" +
               std::to_string(b_start) + " differ at " + std::to_string(differ) + " by " + std::to_string(flip));
  const bool expected = std::memcmp(a + a_start, b + b_start, size) == 0;
  EXPECT_EQ(expected, differ >= size);
  EXPECT_EQ(SameBytes(a + a_start, b + b_start, size), expected);
  EXPECT_EQ(SameBytes(b + b_start, a + a_start, size), expected);
}

TEST(SameBytes, AnswersAsMemcmpForEveryLengthPlaceAndStart) {
  const uint8_t flips[] = {0x01, 0x80, 0xFF};  // The lowest bit, the top bit, every bit.
  for (std::size_t size = 0; size <= kLongest; ++size) {
    for (std::size_t a_start = 0; a_start < kStarts; ++a_start) {
      const std::size_t b_start = (a_start * 3 + size) % kStarts;
      Check(size, a_start, b_start, /*differ=*/size, /*flip=*/0);
      for (std::size_t differ = 0; differ < size; ++differ) {
        for (const uint8_t flip : flips) Check(size, a_start, b_start, differ, flip);
      }
    }
  }
}

TEST(SameBytes, ComparesNothingForNoBytes) {
  EXPECT_TRUE(SameBytes(nullptr, nullptr, 0));
  const uint8_t one = 1;
  const uint8_t two = 2;
  EXPECT_TRUE(SameBytes(&one, &two, 0));
  EXPECT_FALSE(SameBytes(&one, &two, 1));
}

}  // namespace
}  // namespace orvelle::db
