// AssignConvertedValue: one table of (source type, value, target type) -> (target value, out-of-range flag), and
// the float sources that raise.
#include "db/lib/eval/clamped_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "db/lib/tests/support/expr_value_support.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using namespace test;  // NOLINT: value builders.

// A timestamp counts milliseconds and a date counts days, so a date's timestamp is its day number
// times this: 1899-12-30 is day 693,594, giving 59,926,521,600,000.
constexpr int64_t kMSecsPerDay = 86'400'000;

struct Case {
  const char* name;
  V source;
  uint8_t to_type;
  std::string expected;  // Describe() of the target; "untouched" when the target keeps its bytes.
  bool out_of_range;
  // Rows may leave this out; it matters for BCD targets, where the integer -3 with 2 decimals
  // becomes -3.00.
  uint8_t to_decimals = 0;
};

// Covers clamping, truncation and rounding at their edges. Some rows lose information without
// raising the flag: -2.9 becomes -2, SmallInt -1 becomes Word 65535 by keeping its bits, and 2^53
// + 1 becomes 9007199254740992 because a double cannot hold the odd value. Decimals round instead
// of truncating: 0.00025 times 10,000 is 2.5, which goes to the even 2 and gives 0.0002.
TEST(ClampedConversion, Table) {
  const std::vector<Case> cases = {
      {"integer 100,000 to smallint clamps", Int(100000), kDataTypeSmallInt, "32767", true},
      {"integer -100,000 to smallint clamps", Int(-100000), kDataTypeSmallInt, "-32768", true},
      {"word above 32,767 to smallint", Word(40000), kDataTypeSmallInt, "32767", true},
      {"boolean to smallint", {kDataTypeBoolean, int64_t{-1}}, kDataTypeSmallInt, "1", false},
      {"float -1.5 to word", Flt(-1.5), kDataTypeWord, "0", true},
      {"smallint -1 to word keeps its bits", Small(-1), kDataTypeWord, "65535", false},
      {"largeint to word clamps", Large(70000), kDataTypeWord, "65535", true},
      {"float truncated toward zero", Flt(-2.9), kDataTypeInteger, "-2", false},
      {"float beyond integer clamps", Flt(1e12), kDataTypeInteger, "2147483647", true},
      {"decimal truncated", Dec(-29999, 4), kDataTypeInteger, "-2", false},
      {"decimal clamped to smallint", Dec(400000000, 2), kDataTypeSmallInt, "32767", true},
      {"word zero-extended", Word(65535), kDataTypeInteger, "65535", false},
      {"largeint clamps to integer", Large(int64_t{1} << 40), kDataTypeInteger, "2147483647", true},
      {"float to largeint truncated", Flt(-9.5e15), kDataTypeLargeInt, "-9500000000000000", false},
      {"integer to boolean", Int(-7), kDataTypeBoolean, "TRUE", false},
      {"zero to boolean", Large(0), kDataTypeBoolean, "FALSE", false},
      {"integer to float", Large((int64_t{1} << 53) + 1), kDataTypeFloat, "9007199254740992", false},
      {"decimal to float", Dec(12345, 4), kDataTypeFloat, "1.2345", false},
      {"integer to decimal", Int(-3), kDataTypeBcd, "-3.00", false, 2},
      {"largeint beyond the currency range clamps", Large(std::numeric_limits<int64_t>::max()), kDataTypeBcd,
       "922337203685477.0000", true, 4},
      {"float to decimal rounds half to even", Flt(0.00025), kDataTypeBcd, "0.0002", false, 4},
      {"timestamp to date", Stamp(static_cast<double>(DayNumber(2024, 1, 1) * kMSecsPerDay + 5)), kDataTypeDate,
       std::to_string(DayNumber(2024, 1, 1)), false},
      {"timestamp 0 to date clamps to day 1", Stamp(0), kDataTypeDate, "1", true},
      {"negative timestamp to date clamps", Stamp(-1), kDataTypeDate, "1", true},
      {"date to timestamp", Date(1899, 12, 30), kDataTypeTimeStamp, "59926521600000", false},
      {"same type is no pair", Int(5), kDataTypeInteger, "untouched", false},
      {"text source is no pair", Str("5"), kDataTypeInteger, "untouched", false},
      {"float to boolean is no pair", Flt(1), kDataTypeBoolean, "untouched", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEExprToken source, target;
    Fill(source, c.source);
    PrepareResult(target, c.to_type, c.to_decimals);
    // Starts as the opposite of the expected flag, so the check below passes only if the
    // conversion writes the flag itself, also for the pairs it does not convert.
    bool out_of_range = !c.out_of_range;
    AssignConvertedValue(c.source.type, source.Value(), c.to_type, c.to_decimals, target.Value(), out_of_range);
    EXPECT_EQ(out_of_range, c.out_of_range);
    if (c.expected == "untouched") {
      // A pair without a conversion must leave the prepared target alone, and 0xEE in the first
      // byte is the sign of that.
      EXPECT_EQ(target.Value()[0], 0xEE);
    } else {
      EXPECT_EQ(Describe(target), c.expected);
    }
  }
}

// The limit here is 64 bits, not the target's range: 1e12 fits 64 bits and is clamped to an
// Integer in the table above, while 1e19 exceeds about 9.22e18 and raises even for a SmallInt. For
// BCD the scaled value counts, so 1e16 times 10,000 is 1e20 and raises too.
TEST(ClampedConversion, FloatsBeyond64BitsOrNaNRaise) {
  // The expected text and flag of these rows are placeholders; the loop reads only the source and
  // the target type.
  const std::vector<Case> cases = {
      {"NaN to integer", Flt(std::nan("")), kDataTypeInteger, "", false},
      {"1e19 to smallint", Flt(1e19), kDataTypeSmallInt, "", false},
      {"-1e300 to largeint", Flt(-1e300), kDataTypeLargeInt, "", false},
      {"1e16 to decimal (x 10,000 beyond 64 bits)", Flt(1e16), kDataTypeBcd, "", false},
      {"NaN timestamp to date", Stamp(std::nan("")), kDataTypeDate, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEExprToken source, target;
    Fill(source, c.source);
    PrepareResult(target, c.to_type);
    bool out_of_range = false;
    // One exception type covers both causes, since NaN is also reported as rtl::EOverflowError.
    EXPECT_THROW(AssignConvertedValue(c.source.type, source.Value(), c.to_type, 0, target.Value(), out_of_range),
                 rtl::EOverflowError);
  }
}

}  // namespace
}  // namespace orvelle::db
