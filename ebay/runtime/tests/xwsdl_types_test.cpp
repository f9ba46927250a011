// The simple values: trimming, the typed getters and setters, the float text, the null error and Clear.
#include "ebay/runtime/xwsdl_types.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ebay/runtime/tests/python_oracle.h"
#include "ebay/runtime/tests/test_schema.h"
#include "ebay/runtime/xwsdl_number_text.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestT_AmountType;
using test::TTestT_boolean;
using test::TTestT_double;
using test::TTestT_float;
using test::TTestT_int;
using test::TTestT_long;
using test::TTestT_string;

// Runs `f` and returns the message of the rtl::Exception it raises. The marker text for a normal
// return matches no expected message, so a missing exception shows up as a failed comparison.
// Exceptions of other types pass through to the test framework.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

TEST(SimpleValue, NewValueIsNullAndSetMakesItNonNullTrimmed) {
  struct Case {
    std::string in;
    std::string stored;
  };
  // Trimming takes blanks and control characters off both ends, while the blank inside "x y" and
  // the bytes of "ä" stay. A text of blanks only is stored as "", which is a value and not null.
  const std::vector<Case> cases = {
      {"  abc ", "abc"}, {"   ", ""}, {"", ""}, {"\t\r\nx y\n", "x y"}, {"\x01z\x1f", "z"}, {"ä ", "ä"},
  };
  for (const Case& c : cases) {
    TTestT_string s;
    EXPECT_TRUE(s.IsNull());
    s.SetValue(c.in);
    EXPECT_FALSE(s.IsNull()) << c.in;
    EXPECT_EQ(s.Value(), c.stored) << c.in;
    EXPECT_EQ(s.W3CStringValue(), c.stored) << c.in;
    s.Clear();
    EXPECT_TRUE(s.IsNull());
  }
}

TEST(SimpleValue, NullErrorNamesTheClass) {
  TTestT_string s;
  TTestT_boolean b;
  TTestT_int i;
  TTestT_long l;
  TTestT_float f;
  TTestT_double d;
  test::TTestT_dateTime dt;
  test::TTestT_duration du;
  // Each read is a callable, so that the loop can run it inside MessageOf. The callables refer to
  // the variables above, none of which is ever set.
  struct Case {
    std::function<void()> read;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&] { (void)s.Value(); }, "TTestT_string is Null"},
      {[&] { (void)s.W3CStringValue(); }, "TTestT_string is Null"},
      {[&] { (void)b.Value(); }, "TTestT_boolean is Null"},
      {[&] { (void)i.Value(); }, "TTestT_int is Null"},
      {[&] { (void)l.Value(); }, "TTestT_long is Null"},
      {[&] { (void)f.Value(); }, "TTestT_float is Null"},
      {[&] { (void)d.Value(); }, "TTestT_double is Null"},
      {[&] { (void)dt.AsGMTDateTime(); }, "TTestT_dateTime is Null"},
      {[&] { (void)dt.AsLocalDateTime(); }, "TTestT_dateTime is Null"},
      {[&] { (void)du.Decode(); }, "TTestT_duration is Null"},
      {[&] { (void)du.AddToDateTime(0); }, "TTestT_duration is Null"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.read), c.message);
}

TEST(SimpleValue, BooleanReadsOnlyTrueIgnoringCase) {
  // Anything other than "true" reads as false without an error, even "1" and the empty text.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"true", true}, {"TRUE", true}, {" True ", true}, {"1", false}, {"false", false}, {"yes", false}, {"", false},
  };
  for (const auto& [text, value] : cases) {
    TTestT_boolean b;
    b.SetW3CStringValue(text);
    EXPECT_EQ(b.Value(), value) << text;
  }
  TTestT_boolean b;
  b.SetValue(true);
  EXPECT_EQ(b.W3CStringValue(), "true");
  b.SetValue(false);
  EXPECT_EQ(b.W3CStringValue(), "false");
}

