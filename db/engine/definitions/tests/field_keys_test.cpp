// EncodeFieldKey: the key bytes of each data type, the string rules (terminator, DataSize bound, case), the BCD
// rounding and errors, and the order property: key byte order equals value order.
#include "db/engine/definitions/field_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

using test_support::Hex;

constexpr uint8_t kGuard = 0xEE;  // Fills the key buffer beyond the key slot; must stay untouched.

// SetFieldDataSize must run before the definition is used: Text sizes its buffers by DataSize, and
// Key and the order check take the key slot size from the same definition.
TZODAVEFieldDefinition Field(uint8_t data_type, uint8_t sub_type = 0, uint16_t length = 0) {
  TZODAVEFieldDefinition d{.DataType = data_type, .SubType = sub_type, .Length = length};
  SetFieldDataSize(d);
  return d;
}

// A field value buffer of the definition's DataSize.
struct Value {
  std::vector<uint8_t> bytes;
};

// The width comes from T, so callers name it. Int<uint16_t>(1) gives the two bytes 01 00, while a
// plain Int(1) would deduce int and give four.
template <typename T>
Value Int(T v) {
  Value value{std::vector<uint8_t>(sizeof(T))};
  PutLittleEndian<T>(value.bytes.data(), v);
  return value;
}
// Its signature also lets it be passed by name as the make_value of the float, money and timestamp
// order checks.
Value Double(double v) {
  Value value{std::vector<uint8_t>(8)};
  PutLittleEndianDouble(value.bytes.data(), v);
  return value;
}
// The zero fill supplies the terminator whenever the text is shorter than DataSize. A text of
// DataSize bytes or more is cut there and has none, so callers that want a terminated value must
// stay below that size.
Value Text(const TZODAVEFieldDefinition& d, std::string_view text) {
  Value value{std::vector<uint8_t>(static_cast<std::size_t>(d.DataSize), 0)};
  std::memcpy(value.bytes.data(), text.data(), std::min(text.size(), value.bytes.size()));
  return value;
}
// Takes more digits than a currency value can hold, which the overflow check of the BCD test
// relies on.
Value Bcd(std::string_view text) {
  Value value{std::vector<uint8_t>(rtl::Bcd::kSize)};
  rtl::StrToBcd(text).ToBytes(value.bytes.data());
  return value;
}
// One unit is 0.0001, so 15000 units are 1.5. Comparing units as integers therefore gives the same
// order as comparing the decimal values, and the BCD order check can work on int64_t.
Value Currency(int64_t units) {
  Value value{std::vector<uint8_t>(rtl::Bcd::kSize)};
  CurrencyToBcdBytes(rtl::Currency::FromUnits(units), value.bytes.data(), 4);
  return value;
}

// The key bytes after the null-indicator byte, in hex; the buffer around the slot is checked on the way.
std::string Key(const TZODAVEFieldDefinition& d, const Value& value, uint32_t locale = 0,
                bool case_insensitive = false) {
  const std::size_t key_size = static_cast<std::size_t>(GetFieldKeySize(d));
  // One null-indicator byte, then the key slot, then eight guard bytes that reveal a write past
  // the end.
  std::vector<uint8_t> buffer(1 + key_size + 8, kGuard);
  // The slot has to be zeroed first because a string key leaves the bytes after its terminator as
  // they were; with the guard value there, the expected hex would not match.
  std::fill(buffer.begin(), buffer.begin() + 1 + key_size, uint8_t{0});
  buffer[0] = 0x5A;  // The null indicator belongs to the key builder.
  EncodeFieldKey(d, value.bytes.data(), buffer.data(), locale, case_insensitive);
  EXPECT_EQ(buffer[0], 0x5A);
  // A failed expectation does not stop the helper, so the key is still returned and the caller's
  // own comparison reports as well.
  EXPECT_TRUE(std::all_of(buffer.begin() + 1 + key_size, buffer.end(), [](uint8_t b) { return b == kGuard; }))
      << "written past the key slot";
  return Hex(buffer.data() + 1, key_size);
}

