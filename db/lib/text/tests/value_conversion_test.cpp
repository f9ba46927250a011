// Conversions between the engine's data types: one table of (source type, value, target type) -> (result, target
// value), with the edge cases of every source type. Each row runs in a buffer of exactly the size the contract
// asks for, so a write beyond it is caught by the address sanitizer.
#include "db/lib/text/value_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

// A source value: a text (String, Bytes, VarBytes, BLOB), an integer (integer types, Boolean, Date, Time, and the
// currency units of a BCD) or a double (Float, Timestamp).
using Value = std::variant<std::string, int64_t, double>;

// German writes a decimal comma. The rows show it changing DECIMAL text ("12,50") while FLOAT text
// keeps the point ("1234.5").
enum class Locale { kEnglish, kGerman };

// One row of the table, initialised by position: a row that needs the German locale must also
// spell out both decimals before it.
struct Case {
  const char* name;
  uint8_t from;
  uint16_t from_size;
  // The alternative held here, not the type code, picks the branch in Put(); integers are written
  // as int64_t{...} to select theirs exactly.
  Value input;
  uint8_t to;
  // For text this includes the terminator, and a cut must not split a character: 4 bytes leave
  // room for 3, and of three two-byte characters only the first fits.
  uint16_t to_size;
  // False does not mean the buffer is left alone: the row still states a target value, such as 0,
  // an empty text or, for an unreadable date text, day 693594.
  bool converted;
  std::string expected;  // The target as Describe() renders it.
  uint8_t from_decimals = 0;
  // Places asked of a DECIMAL target: 1 becomes 1.00 with 2. Between two DECIMALs the source's
  // places win, so 12.50 with 2 places stays 12.50 although 4 are asked for.
  uint8_t to_decimals = 0;
  Locale locale = Locale::kEnglish;
};

// Writes the source value in the layout its type code demands, before the conversion runs on the
// same memory. The caller must size the buffer for the text plus its terminator, or for the
// number's width.
void Put(uint8_t type, const Value& input, uint8_t decimals, uint8_t* buffer) {
  if (const auto* text = std::get_if<std::string>(&input)) {
    std::memcpy(buffer, text->data(), text->size());
    // The byte types carry no terminator: a ten-byte BYTES(10) value fills a ten-byte buffer, and
    // one more byte would land outside it.
    if (type != kDataTypeBytes && type != kDataTypeVarBytes) buffer[text->size()] = 0;
    return;
  }
  if (const auto* number = std::get_if<double>(&input)) {
    std::memcpy(buffer, number, sizeof(double));
    return;
  }
  const int64_t value = std::get<int64_t>(input);
  // The argument's type sets how many bytes are copied, so each cast below chooses the stored
  // width.
  auto store = [&](auto typed) { std::memcpy(buffer, &typed, sizeof(typed)); };
  switch (type) {
    case kDataTypeSmallInt:
    case kDataTypeBoolean:
      // A Boolean takes 16 bits and keeps the number given, so the rows can feed 5 and -1 as true.
      return store(static_cast<int16_t>(value));
    case kDataTypeWord:
      return store(static_cast<uint16_t>(value));
    case kDataTypeLargeInt:
      return store(value);
    case kDataTypeBcd:
      // Units are ten-thousandths: 125000 with 2 decimals is stored as 12.50.
      return CurrencyToBcdBytes(rtl::Currency::FromUnits(value), buffer, decimals);
    default:
      return store(static_cast<int32_t>(value));
  }
}

