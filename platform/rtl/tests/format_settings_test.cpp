/*
 * Checks where format settings come from and that formatters and parsers obey them. The fixed
 * German preset is pinned first and then serves as the yardstick for the German data from ICU;
 * other locales are checked by single fields and by writing and reading texts back. The last two
 * tests work on the process-wide settings, one filling them from environment variables and one
 * replacing them while other threads read. Both put the German preset back at the end, since that
 * value outlives a test.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::rtl {
namespace {

TEST(FormatSettings, GermanPreset) {
  const FormatSettings s = FormatSettings::GermanPreset();
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ThousandSeparator, ".");
  EXPECT_EQ(s.DateSeparator, ".");
  EXPECT_EQ(s.TimeSeparator, ":");
  EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, d. MMMM yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.CurrencyString, "€");
  // Format 3 writes the symbol after the number with a space, and negative format 8 does the same
  // with a leading minus: "-1.234,50 €".
  EXPECT_EQ(s.CurrencyFormat, 3);
  EXPECT_EQ(s.NegCurrFormat, 8);
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.ListSeparator, ";");
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 50);
  // Month names count from 0, so index 2 is March and index 9 October. Day names start with Sunday
  // at 0 and end with Saturday at 6.
  EXPECT_EQ(s.LongMonthNames[2], "März");
  EXPECT_EQ(s.ShortMonthNames[9], "Okt");
  EXPECT_EQ(s.LongDayNames[0], "Sonntag");
  EXPECT_EQ(s.ShortDayNames[6], "Sa");
}

// ICU's German (Germany) data gives the same texts as the fixed preset for what the program writes.
TEST(FormatSettings, FromLocaleGermanMatchesThePreset) {
  const FormatSettings icu = FormatSettings::FromLocale("de_DE.UTF-8");
  const FormatSettings preset = FormatSettings::GermanPreset();
  EXPECT_EQ(icu.DecimalSeparator, ",");
  EXPECT_EQ(icu.ThousandSeparator, ".");
  EXPECT_EQ(icu.DateSeparator, ".");
  EXPECT_EQ(icu.TimeSeparator, ":");
  EXPECT_EQ(icu.CurrencyString, "€");
  EXPECT_EQ(icu.CurrencyFormat, 3);
  EXPECT_EQ(icu.NegCurrFormat, 8);
  EXPECT_EQ(icu.ListSeparator, ";");
  // The names are compared as whole arrays. Short month names are not among the compared fields,
  // so this test does not promise that ICU's match the preset's.
  EXPECT_EQ(icu.LongMonthNames, preset.LongMonthNames);
  EXPECT_EQ(icu.LongDayNames, preset.LongDayNames);
  EXPECT_EQ(icu.ShortDayNames, preset.ShortDayNames);
  // The patterns themselves, as the user sees them where a format is offered for choice.
  EXPECT_EQ(icu.ShortDateFormat, preset.ShortDateFormat);
  EXPECT_EQ(icu.LongDateFormat, preset.LongDateFormat);
  EXPECT_EQ(icu.ShortTimeFormat, preset.ShortTimeFormat);
  EXPECT_EQ(icu.LongTimeFormat, preset.LongTimeFormat);
  // A Sunday with one-digit day, minute and second, so padding shows: the short date writes "03"
  // where the long date writes "3.", and the minutes come out as "05".
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  EXPECT_EQ(FormatDateTime("c", value, icu), FormatDateTime("c", value, preset));
  // Five d's stand for the short date format, six for the long one and "t" for the short time, so
  // these texts depend on the patterns taken from ICU.
  EXPECT_EQ(FormatDateTime("ddddd", value, icu), "03.12.2023");
  EXPECT_EQ(FormatDateTime("dddddd", value, icu), "Sonntag, 3. Dezember 2023");
  EXPECT_EQ(FormatDateTime("t", value, icu), "14:05");
  EXPECT_EQ(FloatToStrF(-1234.5, TFloatFormat::ffCurrency, 15, 2, icu), "-1.234,50 €");
}

TEST(FormatSettings, FromLocaleOtherLocales) {
  const FormatSettings us = FormatSettings::FromLocale("en_US");
  EXPECT_EQ(us.DecimalSeparator, ".");
  EXPECT_EQ(us.ThousandSeparator, ",");
  EXPECT_EQ(us.ListSeparator, ",");
  EXPECT_EQ(us.DateSeparator, "/");
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  // Months in upper case, as the platform writes its date formats.
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
  // 12/3 is a valid date in either order. A parser that took the day first would return 12 March
  // without an error, so the check below does tell the two orders apart.
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  EXPECT_EQ(FormatDateTime("ddddd", value, us), "12/3/2023");  // the short date always has four-digit years
  EXPECT_EQ(FormatDateTime("t", value, us), "2:05 PM");
  EXPECT_EQ(FormatDateTime("dddd", value, us), "Sunday");
  // The short date format's order drives the date parser.
  EXPECT_EQ(StrToDate("12/3/2023", us), EncodeDate(2023, 12, 3));

  // Written with a hyphen and no character set, while other calls use an underscore and ".UTF-8";
  // all these spellings are accepted.
  const FormatSettings fr = FormatSettings::FromLocale("fr-FR");
  EXPECT_EQ(fr.DecimalSeparator, ",");
  EXPECT_EQ(fr.ListSeparator, ";");
  EXPECT_EQ(fr.LongMonthNames[11], "décembre");
  EXPECT_EQ(FormatDateTime("ddddd", value, fr), "03/12/2023");

  // C, POSIX and empty give the preset.
  EXPECT_EQ(FormatSettings::FromLocale("C").ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(FormatSettings::FromLocale("POSIX").DecimalSeparator, ",");
  EXPECT_EQ(FormatSettings::FromLocale("").CurrencyString, "€");
}

// What DateTimeToStr writes under a locale's settings, StrToDateTime reads back under the same settings.
TEST(FormatSettings, LocaleDateTimeTextsRoundTrip) {
  const char* locales[] = {"de_DE", "en_US", "en_GB", "fr_FR", "it_IT", "es_ES", "nl_NL", "pl_PL", "ru_RU",
                           "ja_JP", "ko_KR", "fi_FI", "sv_SE", "pt_BR", "de_CH", "da_DK"};
  // The times cover an afternoon, the hour after midnight and the hour after noon, which a 12-hour
  // clock can tell apart only by its day-half marker. The last value has no time part. None has
  // milliseconds, so a text that stops at seconds can restore the value exactly.
  const TDateTime values[] = {EncodeDateTime(2023, 12, 3, 14, 5, 9, 0), EncodeDateTime(2024, 1, 9, 0, 0, 1, 0),
                              EncodeDateTime(1999, 7, 31, 12, 30, 0, 0), EncodeDate(2024, 2, 29)};
  for (const char* name : locales) {
    const FormatSettings s = FormatSettings::FromLocale(name);
    for (TDateTime value : values) {
      const std::string text = DateTimeToStr(value, s);
      TDateTime back = 0;
      EXPECT_TRUE(TryStrToDateTime(text, back, s) && back == value)
          << name << ": '" << text << "' with " << s.ShortDateFormat << " / " << s.LongTimeFormat;
    }
    double number = 0;
    // -1234.5 is exact in binary, so comparing with == is sound. The general form writes no
    // grouping, which leaves the sign and the locale's decimal separator to be read back.
    const std::string text = FloatToStr(-1234.5, s);
    EXPECT_TRUE(TryStrToFloat(text, number, s) && number == -1234.5) << name << ": " << text;
  }
}

TEST(FormatSettings, InitFromTheEnvironment) {
  // All unset at first; each restored at the end.
  test_support::ScopedEnv all("LC_ALL", nullptr), numeric("LC_NUMERIC", nullptr), monetary("LC_MONETARY", nullptr),
      time("LC_TIME", nullptr), lang("LANG", nullptr);
  // The environment is read during this call. Changes made with setenv below have no effect until
  // it is called again.
  InitDefaultFormatSettings();
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "dd.MM.yyyy");  // nothing set: the preset

  setenv("LANG", "de_DE.UTF-8", 1);
  // A category variable wins over LANG for its own category only, which is why numbers turn
  // American while dates and currency stay German.
  setenv("LC_NUMERIC", "en_US.UTF-8", 1);
  InitDefaultFormatSettings();
  FormatSettings s = DefaultFormatSettings();
  EXPECT_EQ(s.DecimalSeparator, ".");  // numbers from LC_NUMERIC
  EXPECT_EQ(s.DateSeparator, ".");     // dates from LANG
  EXPECT_EQ(s.CurrencyString, "€");    // currency from LANG

  // LC_ALL wins over both variables set above: LANG still names German, yet the date separator and
  // the currency change.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  InitDefaultFormatSettings();
  EXPECT_EQ(DefaultFormatSettings().DateSeparator, "/");
  EXPECT_EQ(DefaultFormatSettings().CurrencyString, "$");

  // The scoped variables restore the environment only; the settings already derived from it have
  // to be reset by hand.
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
}

// Readers on other threads see whole values while the process-wide settings are replaced.
TEST(FormatSettings, ProcessWideValueIsReplacedAtomically) {
  FormatSettings point;
  point.DecimalSeparator = ".";
  point.ThousandSeparator = ",";
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Both separators must come from one snapshot. Fetching the settings twice could straddle
        // a replacement and report a mix that no single value contained.
        auto snapshot = DefaultFormatSettingsSnapshot();
        // Each of the two values in use has different separators, so an equal pair can only be a
        // mixture of both.
        if (snapshot->DecimalSeparator == snapshot->ThousandSeparator) ++torn;
        // This call fetches the settings by itself and needs both separators; a mixture would show
        // up as "1,234,5" or "1.234.5".
        std::string text = FormatFloat("#,##0.0", 1234.5);
        if (text != "1.234,5" && text != "1,234.5") ++torn;
      }
    });
  }
  // The final round, 199, is odd and leaves the point settings in place, hence the reset at the
  // end of the test.
  for (int i = 0; i < 200; ++i) SetDefaultFormatSettings(i % 2 ? point : FormatSettings::GermanPreset());
  stop = true;
  // The readers use locals of this test by reference, so they must finish before it returns.
  // Joining first also makes the count below final.
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
}

}  // namespace
}  // namespace orvelle::rtl
