// Value texts of imports and exports: the date, time and AM/PM formats, two-digit years under a set clock and
// century window, the decimal separator cases, and the field-buffer routines with their failure values and bounds.
#include "db/lib/text/import_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

// Today is 2026-12-12 and the user's settings are English (United States) or German, with a chosen century window.
class ImportTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved first, because UseSettings overwrites the defaults. The fixed clock matters for
    // two-digit years, whose century depends on the current year.
    saved_ = rtl::DefaultFormatSettings();
    rtl::SetTestClock(rtl::EncodeDateTime(2026, 12, 12, 9, 0, 0, 0));
    UseSettings(false, 50);
  }
  void TearDown() override {
    // Clock and default settings outlive the fixture object, so without this they would carry over
    // into the tests that run next.
    rtl::ClearTestClock();
    rtl::SetDefaultFormatSettings(saved_);
  }
  static void UseSettings(bool german, uint16_t century_window) {
    // Starts from a complete preset on each call, so nothing from an earlier case remains but what
    // is set here.
    rtl::FormatSettings settings = german ? rtl::FormatSettings::GermanPreset() : rtl::FormatSettings();
    settings.TwoDigitYearCenturyWindow = century_window;
    rtl::SetDefaultFormatSettings(settings);
  }

 private:
  rtl::FormatSettings saved_;
};

// The message of the conversion error `parse` raises, or "" when it raises none.
template <typename Parse>
std::string ErrorOf(Parse parse) {
  // Only conversion errors are turned into text. An exception of another type leaves this function
  // and fails the test, and a missing error shows up as an empty message.
  try {
    parse();
  } catch (const rtl::EConvertError& e) {
    return e.Message();
  }
  return "";
}

