// The user's number, date and currency conventions, and the process-wide copy of them.
//
// Every formatting and parsing routine of the runtime (format.h, format_float.h, format_datetime.h, parse.h,
// currency.h) has two forms: one taking an explicit `const FormatSettings&`, and one reading the process-wide
// settings at the moment of the call. Separators are texts of one character (UTF-8, so "€" or a narrow no-break
// space fit); an empty separator writes nothing.
//
// Pattern letters: date and time formats use the platform's letters (d, m, y, h, n, s, z, am/pm, "/" for the
// date separator and ":" for the time separator), see format_datetime.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvelle::rtl {

// A default-constructed value holds neutral English (United States) conventions.
struct FormatSettings {
  // Numbers.
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  // Currency: symbol, placement of the symbol for positive values (0 "€1", 1 "1€", 2 "€ 1", 3 "1 €"),
  // placement for negative values (0..15 as the platform numbers them, e.g. 8 "-1 €"), decimals.
  std::string CurrencyString = "$";
  std::uint8_t CurrencyFormat = 0;
  std::uint8_t NegCurrFormat = 1;
  std::uint8_t CurrencyDecimals = 2;
  // Dates and times.
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};  // January first.
  std::array<std::string, 12> LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  // Sunday first, as the platform counts (DayOfWeek 1 = Sunday).
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // Separator of list items in texts meant for the user: ";" where the decimal separator is ",", else ",".
  std::string ListSeparator = ",";
  // Two-digit years are read within the 100 years that start this many years before the current year (0: the
  // current century).
  std::uint16_t TwoDigitYearCenturyWindow = 50;

  // The fixed German (Germany) settings, independent of the machine: "," decimal, "." thousand, "." date and ":"
  // time separator, "dd.MM.yyyy", "dddd, d. MMMM yyyy", "hh:mm", "hh:mm:ss", German month and day names, "€" with
  // CurrencyFormat 3 ("1 €") and NegCurrFormat 8 ("-1 €"), ";" list separator, century window 50.
  static FormatSettings GermanPreset();
  // The settings of an ICU/POSIX locale name ("de_DE", "de_DE.UTF-8", "en-US", "fr_FR@euro"): separators and
  // currency from ICU's number symbols, date and time patterns translated to the platform's letters, month and
  // day names. The short date always shows four-digit years. An empty, "C" or "POSIX" name gives the German
  // preset. Names ICU does not know fall back to ICU's root data.
  static FormatSettings FromLocale(std::string_view locale_name);
};

// The process-wide settings. Before InitDefaultFormatSettings or SetDefaultFormatSettings they are the German
// preset. All three are thread-safe; a reader sees either the old or the new value, never a mix.
FormatSettings DefaultFormatSettings();
// The same as a shared snapshot, cheap to take; the snapshot never changes.
std::shared_ptr<const FormatSettings> DefaultFormatSettingsSnapshot();
void SetDefaultFormatSettings(FormatSettings settings);

// Sets the process-wide settings from the environment at program start: numbers and currency from LC_ALL, else
// LC_NUMERIC (currency: LC_MONETARY), else LANG; dates and times from LC_ALL, else LC_TIME, else LANG. Where
// none is set (or "C"/"POSIX") the German preset stays.
void InitDefaultFormatSettings();

}  // namespace orvelle::rtl
