// The number, date and time formats of the engine's locales.
#include "db/engine/locales/locale_settings.h"

#include <algorithm>

#include "db/lib/text/collation_table.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Index 0 is January, matching the month arrays of the settings record.
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
// The week starts with Sunday at index 0 here and in kLongDays; both have to keep that order
// together.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// Turns a table of views into owned strings. An array of views does not convert to an array of
// strings as a whole, so the elements are assigned one by one.
template <size_t N>
std::array<std::string, N> Texts(const std::array<std::string_view, N>& views) {
  std::array<std::string, N> out;
  std::copy(views.begin(), views.end(), out.begin());
  return out;
}

void SetEnglishNames(TZODAVELocaleSettings& s) {
  s.ShortMonthNames = Texts(kShortMonths);
  s.LongMonthNames = Texts(kLongMonths);
  s.ShortDayNames = Texts(kShortDays);
  s.LongDayNames = Texts(kLongDays);
}

// The engine's own settings (locale 0).
TZODAVELocaleSettings BuiltInSettings() {
  TZODAVELocaleSettings s;
  s.CurrencyString = "";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ",";
  s.DecimalSeparator = ".";
  s.CurrencyDecimals = 2;
  s.DateSeparator = "-";
  // The separator is written into the pattern as well as held in DateSeparator, so a change of one
  // needs the other changed too.
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ":";
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  SetEnglishNames(s);
  return s;
}

// What a locale gets where nothing is known about it: the built-in settings with United States dates and currency
// (the time formats are composed afterwards).
TZODAVELocaleSettings FallbackSettings() {
  // Starting from the built-in record leaves no field unset: the English names, the number
  // separators and the AM and PM texts carry over, and only the fields below differ.
  TZODAVELocaleSettings s = BuiltInSettings();
  s.CurrencyString = "$";
  s.CurrencyDecimals = 0;
  s.DateSeparator = "/";
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  return s;
}

// The first character of `value`; `target` stays when `value` is empty.
void TakeFirstChar(std::string& target, std::string_view value) {
  // Cuts at a character boundary, not after one byte: a narrow no-break space takes three bytes in
  // UTF-8, and a lone first byte would be ill-formed text.
  if (!value.empty()) target = std::string(value.substr(0, rtl::NextChar(value, 0)));
}

// An empty value counts as not known and leaves the default in place.
void TakeText(std::string& target, const std::string& value) {
  if (!value.empty()) target = value;
}

// Decides element by element, so a single missing month or day name keeps its English default
// while the others are replaced.
template <size_t N>
void TakeTexts(std::array<std::string, N>& target, const std::array<std::string, N>& values) {
  for (size_t i = 0; i < N; ++i) TakeText(target[i], values[i]);
}

// `fallback` overlaid with what the runtime knows of the locale.
TZODAVELocaleSettings Overlay(TZODAVELocaleSettings s, const rtl::FormatSettings& fs) {
  TakeText(s.CurrencyString, fs.CurrencyString);
  // The numeric fields are taken as they are, since 0 is a valid value for them and cannot mark a
  // missing one. The fallback's CurrencyDecimals is therefore replaced even by 0.
  s.CurrencyFormat = fs.CurrencyFormat;
  s.NegCurrFormat = fs.NegCurrFormat;
  TakeFirstChar(s.ThousandSeparator, fs.ThousandSeparator);
  TakeFirstChar(s.DecimalSeparator, fs.DecimalSeparator);
  s.CurrencyDecimals = fs.CurrencyDecimals;
  TakeFirstChar(s.DateSeparator, fs.DateSeparator);
  TakeText(s.ShortDateFormat, fs.ShortDateFormat);
  TakeText(s.LongDateFormat, fs.LongDateFormat);
  TakeFirstChar(s.TimeSeparator, fs.TimeSeparator);
  TakeText(s.TimeAMString, fs.TimeAMString);
  TakeText(s.TimePMString, fs.TimePMString);
  TakeTexts(s.ShortMonthNames, fs.ShortMonthNames);
  TakeTexts(s.LongMonthNames, fs.LongMonthNames);
  TakeTexts(s.ShortDayNames, fs.ShortDayNames);
  TakeTexts(s.LongDayNames, fs.LongDayNames);
  // The two time formats are not overlaid; GetDefaultLocaleSettings composes them afterwards.
  return s;
}

void SetTimeFormats(TZODAVELocaleSettings& s, TZODAVETimeFormatFlags flags) {
  TZODAVETimeFormats formats = ComposeTimeFormats(flags);
  s.ShortTimeFormat = std::move(formats.short_format);
  s.LongTimeFormat = std::move(formats.long_format);
}

// Pattern text outside quotes, in ASCII lower case; quoted text becomes blanks.
std::string UnquotedLower(std::string_view pattern) {
  // The result has the length of the pattern and starts as all blanks, so quoted text and the
  // quotes need no writing. Keeping the blanks also keeps letters apart: h'x'h becomes an h, three
  // blanks and an h, not a false "hh".
  std::string out(pattern.size(), ' ');
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (quote != 0) {
      // Only the same kind of quote ends the text, so an apostrophe inside double quotes is plain
      // quoted text. A quote that is never closed blanks the rest of the pattern.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

// The record holds 32-bit numbers and the runtime settings take bytes. A plain cast would wrap 300
// to 44; this gives 255, and -1 gives 0.
uint8_t ClampByte(int32_t value) { return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255)); }

}  // namespace