TEST_F(ImportTexts, DatesByFormat) {
  struct Case {
    const char* text;
    const char* format;
    uint16_t window;
    int year, month, day;  // 0 when the text is rejected.
  };
  // With the clock in 2026 and a window of 50, two-digit years cover 1976 to 2075, so 76 reads as
  // 1976 and 75 as 2075. A window of 0 keeps them in the current century, and 80 becomes 2080.
  // Spaces around the separators of a format are ignored, but a space alone does not serve as a
  // separator.
  const Case cases[] = {
      {"01.12.2023", "dd.mm.yyyy", 50, 2023, 12, 1},
      {"2023-12-01", "yyyy-mm-dd", 50, 2023, 12, 1},
      {"1.2.2023", "D.M.YYYY", 50, 2023, 2, 1},
      {"2023.12.01", "yyyy . mm . dd", 50, 2023, 12, 1},
      {"12/01/30", "mm/dd/yy", 50, 2030, 12, 1},
      {"12/01/80", "mm/dd/yy", 50, 1980, 12, 1},
      {"12/01/76", "mm/dd/yy", 50, 1976, 12, 1},
      {"12/01/75", "mm/dd/yy", 50, 2075, 12, 1},
      {"12/01/30", "mm/dd/yy", 0, 2030, 12, 1},
      {"12/01/80", "mm/dd/yy", 0, 2080, 12, 1},
      {"01 12 2023", "dd mm yyyy", 50, 0, 0, 0},
      {"2023-12-01", "", 50, 0, 0, 0},
      {"31.02.2023", "dd.mm.yyyy", 50, 0, 0, 0},
      {"x.12.2023", "dd.mm.yyyy", 50, 0, 0, 0},
      {"01.12", "dd.mm.yyyy", 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    // Set for each case, since the window is read from the default settings and not passed as an
    // argument.
    UseSettings(false, c.window);
    if (c.year == 0) {
      EXPECT_EQ(ErrorOf([&] { TextToDateWithFormat(c.text, c.format); }),
                "'" + std::string(c.text) + "' is not a valid date");
    } else {
      EXPECT_EQ(TextToDateWithFormat(c.text, c.format), rtl::EncodeDate(c.year, c.month, c.day));
    }
  }
}

TEST_F(ImportTexts, TimesByFormat) {
  struct Case {
    const char* text;
    const char* format;
    int hour, minute, second, millisecond;  // hour -1 when the text is rejected.
  };
  // The rejected mark is hour -1 because hour 0 is a valid result, as in "12:15 AM". Milliseconds
  // are read as a plain number, so ".5" means 5 and not 500. An empty format accepts whatever text
  // it gets and yields midnight, and "12.30" is accepted for "hh:mm" although the separator
  // differs.
  const Case cases[] = {
      {"12:34:56.789", "hh:mm:ss.zzz", 12, 34, 56, 789},
      {"12:34:56.5", "hh:mm:ss.zzz", 12, 34, 56, 5},
      {"01:30 PM", "hh:mm AM/PM", 13, 30, 0, 0},
      {"12:15 AM", "hh:mm AM/PM", 0, 15, 0, 0},
      {"12:15 PM", "hh:mm AM/PM", 12, 15, 0, 0},
      {"01:30 pm", "hh:mm am/pm", 13, 30, 0, 0},
      {"1:2:3", "h:m:s", 1, 2, 3, 0},
      {"12.30", "hh:mm", 12, 30, 0, 0},
      {"anything", "", 0, 0, 0, 0},
      {"25:00", "hh:mm", -1, 0, 0, 0},
      {"ab:00", "hh:mm", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    if (c.hour < 0) {
      EXPECT_EQ(ErrorOf([&] { TextToTimeWithFormat(c.text, c.format); }),
                "'" + std::string(c.text) + "' is not a valid time");
    } else {
      EXPECT_EQ(rtl::TimeToMilliseconds(TextToTimeWithFormat(c.text, c.format)),
                rtl::TimeToMilliseconds(rtl::EncodeTime(c.hour, c.minute, c.second, c.millisecond)));
    }
  }
}

TEST_F(ImportTexts, DateAndTime) {
  EXPECT_EQ(TextToDateTimeWithFormats("01.12.2023 13:30", "dd.mm.yyyy", "hh:mm"),
            rtl::EncodeDateTime(2023, 12, 1, 13, 30, 0, 0));
  // Before 1899-12-30 the time still reads as that day's time.
  EXPECT_EQ(TextToDateTimeWithFormats("01.12.1850 06:00", "dd.mm.yyyy", "hh:mm"),
            rtl::EncodeDateTime(1850, 12, 1, 6, 0, 0, 0));
  struct Case {
    const char* text;
    const char* date_format;
    const char* time_format;
    const char* message;
  };
  // The message shows how far the conversion got. A text that has no time part, or an empty
  // format, is reported as a whole with "date and time"; once the text is split, only the failing
  // half is quoted, such as '13:x'.
  const Case cases[] = {
      {"01.12.2023", "dd.mm.yyyy", "hh:mm", "'01.12.2023' is not a valid date and time"},
      {"01.12.2023 13:30", "", "hh:mm", "'01.12.2023 13:30' is not a valid date and time"},
      {"01.12.2023 13:30", "dd.mm.yyyy", "", "'01.12.2023 13:30' is not a valid date and time"},
      {"32.12.2023 13:30", "dd.mm.yyyy", "hh:mm", "'32.12.2023' is not a valid date"},
      {"01.12.2023 13:x", "dd.mm.yyyy", "hh:mm", "'13:x' is not a valid time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorOf([&] { TextToDateTimeWithFormats(c.text, c.date_format, c.time_format); }), c.message);
  }
}

TEST_F(ImportTexts, DecimalSeparators) {
  struct Case {
    const char* text;
    char separator;
    bool german_user;
    bool valid;
    double value;
  };
  // The separator passed in decides, not the user's settings: "1,5" with ',' is valid for both
  // users, and "1.5" with ',' is rejected even for the English one.
  const Case cases[] = {
      {"1,5", ',', false, true, 1.5},  {"1,5", ',', true, true, 1.5},   {"1.5", '.', true, true, 1.5},
      {"1.5", '.', false, true, 1.5},  {"1.5", ',', false, false, 0},   {"1,5", '.', true, false, 0},
      {"-2;25", ';', true, true, -2.25}, {"abc", ',', false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + c.separator + (c.german_user ? ", German user" : ""));
    UseSettings(c.german_user, 50);
    if (c.valid) {
      // Exact comparison works because 1.5 and -2.25 have exact binary representations.
      EXPECT_EQ(TextToFloatWithSeparator(c.text, c.separator), c.value);
      EXPECT_EQ(TextToCurrencyWithSeparator(c.text, c.separator), rtl::Currency::FromDouble(c.value));
    } else {
      // EXPECT_THROW also accepts types derived from the one named, so these two lines do not fix
      // the exact exception class.
      EXPECT_THROW(TextToFloatWithSeparator(c.text, c.separator), rtl::Exception);
      EXPECT_THROW(TextToCurrencyWithSeparator(c.text, c.separator), rtl::Exception);
    }
  }
  for (bool german : {false, true}) {
    SCOPED_TRACE(german ? "German user" : "English user");
    UseSettings(german, 50);
    EXPECT_EQ(FloatToTextWithSeparator(',', 1.5), "1,5");
    EXPECT_EQ(FloatToTextWithSeparator('.', 1.5), "1.5");
    // Currency units are ten-thousandths: 125000 units are 12.5 and -5000 are -0.5.
    EXPECT_EQ(CurrencyToTextWithSeparator(',', rtl::Currency::FromUnits(125000)), "12,5");
    EXPECT_EQ(CurrencyToTextWithSeparator('.', rtl::Currency::FromUnits(-5000)), "-0.5");
  }
}

// A field buffer holding a text with its terminator, then zero bytes up to `size`.
std::vector<uint8_t> TextBuffer(const std::string& text, std::size_t size) {
  // The zero fill supplies the terminator. A text at least as long as the buffer is cut and leaves
  // none, which the unterminated case below makes use of.
  std::vector<uint8_t> buffer(size, 0);
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), size));
  return buffer;
}