// The expected keys are written out by hand as hex rather than computed, so a change of the stored
// key format shows up here even if it still preserves the order.
TEST(FieldKeys, EachTypeWritesItsKeyBytes) {
  // Kept in a variable because Text needs the same definition for its buffer. Length 5 gives a
  // DataSize of 6, so "abcde" still ends in a zero byte.
  const TZODAVEFieldDefinition varchar5 = Field(kDataTypeString, 0, 5);
  const TZODAVEFieldDefinition bytes3 = Field(kDataTypeBytes, 0, 3);
  struct Case {
    const char* name;
    TZODAVEFieldDefinition field;
    Value value;
    const char* key;
  };
  // Signed integers appear high byte first with the sign bit flipped: -1 is ffffffff and becomes
  // 7fffffff, 1 becomes 80000001. Word and boolean are just high byte first. A positive double
  // gets its sign bit flipped (3ff0... to bff0...), a negative one has all bits inverted (bff0...
  // to 400f...), and -0 takes the key of +0. BCD goes through ten-thousandths: 1.5 is 15000, or
  // 3a98, with the sign bit flipped. Bytes, varbytes, BLOB references and code 13 keep their
  // stored byte order.
  const Case cases[] = {
      {"string", varchar5, Text(varchar5, "ab"), "616200000000"},
      {"string, full", varchar5, Text(varchar5, "abcde"), "616263646500"},
      {"date 1899-12-30", Field(kDataTypeDate), Int<int32_t>(693594), "800a955a"},
      {"integer -1", Field(kDataTypeInteger), Int<int32_t>(-1), "7fffffff"},
      {"autoinc 1", Field(kDataTypeInteger, kSubTypeAutoInc), Int<int32_t>(1), "80000001"},
      {"time 12:00", Field(kDataTypeTime), Int<int32_t>(43200000), "82932e00"},
      {"boolean true", Field(kDataTypeBoolean), Int<uint16_t>(1), "0001"},
      {"word 65535", Field(kDataTypeWord), Int<uint16_t>(65535), "ffff"},
      {"smallint -2", Field(kDataTypeSmallInt), Int<int16_t>(-2), "7ffe"},
      {"float 1.0", Field(kDataTypeFloat), Double(1.0), "bff0000000000000"},
      {"money -1.0", Field(kDataTypeFloat, kSubTypeMoney), Double(-1.0), "400fffffffffffff"},
      {"float -0 as +0", Field(kDataTypeFloat), Double(-0.0), "8000000000000000"},
      {"timestamp 1899-12-30", Field(kDataTypeTimeStamp), Double(59926521600000.0), "c2cb405d842c0000"},
      {"largeint min", Field(kDataTypeLargeInt), Int<int64_t>(std::numeric_limits<int64_t>::min()),
       "0000000000000000"},
      {"BCD 1.5", Field(kDataTypeBcd), Bcd("1.5"), "8000000000003a98"},
      {"BCD -0.0001", Field(kDataTypeBcd), Bcd("-0.0001"), "7fffffffffffffff"},
      {"BCD precision 0", Field(kDataTypeBcd), Value{std::vector<uint8_t>(34, 0)}, "8000000000000000"},
      {"bytes", bytes3, Value{{0x00, 0xFF, 0x10}}, "00ff10"},
      {"varbytes", Field(kDataTypeVarBytes, 0, 2), Value{{0x41, 0x00}}, "4100"},
      {"BLOB reference", Field(kDataTypeBlob, kSubTypeMemo), Int<uint64_t>(0x0807060504030201ull),
       "0102030405060708"},
      {"code 13", Field(13, 0, 2), Value{{0x12, 0x34}}, "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Key(c.field, c.value), c.key);
  }
}

TEST(FieldKeys, StringKeysStopAtTheTerminatorAndTheFieldSize) {
  const TZODAVEFieldDefinition varchar3 = Field(kDataTypeString, 0, 3);  // DataSize 4.
  // A damaged record whose value has no terminator: exactly DataSize bytes are copied.
  EXPECT_EQ(Key(varchar3, Value{{'a', 'b', 'c', 'd'}}), "61626364");
  // Bytes after the terminator do not reach the key: the rest of the slot keeps the caller's zeros.
  EXPECT_EQ(Key(varchar3, Value{{'a', 0, 'x', 'y'}}), "61000000");
  // The case-insensitive path has to stop at the terminator too: 'a' (61) becomes 'A' (41), and x
  // and y still stay out of the key.
  EXPECT_EQ(Key(varchar3, Value{{'a', 0, 'x', 'y'}}, 0, /*case_insensitive=*/true), "41000000");
}

TEST(FieldKeys, CaseInsensitiveKeysUpperCaseByTheLocale) {
  const TZODAVEFieldDefinition varchar20 = Field(kDataTypeString, 0, 20);
  struct Case {
    uint32_t locale;
    const char* a;
    const char* b;
    bool case_insensitive;
    bool equal;
  };
  // The rows with case_insensitive false show that case is folded on request, not by the locale
  // alone. The last row shows that folding does not make different letters equal.
  const Case cases[] = {
      {0, "abc", "ABC", true, true},
      {0, "abc", "ABC", false, false},
      {0x0407, "abc", "ABC", true, true},
      {0x0407, "müller", "MÜLLER", true, true},
      {0x0407, "müller", "MÜLLER", false, false},
      {0x0409, "straße", "STRAßE", true, true},   // ß keeps its two bytes.
      {0x0409, "abc", "abd", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " locale " + std::to_string(c.locale));
    const std::string a = Key(varchar20, Text(varchar20, c.a), c.locale, c.case_insensitive);
    const std::string b = Key(varchar20, Text(varchar20, c.b), c.locale, c.case_insensitive);
    // Compares the equality of the two keys with the expected flag, so one table covers both equal
    // and different pairs; the hex of both keys is printed on failure.
    EXPECT_EQ(a == b, c.equal) << a << " " << b;
  }
  // The upper-cased key of a case-insensitive index is the upper-case text.
  EXPECT_EQ(Key(varchar20, Text(varchar20, "müller"), 0x0407, true), Key(varchar20, Text(varchar20, "MÜLLER")));
}

// Two inputs that round to the same ten-thousandth must share a key: 1.23451 and 1.23454 both
// become 12345 units, 1.23455 becomes 12346 and -1.23455 becomes -12346.
TEST(FieldKeys, BcdKeysRoundBeyondTheFourthPlaceAndPassErrorsOn) {
  const TZODAVEFieldDefinition decimal = Field(kDataTypeBcd);
  EXPECT_EQ(Key(decimal, Bcd("1.23451")), Key(decimal, Bcd("1.23454")));
  EXPECT_EQ(Key(decimal, Bcd("1.23455")), Key(decimal, Bcd("1.2346")));   // Half away from zero.
  EXPECT_EQ(Key(decimal, Bcd("-1.23455")), Key(decimal, Bcd("-1.2346")));
  // Guards the equalities above: an encoder that also dropped the fourth place would pass them,
  // but would give these two values one key.
  EXPECT_NE(Key(decimal, Bcd("1.2345")), Key(decimal, Bcd("1.2346")));

  // Indicator byte plus the eight bytes of a BCD key. The encoder is called directly here because
  // the exception is what counts, not the key bytes.
  std::array<uint8_t, 1 + 8> key{};
  Value malformed = Bcd("12");
  // Overwrites the digit pair 12 of a well-formed value, so the high nibble is 10 while the rest
  // of the value stays valid.
  malformed.bytes[2] = 0xA1;  // A digit nibble above 9.
  EXPECT_THROW(EncodeFieldKey(decimal, malformed.bytes.data(), key.data(), 0, false), rtl::EConvertError);
  // Each digit is valid here, so the failure comes from the range. A currency value is a 64-bit
  // count of ten-thousandths and ends near 922337203685477.5807.
  const Value too_large = Bcd("12345678901234567890");  // Beyond the currency range.
  EXPECT_THROW(EncodeFieldKey(decimal, too_large.bytes.data(), key.data(), 0, false), rtl::EOverflowError);
}

// Key byte order equals value order: for random pairs of values of one type, the sign of the value comparison
// equals the sign of the key comparison (memcmp over the key slot).
template <typename T, typename MakeValue>
void ExpectOrderPreserved(const char* name, const TZODAVEFieldDefinition& field, const std::vector<T>& values,
                          MakeValue make_value) {
  SCOPED_TRACE(name);
  const std::size_t key_size = static_cast<std::size_t>(GetFieldKeySize(field));
  // Each value is encoded once and keys[i] belongs to values[i]; the pair loops below then only
  // compare.
  std::vector<std::vector<uint8_t>> keys;
  for (const T& v : values) {
    const Value value = make_value(v);
    // A fresh zeroed key for each value. For strings the zeros after the text make "a" sort before
    // "ab", since memcmp runs over the whole slot.
    std::vector<uint8_t> key(1 + key_size, 0);
    EncodeFieldKey(field, value.bytes.data(), key.data(), 0, false);
    keys.push_back(std::move(key));
  }
  // Stops after five failures, as a broken encoding would otherwise report a large part of the 300
  // x 300 pairs.
  int failures = 0;
  for (std::size_t i = 0; i < values.size() && failures < 5; ++i) {
    for (std::size_t j = 0; j < values.size() && failures < 5; ++j) {
      // Uses just operator<, so 0.0 and -0.0 count as equal and must have identical keys. A NaN
      // would count as equal to everything, so the values must not contain one.
      const int by_value = values[i] < values[j] ? -1 : (values[j] < values[i] ? 1 : 0);
      const int raw = std::memcmp(keys[i].data() + 1, keys[j].data() + 1, key_size);
      // memcmp promises the sign of its result, not its size, so it is reduced to -1, 0 or 1
      // before the comparison.
      const int by_key = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
      if (by_value != by_key) {
        ++failures;
        ADD_FAILURE() << "values " << i << " and " << j << ": value order " << by_value << ", key order " << by_key;
      }
    }
  }
}

// Starts with the limits and the values around zero, where a wrong sign bit or byte order shows
// first, then fills up to count. Duplicates are welcome: equal values must give equal keys.
template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& random, std::size_t count) {
  std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T{0}, T{1}};
  // T{-1} would be a narrowing error for an unsigned T, so the statement has to be discarded at
  // compile time.
  if constexpr (std::is_signed_v<T>) values.push_back(T{-1});
  // Drawn as int64_t for each T, so both limits of T must fit in int64_t; uint64_t would not work
  // here.
  std::uniform_int_distribution<int64_t> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  std::uniform_int_distribution<int64_t> small(-1000, 1000);
  while (values.size() < count) {
    // Every third value comes from the small range, so that close neighbours and both signs near
    // zero occur even for 64-bit types.
    const int64_t v = values.size() % 3 == 0 ? small(random) : any(random);
    // Clamping matters for unsigned types: a small value of -5 becomes 0 for uint16_t instead of
    // wrapping to 65531.
    values.push_back(static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(),
                                                        std::numeric_limits<T>::max())));
  }
  return values;
}

