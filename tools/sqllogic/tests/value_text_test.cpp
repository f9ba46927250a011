// Result values as the runner writes them, by type letter. Reals and dates are checked against Python ("%.3f" of
// the same double, and date.fromordinal, whose day 1 is 0001-01-01 as the engine's day numbers); the other
// conventions (NULL, "(empty)", "@" for bytes outside printable ASCII, cut toward zero, booleans 1 or 0) as one
// table of cases over every value type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/bcd.h"
#include "platform/testing/python_oracle.h"
#include "tools/sqllogic/value_text.h"

namespace orvelle::tools {
namespace {

// Copies the value as it lies in memory, which is how the formatter loads it again. The type
// argument fixes the width, so it must be named where a literal would give another one, as in
// Bytes<int16_t>(1) for a BOOLEAN.
template <typename T>
std::string Bytes(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

TEST(ValueText, RealsHaveThreeDecimalsAsPythonRoundsThem) {
  // Values such as 0.0005 and 2.0005 look like ties in decimal but are not exact as doubles, so
  // the result depends on the stored value. -0.0004 rounds to zero but keeps its sign, and 1e300
  // needs 301 digits before the point.
  const std::vector<double> values = {0.0,     -0.0,    1.0,    -4.75,      2.0005,    0.0005,  -0.0004,
                                      1e15,    -1e-9,   3.5,    1.0 / 3.0,  2.675,     1e300,   -123456.7895,
                                      0.1235,  99.9995, 7.0 / 2, -2147483648.0, 4.5e-3};
  // Each double travels as the hexadecimal form of its eight bytes, so no decimal conversion on
  // the way can change it. "<d" reads them as little-endian, which the copied bytes must therefore
  // be.
  std::string script = "import struct, sys\nfor h in sys.stdin.read().split():\n"
                       "    print('%.3f' % struct.unpack('<d', bytes.fromhex(h))[0])\n";
  std::string input;
  std::string expected_ours;
  for (const double value : values) {
    uint8_t raw[8];
    std::memcpy(raw, &value, 8);
    for (const uint8_t b : raw) {
      static constexpr char kHex[] = "0123456789abcdef";
      input += kHex[b >> 4];
      input += kHex[b & 15];
    }
    input += "\n";
    expected_ours += FormatLogicReal(value) + "\n";
    // The same number must come out when it goes through the whole path as a FLOAT with the letter
    // R.
    EXPECT_EQ(FormatLogicValue('R', db::kDataTypeFloat, 0, Bytes(value), false), FormatLogicReal(value));
  }
  EXPECT_EQ(expected_ours, test_support::PythonOutput(script, input));
}

TEST(ValueText, DatesAreWrittenAsPythonWritesTheirOrdinal) {
  // The days sit on both sides of calendar borders: 59 and 60 are 28 February and 1 March of year
  // 1, 365 and 366 the turn to year 2, and 730179 is 29 February 2000. 3652059 is 9999-12-31, the
  // last day Python can write; it also refuses days below 1, so none may be added here.
  const std::vector<int32_t> days = {1, 31, 59, 60, 365, 366, 693594, 693595, 730119, 730179, 730180, 738886,
                                     739598, 2914000, 3652059};
  std::string input;
  std::string ours;
  for (const int32_t day : days) {
    input += std::to_string(day) + "\n";
    ours += FormatLogicValue('T', db::kDataTypeDate, 0, Bytes(day), false) + "\n";
  }
  const std::string script =
      "import datetime, sys\nfor d in sys.stdin.read().split():\n"
      "    print(datetime.date.fromordinal(int(d)).isoformat())\n";
  EXPECT_EQ(ours, test_support::PythonOutput(script, input));
}

TEST(ValueText, EveryTypeByLetter) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t sub_type;
    std::string bytes;
    bool is_null;
    const char* as_i;
    const char* as_r;
    const char* as_t;
  };
  // The decimal's bytes come from the library's own conversion, so the test does not depend on
  // their layout. The trailing zero of "-12.50" is not kept: the letter T gives "-12.5" and R
  // gives "-12.500".
  rtl::Bcd bcd = rtl::StrToBcd("-12.50", rtl::FormatSettings{});
  std::string bcd_bytes(rtl::Bcd::kSize, '\0');
  bcd.ToBytes(bcd_bytes.data());
  const std::vector<Case> cases = {
      {"integer", db::kDataTypeInteger, 0, Bytes<int32_t>(-2147483647 - 1), false, "-2147483648",
       "-2147483648.000", "-2147483648"},
      {"smallint", db::kDataTypeSmallInt, 0, Bytes<int16_t>(-7), false, "-7", "-7.000", "-7"},
      {"word", db::kDataTypeWord, 0, Bytes<uint16_t>(65535), false, "65535", "65535.000", "65535"},
      {"largeint", db::kDataTypeLargeInt, 0, Bytes<int64_t>(-9007199254740993), false, "-9007199254740993",
       "-9007199254740992.000", "-9007199254740993"},
      {"float cut toward zero", db::kDataTypeFloat, 0, Bytes(-3.99), false, "-3", "-3.990", "-3.99"},
      {"float 3.5", db::kDataTypeFloat, 0, Bytes(3.5), false, "3", "3.500", "3.5"},
      {"boolean true", db::kDataTypeBoolean, 0, Bytes<int16_t>(1), false, "1", "1.000", "1"},
      {"boolean false", db::kDataTypeBoolean, 0, Bytes<int16_t>(0), false, "0", "0.000", "0"},
      {"decimal", db::kDataTypeBcd, 0, bcd_bytes, false, "-12", "-12.500", "-12.5"},
      {"date", db::kDataTypeDate, 0, Bytes<int32_t>(693594), false, "693594", "693594.000", "1899-12-30"},
      {"time", db::kDataTypeTime, 0, Bytes<int32_t>(13 * 3600000 + 5 * 60000 + 9000), false, "47109000",
       "47109000.000", "13:05:09"},
      {"time with milliseconds", db::kDataTypeTime, 0, Bytes<int32_t>(61001), false, "61001", "61001.000",
       "00:01:01.001"},
      {"timestamp", db::kDataTypeTimeStamp, 0, Bytes(693595.0 * 86400000 + 3600000), false, "59926611600000",
       "59926611600000.000", "1899-12-31 01:00:00"},
      {"text", db::kDataTypeString, 0, std::string("Kiel\0junk", 9), false, "0", "0.000", "Kiel"},
      {"text with a number", db::kDataTypeString, 0, std::string("-42.5xyz\0", 9), false, "-42", "-42.500",
       "-42.5xyz"},
      {"text outside printable ASCII", db::kDataTypeString, 0, "a\tb\xc3\xa4~\x7f", false, "0", "0.000",
       "a@b@@~@"},
      {"empty text", db::kDataTypeString, 0, std::string("\0\0", 2), false, "(empty)", "(empty)", "(empty)"},
      {"fixed char keeps blanks", db::kDataTypeString, db::kSubTypeFixedChar, "ab  ", false, "0", "0.000",
       "ab  "},
      {"memo", db::kDataTypeBlob, db::kSubTypeMemo, std::string("line\nnext\0", 10), false, "0", "0.000",
       "line@next"},
      {"null integer", db::kDataTypeInteger, 0, Bytes<int32_t>(5), true, "NULL", "NULL", "NULL"},
      {"null text", db::kDataTypeString, 0, "x", true, "NULL", "NULL", "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogicValue('I', c.type, c.sub_type, c.bytes, c.is_null), c.as_i);
    EXPECT_EQ(FormatLogicValue('R', c.type, c.sub_type, c.bytes, c.is_null), c.as_r);
    EXPECT_EQ(FormatLogicValue('T', c.type, c.sub_type, c.bytes, c.is_null), c.as_t);
  }
}

}  // namespace
}  // namespace orvelle::tools
