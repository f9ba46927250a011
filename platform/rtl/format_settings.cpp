/*
 * Builds FormatSettings values from a fixed German preset, from ICU's locale data or from the
 * environment, and holds the process-wide copy. FromLocale and InitDefaultFormatSettings pass one
 * value through ApplyNumbers, ApplyCurrency and ApplyDates; each overwrites its own group of
 * fields and leaves a field as it was where ICU reports a failure before it is set. Date and time
 * patterns are first translated into the platform's letters, and the separators are then read from
 * the translated text. The shared copy is an immutable object behind a shared pointer: a change
 * swaps the pointer under a mutex, so snapshots already taken stay as they are.
 */
#include "platform/rtl/format_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace orvelle::rtl {
namespace {

std::string ToUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Besides the plain blank these are the no-break space, the narrow no-break space and the thin
// space, which locale data puts between parts of a pattern.
bool IsIcuBlank(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F || c == 0x2009; }

// Appends literal text to a platform pattern: plain when it holds no pattern letters or quotes, else quoted.
void AppendLiteral(std::string& out, const std::string& text) {
  bool plain = true;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"' || c == '\'') plain = false;
  }
  if (plain) {
    out += text;
  } else if (text.find('"') == std::string::npos) {
    // Quotes keep letters from being read as pattern letters: the word de in a long date becomes
    // "de". A lone apostrophe also ends up here, enclosed in double quotes.
    out += '"' + text + '"';
  } else {
    out += '\'' + text + '\'';
  }
}

// Translates an ICU date-time pattern ("dd.MM.yy", "EEEE, d. MMMM y", "h:mm a") into the platform's letters.
// Era and zone fields are dropped. With widen_year a two-digit year becomes four digits.
std::string TranslateIcuPattern(const icu::UnicodeString& pattern, bool widen_year) {
  // Takes one literal or one run of equal letters per round. "EEEE, d. MMMM y" becomes "dddd, d.
  // MMMM yyyy", and "h:mm a" becomes "h:mm ampm".
  std::string out;
  // Literals and dropped fields do not change it, so in "HH:mm" it is still 'h' after the colon
  // and the minutes are recognised.
  char last_letter = 0;  // The last platform specifier written ('h' after hours).
  const int32_t length = pattern.length();
  int32_t i = 0;
  while (i < length) {
    char16_t c = pattern.charAt(i);
    if (c == u'\'') {
      // Quoted literal; '' is a single quote.
      int32_t j = i + 1;
      icu::UnicodeString literal;
      if (j < length && pattern.charAt(j) == u'\'') {
        literal.append(u'\'');
        i = j + 1;
      } else {
        while (j < length) {
          if (pattern.charAt(j) == u'\'') {
            // A doubled quote inside quoted text stands for one quote and does not end the
            // literal: 'o''clock' reads as o'clock.
            if (j + 1 < length && pattern.charAt(j + 1) == u'\'') {
              literal.append(u'\'');
              j += 2;
              continue;
            }
            break;
          }
          literal.append(pattern.charAt(j));
          ++j;
        }
        // Steps over the closing quote. Without one, j equals length, and i = length + 1 ends the
        // outer loop.
        i = j + 1;
      }
      AppendLiteral(out, ToUtf8(literal));
      continue;
    }
    if (!IsAsciiLetter(c)) {
      // No-break and thin spaces become plain blanks, so that the parsers read what the formatters write.
      AppendLiteral(out, IsIcuBlank(c) ? std::string(" ") : ToUtf8(icu::UnicodeString(c)));
      ++i;
      continue;
    }
    int32_t run = 1;
    while (i + run < length && pattern.charAt(i + run) == c) ++run;
    i += run;
    switch (c) {
      case u'y':
      case u'u':
      case u'Y':
        // Only a run of exactly two is a short year in ICU; a single "y" is the full year and so
        // becomes "yyyy" even without widen_year.
        out += (run == 2 && !widen_year) ? "yy" : "yyyy";
        last_letter = 'y';
        break;
      case u'M':
      case u'L':
        // Months are written in upper case, as the platform's own formats are ("dd.MM.yyyy", "M/d/yyyy"), so
        // that a locale's formats read like the preset's; the formatter takes either case.
        if (last_letter == 'h' && run <= 2) {
          // Would be read as minutes after an hour: quote-free workaround is not possible, keep month as name.
          out += "MMM";
        } else {
          // The cap turns ICU's five-letter narrow month into the full name, as "MMMM" is the
          // longest month form written here.
          out += std::string(static_cast<std::size_t>(std::min(run, 4)), 'M');
        }
        last_letter = 'm';
        break;
      case u'd':
        out += run >= 2 ? "dd" : "d";
        last_letter = 'd';
        break;
      case u'E':
      case u'c':
      case u'e':
        // Weekday names share the letter "d" with the day number; the run length tells them apart,
        // three or four letters being a name.
        out += run >= 4 ? "dddd" : "ddd";
        last_letter = 'd';
        break;
      case u'H':
      case u'h':
      case u'k':
      case u'K':
        // All four hour letters give "h", so in the result only "ampm" still tells a 12-hour
        // pattern from a 24-hour one.
        out += run >= 2 ? "hh" : "h";
        last_letter = 'h';
        break;
      case u'm':
        // Right after an hour "m" means minutes; elsewhere "n" does.
        if (last_letter == 'h') {
          // "HH:mm:ss" gives "hh:mm:ss", while "mm:ss" without an hour gives "nn:ss", since "mm"
          // would there mean the month.
          out += run >= 2 ? "mm" : "m";
        } else {
          out += run >= 2 ? "nn" : "n";
        }
        last_letter = 'n';
        break;
      case u's':
        out += run >= 2 ? "ss" : "s";
        last_letter = 's';
        break;
      case u'S':
        out += run >= 3 ? "zzz" : "z";
        last_letter = 'z';
        break;
      case u'a':
      case u'b':
      case u'B':
        out += "ampm";
        last_letter = 'a';
        break;
      default:
        // Era, zone, quarter and the like: not part of the platform's patterns.
        break;
    }
  }
  // Dropped fields may leave blanks or separators at the ends.
  std::size_t first = out.find_first_not_of(" ,");
  std::size_t last = out.find_last_not_of(" ,");
  // Nothing but blanks and commas is left, or nothing at all; substr would throw with first at
  // npos.
  if (first == std::string::npos) return std::string();
  return out.substr(first, last - first + 1);
}

