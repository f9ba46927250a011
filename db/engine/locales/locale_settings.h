// TZODAVELocaleSettings: a locale's number, date and time formats, as the conversion of old tables needs them.
//
// The record mirrors the part of the process-wide rtl::FormatSettings that a locale decides; its one-character
// fields are the runtime's one-character texts (UTF-8, so a narrow no-break space fits). SetLocaleSettings
// (locales.h) leaves what the record does not hold (list separator, two-digit-year window) as it is.
//
// Where they come from:
//   locale 0      the engine's built-in English settings with ISO dates ("yyyy-mm-dd", "hh:mm", "hh:mm:ss").
//   other locale  rtl::FormatSettings::FromLocale of the locale's collation-table name: the collation library's
//                 symbols, currency digits, date patterns and names. A field it leaves empty takes the default
//                 below, and so does every field of an identifier that is not installed (IsLocaleInstalled).
//                 The two time formats are composed from two flags of the locale (ComposeTimeFormats).
//
// Nothing here reads the process locale or parses text with it.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace orvelle::db {

struct TZODAVELocaleSettings {
  std::string CurrencyString{};
  int32_t CurrencyFormat = 0;      // Placement of the symbol for positive amounts (rtl::FormatSettings).
  int32_t NegCurrFormat = 0;       // Placement for negative amounts.
  std::string ThousandSeparator{};
  std::string DecimalSeparator{};
  int32_t CurrencyDecimals = 0;
  std::string DateSeparator{};
  std::string ShortDateFormat{};
  std::string LongDateFormat{};
  std::string TimeSeparator{};
  std::string TimeAMString{};
  std::string TimePMString{};
  std::string ShortTimeFormat{};
  std::string LongTimeFormat{};
  std::array<std::string, 12> ShortMonthNames{};  // January first.
  std::array<std::string, 12> LongMonthNames{};
  std::array<std::string, 7> ShortDayNames{};     // Sunday first.
  std::array<std::string, 7> LongDayNames{};

  bool operator==(const TZODAVELocaleSettings&) const = default;
};

// How a locale writes the hour.
struct TZODAVETimeFormatFlags {
  bool leading_zero = false;  // "hh": hours below 10 with a leading zero.
  bool twelve_hour = false;   // The 12-hour clock with its morning and afternoon designators.
};

// The two time formats of a locale: hour part ("hh" with leading zeros, else "h") + ":mm" (short) or ":mm:ss"
// (long), then " AMPM" for the 12-hour clock.
struct TZODAVETimeFormats {
  std::string short_format;
  std::string long_format;
};
TZODAVETimeFormats ComposeTimeFormats(TZODAVETimeFormatFlags flags);

// The flags a time pattern in the runtime's letters shows: the first hour specifier's width ("hh"/"h"; quoted text
// is skipped) and whether it writes a designator ("ampm", "am/pm", "a/p", any case). A pattern without an hour
// gives the defaults of an unknown locale (no leading zero, 12-hour clock).
TZODAVETimeFormatFlags TimeFormatFlagsOf(std::string_view pattern);

// The settings of a locale identifier (see the table above). Locale 0 always gives the built-in settings.
TZODAVELocaleSettings GetDefaultLocaleSettings(uint32_t locale_id);

// The record's part of the process-wide settings.
TZODAVELocaleSettings LocaleSettingsFrom(const rtl::FormatSettings& settings);
// `base` with the record's fields put in (numbers outside 0..255 clamped); the rest of `base` stays.
rtl::FormatSettings ApplyLocaleSettings(const TZODAVELocaleSettings& record, rtl::FormatSettings base);

// A locale's settings as a complete value, to pass to the runtime's formatters and parsers explicitly instead of
// swapping the process-wide settings: GetDefaultLocaleSettings over neutral defaults, with ";" as list separator
// where the decimal separator is ",".
rtl::FormatSettings LocaleFormatSettings(uint32_t locale_id);

}  // namespace orvelle::db
