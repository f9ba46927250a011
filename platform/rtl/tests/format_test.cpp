/*
 * Checks Format's placeholders, the errors it raises and the plain integer conversions. Valid
 * calls are compared as finished texts under explicit German settings, while faulty calls are
 * deferred so that each exception can be caught and its message compared. One test uses the
 * process-wide settings and puts the German preset back afterwards.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/exceptions.h"
#include "german_settings.h"

namespace orvelle::rtl {
namespace {

using reference::German;

TEST(Format, SpecifierTable) {
  const std::string name = "Anna";
  // The texts are produced while the table is being built, so an exception from one row ends the
  // test before any row is compared.
  struct Case {
    std::string actual;
    const char* expected;
  };
  // Precision pads the digits before width pads the field: -7 under "%5.3d" becomes "-007", then "
  // -007". "%u" and "%x" keep the width of the argument's type, so -1 gives 65535 as int16 and
  // 4294967295 as int. An index also moves the position for what follows: in "%1:s %0:s %s" the
  // last placeholder continues after argument 0 and takes "b" again. A star takes its number from
  // the arguments, ahead of the value. For strings, width and precision count characters, not
  // bytes: "%.2s" keeps both letters of "äö".
  const Case cases[] = {
      {Format(German(), "%s hat %d Artikel", name, 42), "Anna hat 42 Artikel"},
      {Format(German(), "%d|%5d|%-5d|%.3d|%5.3d", 7, 7, 7, 7, -7), "7|    7|7    |007| -007"},
      {Format(German(), "%d", INT64_MIN), "-9223372036854775808"},
      {Format(German(), "%d", UINT64_MAX), "18446744073709551615"},
      {Format(German(), "%u", -1), "4294967295"},
      {Format(German(), "%u", std::int64_t{-1}), "18446744073709551615"},
      {Format(German(), "%u", std::int16_t{-1}), "65535"},
      {Format(German(), "%x|%X|%.4x|%x", 255, 255, 255, -1), "FF|FF|00FF|FFFFFFFF"},
      {Format(German(), "%f", 1234.5), "1234,50"},
      {Format(German(), "%.1f|%.0f|%8.3f", 0.25, 2.5, -1.5), "0,3|3|  -1,500"},
      {Format(German(), "%n", 1234567.891), "1.234.567,89"},
      {Format(German(), "%m|%.0m", 1234.5, 1234.5), "1.234,50 €|1.235 €"},
      {Format(German(), "%e", 1234.5), "1,23450000000000E+003"},
      {Format(German(), "%.3e", -0.000123), "-1,23E-004"},
      {Format(German(), "%g|%g|%.3g", 1234.5, 0.000015, 1234.5), "1234,5|1,5E-5|1,23E3"},
      {Format(German(), "%m", Currency::FromUnits(-123456)), "-12,35 €"},
      {Format(German(), "%f", Currency::FromUnits(123456)), "12,35"},
      {Format(German(), "%s|%-6s|%6s|%.2s", "abc", "ab", "ab", "abc"), "abc|ab    |    ab|ab"},
      {Format(German(), "%.2s|%4s", "äöü", "ä"), "äö|   ä"},
      {Format(German(), "%s%s", 'x', std::string_view("y")), "xy"},
      {Format(German(), "100%% %s", "sicher"), "100% sicher"},
      {Format(German(), "%1:s %0:s %s", "a", "b"), "b a b"},
      {Format(German(), "%*d|%-*d|%.*f", 4, 7, 3, 7, 1, 2.25), "   7|7  |2,3"},
      {Format(German(), "%p", reinterpret_cast<const void*>(std::uintptr_t{0xABC})), "0000000000000ABC"},
      {Format(German(), "kein Platzhalter"), "kein Platzhalter"},
      {Format(German(), "%S %D", "X", 5), "X 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchAndMissingArgumentsRaise) {
  struct Case {
    std::function<std::string()> call;
    const char* message;
  };
  // Arguments are not converted to fit: an int is refused by "%f" and a double by "%d". Running
  // out of arguments, or an index beyond the last one, has its own message. A width too large to
  // hold is reported as an invalid format. The messages quote the whole format string, not just
  // the placeholder at fault.
  const Case cases[] = {
      {[] { return Format("%d", "x"); }, "Format '%d' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%s", 5); }, "Format '%s' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%f", 5); }, "Format '%f' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%d", 1.5); }, "Format '%d' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%s %s", "a"); }, "Kein Argument für Format '%s %s'"},
      {[] { return Format("%q", 1); }, "Format '%q' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("abc %"); }, "Format 'abc %' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%5"); }, "Format '%5' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%3:s", "a"); }, "Kein Argument für Format '%3:s'"},
      {[] { return Format("%99999999999d", 1); }, "Format '%99999999999d' ungültig oder nicht kompatibel mit Argument"},
      {[] { return Format("%*d", "x", 1); }, "Format '%*d' ungültig oder nicht kompatibel mit Argument"},
  };
  for (const Case& c : cases) {
    try {
      // Reaching the next line means nothing was thrown, which counts as a failure; the text
      // obtained is printed to show what was accepted.
      std::string result = c.call();
      ADD_FAILURE() << "no exception for " << c.message << ", got " << result;
    } catch (const EConvertError& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Format, DefaultSettingsForm) {
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
  EXPECT_EQ(Format("%.2f", 1.5), "1,50");
  // Default-constructed settings write a decimal point, unlike the German preset.
  FormatSettings point;
  SetDefaultFormatSettings(point);
  EXPECT_EQ(Format("%.2f", 1.5), "1.50");
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
}

TEST(Format, IntegerTexts) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  // The second argument is a minimum: 255 is padded to "00FF" for 4, but 0x1234 is not cut to one
  // digit.
  EXPECT_EQ(IntToHex(255, 2), "FF");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(255, 0), "FF");
  // Negative numbers appear in two's complement at the size of their type, eight digits for an int
  // and sixteen for an int64, whatever smaller minimum is given.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(std::uint32_t{0xABCDEF}, 8), "00ABCDEF");
  EXPECT_EQ(IntToHex(std::uint64_t{0x1234}, 1), "1234");
  EXPECT_EQ(IntToHex(1, 100).size(), 64u);  // bounded width
}

}  // namespace
}  // namespace orvelle::rtl