// The first character of a translated pattern that is a separator (not a letter, digit or blank).
std::string FirstSeparator(const std::string& pattern, const std::string& fallback) {
  // Either quote character toggles the state, so punctuation inside quoted text is passed over.
  // Commas are skipped like blanks: "dddd, d. MMMM yyyy" gives ".".
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '"' || c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == ',') continue;
    std::size_t len = 1;
    auto uc = static_cast<unsigned char>(c);
    // The lead byte tells the length of a UTF-8 character, so that a separator outside ASCII is
    // returned whole and not as its first byte.
    if (uc >= 0xF0) len = 4;
    else if (uc >= 0xE0) len = 3;
    else if (uc >= 0xC0) len = 2;
    return pattern.substr(i, len);
  }
  return fallback;
}

icu::UnicodeString IcuPatternOf(icu::DateFormat* format) {
  icu::UnicodeString pattern;
  // Only a SimpleDateFormat can give its pattern; for another kind of formatter the result stays
  // empty.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
  return pattern;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "" / "C" / "POSIX" -> "".
std::string IcuLocaleName(std::string_view name) {
  // An empty result tells the callers that no locale is named. The cut comes before the
  // comparison, so "C.UTF-8" counts as "C".
  std::string s(name);
  std::size_t cut = s.find_first_of(".@");
  if (cut != std::string::npos) s.resize(cut);
  if (s == "C" || s == "POSIX") return std::string();
  return s;
}

void ApplyNumbers(const icu::Locale& locale, FormatSettings& fs) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  fs.DecimalSeparator = ToUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
  fs.ThousandSeparator = ToUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
  // Depends on the decimal separator set just above: a list of numbers with decimal commas could
  // not be told apart if commas also separated its items.
  fs.ListSeparator = fs.DecimalSeparator == "," ? ";" : ",";
}

