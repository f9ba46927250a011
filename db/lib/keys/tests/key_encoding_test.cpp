/*
 * Checks that numbers encoded as index keys sort by their bytes exactly as they sort by value, and
 * that the helpers comparing and counting key bytes keep to their limits. A fixed table pins the
 * exact bytes of each encoder, then random pairs are encoded and passed to CompareKeyBytes, whose
 * answer must match the comparison of the plain values. The last tests cover null keys, zero
 * lengths and the cap of 254 on the counts, with exactly sized heap blocks to expose reads outside
 * the key.
 */
#include "db/lib/keys/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvelle::db {
namespace {

// Two digits per byte and a fixed separator keep the texts aligned, and '0' to '9' come before 'A'
// to 'F' in ASCII, so comparing two texts of equal length orders them like the bytes. The sorting
// check below depends on that.
std::string KeyEncodingHex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The encoders differ in parameter order: integer, small integer and word take the value first,
// the 8-byte ones take the destination first. These wrappers hide that from the table.
std::string IntKey(int32_t v) { uint8_t b[4]; EncodeIntegerKey(v, b); return KeyEncodingHex(b, 4); }
std::string SmallKey(int16_t v) { uint8_t b[2]; EncodeSmallIntKey(v, b); return KeyEncodingHex(b, 2); }
std::string WordKey(uint16_t v) { uint8_t b[2]; EncodeWordKey(v, b); return KeyEncodingHex(b, 2); }
std::string LargeKey(int64_t v) { uint8_t b[8]; EncodeLargeIntKey(b, v); return KeyEncodingHex(b, 8); }
std::string CurrKey(int64_t v) { uint8_t b[8]; EncodeCurrencyKey(b, v); return KeyEncodingHex(b, 8); }
std::string FloatKey(double v) { uint8_t b[8]; EncodeFloatKey(b, v); return KeyEncodingHex(b, 8); }

// Signed integers are stored high byte first with the sign bit flipped: -1 is FF FF FF FF and
// becomes 7F FF FF FF, just below 80 00 00 00 for 0. Words have no sign and keep their bits.
// Floats from zero up get the sign bit set, so 1.0 goes from 3F F0 to BF F0; negative ones have
// all bits inverted, so larger magnitudes sort lower. Both zeros must share one key.
TEST(KeyEncoding, EncodersWriteTheIndexFileBytes) {
  struct Case { std::string actual, expected; };
  const Case cases[] = {
      {IntKey(0), "80 00 00 00"},
      {IntKey(1), "80 00 00 01"},
      {IntKey(-1), "7F FF FF FF"},
      {IntKey(256), "80 00 01 00"},
      {IntKey(2147483647), "FF FF FF FF"},
      {IntKey(std::numeric_limits<int32_t>::min()), "00 00 00 00"},
      {SmallKey(-1), "7F FF"},
      {SmallKey(32767), "FF FF"},
      {SmallKey(-32768), "00 00"},
      {SmallKey(0), "80 00"},
      {LargeKey(-1), "7F FF FF FF FF FF FF FF"},
      {LargeKey(0), "80 00 00 00 00 00 00 00"},
      {LargeKey(std::numeric_limits<int64_t>::max()), "FF FF FF FF FF FF FF FF"},
      {LargeKey(std::numeric_limits<int64_t>::min()), "00 00 00 00 00 00 00 00"},
      {CurrKey(15000), "80 00 00 00 00 00 3A 98"},
      {WordKey(0x1234), "12 34"},
      {WordKey(0xFFFF), "FF FF"},
      {WordKey(0), "00 00"},
      {FloatKey(1.0), "BF F0 00 00 00 00 00 00"},
      {FloatKey(-1.0), "40 0F FF FF FF FF FF FF"},
      {FloatKey(2.5), "C0 04 00 00 00 00 00 00"},
      {FloatKey(-2.5), "3F FB FF FF FF FF FF FF"},
      {FloatKey(0.0), "80 00 00 00 00 00 00 00"},
      {FloatKey(-0.0), "80 00 00 00 00 00 00 00"},
      {FloatKey(std::numeric_limits<double>::infinity()), "FF F0 00 00 00 00 00 00"},
      {FloatKey(-std::numeric_limits<double>::infinity()), "00 0F FF FF FF FF FF FF"},
      // A NaN does not compare with zero and is written like a negative value: every bit inverted.
      {FloatKey(std::bit_cast<double>(uint64_t{0x7FF8000000000000})), "80 07 FF FF FF FF FF FF"},
      {FloatKey(std::bit_cast<double>(uint64_t{0xFFF8000000000000})), "00 07 FF FF FF FF FF FF"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// Takes the values two at a time, so the order in which callers append them decides what is
// compared, and an odd last value would be left out. The buffers hold 8 bytes, the largest width
// used.
template <typename T, typename Encode>
void ExpectByteOrderIsValueOrder(const std::vector<T>& values, size_t width, Encode encode) {
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    uint8_t a[8], b[8];
    encode(values[i], a);
    encode(values[i + 1], b);
    // Built from < alone, so -0.0 and 0.0 count as equal and their keys must then be identical.
    const int by_value = values[i] < values[i + 1] ? -1 : (values[i + 1] < values[i] ? 1 : 0);
    ASSERT_EQ(CompareKeyBytes(a, b, static_cast<uint16_t>(width), false), by_value)
        << values[i] << " vs " << values[i + 1];
    // The last argument asks for descending order, which must exactly negate the result and leave
    // equal keys at 0.
    ASSERT_EQ(CompareKeyBytes(a, b, static_cast<uint16_t>(width), true), -by_value);
  }
}

TEST(KeyEncoding, ByteOrderEqualsValueOrderForRandomValues) {
  std::mt19937_64 rng(20261212);
  constexpr int kPairs = 20000;

  std::vector<int32_t> ints;
  std::vector<int64_t> larges;
  std::vector<int16_t> smalls;
  std::vector<uint16_t> words;
  std::vector<double> floats;
  std::vector<int32_t> day_numbers;  // Dates and times are keyed as integers.
  std::uniform_int_distribution<int> small_delta(-3, 3);
  for (int i = 0; i < 2 * kPairs; ++i) {
    const uint64_t r = rng();
    // One draw feeds several types from separate bits: the low 32 for integers, the next 16 for
    // small integers and the top 16 for words.
    ints.push_back(static_cast<int32_t>(r));
    larges.push_back(static_cast<int64_t>(rng()));
    smalls.push_back(static_cast<int16_t>(r >> 32));
    words.push_back(static_cast<uint16_t>(r >> 48));
    day_numbers.push_back(static_cast<int32_t>(1 + r % 3652059));  // 0001-01-01 .. 9999-12-31
    // Floats: random bit patterns (finite and infinite), and near neighbours to test close values.
    double f = std::bit_cast<double>(rng());
    // A NaN has no place in the value order: by_value would be 0 while the key bytes differ. It is
    // replaced by infinity or -0.0.
    if (std::isnan(f)) f = (i % 2) ? std::numeric_limits<double>::infinity() : -0.0;
    // Steps to a double next to the previous value. For odd i, such as 1 or 11, both land in the
    // same pair and differ only in the last bits. The list is never empty here, as i is at least
    // 1.
    if (i % 5 == 1) f = std::nextafter(floats.back(), small_delta(rng) > 0 ? 1e308 : -1e308);
    if (i % 7 == 3) f = static_cast<double>(small_delta(rng));  // Many small integers, zeros of both signs.
    floats.push_back(f);
  }
  // Neighbours across zero and the int extremes.
  for (int32_t v : {-1, 0, 0, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    ints.push_back(v);
  // The list has an even length at this point, so these values pair up as written: the two zeros
  // in both orders, then each smallest denormal against a zero.
  for (double v : {-0.0, 0.0, 0.0, -0.0, -std::numeric_limits<double>::denorm_min(), -0.0,
                   std::numeric_limits<double>::denorm_min(), 0.0})
    floats.push_back(v);

  ExpectByteOrderIsValueOrder(ints, 4, [](int32_t v, uint8_t* d) { EncodeIntegerKey(v, d); });
  ExpectByteOrderIsValueOrder(day_numbers, 4, [](int32_t v, uint8_t* d) { EncodeIntegerKey(v, d); });
  ExpectByteOrderIsValueOrder(larges, 8, [](int64_t v, uint8_t* d) { EncodeLargeIntKey(d, v); });
  // The same 64-bit values serve as currency units, since both encoders order a signed 64-bit
  // count.
  ExpectByteOrderIsValueOrder(larges, 8, [](int64_t v, uint8_t* d) { EncodeCurrencyKey(d, v); });
  ExpectByteOrderIsValueOrder(smalls, 2, [](int16_t v, uint8_t* d) { EncodeSmallIntKey(v, d); });
  ExpectByteOrderIsValueOrder(words, 2, [](uint16_t v, uint8_t* d) { EncodeWordKey(v, d); });
  ExpectByteOrderIsValueOrder(floats, 8, [](double v, uint8_t* d) { EncodeFloatKey(d, v); });

  // Sorting by key bytes gives the value order.
  std::vector<double> sorted_floats(floats.begin(), floats.begin() + 2000);
  std::vector<std::string> keys;
  for (double v : sorted_floats) keys.push_back(FloatKey(v));  // Hex text sorts as the bytes do.
  // Indices are sorted instead of values, so the floats can be read back in key order. Both zeros
  // have the same key and may stay in either order, which the LE check allows.
  std::vector<size_t> order(sorted_floats.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  for (size_t i = 0; i + 1 < order.size(); ++i)
    EXPECT_LE(sorted_floats[order[i]], sorted_floats[order[i + 1]]);
}

TEST(KeyEncoding, CompareKeyBytesEdges) {
  const uint8_t high[] = {0x80};
  const uint8_t low[] = {0x7F};
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t abd[] = {'a', 'b', 'd'};
  // A null first key gives 1, even when both are null, and the descending flag does not turn that
  // around. A null second key alone gives -1.
  EXPECT_EQ(CompareKeyBytes(nullptr, nullptr, 1, false), 1);
  EXPECT_EQ(CompareKeyBytes(nullptr, abc, 3, true), 1);
  EXPECT_EQ(CompareKeyBytes(abc, nullptr, 3, false), -1);
  // Length 0 compares nothing and is equal; length 2 stops before the byte that differs.
  EXPECT_EQ(CompareKeyBytes(abc, abd, 0, false), 0);
  EXPECT_EQ(CompareKeyBytes(abc, abd, 2, false), 0);
  EXPECT_EQ(CompareKeyBytes(abc, abd, 3, false), -1);
  EXPECT_EQ(CompareKeyBytes(abc, abd, 3, true), 1);
  // Bytes must compare unsigned. As signed chars 0x80 would be -128 and sort below 0x7F, which
  // would put negative integers after positive ones.
  EXPECT_EQ(CompareKeyBytes(high, low, 1, false), 1);
  EXPECT_EQ(CompareKeyBytes(low, high, 1, false), -1);
}

TEST(KeyEncoding, DuplicateAndTrailingZeroCounts) {
  std::vector<uint8_t> a(300, 7), b(300, 7);
  // 300 equal bytes are reported as 254, the largest count returned.
  EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 10), 10);
  b[5] = 8;
  EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 300), 5);
  EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 0), 0);

