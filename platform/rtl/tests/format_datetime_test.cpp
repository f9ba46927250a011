#include "platform/rtl/format_datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "german_settings.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using reference::DataPath;
using reference::German;
using reference::SplitFields;

// The export value formats under the German preset: "/" writes the date separator ".".
TEST(FormatDateTime, ExportValueFormats) {
  const TDateTime date = EncodeDate(2023, 12, 3);
  const TDateTime time = EncodeTime(14, 5, 0, 0);
  EXPECT_EQ(FormatDateTime("dd/MM/yyyy", date, German()), "03.12.2023");
  EXPECT_EQ(FormatDateTime("hh:mm", time, German()), "14:05");
  EXPECT_EQ(FormatDateTime("dd/MM/yyyy hh:mm", date + time, German()), "03.12.2023 14:05");
}

TEST(FormatDateTime, PatternTable) {
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 7);   // a Sunday afternoon
  const TDateTime morning = EncodeDateTime(2024, 3, 5, 0, 7, 0, 250);  // a Tuesday just after midnight
  struct Case {
    const char* pattern;
    TDateTime value;
    const char* expected;
  };
  const Case cases[] = {
      // dates
      {"d.m.yy", value, "3.12.23"},
      {"dd.mm.yyyy", morning, "05.03.2024"},
      {"D.M.YYYY", morning, "5.3.2024"},
      {"y", morning, "24"},
      {"yyy", morning, "2024"},
      {"ddd dddd", value, "So Sonntag"},
      {"ddd dddd", morning, "Di Dienstag"},
      {"mmm mmmm", morning, "Mär März"},
      {"MMM", value, "Dez"},
      {"ddddd", value, "03.12.2023"},
      {"dddddd", value, "Sonntag, 3. Dezember 2023"},
      {"yyyy/mm/dd", value, "2023.12.03"},
      // times; m right after h means minutes, also with literals between
      {"hh-mm-ss", value, "14-05-09"},
      {"hh:mm:ss", value, "14:05:09"},
      {"h:m:s", morning, "0:7:0"},
      {"hh\"h\"mm", value, "14h05"},
      {"hh' Uhr 'mm", value, "14 Uhr 05"},
      {"h x mm", value, "14 x 12"},  // a letter between resets: month
      {"mm hh", value, "12 14"},
      {"nn:ss", value, "05:09"},
      {"hh:nn:ss.zzz", value, "14:05:09.007"},
      {"s.z", morning, "0.250"},
      {"z", value, "7"},
      {"t", value, "14:05"},
      {"tt", value, "14:05:09"},
      // 12-hour clock
      {"h:nn am/pm", value, "2:05 pm"},
      {"h:nn AM/PM", value, "2:05 PM"},
      {"hh:nn A/P", morning, "12:07 A"},
      {"h:nn a/p", value, "2:05 p"},
      {"h:nn ampm", value, "2:05 PM"},
      {"h:nn ampm", morning, "12:07 AM"},
      {"h \"ampm\" h", value, "14 ampm 14"},  // quoted am/pm does not switch the clock
      {"hh 'am/pm'", value, "14 am/pm"},
      {"h a", value, "14 a"},
      {"ampm h:nn", value, "PM 2:05"},  // a marker before the hour counts too
      {"am/pm h h", value, "pm 2 14"},  // but only up to the previous hour
      {"'ampm' h", value, "ampm 14"},
      // c, literals, empty pattern
      {"c", value, "03.12.2023 14:05:09"},
      {"c", EncodeDate(2023, 12, 3), "03.12.2023"},
      {"", value, "03.12.2023 14:05:09"},
      {"\"dd\" dd", value, "dd 03"},
      {"'unterminated", value, "unterminated"},
      {"[yyyy]", value, "[2023]"},
      {"dd€", value, "03€"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, c.value, German()), c.expected) << "pattern " << c.pattern;
    // The pattern read once writes the same, also through a copy.
    const DateTimePattern read(c.pattern);
    const DateTimePattern copy = read;
    EXPECT_EQ(copy.Pattern(), c.pattern);
    EXPECT_EQ(copy.Format(c.value, German()), c.expected) << "read pattern " << c.pattern;
    std::string out = "at ";
    copy.AppendTo(out, c.value, German());
    EXPECT_EQ(out, std::string("at ") + c.expected) << "appended " << c.pattern;
  }
}