template <typename T>
T Value(const std::vector<uint8_t>& buffer) {
  // Copied bytewise because the buffer is a byte array and need not be read through a T pointer.
  // The buffer must hold at least sizeof(T) bytes.
  T value;
  std::memcpy(&value, buffer.data(), sizeof(T));
  return value;
}

// Reads up to the first zero byte, so the buffer must contain one; there is no bound by its size.
std::string Text(const std::vector<uint8_t>& buffer) { return reinterpret_cast<const char*>(buffer.data()); }

TEST_F(ImportTexts, DateTimeFieldsFromText) {
  struct Case {
    const char* text;
    uint8_t type;
    bool neutral;
    bool converted;
    double value;  // The stored value (day number, milliseconds or time stamp).
  };
  // Dates are day numbers, times are milliseconds since midnight, and time stamps combine them as
  // day * 86400000 + time. Thus 738855 * 86400000 + 48600000 = 63837120600000 for 2023-12-01
  // 13:30. A failed conversion still stores a value: day 693594, which is 1899-12-30, for a date,
  // 0 for a time, and 693594 * 86400000 = 59926521600000 for a time stamp.
  const Case cases[] = {
      {"01.12.2023", kDataTypeDate, false, true, 738855},
      {"13:30", kDataTypeTime, false, true, 48600000},
      {"01.12.2023 13:30", kDataTypeTimeStamp, false, true, 63837120600000.0},
      {"2023-12-31", kDataTypeDate, true, true, 738885},
      {"13:30", kDataTypeTime, true, true, 48600000},
      {"2023-12-01 13:30", kDataTypeTimeStamp, true, true, 63837120600000.0},
      {"bad", kDataTypeDate, false, false, 693594},
      {"bad", kDataTypeTime, false, false, 0},
      {"bad", kDataTypeTimeStamp, false, false, 59926521600000.0},
      {"bad", kDataTypeDate, true, false, 693594},
      {"bad", kDataTypeTimeStamp, true, false, 59926521600000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type) + (c.neutral ? ", neutral" : ""));
    // The same buffer carries the text in and the binary value out, so it must be large enough for
    // both.
    std::vector<uint8_t> buffer = TextBuffer(c.text, 24);
    // The neutral routine takes no formats and reads year-month-day dates, while the other one
    // follows the formats it is given.
    const bool converted = c.neutral ? AnsiTextToDateTimeField(buffer.data(), buffer.size(), c.type)
                                     : TextToDateTimeField(buffer.data(), buffer.size(), c.type, "dd.mm.yyyy", "hh:mm");
    EXPECT_EQ(converted, c.converted);
    // Only time stamps are stored as a double; dates and times are 32-bit integers, which a double
    // represents exactly.
    const double stored = c.type == kDataTypeTimeStamp ? Value<double>(buffer) : Value<int32_t>(buffer);
    EXPECT_EQ(stored, c.value);
  }
  // Other types and texts without a terminator inside the buffer.
  std::vector<uint8_t> other = TextBuffer("bad", 8);
  // A type that is not a date or time counts as success and leaves the text as it was.
  EXPECT_TRUE(TextToDateTimeField(other.data(), other.size(), kDataTypeInteger, "dd.mm.yyyy", "hh:mm"));
  EXPECT_EQ(Text(other), "bad");
  std::vector<uint8_t> unterminated = TextBuffer("13:30:00", 5);  // Reads "13:30".
  // The conversion has to stop at the buffer size because no zero byte follows the text. The empty
  // date format does no harm, as a time field uses only the time format.
  EXPECT_TRUE(TextToDateTimeField(unterminated.data(), unterminated.size(), kDataTypeTime, "", "hh:mm"));
  EXPECT_EQ(Value<int32_t>(unterminated), 48600000);
}