// Whole values as integers (time stamps), others in their shortest form.
std::string Shortest(double value) {
  // The bound lies inside the int64_t range, so the cast is defined; NaN fails the first
  // comparison and infinity the second. Without this branch 63839664000000 would come out as
  // 6.3839664e+13.
  if (std::trunc(value) == value && std::fabs(value) < 1e18) return std::to_string(static_cast<int64_t>(value));
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// Renders the target bytes as text, so one string comparison serves the different target types.
// `size` bounds the text and byte cases; the numeric cases read the width of their own type.
std::string Describe(uint8_t type, uint16_t size, const uint8_t* buffer) {
  // The argument only supplies the type; its value is overwritten. Copying avoids reading a number
  // through a pointer of another type.
  auto load = [&](auto typed) {
    std::memcpy(&typed, buffer, sizeof(typed));
    return typed;
  };
  switch (type) {
    case kDataTypeString: {
      // The search stops at the field size, so a target without a terminator shows up as a
      // mismatch instead of a read past its end.
      const auto* end = std::find(buffer, buffer + size, 0);
      if (end == buffer + size) return "<no terminator>";
      return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(end - buffer));
    }
    case kDataTypeSmallInt:
    case kDataTypeBoolean:
      return std::to_string(load(int16_t{}));
    case kDataTypeWord:
      return std::to_string(load(uint16_t{}));
    case kDataTypeDate:
    case kDataTypeTime:
    case kDataTypeInteger:
      return std::to_string(load(int32_t{}));
    case kDataTypeLargeInt:
      return std::to_string(load(int64_t{}));
    case kDataTypeFloat:
    case kDataTypeTimeStamp:
      return Shortest(load(double{}));
    case kDataTypeBcd: {
      // Local settings keep the point as separator even in a German row, so "12,5" read as German
      // is still expected as "12.50".
      rtl::FormatSettings english;
      // The low six bits of the second byte give the number of places, so the output also checks
      // the scale: 2 places show 12.50, not 12.5.
      return rtl::CurrToStrF(BcdBytesToCurrency(buffer), rtl::TFloatFormat::ffFixed, buffer[1] & 0x3F, english);
    }
    default:
      return test_support::Hex(buffer, size);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Days are counted so that 0 is not a valid date; the rows expect converting it to text or
// TIMESTAMP to fail.
constexpr int64_t kDay20231231 = 738885;
// Milliseconds: 738885 days times 86400000.
constexpr double kStamp20231231 = 63839664000000.0;
// Day 693594 in milliseconds, the date given to a time text without one: 10:30 adds 37800000 and
// gives 59926559400000.
constexpr double kStamp18991230 = 59926521600000.0;
// The sum 36000000 + 1800000 + 15000 + 5. The digits after the point count milliseconds, so the
// text "10:30:15.5" means 5 ms, not half a second.
constexpr int64_t kTime103015_5 = 37815005;  // 10:30:15.005

// Narrowing to a smaller integer keeps the low bits: 70000 - 65536 = 4464, and 1099511627783 is
// 2^40 + 7, so 7 remains. The DECIMAL limit matches a signed 64-bit count of ten-thousandths:
// 922337203685477 fits and the next integer does not. 9007199254740993 is 2^53 + 1, which a double
// cannot hold, hence the result one lower. A true BOOLEAN target reads -1 when it comes from a
// number but 1 when it comes from text.
const Case kCases[] = {
    // From text.
    {"date text to DATE", kDataTypeString, 33, "2023-12-31", kDataTypeDate, 4, true, "738885"},
    {"date text to TIMESTAMP", kDataTypeString, 33, "2023-12-31", kDataTypeTimeStamp, 8, true, "63839664000000"},
    {"time text to TIMESTAMP", kDataTypeString, 33, "10:30", kDataTypeTimeStamp, 8, true, "59926559400000"},
    {"bad date text", kDataTypeString, 33, "nonsense", kDataTypeDate, 4, false, "693594"},
    {"bad time stamp text", kDataTypeString, 33, "nonsense", kDataTypeTimeStamp, 8, false, "59926521600000"},
    {"time text to TIME", kDataTypeString, 33, "10:30:15.5", kDataTypeTime, 4, true, "37815005"},
    {"bad time text", kDataTypeString, 33, "25:00", kDataTypeTime, 4, false, "0"},
    {"12x to INTEGER", kDataTypeString, 33, "12x", kDataTypeInteger, 4, false, "0"},
    {"70000 to SMALLINT", kDataTypeString, 33, "70000", kDataTypeSmallInt, 2, true, "4464"},
    {"65535 to SMALLINT", kDataTypeString, 33, "65535", kDataTypeSmallInt, 2, true, "-1"},
    {"-1 to WORD", kDataTypeString, 33, "-1", kDataTypeWord, 2, true, "65535"},
    {"largest LARGEINT text", kDataTypeString, 33, "9223372036854775807", kDataTypeLargeInt, 8, true, "9223372036854775807"},
    {"LARGEINT text too large", kDataTypeString, 33, "9223372036854775808", kDataTypeLargeInt, 8, false, "0"},
    {"TRUE to BOOLEAN", kDataTypeString, 33, "TRUE", kDataTypeBoolean, 2, true, "1"},
    {"bad boolean text", kDataTypeString, 33, "maybe", kDataTypeBoolean, 2, false, "0"},
    {"float text", kDataTypeString, 33, "1.5", kDataTypeFloat, 8, true, "1.5"},
    {"bad float text", kDataTypeString, 33, "abc", kDataTypeFloat, 8, false, "0"},
    {"decimal text, English", kDataTypeString, 33, "12.50", kDataTypeBcd, 34, true, "12.50", 0, 2},
    {"decimal text with a point, German", kDataTypeString, 33, "12.50", kDataTypeBcd, 34, false, "0", 0, 2, Locale::kGerman},
    {"decimal text with a comma, German", kDataTypeString, 33, "12,5", kDataTypeBcd, 34, true, "12.50", 0, 2, Locale::kGerman},
    {"short text to BYTES", kDataTypeString, 33, "abc", kDataTypeBytes, 4, true, "61626300"},
    {"long text to BYTES", kDataTypeString, 33, "abcdefgh", kDataTypeBytes, 4, true, "61626364"},
    {"text to BLOB", kDataTypeString, 33, "x", kDataTypeBlob, 4, false, "00000000"},
    // From DATE.
    {"DATE to text", kDataTypeDate, 4, kDay20231231, kDataTypeString, 33, true, "2023-12-31"},
    {"DATE to CHAR(5)", kDataTypeDate, 4, kDay20231231, kDataTypeString, 6, true, "2023-"},
    {"day 0 to text", kDataTypeDate, 4, int64_t{0}, kDataTypeString, 33, false, ""},
    {"DATE to TIMESTAMP", kDataTypeDate, 4, kDay20231231, kDataTypeTimeStamp, 8, true, "63839664000000"},
    {"day 0 to TIMESTAMP", kDataTypeDate, 4, int64_t{0}, kDataTypeTimeStamp, 8, false, "0"},
    {"DATE to FLOAT", kDataTypeDate, 4, kDay20231231, kDataTypeFloat, 8, false, "0"},
    {"DATE to BYTES", kDataTypeDate, 4, kDay20231231, kDataTypeBytes, 4, true, "45460b00"},
    // From BOOLEAN.
    {"true to text", kDataTypeBoolean, 2, int64_t{1}, kDataTypeString, 33, true, "True"},
    {"false to text", kDataTypeBoolean, 2, int64_t{0}, kDataTypeString, 33, true, "False"},
    {"5 as BOOLEAN to INTEGER", kDataTypeBoolean, 2, int64_t{5}, kDataTypeInteger, 4, true, "1"},
    {"true to FLOAT", kDataTypeBoolean, 2, int64_t{-1}, kDataTypeFloat, 8, true, "1"},
    {"true to DECIMAL", kDataTypeBoolean, 2, int64_t{1}, kDataTypeBcd, 34, true, "1.00", 0, 2},
    {"BOOLEAN to DATE", kDataTypeBoolean, 2, int64_t{1}, kDataTypeDate, 4, false, "0"},
    // From integers.
    {"5 to BOOLEAN", kDataTypeInteger, 4, int64_t{5}, kDataTypeBoolean, 2, true, "-1"},
    {"0 to BOOLEAN", kDataTypeInteger, 4, int64_t{0}, kDataTypeBoolean, 2, true, "0"},
    {"INTEGER 70000 to SMALLINT", kDataTypeInteger, 4, int64_t{70000}, kDataTypeSmallInt, 2, true, "4464"},
    {"SMALLINT -1 to WORD", kDataTypeSmallInt, 2, int64_t{-1}, kDataTypeWord, 2, true, "65535"},
    {"WORD 65535 to INTEGER", kDataTypeWord, 2, int64_t{65535}, kDataTypeInteger, 4, true, "65535"},
    {"SMALLINT -2 to LARGEINT", kDataTypeSmallInt, 2, int64_t{-2}, kDataTypeLargeInt, 8, true, "-2"},
    {"LARGEINT to INTEGER keeps 32 bits", kDataTypeLargeInt, 8, int64_t{1099511627783}, kDataTypeInteger, 4, true, "7"},
    {"INTEGER to text", kDataTypeInteger, 4, int64_t{-123}, kDataTypeString, 33, true, "-123"},
    {"LARGEINT to FLOAT", kDataTypeLargeInt, 8, int64_t{9007199254740993}, kDataTypeFloat, 8, true, "9007199254740992"},
    {"INTEGER to DECIMAL", kDataTypeInteger, 4, int64_t{25}, kDataTypeBcd, 34, true, "25.00", 0, 2},
    {"largest LARGEINT for DECIMAL", kDataTypeLargeInt, 8, int64_t{922337203685477}, kDataTypeBcd, 34, true,
     "922337203685477"},
    {"LARGEINT beyond DECIMAL", kDataTypeLargeInt, 8, int64_t{922337203685478}, kDataTypeBcd, 34, false, "0"},
    {"INTEGER to TIME", kDataTypeInteger, 4, int64_t{5}, kDataTypeTime, 4, false, "0"},
    {"WORD to BYTES", kDataTypeWord, 2, int64_t{0x1234}, kDataTypeBytes, 2, true, "3412"},
    // From FLOAT.
    {"-1.9 to INTEGER", kDataTypeFloat, 8, -1.9, kDataTypeInteger, 4, true, "-1"},
    {"1e30 to INTEGER", kDataTypeFloat, 8, 1e30, kDataTypeInteger, 4, false, "0"},
    {"NaN to LARGEINT", kDataTypeFloat, 8, kNaN, kDataTypeLargeInt, 8, false, "0"},
    {"-2^63 to LARGEINT", kDataTypeFloat, 8, -9223372036854775808.0, kDataTypeLargeInt, 8, true, "-9223372036854775808"},
    {"2^63 to LARGEINT", kDataTypeFloat, 8, 9223372036854775808.0, kDataTypeLargeInt, 8, false, "0"},
    {"70000.9 to SMALLINT", kDataTypeFloat, 8, 70000.9, kDataTypeSmallInt, 2, true, "4464"},
    {"2.5 to DECIMAL(0,2)", kDataTypeFloat, 8, 2.5, kDataTypeBcd, 34, true, "2.50", 0, 2},
    {"1e20 to DECIMAL", kDataTypeFloat, 8, 1e20, kDataTypeBcd, 34, false, "0", 0, 2},
    {"NaN to DECIMAL", kDataTypeFloat, 8, kNaN, kDataTypeBcd, 34, false, "0", 0, 2},
    {"0.0 to BOOLEAN", kDataTypeFloat, 8, 0.0, kDataTypeBoolean, 2, true, "0"},
    {"0.1 to BOOLEAN", kDataTypeFloat, 8, 0.1, kDataTypeBoolean, 2, true, "-1"},
    {"FLOAT to text", kDataTypeFloat, 8, 1234.5, kDataTypeString, 33, true, "1234.5"},
    {"FLOAT to text, German", kDataTypeFloat, 8, 1234.5, kDataTypeString, 33, true, "1234.5", 0, 0, Locale::kGerman},
    {"FLOAT to DATE", kDataTypeFloat, 8, 5.0, kDataTypeDate, 4, false, "0"},
    {"FLOAT to BYTES", kDataTypeFloat, 8, 1.5, kDataTypeBytes, 8, true, "000000000000f83f"},
    // From DECIMAL.
    {"DECIMAL 12.5 to text, English", kDataTypeBcd, 34, int64_t{125000}, kDataTypeString, 33, true, "12.50", 2},
    {"DECIMAL 12.5 to text, German", kDataTypeBcd, 34, int64_t{125000}, kDataTypeString, 33, true, "12,50", 2, 0,
     Locale::kGerman},
    {"DECIMAL -7.9 to INTEGER", kDataTypeBcd, 34, int64_t{-79000}, kDataTypeInteger, 4, true, "-7", 1},
    {"DECIMAL to FLOAT", kDataTypeBcd, 34, int64_t{32500}, kDataTypeFloat, 8, true, "3.25", 2},
    {"DECIMAL 0 to BOOLEAN", kDataTypeBcd, 34, int64_t{0}, kDataTypeBoolean, 2, true, "0", 2},
    {"DECIMAL 1 to BOOLEAN", kDataTypeBcd, 34, int64_t{10000}, kDataTypeBoolean, 2, true, "-1", 2},
    {"DECIMAL to TIME", kDataTypeBcd, 34, int64_t{10000}, kDataTypeTime, 4, false, "0", 2},
    // From BYTES and VARBYTES: the bytes stay; a shorter non-text target gets no terminator.
    {"BYTES(10) to INTEGER", kDataTypeBytes, 10, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", kDataTypeInteger, 4, true,
     "67305985"},
    {"VARBYTES to LARGEINT", kDataTypeVarBytes, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", kDataTypeLargeInt, 8, true, "-1"},
    {"BYTES to a shorter text", kDataTypeBytes, 6, "abcdef", kDataTypeString, 4, true, "abc"},
    {"BYTES to a longer text", kDataTypeBytes, 3, "abc", kDataTypeString, 10, true, "abc"},
    {"BYTES to BLOB", kDataTypeBytes, 4, "abcd", kDataTypeBlob, 4, false, "00000000"},
    // From TIME.
    {"TIME to text", kDataTypeTime, 4, kTime103015_5, kDataTypeString, 33, true, "10:30:15.5"},
    {"TIME beyond a day to text", kDataTypeTime, 4, int64_t{86400000}, kDataTypeString, 33, false, ""},
    {"TIME to TIMESTAMP takes today", kDataTypeTime, 4, int64_t{37800000}, kDataTypeTimeStamp, 8, true, "63932754600000"},
    {"negative TIME to TIMESTAMP", kDataTypeTime, 4, int64_t{-1}, kDataTypeTimeStamp, 8, false, "0"},
    {"TIME to INTEGER", kDataTypeTime, 4, int64_t{5}, kDataTypeInteger, 4, false, "0"},
    // From TIMESTAMP.
    {"TIMESTAMP to text", kDataTypeTimeStamp, 8, kStamp20231231 + kTime103015_5, kDataTypeString, 33, true,
     "2023-12-31 10:30:15.5"},
    {"TIMESTAMP to DATE", kDataTypeTimeStamp, 8, kStamp20231231 + kTime103015_5, kDataTypeDate, 4, true, "738885"},
    {"TIMESTAMP to TIME", kDataTypeTimeStamp, 8, kStamp20231231 + kTime103015_5, kDataTypeTime, 4, true, "37815005"},
    {"TIMESTAMP rounds half to even", kDataTypeTimeStamp, 8, kStamp20231231 + 1.5, kDataTypeTime, 4, true, "2"},
    {"zero date time stamp to TIME", kDataTypeTimeStamp, 8, kStamp18991230 + 60000, kDataTypeTime, 4, true, "60000"},
    {"TIMESTAMP 0 to text", kDataTypeTimeStamp, 8, 0.0, kDataTypeString, 33, false, ""},
    {"TIMESTAMP 0 to DATE", kDataTypeTimeStamp, 8, 0.0, kDataTypeDate, 4, false, "0"},
    {"last millisecond of day 0 to TIME", kDataTypeTimeStamp, 8, 86399999.0, kDataTypeTime, 4, false, "0"},
    {"negative TIMESTAMP to TIME", kDataTypeTimeStamp, 8, -5.0, kDataTypeTime, 4, false, "0"},
    {"NaN TIMESTAMP to text", kDataTypeTimeStamp, 8, kNaN, kDataTypeString, 33, false, ""},
    {"TIMESTAMP beyond the calendar to DATE", kDataTypeTimeStamp, 8, 1e300, kDataTypeDate, 4, false, "0"},
    {"TIMESTAMP to FLOAT", kDataTypeTimeStamp, 8, kStamp20231231, kDataTypeFloat, 8, false, "0"},
    // Same type and sources nothing converts.
    {"VARCHAR(10) to VARCHAR(4)", kDataTypeString, 11, "abcdefghij", kDataTypeString, 5, true, "abcd"},
    {"a shorter text is cut at a character", kDataTypeString, 7, "\xC3\xA4\xC3\xB6\xC3\xBC", kDataTypeString, 4, true,
     "\xC3\xA4"},
    {"DECIMAL keeps its places", kDataTypeBcd, 34, int64_t{125000}, kDataTypeBcd, 34, true, "12.50", 2, 4},
    {"BLOB is left to the caller", kDataTypeBlob, 4, "xyz", kDataTypeString, 4, true, "xyz"},
    {"unused code 13", 13, 4, int64_t{42}, kDataTypeInteger, 4, true, "42"},
};

// Format settings and the clock outlive a test, so the fixture puts both back after the table;
// otherwise the last row's locale or the fixed time would reach later tests in the same program.
class ValueConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rtl::DefaultFormatSettings();
    // Pins today for the row that turns a TIME into a TIMESTAMP: 2026-12-12 is day 739962, and
    // 739962 * 86400000 + 37800000 = 63932754600000.
    rtl::SetTestClock(rtl::EncodeDateTime(2026, 12, 12, 9, 0, 0, 0));
  }
  void TearDown() override {
    rtl::ClearTestClock();
    rtl::SetDefaultFormatSettings(saved_);
  }

 private:
  rtl::FormatSettings saved_;
};

TEST_F(ValueConversion, Matrix) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set for each row, so a German row does not affect the next one.
    rtl::SetDefaultFormatSettings(c.locale == Locale::kGerman ? rtl::FormatSettings::GermanPreset()
                                                              : rtl::FormatSettings());
    // The value is converted in place, so the buffer must hold whichever of source and target is
    // larger: DATE to TIMESTAMP starts with 4 bytes and ends with 8.
    const std::size_t size = std::max({std::size_t{c.from_size}, std::size_t{c.to_size},
                                       std::size_t(FixedDataTypeSize(c.from)), std::size_t(FixedDataTypeSize(c.to))});
    // The fill exposes bytes the conversion has to write itself: for BYTES(3) to a longer text,
    // the byte after "abc" is 0xAA until a terminator is stored.
    std::vector<uint8_t> buffer(size, 0xAA);
    Put(c.from, c.input, c.from_decimals, buffer.data());
    EXPECT_EQ(ConvertFieldValue(c.from, c.from_size, c.from_decimals, c.to, c.to_size, c.to_decimals, buffer.data()),
              c.converted);
    // Checked even when the conversion reports failure, because the value left then is part of the
    // expectation.
    EXPECT_EQ(Describe(c.to, c.to_size, buffer.data()), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::db