TEST(SimpleValue, IntegerTexts) {
  // For a text that must be refused, `value` is a filler and is not compared.
  struct Case {
    std::string text;
    bool ok;
    std::int64_t value;
  };
  // The limits of 32 bits are accepted, and 2147483648, one above the largest, raises an error
  // instead of wrapping to a negative number. A leading "+" is allowed; hexadecimal, fractions and
  // inner blanks are not.
  const std::vector<Case> int_cases = {
      {"0", true, 0},           {"-17", true, -17},        {"+42", true, 42},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 0}, {"1.5", false, 0},         {"abc", false, 0}, {"", false, 0}, {"-", false, 0},
      {"0x10", false, 0},       {"1 2", false, 0},
  };
  for (const Case& c : int_cases) {
    TTestT_int v;
    // Setting accepts any text; the conversion, and so the error, comes only when Value is called.
    v.SetW3CStringValue(c.text);
    if (c.ok) {
      EXPECT_EQ(v.Value(), c.value) << c.text;
    } else {
      EXPECT_THROW((void)v.Value(), rtl::EConvertError) << c.text;
    }
  }
  TTestT_int bad;
  bad.SetW3CStringValue("abc");
  EXPECT_EQ(MessageOf([&] { (void)bad.Value(); }), "'abc' is not a valid integer value");

  // The same check at the limits of 64 bits: the largest value plus one is refused.
  const std::vector<Case> long_cases = {
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"123456789012", true, 123456789012LL},
  };
  for (const Case& c : long_cases) {
    TTestT_long v;
    v.SetW3CStringValue(c.text);
    if (c.ok) {
      EXPECT_EQ(v.Value(), c.value) << c.text;
    } else {
      EXPECT_THROW((void)v.Value(), rtl::EConvertError) << c.text;
    }
  }
  TTestT_int i;
  // Written as a subtraction because 2147483648 does not fit an int, so the negated literal would
  // have a wider type.
  i.SetValue(-2147483647 - 1);
  EXPECT_EQ(i.W3CStringValue(), "-2147483648");
  TTestT_long l;
  l.SetValue(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(l.W3CStringValue(), "-9223372036854775808");
}

TEST(SimpleValue, FloatTextHasFifteenDigitsAndAPoint) {
  // The text holds at most 15 significant digits and shows a point even for whole numbers. Plain
  // notation is used from 0.00001 up to below 1e15, and exponent notation outside that range.
  // Rounding can carry into a new digit, as when 9999999999999999 becomes "1.0E16". Negative zero
  // loses its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {12, "12.0"},
      {12.5, "12.5"},
      {-0.25, "-0.25"},
      {0, "0.0"},
      {-0.0, "0.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345.0"},
      {999999999999999, "999999999999999.0"},
      {1e15, "1.0E15"},
      {1234567890123456, "1.23456789012346E15"},
      {9999999999999999, "1.0E16"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.0000099, "9.9E-6"},
      {-1.5e-7, "-1.5E-7"},
      {1e300, "1.0E300"},
      {19.99, "19.99"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& [value, text] : cases) {
    TTestT_double d;
    d.SetValue(value);
    EXPECT_EQ(d.W3CStringValue(), text) << value;
  }
  // A single is widened first and shows the digits of its widened form.
  const std::vector<std::pair<float, std::string>> single_cases = {
      {12.0f, "12.0"},
      {0.1f, "0.100000001490116"},
      {12.5f, "12.5"},
      {-std::numeric_limits<float>::max(), "-3.40282346638529E38"},
  };
  for (const auto& [value, text] : single_cases) {
    TTestT_float f;
    f.SetValue(value);
    EXPECT_EQ(f.W3CStringValue(), text) << value;
  }
}

TEST(SimpleValue, FloatTextAgreesWithPythonFifteenDigitRounding) {
  // Random doubles over a wide range of magnitudes: the value of our text must equal the value of Python's
  // 15-significant-digit rounding of the same double.
  std::mt19937_64 rng(20231203);
  std::vector<double> values;
  std::string input;
  // Magnitudes from 1e-12 to just under 1e21 reach both the plain and the exponent notation. The
  // fixed seed lets a failure be repeated.
  for (int i = 0; i < 2000; ++i) {
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 20);
    double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (i % 3 == 0) v = -v;
    // Rounding to cents turns the smallest values into zero, or into -0.0 after the negation
    // above. Both pass, since the results are compared as numbers.
    if (i % 7 == 0) v = std::round(v * 100) / 100;  // amounts with cents
    values.push_back(v);
    char buf[64];
    // The hexadecimal form is exact, so Python works on the very same double. std::to_chars writes
    // no "0x", so it is put in after the sign: -1.5 comes out as "-1.8p+0" and is sent as
    // "-0x1.8p+0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
    ASSERT_EQ(ec, std::errc());
    std::string hex(buf, end);
    if (hex[0] == '-') {
      input += "-0x" + hex.substr(1) + "\n";
    } else {
      input += "0x" + hex + "\n";
    }
  }
  const std::string out = test::RunPython(
      "import sys\n"
      "for line in sys.stdin:\n"
      "    print('%.15g' % float.fromhex(line.strip()))\n",
      input);
  const std::vector<std::string> expected = test::Lines(out);
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string ours = FloatToW3CString(values[i]);
    // Both texts are read back and compared as numbers because the notations differ: 12 is "12.0"
    // here and "12" in Python.
    EXPECT_EQ(W3CStringToFloat(ours), W3CStringToFloat(expected[i])) << ours << " vs " << expected[i];
    EXPECT_NE(ours.find('.'), std::string::npos) << ours;
  }
}

