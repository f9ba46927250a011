// Little-endian packing: each width and sign against Python's struct module, and the round trip.
#include "db/lib/base/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test_support::Hex;

// Packs one value the way the row says and returns its bytes in hex, the round trip checked on the way.
template <typename T>
std::string Packed(T value) {
  uint8_t bytes[sizeof(T)] = {};
  PutLittleEndian<T>(bytes, value);
  EXPECT_EQ(GetLittleEndian<T>(bytes), value);
  return Hex(bytes, sizeof(T));
}

TEST(LittleEndian, MatchesPythonStruct) {
  struct Case {
    const char* format;  // Python struct format of the value.
    std::string value;   // The value as Python reads it.
    std::string ours;    // Our bytes of the same value.
  };
  const Case cases[] = {
      {"<B", "171", Packed<uint8_t>(0xAB)},
      {"<b", "-1", Packed<int8_t>(-1)},
      {"<H", "4660", Packed<uint16_t>(0x1234)},
      {"<h", "-2", Packed<int16_t>(-2)},
      {"<h", "-32768", Packed<int16_t>(INT16_MIN)},
      {"<I", "287454020", Packed<uint32_t>(0x11223344)},
      {"<i", "-123456789", Packed<int32_t>(-123456789)},
      {"<i", "-2147483648", Packed<int32_t>(INT32_MIN)},
      {"<Q", "18364758544493064720", Packed<uint64_t>(0xFEDCBA9876543210ull)},
      {"<q", "-9223372036854775808", Packed<int64_t>(INT64_MIN)},
      {"<q", "59926521600000", Packed<int64_t>(59926521600000)},
  };
  std::string input;
  for (const Case& c : cases) input += std::string(c.format) + " " + c.value + "\n";
  const std::string out = test_support::PythonOutput(
      "import struct, sys\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    fmt, value = line.split()\n"
      "    print(struct.pack(fmt, int(value)).hex())\n",
      input);
  std::vector<std::string> expected;
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.push_back(out.substr(start, end - start));
  }
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].format) + " " + cases[i].value);
    EXPECT_EQ(cases[i].ours, expected[i]);
  }
}

TEST(LittleEndian, DoublesAreIeeeBinary64) {
  struct Case {
    double value;
    const char* bytes;
  };
  const Case cases[] = {
      {1.0, "000000000000f03f"},
      {-2.5, "00000000000004c0"},
      {0.0, "0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    uint8_t bytes[8] = {};
    PutLittleEndianDouble(bytes, c.value);
    EXPECT_EQ(Hex(bytes, 8), c.bytes);
    EXPECT_EQ(GetLittleEndianDouble(bytes), c.value);
  }
}

TEST(LittleEndian, NeedsNoAlignment) {
  uint8_t buffer[11] = {};
  PutLittleEndian<uint64_t>(buffer + 3, 0x0102030405060708ull);
  EXPECT_EQ(Hex(buffer, 11), "0000000807060504030201");
  EXPECT_EQ(GetLittleEndian<uint32_t>(buffer + 5), 0x03040506u);
  static_assert([] {
    uint8_t b[4] = {};
    PutLittleEndian<int32_t>(b, -2);
    return GetLittleEndian<int32_t>(b) == -2 && b[0] == 0xFE && b[3] == 0xFF;
  }());
}

// A read at run time gives what the bytes say, weighted by their places, for every width and sign, from every start
// within a word, over bytes with the top bit set and clear (the sign of a narrow signed value among them), and the
// same value the compiler computes for the same bytes.
TEST(LittleEndian, ReadsTheBytesWhereverTheyStart) {
  constexpr uint8_t kBytes[] = {0x81, 0x7F, 0x00, 0xFF, 0x12, 0xC3, 0x80, 0x01, 0xFE, 0x34, 0x56, 0x9A, 0xBC, 0x00, 0xEF};
  // The bytes of a buffer the compiler cannot see through, so that the reads below happen at run time.
  volatile uint8_t source[sizeof(kBytes)];
  for (std::size_t i = 0; i < sizeof(kBytes); ++i) source[i] = kBytes[i];
  uint8_t bytes[sizeof(kBytes)];
  for (std::size_t i = 0; i < sizeof(kBytes); ++i) bytes[i] = source[i];
  const auto check = [&]<typename T>(T /*type*/, const char* name) {
    for (std::size_t start = 0; start + sizeof(T) <= sizeof(kBytes) && start < 8; ++start) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(start));
      uint64_t weighted = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) weighted |= uint64_t{kBytes[start + i]} << (8 * i);
      EXPECT_EQ(GetLittleEndian<T>(bytes + start), static_cast<T>(weighted));
      uint8_t back[sizeof(T)] = {};
      PutLittleEndian<T>(back, GetLittleEndian<T>(bytes + start));
      EXPECT_EQ(Hex(back, sizeof(T)), Hex(kBytes + start, sizeof(T)));
    }
  };
  check(uint8_t{}, "uint8");
  check(int8_t{}, "int8");
  check(uint16_t{}, "uint16");
  check(int16_t{}, "int16");
  check(uint32_t{}, "uint32");
  check(int32_t{}, "int32");
  check(uint64_t{}, "uint64");
  check(int64_t{}, "int64");
  static_assert(GetLittleEndian<int16_t>(kBytes) == static_cast<int16_t>(0x7F81));
  static_assert(GetLittleEndian<int32_t>(kBytes + 3) == static_cast<int32_t>(0x80C312FF));
  static_assert(GetLittleEndian<uint64_t>(kBytes + 5) == 0xBC9A5634FE0180C3ull);
  EXPECT_EQ(GetLittleEndian<int16_t>(bytes), static_cast<int16_t>(0x7F81));
  EXPECT_EQ(GetLittleEndian<int32_t>(bytes + 3), static_cast<int32_t>(0x80C312FF));
  EXPECT_EQ(GetLittleEndian<uint64_t>(bytes + 5), 0xBC9A5634FE0180C3ull);
}

