// A locale's number, date and time formats: the engine's own, those of other locales, the composition of the time
// formats, and the swapping of the process-wide settings.
#include "db/engine/locales/locale_settings.h"

#include <gtest/gtest.h>

#include "db/engine/locales/locales.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Restores the process-wide format settings when a test ends, also when it fails.
class ProcessSettingsGuard {
 public:
  // The constructor copies the settings in force, so a guard must be built before the test's first
  // SetDefaultFormatSettings. Built later, it would put the test's own settings back for the tests
  // that follow.
  ProcessSettingsGuard() : saved_(rtl::DefaultFormatSettings()) {}
  ~ProcessSettingsGuard() { rtl::SetDefaultFormatSettings(saved_); }
  // A copy would restore the same settings a second time when it dies, over anything set in
  // between.
  ProcessSettingsGuard(const ProcessSettingsGuard&) = delete;
  ProcessSettingsGuard& operator=(const ProcessSettingsGuard&) = delete;

 private:
  rtl::FormatSettings saved_;
};

TEST(LocaleSettings, TheEnginesOwnLocaleHasTheBuiltInSettings) {
  const TZODAVELocaleSettings s = GetDefaultLocaleSettings(0);
  // The value member is a reference into s, which outlives the table, so each row reads the record
  // itself. The field name goes into the trace, because a bare mismatch of two short strings would
  // not say which field failed.
  struct Text {
    const char* field;
    const std::string& value;
    const char* expected;
  };
  const Text texts[] = {
      {"CurrencyString", s.CurrencyString, ""},
      {"ThousandSeparator", s.ThousandSeparator, ","},
      {"DecimalSeparator", s.DecimalSeparator, "."},
      {"DateSeparator", s.DateSeparator, "-"},
      {"ShortDateFormat", s.ShortDateFormat, "yyyy-mm-dd"},
      {"LongDateFormat", s.LongDateFormat, "dddd, mmmm dd, yyyy"},
      {"TimeSeparator", s.TimeSeparator, ":"},
      {"TimeAMString", s.TimeAMString, "AM"},
      {"TimePMString", s.TimePMString, "PM"},
      {"ShortTimeFormat", s.ShortTimeFormat, "hh:mm"},
      {"LongTimeFormat", s.LongTimeFormat, "hh:mm:ss"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.field);
    EXPECT_EQ(t.value, t.expected);
  }
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.ShortMonthNames, (std::array<std::string, 12>{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                                             "Sep", "Oct", "Nov", "Dec"}));
  EXPECT_EQ(s.LongMonthNames,
            (std::array<std::string, 12>{"January", "February", "March", "April", "May", "June", "July", "August",
                                         "September", "October", "November", "December"}));
  EXPECT_EQ(s.ShortDayNames, (std::array<std::string, 7>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
  EXPECT_EQ(s.LongDayNames, (std::array<std::string, 7>{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                                        "Friday", "Saturday"}));
}

TEST(LocaleSettings, SeparatorsAndClockOfGermanAndUnitedStates) {
  struct Case {
    uint32_t id;
    const char* thousand;
    const char* decimal;
    const char* date;
    const char* time;
    const char* short_time;
    const char* long_time;
  };
  // 0x10407 keeps German's 0x0407 in its low 16 bits and carries a sort number, 1, above them. The
  // sort changes the collation only, so both German rows expect the same formats.
  const Case cases[] = {
      {0x0407, ".", ",", ".", ":", "hh:mm", "hh:mm:ss"},
      {0x10407, ".", ",", ".", ":", "hh:mm", "hh:mm:ss"},  // The phone-book sort formats as German does.
      {0x0409, ",", ".", "/", ":", "h:mm AMPM", "h:mm:ss AMPM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TZODAVELocaleSettings s = GetDefaultLocaleSettings(c.id);
    EXPECT_EQ(s.ThousandSeparator, c.thousand);
    EXPECT_EQ(s.DecimalSeparator, c.decimal);
    EXPECT_EQ(s.DateSeparator, c.date);
    EXPECT_EQ(s.TimeSeparator, c.time);
    EXPECT_EQ(s.ShortTimeFormat, c.short_time);
    EXPECT_EQ(s.LongTimeFormat, c.long_time);
  }
  const TZODAVELocaleSettings de = GetDefaultLocaleSettings(0x0407);
  EXPECT_EQ(de.CurrencyString, "€");
  EXPECT_EQ(de.CurrencyDecimals, 2);
  // Both arrays count from 0: months start with January, so index 2 is March, and days start with
  // Sunday.
  EXPECT_EQ(de.LongMonthNames[2], "März");
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");
}

TEST(LocaleSettings, TimeFormatsFromTheTwoFlags) {
  struct Case {
    bool leading_zero;
    bool twelve_hour;
    const char* short_format;
    const char* long_format;
  };
  // The flags act independently: leading_zero chooses "hh" over "h", and twelve_hour appends "
  // AMPM" after the minutes or the seconds. Minutes and seconds have two digits in all four rows.
  const Case cases[] = {
      {false, false, "h:mm", "h:mm:ss"},
      {true, false, "hh:mm", "hh:mm:ss"},
      {false, true, "h:mm AMPM", "h:mm:ss AMPM"},
      {true, true, "hh:mm AMPM", "hh:mm:ss AMPM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.leading_zero << c.twelve_hour);
    const TZODAVETimeFormats f = ComposeTimeFormats({.leading_zero = c.leading_zero, .twelve_hour = c.twelve_hour});
    EXPECT_EQ(f.short_format, c.short_format);
    EXPECT_EQ(f.long_format, c.long_format);
  }
}

TEST(LocaleSettings, FlagsReadFromATimePattern) {
  struct Case {
    const char* pattern;
    bool leading_zero;
    bool twelve_hour;
  };
  // The marker counts in either letter case, before or after the hour, and as "ampm", "AM/PM" or
  // "a/p". Quoted text does not count: 'ampm' leaves the twelve-hour flag off, and the quoted "h"
  // does not disturb the "hh" before it. A pattern without an hour, such as "" or "mm:ss", reads
  // as twelve-hour without a leading zero, which composes to "h:mm AMPM".
  const Case cases[] = {
      {"hh:mm", true, false},         {"h:mm ampm", false, true},   {"ampmh:mm", false, true},
      {"hh:mm AM/PM", true, true},    {"H:mm a/p", false, true},    {"hh \"h\" mm", true, false},
      {"'ampm' h:mm", false, false},  {"", false, true},             {"mm:ss", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const TZODAVETimeFormatFlags f = TimeFormatFlagsOf(c.pattern);
    EXPECT_EQ(f.leading_zero, c.leading_zero);
    EXPECT_EQ(f.twelve_hour, c.twelve_hour);
  }
}

TEST(LocaleSettings, AnUnknownLocaleTakesTheDefaults) {
  // The expectation starts from locale 0's record and replaces seven fields, so number separators,
  // month names and day names must be the built-in ones. A new field in the record is covered here
  // without a change, as long as unknown locales take it from locale 0 as well.
  TZODAVELocaleSettings expected = GetDefaultLocaleSettings(0);
  expected.CurrencyString = "$";
  expected.CurrencyDecimals = 0;
  expected.DateSeparator = "/";
  expected.ShortDateFormat = "M/d/yyyy";
  expected.LongDateFormat = "dddd, MMMM dd, yyyy";
  expected.ShortTimeFormat = "h:mm AMPM";
  expected.LongTimeFormat = "h:mm:ss AMPM";
  EXPECT_EQ(GetDefaultLocaleSettings(0x9999), expected);
}

TEST(LocaleSettings, EveryListedLocaleHasOneCharacterSeparatorsAndComposedTimes) {
  TZODAVELocales locales;
  locales.PopulateLocales();
  for (int32_t i = 0; i < locales.List().Count(); ++i) {
    const TZODAVELocale* locale = locales.LocaleAt(i);
    SCOPED_TRACE(locale->Name());
    const TZODAVELocaleSettings s = GetDefaultLocaleSettings(locale->ID());
    for (const std::string* separator : {&s.ThousandSeparator, &s.DecimalSeparator, &s.DateSeparator,
                                         &s.TimeSeparator}) {
      // Characters are counted, not bytes: a no-break space takes two bytes in UTF-8 and still
      // passes as one separator.
      EXPECT_EQ(rtl::CharCount(*separator), 1u) << *separator;
    }
    // A round trip: the flags are read from the short format alone, and both formats are composed
    // from them again. "h:mm AMPM" gives no leading zero and twelve hours, so the long format must
    // be "h:mm:ss AMPM". A locale whose two formats disagree about the clock, or whose short
    // format holds anything else, fails here.
    const TZODAVETimeFormats composed = ComposeTimeFormats(TimeFormatFlagsOf(s.ShortTimeFormat));
    EXPECT_EQ(s.ShortTimeFormat, composed.short_format);
    EXPECT_EQ(s.LongTimeFormat, composed.long_format);
    for (const std::string& name : s.LongMonthNames) EXPECT_FALSE(name.empty());
    for (const std::string& name : s.LongDayNames) EXPECT_FALSE(name.empty());
  }
}

TEST(LocaleSettings, ALocalesSettingsAsAValueFormatWithoutTouchingTheProcess) {
  ProcessSettingsGuard guard;
  // The process gets settings that differ from those of locales 0 and 0x0409, so a formatting call
  // that fell back on the process-wide settings would show German text in those rows.
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  // The moment is chosen to tell the formats apart: hour 14 shows the twelve-hour clock as 2 PM,
  // while day 3, minute 5 and second 9 show where a zero is padded.
  const rtl::TDateTime moment = rtl::EncodeDateTime(2026, 12, 3, 14, 5, 9, 0);
  struct Case {
    uint32_t id;
    const char* date;
    const char* time;
    const char* number;
    const char* list_separator;
  };
  const Case cases[] = {
      {0, "2026-12-03", "14:05:09", "1,234.50", ","},
      {0x0407, "03.12.2026", "14:05:09", "1.234,50", ";"},
      {0x0409, "12/3/2026", "2:05:09 PM", "1,234.50", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const rtl::FormatSettings fs = LocaleFormatSettings(c.id);
    EXPECT_EQ(rtl::DateToStr(moment, fs), c.date);
    EXPECT_EQ(rtl::TimeToStr(moment, fs), c.time);
    // In the mask, the comma and the point are placeholders that the settings replace, so the same
    // mask gives "1,234.50" for locale 0 and "1.234,50" for German.
    EXPECT_EQ(rtl::FormatFloat("#,##0.00", 1234.5, fs), c.number);
    EXPECT_EQ(fs.ListSeparator, c.list_separator);
  }
  // The process still has the preset's pattern, so LocaleFormatSettings built its result without
  // leaving a swap behind.
  EXPECT_EQ(rtl::DefaultFormatSettings().ShortDateFormat, "dd.MM.yyyy");
}

TEST(LocaleSettings, SwappingTheProcessSettingsKeepsWhatTheRecordDoesNotHold) {
  ProcessSettingsGuard guard;
  rtl::FormatSettings process = rtl::FormatSettings::GermanPreset();
  process.TwoDigitYearCenturyWindow = 30;
  rtl::SetDefaultFormatSettings(process);
  TZODAVELocales locales;
  // The section is held from the read to the restore. Another thread swapping in between would
  // have its settings saved here as the original ones, or lose them to this test's restore.
  locales.LockLocaleSettings();
  TZODAVELocaleSettings saved;
  locales.GetLocaleSettings(saved);
  // The checks inside the section are EXPECT, not ASSERT: an ASSERT would return from the test on
  // failure and skip both the restore and UnlockLocaleSettings.
  EXPECT_EQ(saved, LocaleSettingsFrom(process));
  locales.SetLocaleSettings(GetDefaultLocaleSettings(0));
  const rtl::FormatSettings swapped = rtl::DefaultFormatSettings();
  EXPECT_EQ(swapped.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(swapped.DecimalSeparator, ".");
  EXPECT_EQ(swapped.ListSeparator, ";");            // Not in the record: stays.
  EXPECT_EQ(swapped.TwoDigitYearCenturyWindow, 30);  // Likewise.
  // This overload takes no settings and reads the process-wide ones, so it shows that the swap
  // reaches ordinary formatting calls.
  EXPECT_EQ(rtl::DateToStr(rtl::EncodeDate(2026, 12, 3)), "2026-12-03");
  // Restoring comes before unlocking, so that the next holder of the section finds the original
  // settings and not the swapped ones.
  locales.SetLocaleSettings(saved);
  locales.UnlockLocaleSettings();
  const rtl::FormatSettings restored = rtl::DefaultFormatSettings();
  EXPECT_EQ(LocaleSettingsFrom(restored), LocaleSettingsFrom(process));
  EXPECT_EQ(restored.TwoDigitYearCenturyWindow, 30);
}

TEST(LocaleSettings, RecordNumbersOutsideAByteAreClamped) {
  TZODAVELocaleSettings s = GetDefaultLocaleSettings(0);
  s.CurrencyFormat = -1;
  s.NegCurrFormat = 300;
  s.CurrencyDecimals = 4;
  const rtl::FormatSettings fs = ApplyLocaleSettings(s, rtl::FormatSettings{});
  // Clamping differs from a plain narrowing to a byte, which would turn -1 into 255 and 300 into
  // 44. A value within the range, such as 4, passes unchanged.
  EXPECT_EQ(fs.CurrencyFormat, 0);
  EXPECT_EQ(fs.NegCurrFormat, 255);
  EXPECT_EQ(fs.CurrencyDecimals, 4);
}

}  // namespace
}  // namespace orvelle::db
