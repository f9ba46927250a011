// The engine component's SQL literal texts: the documented edge cases as one table, dates and date-times against
// Python's datetime over the years 1 to 9999, random texts read back by the runtime's own expression parser and
// evaluator (an independent reader of the literal), and floats against Python's float() under English and German
// number settings.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test_support::PythonOutput;

::testing::Environment* const engine_services_sql_engine_environment = testing::RegisterEngineEnvironment();

// The SQL literal services need no active engine: the engine stays inactive throughout.
class SqlLiterals : public testing::TEngineFixture {
 protected:
  // The reference is bound while the fixture object is constructed, which gtest does before SetUp,
  // so Engine() must already return a usable component at that point.
  TZODAVEEngine& engine_ = Engine();
};

// Restores the process-wide number settings after a test that swaps them.
class ScopedFormatSettings {
 public:
  // The initializer copies the current settings into saved_ before the body installs the new ones.
  // In the reverse order the destructor would put the replacement back.
  explicit ScopedFormatSettings(rtl::FormatSettings settings) : saved_(rtl::DefaultFormatSettings()) {
    rtl::SetDefaultFormatSettings(std::move(settings));
  }
  // Runs on every way out of the scope, a failed ASSERT or an exception included, so later tests
  // do not inherit the swapped separators.
  ~ScopedFormatSettings() { rtl::SetDefaultFormatSettings(saved_); }
  // A copy would restore the same saved settings a second time, perhaps over settings installed in
  // between.
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  rtl::FormatSettings saved_;  // The settings before.
};

// Default-constructed settings stand for English here. The reader test relies on their decimal
// separator not being a comma, as "1,5" has to be refused under them.
rtl::FormatSettings EnglishSettings() { return rtl::FormatSettings(); }