TEST_F(ImportTexts, DateTimeFieldsToText) {
  struct Case {
    uint8_t type;
    double value;
    std::size_t size;
    bool written;
    const char* text;
  };
  // "31.12.2023" has ten characters and needs eleven bytes with its terminator, so size 11 is the
  // smallest that succeeds. 86400000 milliseconds are a full day, one more than the last valid
  // time. Day 0 and time stamp 0 are refused as well.
  const Case cases[] = {
      {kDataTypeDate, 738885, 24, true, "31.12.2023"},
      {kDataTypeDate, 738885, 11, true, "31.12.2023"},
      {kDataTypeDate, 738885, 10, false, ""},  // No room for the terminator.
      {kDataTypeDate, 0, 24, false, ""},
      {kDataTypeTime, 48600000, 24, true, "13:30"},
      {kDataTypeTime, 86400000, 24, false, ""},
      {kDataTypeTimeStamp, 63837120600000.0, 24, true, "01.12.2023 13:30"},
      {kDataTypeTimeStamp, 0, 24, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value) + " in " + std::to_string(c.size));
    // The 0xAA fill makes sure that the terminator after a written text comes from the routine and
    // not from a buffer that was zero to begin with.
    std::vector<uint8_t> buffer(c.size, 0xAA);
    if (c.type == kDataTypeTimeStamp) {
      std::memcpy(buffer.data(), &c.value, sizeof(double));
    } else {
      const auto value = static_cast<int32_t>(c.value);
      std::memcpy(buffer.data(), &value, sizeof(value));
    }
    EXPECT_EQ(DateTimeFieldToText(buffer.data(), buffer.size(), c.type, "dd.mm.yyyy", "hh:mm"), c.written);
    EXPECT_EQ(Text(buffer), c.text);
  }
}

TEST_F(ImportTexts, DateTimeFieldsWrittenWithAFormatReadBackWithIt) {
  struct Case {
    const char* date_format;
    const char* time_format;
    uint8_t type;
    double value;
    const char* text;  // As written, whatever the user's separators are.
  };
  // Day 738950 is 2024-03-05, chosen so that day and month differ and a swap would show. The
  // two-digit year 24 has to come back as 2024, otherwise the final comparison of day numbers
  // fails.
  const Case cases[] = {
      {"dd/mm/yyyy", "hh:mm", kDataTypeDate, 738950, "05/03/2024"},
      {"mm/dd/yy", "hh:mm", kDataTypeDate, 738950, "03/05/24"},
      {"yyyy/mm/dd", "hh:mm", kDataTypeDate, 738950, "2024/03/05"},
      {"dd.mm.yyyy", "hh:mm", kDataTypeDate, 738950, "05.03.2024"},
      {"dd-mm-yyyy", "hh:mm", kDataTypeDate, 738950, "05-03-2024"},
      {"dd/mm/yyyy", "hh:mm:ss", kDataTypeTime, 48605000, "13:30:05"},
      {"dd/mm/yyyy", "hh.mm", kDataTypeTime, 48600000, "13.30"},
      {"dd/mm/yyyy", "hh:mm", kDataTypeTimeStamp, 63845328600000.0, "05/03/2024 13:30"},
  };
  // The user's separators: German ("." and ":"), and "-" and "." for dates and times.
  rtl::FormatSettings other = rtl::FormatSettings::GermanPreset();
  // These separators differ from the ones in most of the formats, so a routine that put the user's
  // separator in place of '/' or ':' would fail the text comparison.
  other.DateSeparator = "-";
  other.TimeSeparator = ".";
  for (const rtl::FormatSettings& settings : {rtl::FormatSettings::GermanPreset(), other}) {
    // The settings are installed directly, not through UseSettings, so the century window is the
    // one of the German preset.
    rtl::SetDefaultFormatSettings(settings);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " with the user's separators " + settings.DateSeparator + " " +
                   settings.TimeSeparator);
      std::vector<uint8_t> buffer(32, 0);
      if (c.type == kDataTypeTimeStamp) {
        std::memcpy(buffer.data(), &c.value, sizeof(double));
      } else {
        const auto value = static_cast<int32_t>(c.value);
        std::memcpy(buffer.data(), &value, sizeof(value));
      }
      // Fatal, because reading back makes sense only if the text was written: the next conversion
      // works on this same buffer.
      ASSERT_TRUE(DateTimeFieldToText(buffer.data(), buffer.size(), c.type, c.date_format, c.time_format));
      EXPECT_EQ(Text(buffer), c.text);
      ASSERT_TRUE(TextToDateTimeField(buffer.data(), buffer.size(), c.type, c.date_format, c.time_format));
      const double read = c.type == kDataTypeTimeStamp ? Value<double>(buffer) : Value<int32_t>(buffer);
      EXPECT_EQ(read, c.value);
    }
  }
}

