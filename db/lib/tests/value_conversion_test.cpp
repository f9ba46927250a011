// Conversions between the engine's data types: one table of (source type, value, target type) -> (result, target
// value), with the edge cases of every source type. Each row runs in a buffer of exactly the size the contract
// asks for, so a write beyond it is caught by the address sanitizer.
#include "db/lib/value_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "db/lib/bcd_routines.h"
#include "db/lib/data_types.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

namespace dt = data_type;

// A source value: a text (String, Bytes, VarBytes, BLOB), an integer (integer types, Boolean, Date, Time, and the
// currency units of a BCD) or a double (Float, Timestamp).
using Value = std::variant<std::string, int64_t, double>;

// Matrix turns this into the default format settings before each row. The rows show where it
// matters: DECIMAL text uses the decimal comma in German, so 12.50 is refused and 12,5 accepted,
// while FLOAT text keeps its point, 1234.5, in both.
enum class Locale { kEnglish, kGerman };

// One row of the matrix. Put writes input as type from, ConvertFieldValue turns it into type to,
// and both its result and the target bytes are compared. The last three members have defaults, so
// a row without decimals or a German locale can end at expected.
struct Case {
  const char* name;
  uint8_t from;
  // In bytes, and for text including the terminator: VARCHAR(10) is given as 11.
  uint16_t from_size;
  // For a BCD this is a count of 1/10000 units, so 12.5 is written as 125000.
  Value input;
  uint8_t to;
  uint16_t to_size;
  // The return value the conversion must give. A row with false still has an expected target, such
  // as 693594 for a bad date text.
  bool converted;
  std::string expected;  // The target as Describe() renders it.
  uint8_t from_decimals = 0;
  uint8_t to_decimals = 0;
  Locale locale = Locale::kEnglish;
};

// Writes the source value at the start of buffer and leaves the rest untouched. The variant's
// alternative decides first; the type code matters only for the terminator and for integers, so a
// row has to pair the two correctly. The caller provides the room.
void Put(uint8_t type, const Value& input, uint8_t decimals, uint8_t* buffer) {
  if (const auto* text = std::get_if<std::string>(&input)) {
    std::memcpy(buffer, text->data(), text->size());
    // BYTES and VARBYTES get no terminator; other texts need one byte more than their length, so
    // the BLOB "xyz" takes 4.
    if (type != dt::kBytes && type != dt::kVarBytes) buffer[text->size()] = 0;
    return;
  }
  if (const auto* number = std::get_if<double>(&input)) {
    std::memcpy(buffer, number, sizeof(double));
    return;
  }
  const int64_t value = std::get<int64_t>(input);
  // The cast at each call fixes how many bytes are copied: 70000 as INTEGER writes four, -1 as
  // SMALLINT writes two, FF FF.
  auto store = [&](auto typed) { std::memcpy(buffer, &typed, sizeof(typed)); };
  switch (type) {
    case dt::kSmallInt:
    case dt::kBoolean:
      return store(static_cast<int16_t>(value));
    case dt::kWord:
      return store(static_cast<uint16_t>(value));
    case dt::kLargeInt:
      return store(value);
    case dt::kBcd:
      return CurrencyToBcdBytes(rtl::Currency::FromUnits(value), buffer, decimals);
    default:
      // INTEGER, DATE and TIME are stored in 32 bits, and the unused code 13 of the table ends up
      // here too.
      return store(static_cast<int32_t>(value));
  }
}

// Bytes are shown in memory order, so day 738885, which is 0x000B4645, reads 45460B00 on a
// little-endian machine.
std::string Hex(const uint8_t* bytes, std::size_t size) {
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) hex += rtl::IntToHex(uint32_t{bytes[i]}, 2);
  return hex;
}