void ApplyCurrency(const icu::Locale& locale, FormatSettings& fs) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  fs.CurrencyString = ToUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(locale, status));
  if (U_FAILURE(status) || !format) return;
  // Clamped to 0..18 before narrowing to a byte; a currency without minor units gives 0.
  fs.CurrencyDecimals = static_cast<std::uint8_t>(std::clamp(format->getMinimumFractionDigits(), 0, 18));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  if (decimal == nullptr) return;
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  int32_t semicolon = pattern.indexOf(u';');
  // What follows ";" is the locale's own negative form. It is dropped, and NegCurrFormat is
  // derived from the positive form below, with the minus sign in front.
  if (semicolon >= 0) pattern.truncate(semicolon);
  // U+00A4 is ICU's placeholder for the currency symbol. In "#,##0.00 ¤" the symbol is at 9 and
  // the first "0" at 4, with a blank at 8, so the formats become 3 and 8; "¤#,##0.00" gives 0 and
  // 1.
  int32_t symbol = pattern.indexOf(static_cast<char16_t>(0x00A4));
  int32_t digit = pattern.indexOf(u'0');
  if (symbol < 0 || digit < 0) return;
  if (symbol < digit) {
    bool blank = symbol + 1 < pattern.length() && IsIcuBlank(pattern.charAt(symbol + 1));
    fs.CurrencyFormat = blank ? 2 : 0;
    fs.NegCurrFormat = blank ? 9 : 1;  // "-€ 1" / "-€1"
  } else {
    bool blank = symbol > 0 && IsIcuBlank(pattern.charAt(symbol - 1));
    fs.CurrencyFormat = blank ? 3 : 1;
    fs.NegCurrFormat = blank ? 8 : 5;  // "-1 €" / "-1€"
  }
}