TEST(SimpleValue, FloatTextsAreRead) {
  // Digits may be missing on one side of the point, leading zeros are ignored, and "1e-400", too
  // small for a double, reads as 0 instead of failing.
  const std::vector<std::pair<std::string, double>> cases = {
      {"12.0", 12},   {"-0.25", -0.25}, {"+1.5", 1.5},  {"1E3", 1000}, {"1.5e-3", 0.0015}, {".5", 0.5},
      {"5.", 5},      {"1.0E15", 1e15}, {"1e-400", 0},  {"007", 7},
  };
  for (const auto& [text, value] : cases) {
    TTestT_double d;
    d.SetW3CStringValue(text);
    EXPECT_EQ(d.Value(), value) << text;
  }
  // Unlike a number that is too small, one that is too large ("1e999") is an error. Infinity is
  // accepted as "INF", checked below, but not as "inf".
  for (const std::string text : {"abc", "1,5", "", "1e", "--1", "1.2.3", "1e999", "0x10", "inf"}) {
    TTestT_double d;
    d.SetW3CStringValue(text);
    EXPECT_THROW((void)d.Value(), rtl::EConvertError) << text;
  }
  TTestT_double d;
  d.SetW3CStringValue("1,5");
  EXPECT_EQ(MessageOf([&] { (void)d.Value(); }), "'1,5' is not a valid floating point value");
  TTestT_float f;
  // 1e300 fits a double but not a float, so the range check must use the narrower type.
  f.SetW3CStringValue("1e300");
  EXPECT_THROW((void)f.Value(), rtl::EConvertError);
  f.SetW3CStringValue("0.1");
  EXPECT_EQ(f.Value(), 0.1f);
  d.SetW3CStringValue("INF");
  EXPECT_TRUE(std::isinf(d.Value()));
}

TEST(SimpleValue, TryGetValueGivesTheDefaultOnlyWhenNull) {
  // The form with an output argument reports whether there was a value and stores either that
  // value or the default; the other form just returns one of the two.
  TTestT_int i;
  std::int32_t v = 5;
  EXPECT_FALSE(i.TryGetValue(v, 7));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(i.TryGetValue(9), 9);
  i.SetValue(3);
  EXPECT_TRUE(i.TryGetValue(v, 7));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(i.TryGetValue(9), 3);
  // The default stands in for null only. A text that is set but is no number still raises the
  // conversion error, so bad input is not hidden behind a default.
  i.SetW3CStringValue("x");
  EXPECT_THROW((void)i.TryGetValue(9), rtl::EConvertError);

  TTestT_string s;
  std::string t;
  EXPECT_FALSE(s.TryGetValue(t, "def"));
  EXPECT_EQ(t, "def");
  EXPECT_EQ(s.TryGetValue("d2"), "d2");
  s.SetValue("x");
  EXPECT_EQ(s.TryGetValue("d2"), "x");

  TTestT_boolean b;
  EXPECT_TRUE(b.TryGetValue(true));
  TTestT_double d;
  EXPECT_EQ(d.TryGetValue(1.5), 1.5);
  TTestT_long l;
  EXPECT_EQ(l.TryGetValue(std::int64_t{-1}), -1);
  TTestT_float f;
  // Starts at 0, so that the final check proves the default was really written.
  float fv = 0;
  EXPECT_FALSE(f.TryGetValue(fv, 2.5f));
  EXPECT_EQ(fv, 2.5f);
}

TEST(SimpleValue, ClearResetsValueFlagsAndAttributesButKeepsXmlns) {
  // Every kind of state is set before Clear, so that each check below can tell a reset from a
  // field that was never touched.
  TTestT_AmountType amount;
  amount.SetValue(19.99);
  amount.currencyID()->SetValue("EUR");
  amount.SetValueIsXML(true);
  amount.SetXmlns("urn:ebay:apis:eBLBaseComponents");
  amount.Clear();
  EXPECT_TRUE(amount.IsNull());
  EXPECT_FALSE(amount.ValueIsXML());
  EXPECT_TRUE(amount.currencyID()->IsNull());  // a reused amount keeps no stale currency
  EXPECT_EQ(amount.Xmlns(), "urn:ebay:apis:eBLBaseComponents");
}

TEST(SimpleValue, AttributesDoNotMakeAValueNonNull) {
  TTestT_AmountType amount;
  // Only the value itself decides about null: a currency without an amount still counts as null.
  amount.currencyID()->SetValue("USD");
  EXPECT_TRUE(amount.IsNull());
  amount.SetValue(1);
  EXPECT_FALSE(amount.IsNull());
  EXPECT_EQ(amount.W3CStringValue(), "1.0");
}

}  // namespace
}  // namespace orvelle::ebay