// Whole values as integers (time stamps), others in their shortest form.
std::string Shortest(double value) {
  // Time stamps print with all their digits, as in 63839664000000, and not with an exponent. The
  // bound of 1e18 keeps the cast within int64_t; infinity fails it, and NaN fails the first
  // comparison because it equals nothing.
  if (std::trunc(value) == value && std::fabs(value) < 1e18) return std::to_string(static_cast<int64_t>(value));
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// Reads the target by its type and knows nothing of the conversion's result, so it also shows the
// value left by a failed one. size matters for text and for the hex form; the other types load
// their own fixed number of bytes.
std::string Describe(uint8_t type, uint16_t size, const uint8_t* buffer) {
  auto load = [&](auto typed) {
    std::memcpy(&typed, buffer, sizeof(typed));
    return typed;
  };
  switch (type) {
    case dt::kString: {
      // The search stops at size, so a text that is not terminated within its field gives a marker
      // that no row expects, rather than a read past the end.
      const auto* end = std::find(buffer, buffer + size, 0);
      if (end == buffer + size) return "<no terminator>";
      return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(end - buffer));
    }
    case dt::kSmallInt:
    case dt::kBoolean:
      // The signed number keeps two kinds of true apart: the text TRUE is stored as 1, a nonzero
      // number as -1.
      return std::to_string(load(int16_t{}));
    case dt::kWord:
      return std::to_string(load(uint16_t{}));
    case dt::kDate:
    case dt::kTime:
    case dt::kInteger:
      return std::to_string(load(int32_t{}));
    case dt::kLargeInt:
      return std::to_string(load(int64_t{}));
    case dt::kFloat:
    case dt::kTimestamp:
      return Shortest(load(double{}));
    case dt::kBcd: {
      rtl::FormatSettings english;
      // The number of places comes from the low six bits of the record's second byte. Failed
      // decimals are expected as "0" even with to_decimals 2, so their record must state no
      // places. English settings apply whatever the row's locale.
      return rtl::CurrToStrF(BcdBytesToCurrency(buffer), rtl::TFloatFormat::ffFixed, buffer[1] & 0x3F, english);
    }
    default:
      return Hex(buffer, size);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Counted with 0001-01-01 as day 1; times 86400000 milliseconds it gives the stamp on the next
// line.
constexpr int64_t kDay20231231 = 738885;
constexpr double kStamp20231231 = 63839664000000.0;
// Day 693594 times 86400000. The rows expect this date when a text holds no valid date and when it
// holds only a time: 10:30 adds 37800000 and gives 59926559400000.
constexpr double kStamp18991230 = 59926521600000.0;
// 10 h, 30 min and 15 s make 37815000, plus 5 ms. The rows read and write this as 10:30:15.5: the
// digit after the point counts milliseconds, not tenths.
constexpr int64_t kTime103015_5 = 37815005;  // 10:30:15.005

// SMALLINT and WORD targets keep the low 16 bits of a wider integer: 70000 - 65536 = 4464. FLOAT
// and DECIMAL are cut towards zero on the way to an integer, -1.9 to -1, but a time stamp rounds
// half to even, so 1.5 ms gives 2. A DECIMAL is limited by a 64-bit count of 1/10000 units:
// 922337203685477 still fits, 922337203685478 does not.
const Case kCases[] = {
    // From text.
    {"date text to DATE", dt::kString, 33, "2023-12-31", dt::kDate, 4, true, "738885"},
    {"date text to TIMESTAMP", dt::kString, 33, "2023-12-31", dt::kTimestamp, 8, true, "63839664000000"},
    {"time text to TIMESTAMP", dt::kString, 33, "10:30", dt::kTimestamp, 8, true, "59926559400000"},
    {"bad date text", dt::kString, 33, "nonsense", dt::kDate, 4, false, "693594"},
    {"bad time stamp text", dt::kString, 33, "nonsense", dt::kTimestamp, 8, false, "59926521600000"},
    {"time text to TIME", dt::kString, 33, "10:30:15.5", dt::kTime, 4, true, "37815005"},
    {"bad time text", dt::kString, 33, "25:00", dt::kTime, 4, false, "0"},
    {"12x to INTEGER", dt::kString, 33, "12x", dt::kInteger, 4, false, "0"},
    {"70000 to SMALLINT", dt::kString, 33, "70000", dt::kSmallInt, 2, true, "4464"},
    {"65535 to SMALLINT", dt::kString, 33, "65535", dt::kSmallInt, 2, true, "-1"},
    {"-1 to WORD", dt::kString, 33, "-1", dt::kWord, 2, true, "65535"},
    {"largest LARGEINT text", dt::kString, 33, "9223372036854775807", dt::kLargeInt, 8, true, "9223372036854775807"},
    {"LARGEINT text too large", dt::kString, 33, "9223372036854775808", dt::kLargeInt, 8, false, "0"},
    {"TRUE to BOOLEAN", dt::kString, 33, "TRUE", dt::kBoolean, 2, true, "1"},
    {"bad boolean text", dt::kString, 33, "maybe", dt::kBoolean, 2, false, "0"},
    {"float text", dt::kString, 33, "1.5", dt::kFloat, 8, true, "1.5"},
    {"bad float text", dt::kString, 33, "abc", dt::kFloat, 8, false, "0"},
    {"decimal text, English", dt::kString, 33, "12.50", dt::kBcd, 34, true, "12.50", 0, 2},
    {"decimal text with a point, German", dt::kString, 33, "12.50", dt::kBcd, 34, false, "0", 0, 2, Locale::kGerman},
    {"decimal text with a comma, German", dt::kString, 33, "12,5", dt::kBcd, 34, true, "12.50", 0, 2, Locale::kGerman},
    {"short text to BYTES", dt::kString, 33, "abc", dt::kBytes, 4, true, "61626300"},
    {"long text to BYTES", dt::kString, 33, "abcdefgh", dt::kBytes, 4, true, "61626364"},
    {"text to BLOB", dt::kString, 33, "x", dt::kBlob, 4, false, "00000000"},
    // From DATE.
    {"DATE to text", dt::kDate, 4, kDay20231231, dt::kString, 33, true, "2023-12-31"},
    {"DATE to CHAR(5)", dt::kDate, 4, kDay20231231, dt::kString, 6, true, "2023-"},
    {"day 0 to text", dt::kDate, 4, int64_t{0}, dt::kString, 33, false, ""},
    {"DATE to TIMESTAMP", dt::kDate, 4, kDay20231231, dt::kTimestamp, 8, true, "63839664000000"},
    {"day 0 to TIMESTAMP", dt::kDate, 4, int64_t{0}, dt::kTimestamp, 8, false, "0"},
    {"DATE to FLOAT", dt::kDate, 4, kDay20231231, dt::kFloat, 8, false, "0"},
    {"DATE to BYTES", dt::kDate, 4, kDay20231231, dt::kBytes, 4, true, "45460B00"},
    // From BOOLEAN.
    {"true to text", dt::kBoolean, 2, int64_t{1}, dt::kString, 33, true, "True"},
    {"false to text", dt::kBoolean, 2, int64_t{0}, dt::kString, 33, true, "False"},
    {"5 as BOOLEAN to INTEGER", dt::kBoolean, 2, int64_t{5}, dt::kInteger, 4, true, "1"},
    {"true to FLOAT", dt::kBoolean, 2, int64_t{-1}, dt::kFloat, 8, true, "1"},
    {"true to DECIMAL", dt::kBoolean, 2, int64_t{1}, dt::kBcd, 34, true, "1.00", 0, 2},
    {"BOOLEAN to DATE", dt::kBoolean, 2, int64_t{1}, dt::kDate, 4, false, "0"},
    // From integers.
    {"5 to BOOLEAN", dt::kInteger, 4, int64_t{5}, dt::kBoolean, 2, true, "-1"},
    {"0 to BOOLEAN", dt::kInteger, 4, int64_t{0}, dt::kBoolean, 2, true, "0"},
    {"INTEGER 70000 to SMALLINT", dt::kInteger, 4, int64_t{70000}, dt::kSmallInt, 2, true, "4464"},
    {"SMALLINT -1 to WORD", dt::kSmallInt, 2, int64_t{-1}, dt::kWord, 2, true, "65535"},
    {"WORD 65535 to INTEGER", dt::kWord, 2, int64_t{65535}, dt::kInteger, 4, true, "65535"},
    {"SMALLINT -2 to LARGEINT", dt::kSmallInt, 2, int64_t{-2}, dt::kLargeInt, 8, true, "-2"},
    {"LARGEINT to INTEGER keeps 32 bits", dt::kLargeInt, 8, int64_t{1099511627783}, dt::kInteger, 4, true, "7"},
    {"INTEGER to text", dt::kInteger, 4, int64_t{-123}, dt::kString, 33, true, "-123"},
    {"LARGEINT to FLOAT", dt::kLargeInt, 8, int64_t{9007199254740993}, dt::kFloat, 8, true, "9007199254740992"},
    {"INTEGER to DECIMAL", dt::kInteger, 4, int64_t{25}, dt::kBcd, 34, true, "25.00", 0, 2},
    {"largest LARGEINT for DECIMAL", dt::kLargeInt, 8, int64_t{922337203685477}, dt::kBcd, 34, true,
     "922337203685477"},
    {"LARGEINT beyond DECIMAL", dt::kLargeInt, 8, int64_t{922337203685478}, dt::kBcd, 34, false, "0"},
    {"INTEGER to TIME", dt::kInteger, 4, int64_t{5}, dt::kTime, 4, false, "0"},
    {"WORD to BYTES", dt::kWord, 2, int64_t{0x1234}, dt::kBytes, 2, true, "3412"},
    // From FLOAT.
    {"-1.9 to INTEGER", dt::kFloat, 8, -1.9, dt::kInteger, 4, true, "-1"},
    {"1e30 to INTEGER", dt::kFloat, 8, 1e30, dt::kInteger, 4, false, "0"},
    {"NaN to LARGEINT", dt::kFloat, 8, kNaN, dt::kLargeInt, 8, false, "0"},
    {"-2^63 to LARGEINT", dt::kFloat, 8, -9223372036854775808.0, dt::kLargeInt, 8, true, "-9223372036854775808"},
    {"2^63 to LARGEINT", dt::kFloat, 8, 9223372036854775808.0, dt::kLargeInt, 8, false, "0"},
    {"70000.9 to SMALLINT", dt::kFloat, 8, 70000.9, dt::kSmallInt, 2, true, "4464"},
    {"2.5 to DECIMAL(0,2)", dt::kFloat, 8, 2.5, dt::kBcd, 34, true, "2.50", 0, 2},
    {"1e20 to DECIMAL", dt::kFloat, 8, 1e20, dt::kBcd, 34, false, "0", 0, 2},
    {"NaN to DECIMAL", dt::kFloat, 8, kNaN, dt::kBcd, 34, false, "0", 0, 2},
    {"0.0 to BOOLEAN", dt::kFloat, 8, 0.0, dt::kBoolean, 2, true, "0"},
    {"0.1 to BOOLEAN", dt::kFloat, 8, 0.1, dt::kBoolean, 2, true, "-1"},
    {"FLOAT to text", dt::kFloat, 8, 1234.5, dt::kString, 33, true, "1234.5"},
    {"FLOAT to text, German", dt::kFloat, 8, 1234.5, dt::kString, 33, true, "1234.5", 0, 0, Locale::kGerman},
    {"FLOAT to DATE", dt::kFloat, 8, 5.0, dt::kDate, 4, false, "0"},
    {"FLOAT to BYTES", dt::kFloat, 8, 1.5, dt::kBytes, 8, true, "000000000000F83F"},
    // From DECIMAL.
    {"DECIMAL 12.5 to text, English", dt::kBcd, 34, int64_t{125000}, dt::kString, 33, true, "12.50", 2},
    {"DECIMAL 12.5 to text, German", dt::kBcd, 34, int64_t{125000}, dt::kString, 33, true, "12,50", 2, 0,
     Locale::kGerman},
    {"DECIMAL -7.9 to INTEGER", dt::kBcd, 34, int64_t{-79000}, dt::kInteger, 4, true, "-7", 1},
    {"DECIMAL to FLOAT", dt::kBcd, 34, int64_t{32500}, dt::kFloat, 8, true, "3.25", 2},
    {"DECIMAL 0 to BOOLEAN", dt::kBcd, 34, int64_t{0}, dt::kBoolean, 2, true, "0", 2},
    {"DECIMAL 1 to BOOLEAN", dt::kBcd, 34, int64_t{10000}, dt::kBoolean, 2, true, "-1", 2},
    {"DECIMAL to TIME", dt::kBcd, 34, int64_t{10000}, dt::kTime, 4, false, "0", 2},
    // From BYTES and VARBYTES: the bytes stay; a shorter non-text target gets no terminator.
    {"BYTES(10) to INTEGER", dt::kBytes, 10, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", dt::kInteger, 4, true,
     "67305985"},
    {"VARBYTES to LARGEINT", dt::kVarBytes, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", dt::kLargeInt, 8, true, "-1"},
    {"BYTES to a shorter text", dt::kBytes, 6, "abcdef", dt::kString, 4, true, "abc"},
    {"BYTES to a longer text", dt::kBytes, 3, "abc", dt::kString, 10, true, "abc"},
    {"BYTES to BLOB", dt::kBytes, 4, "abcd", dt::kBlob, 4, false, "00000000"},
    // From TIME.
    {"TIME to text", dt::kTime, 4, kTime103015_5, dt::kString, 33, true, "10:30:15.5"},
    {"TIME beyond a day to text", dt::kTime, 4, int64_t{86400000}, dt::kString, 33, false, ""},
    {"TIME to TIMESTAMP takes today", dt::kTime, 4, int64_t{37800000}, dt::kTimestamp, 8, true, "63932754600000"},
    {"negative TIME to TIMESTAMP", dt::kTime, 4, int64_t{-1}, dt::kTimestamp, 8, false, "0"},
    {"TIME to INTEGER", dt::kTime, 4, int64_t{5}, dt::kInteger, 4, false, "0"},
    // From TIMESTAMP.
    {"TIMESTAMP to text", dt::kTimestamp, 8, kStamp20231231 + kTime103015_5, dt::kString, 33, true,
     "2023-12-31 10:30:15.5"},
    {"TIMESTAMP to DATE", dt::kTimestamp, 8, kStamp20231231 + kTime103015_5, dt::kDate, 4, true, "738885"},
    {"TIMESTAMP to TIME", dt::kTimestamp, 8, kStamp20231231 + kTime103015_5, dt::kTime, 4, true, "37815005"},
    {"TIMESTAMP rounds half to even", dt::kTimestamp, 8, kStamp20231231 + 1.5, dt::kTime, 4, true, "2"},
    {"zero date time stamp to TIME", dt::kTimestamp, 8, kStamp18991230 + 60000, dt::kTime, 4, true, "60000"},
    {"TIMESTAMP 0 to text", dt::kTimestamp, 8, 0.0, dt::kString, 33, false, ""},
    {"TIMESTAMP 0 to DATE", dt::kTimestamp, 8, 0.0, dt::kDate, 4, false, "0"},
    {"last millisecond of day 0 to TIME", dt::kTimestamp, 8, 86399999.0, dt::kTime, 4, false, "0"},
    {"negative TIMESTAMP to TIME", dt::kTimestamp, 8, -5.0, dt::kTime, 4, false, "0"},
    {"NaN TIMESTAMP to text", dt::kTimestamp, 8, kNaN, dt::kString, 33, false, ""},
    {"TIMESTAMP beyond the calendar to DATE", dt::kTimestamp, 8, 1e300, dt::kDate, 4, false, "0"},
    {"TIMESTAMP to FLOAT", dt::kTimestamp, 8, kStamp20231231, dt::kFloat, 8, false, "0"},
    // Same type and sources nothing converts.
    {"VARCHAR(10) to VARCHAR(4)", dt::kString, 11, "abcdefghij", dt::kString, 5, true, "abcd"},
    {"a shorter text is cut at a character", dt::kString, 7, "\xC3\xA4\xC3\xB6\xC3\xBC", dt::kString, 4, true,
     "\xC3\xA4"},
    {"DECIMAL keeps its places", dt::kBcd, 34, int64_t{125000}, dt::kBcd, 34, true, "12.50", 2, 4},
    {"BLOB is left to the caller", dt::kBlob, 4, "xyz", dt::kString, 4, true, "xyz"},
    {"unused code 13", 13, 4, int64_t{42}, dt::kInteger, 4, true, "42"},
};

// Matrix changes the default format settings and depends on the current date, so the fixture saves
// the former and pins the latter. TearDown undoes both, and runs after a failed expectation as
// well.
class ValueConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rtl::DefaultFormatSettings();
    // The TIME to TIMESTAMP row takes its date from this clock: 2026-12-12 is day 739962, and
    // 739962 * 86400000 + 37800000 = 63932754600000. Another date here changes that expectation.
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
    // Set anew for each row, so a German row leaves nothing behind for the next.
    rtl::SetDefaultFormatSettings(c.locale == Locale::kGerman ? rtl::FormatSettings::GermanPreset()
                                                              : rtl::FormatSettings());
    // The conversion works in place, so the buffer has to hold the larger of source and target: a
    // 4-byte DATE that becomes a 33-byte text needs 33.
    const std::size_t size = std::max({std::size_t{c.from_size}, std::size_t{c.to_size},
                                       std::size_t(dt::FixedSize(c.from)), std::size_t(dt::FixedSize(c.to))});
    // The nonzero filling exposes bytes nobody wrote: BYTES "abc" turned into a 10-byte text reads
    // back as abc only if the conversion adds the terminator.
    std::vector<uint8_t> buffer(size, 0xAA);
    Put(c.from, c.input, c.from_decimals, buffer.data());
    EXPECT_EQ(ConvertFieldValue(c.from, c.from_size, c.from_decimals, c.to, c.to_size, c.to_decimals, buffer.data()),
              c.converted);
    // Checked whatever the result was, since a failed conversion must leave a defined value too,
    // for example 0 for 1e30 to INTEGER.
    EXPECT_EQ(Describe(c.to, c.to_size, buffer.data()), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::db