void ApplyDates(const icu::Locale& locale, FormatSettings& fs) {
  std::unique_ptr<icu::DateFormat> short_date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> long_date(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  std::unique_ptr<icu::DateFormat> short_time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> long_time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (short_date) fs.ShortDateFormat = TranslateIcuPattern(IcuPatternOf(short_date.get()), true);
  if (long_date) fs.LongDateFormat = TranslateIcuPattern(IcuPatternOf(long_date.get()), true);
  if (short_time) fs.ShortTimeFormat = TranslateIcuPattern(IcuPatternOf(short_time.get()), false);
  if (long_time) fs.LongTimeFormat = TranslateIcuPattern(IcuPatternOf(long_time.get()), false);
  // Needs the ShortDateFormat translated above. The separator already in `fs` stays if the pattern
  // has none.
  fs.DateSeparator = FirstSeparator(fs.ShortDateFormat, fs.DateSeparator);
  // The time separator follows the hour: search the pattern without its leading hour letters.
  std::string time = fs.LongTimeFormat;
  // Cuts in front of the hour, so that text before it cannot supply the separator: "ampm h:mm:ss"
  // is searched from "h:mm:ss" on and gives ":".
  std::size_t h = time.find_first_of("hH");
  fs.TimeSeparator = FirstSeparator(h == std::string::npos ? time : time.substr(h), fs.TimeSeparator);

  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return;
  int32_t count = 0;
  const icu::UnicodeString* months =
      symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  // The target array has twelve slots, so names beyond the twelfth are ignored; with fewer names
  // the remaining slots keep their values.
  for (int32_t i = 0; i < count && i < 12; ++i) fs.LongMonthNames[static_cast<std::size_t>(i)] = ToUtf8(months[i]);
  // STANDALONE is the form of a name used on its own, FORMAT the form used within a date; some
  // languages inflect the two differently.
  months = symbols.getMonths(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t i = 0; i < count && i < 12; ++i) fs.ShortMonthNames[static_cast<std::size_t>(i)] = ToUtf8(months[i]);
  // getWeekdays is indexed 1 (Sunday) .. 7 (Saturday).
  const icu::UnicodeString* days =
      symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
  // Shifts by one: days[1], Sunday, goes to slot 0, which keeps the arrays Sunday first.
  for (int32_t i = 1; i < count && i <= 7; ++i) fs.LongDayNames[static_cast<std::size_t>(i - 1)] = ToUtf8(days[i]);
  days = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
  for (int32_t i = 1; i < count && i <= 7; ++i) fs.ShortDayNames[static_cast<std::size_t>(i - 1)] = ToUtf8(days[i]);
  const icu::UnicodeString* am_pm = symbols.getAmPmStrings(count);
  if (count >= 2) {
    fs.TimeAMString = ToUtf8(am_pm[0]);
    fs.TimePMString = ToUtf8(am_pm[1]);
  }
}

// `value` is never null and the object it points to is never altered, only replaced. The mutex
// guards the pointer alone.
struct DefaultSettings {
  std::mutex mutex;
  std::shared_ptr<const FormatSettings> value = std::make_shared<const FormatSettings>(FormatSettings::GermanPreset());
};

// Built on first use, which C++ makes thread-safe, so the settings can be read even while other
// static objects are being initialised.
DefaultSettings& Defaults() {
  static DefaultSettings defaults;
  return defaults;
}

// An unset variable gives the same empty string as one set to nothing; getenv's null must not
// reach the std::string constructor.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

// Sets every field, so the English defaults of the struct never show through, and reads no ICU
// data.
FormatSettings FormatSettings::GermanPreset() {
  FormatSettings fs;
  fs.DecimalSeparator = ",";
  fs.ThousandSeparator = ".";
  fs.CurrencyString = "€";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = ".";
  fs.TimeSeparator = ":";
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = "dddd, d. MMMM yyyy";
  fs.ShortTimeFormat = "hh:mm";
  fs.LongTimeFormat = "hh:mm:ss";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  fs.LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                       "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  fs.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  fs.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  fs.ListSeparator = ";";
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

FormatSettings FormatSettings::FromLocale(std::string_view locale_name) {
  std::string name = IcuLocaleName(locale_name);
  if (name.empty()) return GermanPreset();
  icu::Locale locale(name.c_str());
  // Starts from the English defaults, which remain where ICU gives nothing; the century window is
  // not locale data and keeps its default.
  FormatSettings fs;
  ApplyNumbers(locale, fs);
  ApplyCurrency(locale, fs);
  ApplyDates(locale, fs);
  return fs;
}

// The temporary snapshot keeps the object alive while it is copied, and the copy of all the
// strings happens outside the lock.
FormatSettings DefaultFormatSettings() { return *DefaultFormatSettingsSnapshot(); }

std::shared_ptr<const FormatSettings> DefaultFormatSettingsSnapshot() {
  std::lock_guard<std::mutex> lock(Defaults().mutex);
  return Defaults().value;
}

void SetDefaultFormatSettings(FormatSettings settings) {
  // Allocated before the lock is taken: readers wait only for the pointer swap, and a failed
  // allocation leaves the old settings in place.
  auto value = std::make_shared<const FormatSettings>(std::move(settings));
  std::lock_guard<std::mutex> lock(Defaults().mutex);
  Defaults().value = std::move(value);
}

void InitDefaultFormatSettings() {
  std::string all = IcuLocaleName(EnvValue("LC_ALL"));
  std::string lang = IcuLocaleName(EnvValue("LANG"));
  // Names are reduced before they are compared, so "C" and "POSIX" count as unset: with LC_TIME=C
  // and LANG=fr_FR the result is "fr_FR".
  auto pick = [&](const char* category) {
    if (!all.empty()) return all;
    std::string specific = IcuLocaleName(EnvValue(category));
    return specific.empty() ? lang : specific;
  };
  std::string numeric = pick("LC_NUMERIC");
  std::string monetary = pick("LC_MONETARY");
  std::string time = pick("LC_TIME");
  FormatSettings fs = FormatSettings::GermanPreset();
  // Must come before the numbers and currency, as FromLocale replaces the whole value: with
  // LC_TIME=en_US and LC_NUMERIC=de_DE the reverse order would lose the decimal comma.
  if (!time.empty()) fs = FormatSettings::FromLocale(time);
  if (!numeric.empty()) {
    icu::Locale locale(numeric.c_str());
    ApplyNumbers(locale, fs);
  }
  if (!monetary.empty()) {
    icu::Locale locale(monetary.c_str());
    ApplyCurrency(locale, fs);
  }
  // Published once, when complete, so that no other thread sees a mix of preset and locale.
  SetDefaultFormatSettings(std::move(fs));
}

}  // namespace orvelle::rtl