// Names, weekdays, zero padding and the 12-hour clock across the calendar against Python's datetime
// (data/format_datetime_samples.py), under neutral English settings.
TEST(FormatDateTime, MatchesPythonDatetime) {
  std::ifstream in(DataPath("format_datetime_samples.csv"));
  ASSERT_TRUE(in);
  const FormatSettings english;
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitFields(line, ';');
    std::string field;
    ASSERT_EQ(f.size(), 3u) << line;
    std::vector<int> n;
    std::stringstream numbers(f[0]);
    while (std::getline(numbers, field, ',')) n.push_back(std::stoi(field));
    ASSERT_EQ(n.size(), 7u) << line;
    const TDateTime value = EncodeDateTime(n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
    EXPECT_EQ(FormatDateTime("dddd, d mmmm yyyy hh:nn:ss.zzz", value, english), f[1]);
    EXPECT_EQ(FormatDateTime("ddd dd mmm yy h:n:s am/pm", value, english), f[2]);
    ++rows;
  }
  EXPECT_EQ(rows, 400);
}

TEST(FormatDateTime, SeparatorsAndNamesComeFromTheSettings) {
  FormatSettings s;  // neutral English
  s.DateSeparator = "-";
  s.TimeSeparator = ".";
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", value, s), "2023-12-03 14.05.09");
  EXPECT_EQ(FormatDateTime("dddd, mmmm d", value, s), "Sunday, December 3");
  EXPECT_EQ(FormatDateTime("ddddd", value, s), "12-3-2023");  // M/d/yyyy
}

TEST(FormatDateTime, NestedFormatsExpandOneLevel) {
  FormatSettings s = German();
  s.ShortDateFormat = "ddddd|dd";  // refers to itself: not expanded again
  EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2023, 12, 3), s), "|03");
  s.LongTimeFormat = "tt!";
  EXPECT_EQ(FormatDateTime("tt", EncodeTime(1, 2, 3, 0), s), "!");
}

TEST(FormatDateTime, StandardTexts) {
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  EXPECT_EQ(DateToStr(value, German()), "03.12.2023");
  EXPECT_EQ(TimeToStr(value, German()), "14:05:09");
  EXPECT_EQ(DateTimeToStr(value, German()), "03.12.2023 14:05:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2023, 12, 3), German()), "03.12.2023");
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
  EXPECT_EQ(DateTimeToStr(value), "03.12.2023 14:05:09");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", value), "03.12.2023");
}

TEST(FormatDateTime, NegativeAndOutOfRangeValues) {
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, German()), "1899-12-29 06:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1), German()), "0001-01-01");
  // Outside the calendar the date fields are zero and names are left out; nothing crashes.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd mmm", 1e300, German()), "0000-00-00 ");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", -1e9, German()), "00.00.0000");
  EXPECT_EQ(FormatDateTime("ddd|dddd|mmmm", 1e300, German()), "||");
  EXPECT_EQ(FormatDateTime("dddddd", -1e9, German()), ", 0.  0000");
  EXPECT_EQ(FormatDateTime("ddd|dddd", kMaxDateTime, German()), "Fr|Freitag");  // 9999-12-31 still has its name
}

}  // namespace
}  // namespace orvelle::rtl

namespace orvelle::rtl {
namespace {

// Patterns are read once and kept; what they write still follows the settings of each call, nested formats too,
// and many patterns in turn (more than are kept) each write their own text.
TEST(FormatDateTime, KeptPatternsFollowEachCallsSettings) {
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  FormatSettings first = German();
  FormatSettings second = German();
  second.DateSeparator = "-";
  second.TimeSeparator = "h";
  second.ShortDateFormat = "yyyy/mm/dd";
  second.LongTimeFormat = "hh:nn";
  EXPECT_EQ(FormatDateTime("c", value, first), "03.12.2023 14:05:09");
  EXPECT_EQ(FormatDateTime("c", value, second), "2023-12-03 14h05");
  EXPECT_EQ(FormatDateTime("c", value, first), "03.12.2023 14:05:09");
  const DateTimePattern read("c");
  EXPECT_EQ(read.Format(value, second), "2023-12-03 14h05");
  EXPECT_EQ(read.Format(value, first), "03.12.2023 14:05:09");
  EXPECT_EQ(DateTimePattern().Format(value, second), "2023-12-03 14h05");
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    FormatSettings s = German();
    s.ShortDateFormat = "dd/mm/yyyy'#" + std::to_string(i) + "'";
    const std::string pattern = "ddddd '" + std::to_string(i * 7) + "' hh:nn";
    EXPECT_EQ(FormatDateTime(pattern, value, s),
              "03.12.2023#" + std::to_string(i) + " " + std::to_string(i * 7) + " 14:05");
  }
}

}  // namespace
}  // namespace orvelle::rtl