// The fixed values cover both zeros, the infinities, the smallest subnormals and the largest
// finite values of each sign.
std::vector<double> RandomDoubles(std::mt19937_64& random, std::size_t count) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                1.0,
                                -1.0};
  std::uniform_int_distribution<uint64_t> bits;
  std::uniform_real_distribution<double> near(-1e6, 1e6);
  while (values.size() < count) {
    // Uniform values in the near range have similar exponents; random bit patterns bring in the
    // very large and very small ones.
    double v = values.size() % 2 == 0 ? near(random) : std::bit_cast<double>(bits(random));
    // A rejected NaN leaves the size unchanged, so the next turn draws another bit pattern.
    if (!std::isnan(v)) values.push_back(v);
  }
  return values;
}

// Builds valid UTF-8 of up to max_chars characters, at most four bytes each. The ranges leave out
// 0, which would end the string early in the key, and the surrogates D800 to DFFF, which UTF-8
// does not allow.
std::string RandomUtf8(std::mt19937_64& random, std::size_t max_chars) {
  static constexpr char32_t kRanges[][2] = {{0x20, 0x7E}, {0x01, 0x1F}, {0xA0, 0x7FF}, {0x800, 0xD7FF},
                                            {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}};
  std::uniform_int_distribution<std::size_t> length(0, max_chars);
  // Picks a range before a character, so one-byte and control characters are as likely to appear
  // as those of the huge upper ranges.
  std::uniform_int_distribution<std::size_t> range(0, std::size(kRanges) - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) {
    const auto& r = kRanges[range(random)];
    const char32_t c = std::uniform_int_distribution<char32_t>(r[0], r[1])(random);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes, for example U+00E9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes, for example U+20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes, for example U+10FFFF becomes F4 8F BF BF.
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

TEST(FieldKeys, KeyOrderEqualsValueOrder) {
  // A fixed seed makes failures repeatable. The generator is shared by the checks in turn, so
  // adding or moving one changes the values of those after it.
  std::mt19937_64 random(20240229);
  constexpr std::size_t kCount = 300;
  auto as_int32 = [](int32_t v) { return Int<int32_t>(v); };
  ExpectOrderPreserved("smallint", Field(kDataTypeSmallInt), RandomIntegers<int16_t>(random, kCount),
                       [](int16_t v) { return Int<int16_t>(v); });
  ExpectOrderPreserved("integer", Field(kDataTypeInteger), RandomIntegers<int32_t>(random, kCount), as_int32);
  ExpectOrderPreserved("autoinc", Field(kDataTypeInteger, kSubTypeAutoInc), RandomIntegers<int32_t>(random, kCount),
                       as_int32);
  ExpectOrderPreserved("date", Field(kDataTypeDate), RandomIntegers<int32_t>(random, kCount), as_int32);
  ExpectOrderPreserved("time", Field(kDataTypeTime), RandomIntegers<int32_t>(random, kCount), as_int32);
  ExpectOrderPreserved("largeint", Field(kDataTypeLargeInt), RandomIntegers<int64_t>(random, kCount),
                       [](int64_t v) { return Int<int64_t>(v); });
  ExpectOrderPreserved("word", Field(kDataTypeWord), RandomIntegers<uint16_t>(random, kCount),
                       [](uint16_t v) { return Int<uint16_t>(v); });
  // Each value appears twice so that equal pairs at different positions are compared too.
  ExpectOrderPreserved("boolean", Field(kDataTypeBoolean), std::vector<uint16_t>{0, 1, 0, 1},
                       [](uint16_t v) { return Int<uint16_t>(v); });
  ExpectOrderPreserved("float", Field(kDataTypeFloat), RandomDoubles(random, kCount), Double);
  ExpectOrderPreserved("money", Field(kDataTypeFloat, kSubTypeMoney), RandomDoubles(random, kCount), Double);
  ExpectOrderPreserved("timestamp", Field(kDataTypeTimeStamp), RandomDoubles(random, kCount), Double);
  // The integers are taken as currency units, so the limits of int64_t test the ends of the range
  // a BCD key can hold.
  ExpectOrderPreserved("BCD", Field(kDataTypeBcd), RandomIntegers<int64_t>(random, kCount), Currency);

  // Ten characters of four bytes fill the 40 bytes and still leave room for the terminator, so
  // Text cuts nothing off.
  const TZODAVEFieldDefinition varchar40 = Field(kDataTypeString, 0, 40);
  // In ascending byte order, with prefixes and the step from 7F to C2, where a comparison of
  // signed bytes would go wrong.
  std::vector<std::string> texts = {"", "a", "ab", "b", "\x7f", "\xc2\x80", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf"};
  while (texts.size() < kCount) texts.push_back(RandomUtf8(random, 10));  // At most 40 bytes.
  ExpectOrderPreserved("string under locale 0", varchar40, texts,
                       [&](const std::string& t) { return Text(varchar40, t); });
}

}  // namespace
}  // namespace orvelle::db