// The bytes the compiler writes for each value (the byte-wise form), to set beside the writes made at run time.
template <typename T, std::size_t N>
constexpr std::array<std::array<uint8_t, sizeof(T)>, N> ConstantBytes(const std::array<T, N>& values) {
  std::array<std::array<uint8_t, sizeof(T)>, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) PutLittleEndian<T>(bytes[i].data(), values[i]);
  return bytes;
}

// Writes each value at run time from every start within a word into a buffer of marker bytes, and requires the
// value's bytes weighted by their places, the compiler's bytes for it, the markers around them untouched and the
// value read back.
template <typename T, std::size_t N>
void CheckWrites(const char* name, const std::array<T, N>& values,
                 const std::array<std::array<uint8_t, sizeof(T)>, N>& constant) {
  constexpr uint8_t kMarker = 0xA5;
  for (std::size_t v = 0; v < N; ++v) {
    // A value the compiler cannot see through, so that the writes below happen at run time.
    volatile T hidden = values[v];
    const T value = hidden;
    const auto bits = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    uint8_t weighted[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) weighted[i] = static_cast<uint8_t>(bits >> (8 * i));
    for (std::size_t start = 0; start < 8; ++start) {
      SCOPED_TRACE(std::string(name) + " value " + std::to_string(v) + " from " + std::to_string(start));
      uint8_t buffer[8 + sizeof(T) + 8];
      for (uint8_t& byte : buffer) byte = kMarker;
      PutLittleEndian<T>(buffer + start, value);
      EXPECT_EQ(Hex(buffer + start, sizeof(T)), Hex(weighted, sizeof(T)));
      EXPECT_EQ(Hex(buffer + start, sizeof(T)), Hex(constant[v].data(), sizeof(T)));
      for (std::size_t i = 0; i < sizeof(buffer); ++i) {
        if (i < start || i >= start + sizeof(T)) {
          EXPECT_EQ(buffer[i], kMarker) << "byte " << i;
        }
      }
      EXPECT_EQ(GetLittleEndian<T>(buffer + start), value);
    }
  }
}

// A write at run time lays down the same bytes for every width and sign as the byte-wise form, wherever it starts.
TEST(LittleEndian, WritesTheBytesWhereverTheyStart) {
  static constexpr std::array<uint8_t, 5> kUint8 = {0x00, 0x7F, 0x80, 0xFF, 0x5A};
  static constexpr std::array<int8_t, 5> kInt8 = {0, -1, -2, INT8_MIN, INT8_MAX};
  static constexpr std::array<uint16_t, 6> kUint16 = {0x0000, 0x00FF, 0xFF00, 0x8001, 0xFFFF, 0x1234};
  static constexpr std::array<int16_t, 6> kInt16 = {0, -1, -2, INT16_MIN, INT16_MAX, 0x7F80};
  static constexpr std::array<uint32_t, 5> kUint32 = {0, 0x11223344, 0x80000000, 0xFFFFFFFF, 0x00FF00FF};
  static constexpr std::array<int32_t, 6> kInt32 = {-1, INT32_MIN, INT32_MAX, -123456789, 0x00800080, 1};
  static constexpr std::array<uint64_t, 5> kUint64 = {0, 0xFEDCBA9876543210ull, UINT64_MAX, 0x8000000000000001ull,
                                                      0x00000000FFFFFFFFull};
  static constexpr std::array<int64_t, 6> kInt64 = {-1, INT64_MIN, INT64_MAX, -2, 59926521600000, -59926521600000};
  static constexpr auto kUint8Bytes = ConstantBytes(kUint8);
  static constexpr auto kInt8Bytes = ConstantBytes(kInt8);
  static constexpr auto kUint16Bytes = ConstantBytes(kUint16);
  static constexpr auto kInt16Bytes = ConstantBytes(kInt16);
  static constexpr auto kUint32Bytes = ConstantBytes(kUint32);
  static constexpr auto kInt32Bytes = ConstantBytes(kInt32);
  static constexpr auto kUint64Bytes = ConstantBytes(kUint64);
  static constexpr auto kInt64Bytes = ConstantBytes(kInt64);
  static_assert(kInt16Bytes[2][0] == 0xFE && kInt16Bytes[2][1] == 0xFF);
  static_assert(kUint32Bytes[1][0] == 0x44 && kUint32Bytes[1][3] == 0x11);
  CheckWrites("uint8", kUint8, kUint8Bytes);
  CheckWrites("int8", kInt8, kInt8Bytes);
  CheckWrites("uint16", kUint16, kUint16Bytes);
  CheckWrites("int16", kInt16, kInt16Bytes);
  CheckWrites("uint32", kUint32, kUint32Bytes);
  CheckWrites("int32", kInt32, kInt32Bytes);
  CheckWrites("uint64", kUint64, kUint64Bytes);
  CheckWrites("int64", kInt64, kInt64Bytes);
}

}  // namespace
}  // namespace orvelle::db