// The got column is computed while the table is built, so an exception from any writer ends the
// test before a single row is compared.
TEST_F(SqlLiterals, EdgeCasesOfTheWrittenTexts) {
  const rtl::TDateTime t0005 = rtl::EncodeTime(0, 5, 0, 0);
  // The last argument is 5 milliseconds, and the expected text is ".5": the digits after the point
  // are an unpadded count of milliseconds, not a decimal fraction of a second.
  const rtl::TDateTime t130709 = rtl::EncodeTime(13, 7, 9, 5);
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // Control characters leave the quotes and become #n terms joined by +. A text that starts with
  // one still opens with an empty '' term, while one that ends with it gets no closing ''.
  // Currency units are ten-thousandths: 123400 gives 12.34 and -5000 gives -0.5, with trailing
  // zeros dropped.
  const std::vector<Case> cases = {
      {"quote doubled", engine_.QuotedSQLStr("O'Brien"), "'O''Brien'"},
      {"empty", engine_.QuotedSQLStr(""), "''"},
      {"CR LF between", engine_.QuotedSQLStr("a\r\nb"), "'a'+#13+#10+'b'"},
      {"CR first", engine_.QuotedSQLStr("\rx"), "''+#13+'x'"},
      {"control last", engine_.QuotedSQLStr("a\t"), "'a'+#9"},
      {"UTF-8 kept", engine_.QuotedSQLStr("Grüße 'ß'"), "'Grüße ''ß'''"},
      {"12-hour midnight", engine_.TimeToAnsiStr(t0005, false), "12:05 AM"},
      {"24-hour with ms", engine_.TimeToAnsiStr(t130709, true), "13:07:09.5"},
      {"12-hour afternoon", engine_.TimeToAnsiStr(t130709, false), "01:07:09.5 PM"},
      {"noon", engine_.TimeToAnsiStr(rtl::EncodeTime(12, 0, 0, 0), false), "12:00 PM"},
      {"seconds only when set", engine_.TimeToAnsiStr(rtl::EncodeTime(9, 5, 7, 0), true), "09:05:07"},
      {"date", engine_.DateToAnsiStr(rtl::EncodeDate(2024, 3, 5)), "2024-03-05"},
      {"date year 1", engine_.DateToAnsiStr(rtl::EncodeDate(1, 1, 1)), "0001-01-01"},
      {"date-time", engine_.DateTimeToAnsiStr(rtl::EncodeDateTime(2024, 3, 5, 13, 2, 0, 0), true),
       "2024-03-05 13:02"},
      {"true", engine_.BooleanToAnsiStr(true), "True"},
      {"false", engine_.BooleanToAnsiStr(false), "False"},
      {"float", engine_.FloatToAnsiStr(1234.5), "1234.5"},
      {"float exponent", engine_.FloatToAnsiStr(1e20), "1E20"},
      {"currency", engine_.CurrToAnsiStr(rtl::Currency::FromUnits(123400)), "12.34"},
      {"negative currency", engine_.CurrToAnsiStr(rtl::Currency::FromUnits(-5000)), "-0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The readers accept more spellings than the writers produce: AM and PM in either case or ahead of
// the time, and months, days and hours of one digit.
TEST_F(SqlLiterals, EdgeCasesOfTheReaders) {
  EXPECT_EQ(engine_.AnsiStrToTime("13:07:09.5"), rtl::EncodeTime(13, 7, 9, 5));
  EXPECT_EQ(engine_.AnsiStrToTime("12:05 am"), rtl::EncodeTime(0, 5, 0, 0));
  // Hour 12 with PM stays 12, whereas 12:05 am above becomes hour 0. Adding 12 to every PM hour
  // would give 24 here.
  EXPECT_EQ(engine_.AnsiStrToTime("PM 12:30"), rtl::EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(engine_.AnsiStrToDateTime("2024-03-05 1:02 PM"), rtl::EncodeDateTime(2024, 3, 5, 13, 2, 0, 0));
  // A missing half adds nothing: a date alone equals the bare EncodeDate value, and a time alone,
  // on the next line, equals the bare EncodeTime value.
  EXPECT_EQ(engine_.AnsiStrToDateTime("2024-03-05"), rtl::EncodeDate(2024, 3, 5));
  EXPECT_EQ(engine_.AnsiStrToDateTime("7:15"), rtl::EncodeTime(7, 15, 0, 0));
  EXPECT_EQ(engine_.AnsiStrToDate("2023-1-5"), rtl::EncodeDate(2023, 1, 5));
  EXPECT_FALSE(engine_.AnsiStrToBoolean("false"));
  EXPECT_TRUE(engine_.AnsiStrToBoolean("TRUE"));
  EXPECT_EQ(engine_.AnsiStrToCurr("12.34").Units, 123400);

  // The call is stored as a function so that it throws inside the try block of the loop below, not
  // while the table is being filled.
  struct Bad {
    std::string name;
    std::function<void()> read;
    std::string message;
  };
  // Each message quotes the whole input. In the last row the date half is valid, yet the error
  // names the full text and a date and time.
  const std::vector<Bad> bad = {
      {"boolean yes", [&] { engine_.AnsiStrToBoolean("yes"); }, "'yes' is not a valid boolean"},
      {"date without dashes", [&] { engine_.AnsiStrToDate("2024/03/05"); }, "'2024/03/05' is not a valid date"},
      {"month 13", [&] { engine_.AnsiStrToDate("2024-13-01"); }, "'2024-13-01' is not a valid date"},
      {"time without colon", [&] { engine_.AnsiStrToTime("1302"); }, "'1302' is not a valid time"},
      {"date-time", [&] { engine_.AnsiStrToDateTime("2024-03-05 x"); },
       "'2024-03-05 x' is not a valid date and time"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    try {
      b.read();
      // Reached only when the read did not throw. It records the failure without leaving the loop,
      // so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  EXPECT_THROW(engine_.AnsiStrToFloat("1.2.3"), rtl::EConvertError);
  EXPECT_THROW(engine_.AnsiStrToCurr("abc"), rtl::EConvertError);
}

// Python writes, for each "ordinal milliseconds" line, the date's year, month and day and the three texts the
// literal rules give: date, 24-hour date-time and 12-hour date-time.
constexpr std::string_view kDateTexts = R"py(
import sys, datetime
for line in sys.stdin:
    o, ms = map(int, line.split())
    d = datetime.date.fromordinal(o)
    h, rest = divmod(ms, 3600000)
    mi, rest = divmod(rest, 60000)
    s, milli = divmod(rest, 1000)
    def clock(hour):
        t = "%02d:%02d" % (hour, mi)
        if s or milli:
            t += ":%02d" % s
        if milli:
            t += ".%d" % milli
        return t
    h12 = h % 12 or 12
    print(d.year, d.month, d.day, d.isoformat(), d.isoformat() + " " + clock(h),
          d.isoformat() + " " + clock(h12) + (" AM" if h < 12 else " PM"), sep="|")
)py";

// Each sample goes to Python as one line and comes back as one line of six fields. The texts are
// checked in both directions: written from the encoded value, then read back to it.
TEST_F(SqlLiterals, DatesAndDateTimesAgreeWithPythonFromYear1To9999) {
  std::mt19937 random(20240305);
  std::uniform_int_distribution<int32_t> day(1, 3652059);  // 0001-01-01 .. 9999-12-31
  std::uniform_int_distribution<int32_t> millisecond(0, 86399999);
  // The fixed samples are the first midnight and the last millisecond of the range, midnight of
  // 1899-12-30, and noon of 2024-03-05, where the 12-hour text must say 12:00 PM.
  std::vector<std::pair<int32_t, int32_t>> samples = {{1, 0}, {3652059, 86399999}, {693594, 0}, {738950, 43200000}};
  for (int i = 0; i < 400; ++i) {
    // Dividing and multiplying back drops the remainder: 12345678 becomes 12300000 (03:25) by
    // minutes and 12345000 (03:25:45) by seconds.
    const int32_t ms = millisecond(random);
    // A quarter of the times fall on whole minutes or seconds, which the texts shorten.
    samples.emplace_back(day(random), i % 4 == 0 ? ms / 60000 * 60000 : i % 4 == 1 ? ms / 1000 * 1000 : ms);
  }
  std::string input;
  for (const auto& [o, ms] : samples) input += std::to_string(o) + " " + std::to_string(ms) + "\n";
  // Python answers in input order, so the loop below pairs line n with sample n. A missing line
  // stops the test at the ASSERT.
  std::istringstream lines(PythonOutput(kDateTexts, input));
  for (const auto& [o, ms] : samples) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    SCOPED_TRACE(line);
    std::vector<std::string> field;
    std::istringstream parts(line);
    // Splits at the bar because the date-time texts themselves contain blanks.
    for (std::string f; std::getline(parts, f, '|');) field.push_back(f);
    ASSERT_EQ(field.size(), 6u);
    const int year = std::stoi(field[0]), month = std::stoi(field[1]), dd = std::stoi(field[2]);
    const rtl::TDateTime date = rtl::EncodeDate(year, month, dd);
    // The time parts come from plain integer arithmetic: 86399999 splits into 23, 1439 % 60 = 59,
    // 86399 % 60 = 59 and 999.
    const rtl::TDateTime value =
        rtl::EncodeDateTime(year, month, dd, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    // The value passed still carries its time of day, which must neither show in the date text nor
    // push it to the next day, even at 23:59:59.999.
    EXPECT_EQ(engine_.DateToAnsiStr(value), field[3]);
    EXPECT_EQ(engine_.DateTimeToAnsiStr(value, true), field[4]);
    EXPECT_EQ(engine_.DateTimeToAnsiStr(value, false), field[5]);
    EXPECT_EQ(engine_.AnsiStrToDate(field[3]), date);
    for (const std::string& text : {field[4], field[5]}) {
      int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, msec = 0;
      // The value read back is compared through its decoded parts, with the clock recombined into
      // milliseconds, so no exact equality of two TDateTime values is asked for.
      rtl::DecodeDateTime(engine_.AnsiStrToDateTime(text), y, m, d, h, mi, s, msec);
      EXPECT_EQ((std::vector<int>{y, m, d, h * 3600000 + mi * 60000 + s * 1000 + msec}),
                (std::vector<int>{year, month, dd, ms}))
          << text;
    }
  }
}

// The value of a literal as the engine's expression parser, verifier and evaluator read it.
std::string EvaluateLiteral(std::string_view literal) {
  // The order matters: the text is set, NextToken is called before parsing starts, and the tree is
  // verified before it is evaluated.
  TZODAVEExprParser parser(nullptr);
  parser.SetErrorContext("literal");
  parser.SetExpression(literal, 1, 1);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1({}));
  TZODAVEExprVerifier verifier(nullptr);
  verifier.VerifyExpression(tree.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                            /*setup_parameters=*/false);
  // Evaluation leaves its result in the tree, so the value is read from the root node afterwards.
  // It is returned as a string of its own, since the holder goes away with this function.
  EvaluateExprTree(tree.get(), nullptr, 0, {});
  return tree->StringValue();
}

// Random text of quotes, control characters (never NUL: engine strings end there), ASCII and UTF-8 sequences.
std::string RandomText(std::mt19937& random) {
  // The pieces put quotes next to control characters and multi-byte sequences. The # and + pieces
  // must stay plain text inside the quotes, although they are syntax outside them.
  static const std::vector<std::string> pieces = {"'", "''", "\r", "\n", "\r\n", "\t", "\x01", "\x1f", "a", "Z",
                                                  " ", "#", "+", "\"", "ä", "ß", "€", "日本", "😀", "x'y"};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  // Counts pieces, not bytes; 0 gives the empty text.
  std::uniform_int_distribution<int> length(0, 24);
  std::string text;
  for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
  return text;
}

TEST_F(SqlLiterals, QuotedTextsReadBackByTheExpressionEvaluator) {
  std::mt19937 random(77);
  for (int i = 0; i < 300; ++i) {
    const std::string text = RandomText(random);
    const std::string literal = engine_.QuotedSQLStr(text);
    SCOPED_TRACE(literal);
    // An empty value is written as '' which the engine reads as the empty string.
    EXPECT_EQ(EvaluateLiteral(literal), text);
  }
}

// For each double (as its shortest round-trip text) Python prints its value rounded to 15 significant digits, as
// the shortest round-trip text again.
constexpr std::string_view kRoundTo15Digits = R"py(
import sys
for line in sys.stdin:
    print(repr(float("%.15g" % float(line))))
)py";

// For each text Python prints float(text) as its shortest round-trip text.
constexpr std::string_view kPythonFloat = R"py(
import sys
for line in sys.stdin:
    print(repr(float(line)))
)py";

// from_chars ignores the locale, so the swapped number settings cannot affect the expected values.
// On an error it leaves value at 0 and the EXPECT reports the text.
double ParseShortest(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

// to_chars without a format writes the fewest digits that read back to the same double. It adds no
// terminating NUL, hence the string is built from the end pointer.
std::string Shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::vector<double> RandomDoubles() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-300, 300);
  // The last value has 14 significant digits and survives the rounding to 15. The largest double
  // would round up to 1.79769313486232e308, which is out of range.
  std::vector<double> values = {0.1, -0.5, 1.0 / 3, 123456789012345678.0, 1e-300, 5e-324, 1.7976931348623e308};
  for (int i = 0; i < 300; ++i) {
    const double m = mantissa(random);
    // Every third value stays below 10000 in magnitude; the others spread over the exponents, at
    // most about 1e301, so none overflows.
    values.push_back(i % 3 == 0 ? m * 1000 : m * std::pow(10.0, exponent(random)));
  }
  return values;
}

TEST_F(SqlLiterals, FloatTextsHaveFifteenDigitsAndAPointUnderEveryLocale) {
  const std::vector<double> values = RandomDoubles();
  std::string input;
  for (double v : values) input += Shortest(v) + "\n";
  std::istringstream rounded(PythonOutput(kRoundTo15Digits, input));
  std::vector<double> want;
  for (std::string line; std::getline(rounded, line);) want.push_back(ParseShortest(line));
  ASSERT_EQ(want.size(), values.size());
  for (const bool german : {false, true}) {
    ScopedFormatSettings settings(german ? rtl::FormatSettings::GermanPreset() : EnglishSettings());
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string text = engine_.FloatToAnsiStr(values[i]);
      SCOPED_TRACE(text + (german ? " (de-DE)" : " (en)"));
      EXPECT_EQ(text.find(','), std::string::npos);
      EXPECT_EQ(text.find_first_not_of("0123456789.E-"), std::string::npos);
      // Compares numbers, not spellings, so 1E20 and Python's 1e+20 agree. For 1.0 / 3 the
      // expected value is the double nearest 0.333333333333333, not the original.
      EXPECT_EQ(ParseShortest(text), want[i]);
    }
  }
}

// Number texts in the forms both readers take: sign, digits, an optional fraction and exponent.
std::vector<std::string> RandomNumberTexts() {
  std::mt19937 random(9);
  std::uniform_int_distribution<int> digits(1, 20), digit(0, 9), coin(0, 3), exponent(-320, 310);
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and must round to the even one,
  // 9007199254740992. 2.5E-310 lies in the subnormal range.
  std::vector<std::string> texts = {"0", "1.5", "-0.1", "123456789012345678901234567890", "1E308", "2.5E-310",
                                    "9007199254740993", "0.30000000000000004"};
  for (int i = 0; i < 300; ++i) {
    std::string t = coin(random) == 0 ? "-" : "";
    for (int n = digits(random); n > 0; --n) t += static_cast<char>('0' + digit(random));
    if (coin(random) != 0) {
      t += '.';
      for (int n = digits(random); n > 0; --n) t += static_cast<char>('0' + digit(random));
    }
    // The drawn exponent is divided by 10, so the written ones run from -32 to 31 and the random
    // texts stay far from overflow.
    if (coin(random) == 0) t += "E" + std::to_string(exponent(random) / 10);
    texts.push_back(t);
  }
  return texts;
}

TEST_F(SqlLiterals, FloatReaderAgreesWithPythonUnderEnglishAndGermanSettings) {
  const std::vector<std::string> texts = RandomNumberTexts();
  std::string input;
  for (const std::string& t : texts) input += t + "\n";
  std::istringstream read(PythonOutput(kPythonFloat, input));
  std::vector<double> want;
  for (std::string line; std::getline(read, line);) want.push_back(ParseShortest(line));
  ASSERT_EQ(want.size(), texts.size());
  for (const bool german : {false, true}) {
    ScopedFormatSettings settings(german ? rtl::FormatSettings::GermanPreset() : EnglishSettings());
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i] + (german ? " (de-DE)" : " (en)"));
      EXPECT_EQ(engine_.AnsiStrToFloat(texts[i]), want[i]);
      std::string with_comma = texts[i];
      std::replace(with_comma.begin(), with_comma.end(), '.', ',');
      // A text without a point has nothing to replace and would only repeat the check above.
      if (with_comma == texts[i]) continue;
      // The user's decimal separator reads too: "1,5" is 1.5 under de-DE and no number under en.
      if (german) {
        EXPECT_EQ(engine_.AnsiStrToFloat(with_comma), want[i]);
      } else {
        EXPECT_THROW(engine_.AnsiStrToFloat(with_comma), rtl::EConvertError);
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