TEST_F(ImportTexts, NumericFields) {
  // Texts into fields.
  std::vector<uint8_t> float_field = TextBuffer("1,5", 24);
  EXPECT_TRUE(TextToNumericField(float_field.data(), float_field.size(), kDataTypeFloat, 0, ','));
  EXPECT_EQ(Value<double>(float_field), 1.5);
  std::vector<uint8_t> bad_float = TextBuffer("abc", 24);
  EXPECT_FALSE(TextToNumericField(bad_float.data(), bad_float.size(), kDataTypeFloat, 0, ','));
  // A failed conversion replaces the text with zero instead of leaving its bytes to be read as a
  // number.
  EXPECT_EQ(Value<double>(bad_float), 0.0);
  std::vector<uint8_t> bcd_field = TextBuffer("12,5", 34);
  EXPECT_TRUE(TextToNumericField(bcd_field.data(), bcd_field.size(), kDataTypeBcd, 2, ','));
  EXPECT_EQ(BcdBytesToCurrency(bcd_field.data()), rtl::Currency::FromUnits(125000));
  // The low six bits of the second byte hold the number of decimal places, here the 2 passed to
  // the conversion.
  EXPECT_EQ(bcd_field[1] & 0x3F, 2);
  std::vector<uint8_t> bad_bcd = TextBuffer("abc", 34);
  EXPECT_FALSE(TextToNumericField(bad_bcd.data(), bad_bcd.size(), kDataTypeBcd, 2, ','));
  std::vector<uint8_t> zero(34);
  CurrencyToBcdBytes(rtl::Currency{}, zero.data(), 2);
  // Compares all 34 bytes: after a failure the field must equal a zero with 2 places, with nothing
  // left over from "abc".
  EXPECT_EQ(bad_bcd, zero);

  // Fields into texts, one that does not fit.
  struct Case {
    uint8_t type;
    double value;  // A float, or the currency units of a BCD with 2 places.
    char separator;
    std::size_t size;
    bool written;
    const char* text;
  };
  // A float is written with 15 significant digits, so one third takes 17 characters and needs 18
  // bytes with its terminator; size 17 is therefore refused. The BCD cases give their value in
  // currency units and print without trailing zeros, 12.5 rather than 12.50, although the field
  // has 2 places.
  const Case cases[] = {
      {kDataTypeFloat, 1.5, ',', 24, true, "1,5"},
      {kDataTypeFloat, 1.0 / 3.0, '.', 24, true, "0.333333333333333"},
      {kDataTypeFloat, 1.0 / 3.0, '.', 17, false, ""},
      {kDataTypeBcd, 125000, '.', 34, true, "12.5"},
      {kDataTypeBcd, -125000, ',', 34, true, "-12,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.size));
    std::vector<uint8_t> buffer(c.size, 0xAA);
    // The value goes in as the binary form of its type, since the routine reads the field and
    // writes the text into the same buffer.
    if (c.type == kDataTypeFloat) {
      std::memcpy(buffer.data(), &c.value, sizeof(double));
    } else {
      CurrencyToBcdBytes(rtl::Currency::FromUnits(static_cast<int64_t>(c.value)), buffer.data(), 2);
    }
    EXPECT_EQ(NumericFieldToText(buffer.data(), buffer.size(), c.type, c.separator), c.written);
    EXPECT_EQ(Text(buffer), c.text);
  }
}

}  // namespace
}  // namespace orvelle::db