  std::vector<uint8_t> zeros(10, 0);
  // The pointer names the last byte of the key and the count runs backward from there, so the
  // length must not reach past the start of the buffer.
  EXPECT_EQ(CountTrailingZeroBytes(&zeros[9], 10), 10);
  EXPECT_EQ(CountTrailingZeroBytes(&zeros[9], 4), 4);
  // Bytes 7, 8 and 9 stay zero behind the new value, hence 3.
  zeros[6] = 1;
  EXPECT_EQ(CountTrailingZeroBytes(&zeros[9], 10), 3);
  std::vector<uint8_t> many(300, 0);
  EXPECT_EQ(CountTrailingZeroBytes(&many[299], 300), 254);

  std::vector<uint8_t> filled(256, 0xAA);
  // The buffer is one byte longer than the range cleared, so a write past the end would show in
  // filled[255].
  ZeroBytes(filled.data(), 255);
  EXPECT_EQ(std::count(filled.begin(), filled.end(), 0), 255);
  EXPECT_EQ(filled[255], 0xAA);
}

// Every count from 0 to 40 and around the cap, with the first differing (non-zero) byte at every position and with
// none: the counts equal a byte-by-byte count. The keys compared end where their heap blocks end and start off an
// eight-byte boundary; the key whose trailing zeros are counted is a heap block of exactly `count` bytes: a read
// outside the bytes given is caught by the address sanitizer.
TEST(KeyEncoding, CountsEqualByteByByteCountsAtEveryLengthAndPosition) {
  std::vector<int> counts;
  for (int count = 0; count <= 40; ++count) counts.push_back(count);
  for (int count : {246, 253, 254, 255, 262, 300}) counts.push_back(count);
  for (const int count : counts) {
    SCOPED_TRACE(count);
    const auto size = static_cast<std::size_t>(count);
    for (int at = 0; at <= count; ++at) {  // at == count: no byte differs.
      SCOPED_TRACE(at);
      const auto a = std::make_unique<uint8_t[]>(size + 1);
      const auto b = std::make_unique<uint8_t[]>(size + 1);
      uint8_t* key_a = a.get() + 1;
      uint8_t* key_b = b.get() + 1;
      // The pattern repeats every 7 bytes, so neighbouring groups of eight differ and a read at a
      // wrong offset does not match by chance.
      for (int i = 0; i < count; ++i) key_a[i] = key_b[i] = static_cast<uint8_t>(0x31 + i % 7);
      // Flips a single bit whose place moves with the position, so a difference in the high or the
      // low bits of a byte is found alike.
      if (at < count) key_b[at] = static_cast<uint8_t>(key_a[at] ^ (1u << (at % 8)));
      const uint16_t limit = static_cast<uint16_t>(std::min(count, 254));
      // With 300 bytes and the difference at 260, the cap wins and 254 is expected.
      EXPECT_EQ(CountDuplicateBytes(key_a, key_b, static_cast<uint16_t>(count)), std::min<int>(at, limit));
      // Zeros end the key from position `at` on; the byte before them is not zero.
      if (count == 0) continue;
      // An empty key is skipped above because its last byte, at count - 1, would lie before the
      // block.
      const auto z = std::make_unique<uint8_t[]>(size);
      std::fill(z.get(), z.get() + at, 0x5A);
      std::fill(z.get() + at, z.get() + count, 0);
      EXPECT_EQ(CountTrailingZeroBytes(z.get() + count - 1, static_cast<uint16_t>(count)),
                std::min<int>(count - at, limit));
    }
  }
}

}  // namespace
}  // namespace orvelle::db