// Without a leading zero and with the 12-hour clock this gives "h:mm AMPM" and "h:mm:ss AMPM";
// with a leading zero and the 24-hour clock, "hh:mm" and "hh:mm:ss".
TZODAVETimeFormats ComposeTimeFormats(TZODAVETimeFormatFlags flags) {
  const std::string hour = flags.leading_zero ? "hh" : "h";
  const std::string suffix = flags.twelve_hour ? " AMPM" : "";
  return {hour + ":mm" + suffix, hour + ":mm:ss" + suffix};
}

// "HH:mm" is lowered to "hh:mm": the first h is at 0 and another follows, so leading_zero is true,
// and without a designator twelve_hour is false. "h:mm AM/PM" gives the opposite of both.
TZODAVETimeFormatFlags TimeFormatFlagsOf(std::string_view pattern) {
  const std::string text = UnquotedLower(pattern);
  const size_t hour = text.find('h');
  if (hour == std::string::npos) return {.leading_zero = false, .twelve_hour = true};
  const bool designator = text.find("ampm") != std::string::npos || text.find("am/pm") != std::string::npos ||
                          text.find("a/p") != std::string::npos;
  // The length test comes first, since the h may be the last character of the pattern.
  return {.leading_zero = hour + 1 < text.size() && text[hour + 1] == 'h', .twelve_hour = designator};
}

TZODAVELocaleSettings GetDefaultLocaleSettings(uint32_t locale_id) {
  if (locale_id == 0) return BuiltInSettings();
  TZODAVELocaleSettings s = FallbackSettings();
  // These flags stand when the locale is not installed, and then give "h:mm AMPM" and "h:mm:ss
  // AMPM".
  TZODAVETimeFormatFlags flags{.leading_zero = false, .twelve_hour = true};
  const auto icu_name = IcuLocaleName(locale_id);
  // Both tests are needed: the name must exist before it is dereferenced below, and a known name
  // may still lack collation data on this machine.
  if (icu_name && IsLocaleInstalled(locale_id)) {
    const rtl::FormatSettings fs = rtl::FormatSettings::FromLocale(*icu_name);
    s = Overlay(std::move(s), fs);
    // Reads the pattern from fs, because s still holds the built-in time format at this point.
    flags = TimeFormatFlagsOf(fs.ShortTimeFormat);
  }
  // Runs on both paths, since the record still carries the built-in "hh:mm" and "hh:mm:ss" from
  // BuiltInSettings.
  SetTimeFormats(s, flags);
  return s;
}

// Copies empty fields as empty, unlike Overlay, so that saved settings can be put back unchanged
// through ApplyLocaleSettings. A field added to the record belongs in both functions, or it is
// lost when settings are swapped and restored.
TZODAVELocaleSettings LocaleSettingsFrom(const rtl::FormatSettings& fs) {
  TZODAVELocaleSettings s;
  s.CurrencyString = fs.CurrencyString;
  s.CurrencyFormat = fs.CurrencyFormat;
  s.NegCurrFormat = fs.NegCurrFormat;
  s.ThousandSeparator = fs.ThousandSeparator;
  s.DecimalSeparator = fs.DecimalSeparator;
  s.CurrencyDecimals = fs.CurrencyDecimals;
  s.DateSeparator = fs.DateSeparator;
  s.ShortDateFormat = fs.ShortDateFormat;
  s.LongDateFormat = fs.LongDateFormat;
  s.TimeSeparator = fs.TimeSeparator;
  s.TimeAMString = fs.TimeAMString;
  s.TimePMString = fs.TimePMString;
  s.ShortTimeFormat = fs.ShortTimeFormat;
  s.LongTimeFormat = fs.LongTimeFormat;
  s.ShortMonthNames = fs.ShortMonthNames;
  s.LongMonthNames = fs.LongMonthNames;
  s.ShortDayNames = fs.ShortDayNames;
  s.LongDayNames = fs.LongDayNames;
  return s;
}

// Works on its own copy of the base settings, so the caller's object changes only if the result is
// assigned to it. Empty texts in the record overwrite those of the base.
rtl::FormatSettings ApplyLocaleSettings(const TZODAVELocaleSettings& s, rtl::FormatSettings fs) {
  fs.CurrencyString = s.CurrencyString;
  fs.CurrencyFormat = ClampByte(s.CurrencyFormat);
  fs.NegCurrFormat = ClampByte(s.NegCurrFormat);
  fs.ThousandSeparator = s.ThousandSeparator;
  fs.DecimalSeparator = s.DecimalSeparator;
  fs.CurrencyDecimals = ClampByte(s.CurrencyDecimals);
  fs.DateSeparator = s.DateSeparator;
  fs.ShortDateFormat = s.ShortDateFormat;
  fs.LongDateFormat = s.LongDateFormat;
  fs.TimeSeparator = s.TimeSeparator;
  fs.TimeAMString = s.TimeAMString;
  fs.TimePMString = s.TimePMString;
  fs.ShortTimeFormat = s.ShortTimeFormat;
  fs.LongTimeFormat = s.LongTimeFormat;
  fs.ShortMonthNames = s.ShortMonthNames;
  fs.LongMonthNames = s.LongMonthNames;
  fs.ShortDayNames = s.ShortDayNames;
  fs.LongDayNames = s.LongDayNames;
  return fs;
}

rtl::FormatSettings LocaleFormatSettings(uint32_t locale_id) {
  rtl::FormatSettings fs = ApplyLocaleSettings(GetDefaultLocaleSettings(locale_id), rtl::FormatSettings{});
  // With a decimal comma, a list such as "1,5,2" could not be split reliably, so the semicolon
  // takes over.
  fs.ListSeparator = fs.DecimalSeparator == "," ? ";" : ",";
  return fs;
}

}  // namespace orvelle::db
