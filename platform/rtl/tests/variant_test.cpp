/*
 * Pins how a Variant reports its type, converts, compares and holds arrays, under German format
 * settings and de_DE collation. The tables list inputs next to expected results, and a loop runs
 * the conversions or comparisons on each row. Where a conversion must fail, Try turns
 * EVariantTypeCastError into nullopt, so the failure can stand in a table as kError. The fixture
 * replaces the default format settings before a test and puts the previous ones back afterwards,
 * since texts such as 2,5 depend on them.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    SetDefaultFormatSettings(FormatSettings::GermanPreset());
    SetCollationLocale("de_DE");
  }
  void TearDown() override { SetDefaultFormatSettings(saved_); }

 private:
  FormatSettings saved_;
};

// Runs `f` and returns its result, or nullopt when it raised EVariantTypeCastError.
template <class F>
auto Try(F f) -> std::optional<decltype(f())> {
  // Only the cast error becomes nullopt; another exception type passes through and fails the test.
  try {
    return f();
  } catch (const EVariantTypeCastError&) {
    return std::nullopt;
  }
}

// Marks a table cell whose conversion must raise, as distinct from an empty string, 0 or false,
// which are results.
const std::nullopt_t kError = std::nullopt;

TEST_F(VariantTest, TypeCodes) {
  // The casts pick the constructor and with it the type code: a plain 1 gives varInteger, 1u gives
  // varLongWord. An array's code is varArray combined with the element type.
  const struct {
    Variant v;
    TVarType type;
    const char* name;
  } cases[] = {
      {Variant(), varEmpty, "Empty"},
      {Variant::Null(), varNull, "Null"},
      {Variant(static_cast<short>(1)), varSmallint, "Smallint"},
      {Variant(1), varInteger, "Integer"},
      {Variant(1.5f), varSingle, "Single"},
      {Variant(1.5), varDouble, "Double"},
      {Variant(Currency::FromUnits(1)), varCurrency, "Currency"},
      {Variant::FromDateTime(1.0), varDate, "Date"},
      {Variant(true), varBoolean, "Boolean"},
      {Variant(static_cast<signed char>(1)), varShortInt, "ShortInt"},
      {Variant(static_cast<unsigned char>(1)), varByte, "Byte"},
      {Variant(static_cast<unsigned short>(1)), varWord, "Word"},
      {Variant(1u), varLongWord, "LongWord"},
      {Variant(std::int64_t{1}), varInt64, "Int64"},
      {Variant(std::uint64_t{1}), varUInt64, "UInt64"},
      {Variant("x"), varString, "String"},
      {VarArrayOf({1, "a"}), varArray | varVariant, "Array Variant"},
      {Variant::FromBytes("ab"), varArray | varByte, "Array Byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.VarType(), c.type) << c.name;
    EXPECT_EQ(VarTypeAsText(c.v.VarType()), c.name);
  }
  // The numbers themselves are fixed here, so renumbering the codes fails the test even if the
  // names still match.
  EXPECT_EQ(varEmpty, 0);
  EXPECT_EQ(varNull, 1);
  EXPECT_EQ(varBoolean, 11);
  EXPECT_EQ(varUInt64, 21);
  EXPECT_EQ(varString, 0x100);
}

TEST_F(VariantTest, ConversionTable) {
  struct Case {
    Variant v;
    std::optional<std::string> as_string;
    std::optional<std::int32_t> as_integer;
    std::optional<double> as_double;
    std::optional<bool> as_boolean;
  };
  // Unassigned converts to an empty or zero value while Null raises. Halves go to the even
  // neighbour, so 2.5 gives 2 and 3.5 gives 4, and true counts as -1. Currency units are
  // ten-thousandths: 12345 is 1.2345, hence 1 as an integer. Hexadecimal text such as $1F converts
  // to the integer 31 but not to a double, and Wahr converts to a Boolean but not to a number.
  const Case cases[] = {
      {Variant(), "", 0, 0.0, false},
      {Variant::Null(), kError, kError, kError, kError},
      {Variant(true), "Wahr", -1, -1.0, true},
      {Variant(false), "Falsch", 0, 0.0, false},
      {Variant(42), "42", 42, 42.0, true},
      {Variant(-7), "-7", -7, -7.0, true},
      {Variant(0), "0", 0, 0.0, false},
      {Variant(std::int64_t{5000000000}), "5000000000", kError, 5e9, true},  // beyond Integer
      {Variant(std::uint64_t{18446744073709551615u}), "18446744073709551615", kError, 18446744073709551615.0, true},
      {Variant(2.5), "2,5", 2, 2.5, true},    // rounds half to even
      {Variant(3.5), "3,5", 4, 3.5, true},
      {Variant(-2.5), "-2,5", -2, -2.5, true},
      {Variant(1e300), "1E300", kError, 1e300, true},
      {Variant(0.1f), "0,1", 0, static_cast<double>(0.1f), true},
      {Variant(Currency::FromUnits(12345)), "1,2345", 1, 1.2345, true},
      {Variant(Currency::FromUnits(25000)), "2,5", 2, 2.5, true},
      {Variant("12"), "12", 12, 12.0, true},
      {Variant(" 12 "), " 12 ", 12, 12.0, true},
      {Variant("$1F"), "$1F", 31, kError, true},
      {Variant("0x10"), "0x10", 16, kError, true},
      {Variant("2,5"), "2,5", 2, 2.5, true},
      {Variant("abc"), "abc", kError, kError, kError},
      {Variant(""), "", kError, kError, kError},
      {Variant("Wahr"), "Wahr", kError, kError, true},
      {Variant("false"), "false", kError, kError, false},
      {Variant("FALSCH"), "FALSCH", kError, kError, false},
      {VarArrayOf({1, 2}), kError, kError, kError, kError},
  };
  for (const Case& c : cases) {
    // AsBytes goes through Try because it may raise for some rows; the label then ends in a
    // question mark.
    const std::string label = VarTypeAsText(c.v.VarType()) + " " + Try([&] { return c.v.AsBytes(); }).value_or("?");
    EXPECT_EQ(Try([&] { return c.v.AsString(); }), c.as_string) << label;
    EXPECT_EQ(Try([&] { return c.v.AsInteger(); }), c.as_integer) << label;
    EXPECT_EQ(Try([&] { return c.v.AsDouble(); }), c.as_double) << label;
    EXPECT_EQ(Try([&] { return c.v.AsBoolean(); }), c.as_boolean) << label;
  }
}

TEST_F(VariantTest, ConversionErrorsUseThePlatformText) {
  // The actions throw their results away, as the text of the exception is what is compared. 300
  // cannot become a Byte because it exceeds 255.
  const struct {
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {[] { (void)Variant::Null().AsInteger(); },
       "Variante des Typs (Null) konnte nicht in Typ (Integer) konvertiert werden"},
      {[] { (void)Variant("abc").AsDouble(); },
       "Variante des Typs (String) konnte nicht in Typ (Double) konvertiert werden"},
      {[] { (void)Variant::Null().AsString(); },
       "Variante des Typs (Null) konnte nicht in Typ (String) konvertiert werden"},
      {[] { (void)VarArrayOf({1}).AsDateTime(); },
       "Variante des Typs (Array Variant) konnte nicht in Typ (Date) konvertiert werden"},
      {[] { (void)VarAsType(Variant(300), varByte); },
       "Variante des Typs (Integer) konnte nicht in Typ (Byte) konvertiert werden"},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      // Reached when the conversion returned normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(VariantTest, CurrencyDateAndInt64AreExact) {
  // The largest Currency is INT64_MAX units of 1/10000. A double has too few digits to hold it, so
  // the text must be converted without going through one.
  EXPECT_EQ(Variant("922337203685477,5807").AsCurrency(), Currency::Max());
  EXPECT_EQ(Variant(Currency::Max()).AsString(), "922337203685477,5807");
  EXPECT_EQ(Variant(std::int64_t{INT64_MAX}).AsInt64(), INT64_MAX);
  EXPECT_EQ(Variant("9223372036854775807").AsInt64(), INT64_MAX);
  EXPECT_EQ(Variant(7).AsCurrency().Units, 70000);
  EXPECT_EQ(Variant(Currency::FromUnits(-15000)).AsInt64(), -2);  // -1.5 to even
  const TDateTime d = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  const Variant date = Variant::FromDateTime(d);
  EXPECT_EQ(date.AsString(), "03.12.2023 14:05:09");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2023, 12, 3)).AsString(), "03.12.2023");
  EXPECT_DOUBLE_EQ(Variant("03.12.2023 14:05:09").AsDateTime(), d);
  EXPECT_DOUBLE_EQ(date.AsDouble(), d);
}

TEST_F(VariantTest, VarAsTypeAndVarToStr) {
  EXPECT_EQ(VarAsType(Variant("17"), varSmallint), Variant(static_cast<short>(17)));
  EXPECT_EQ(VarAsType(Variant(2.5), varInteger), Variant(2));
  EXPECT_EQ(VarAsType(Variant(true), varString), Variant("Wahr"));
  EXPECT_EQ(VarAsType(Variant("Falsch"), varBoolean), Variant(false));
  EXPECT_EQ(VarAsType(Variant("ab"), varArray | varByte), Variant::FromBytes("ab"));
  // Null as the target drops the value; the next case raises because -1 does not fit an unsigned
  // type.
  EXPECT_EQ(VarAsType(Variant(1), varNull), Variant::Null());
  EXPECT_THROW(VarAsType(Variant(-1), varLongWord), EVariantTypeCastError);
  // VarToStr and VarToStrDef accept Null, for which AsString raises: the first gives an empty
  // text, the second its default.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStrDef(Variant::Null(), "(leer)"), "(leer)");
  EXPECT_EQ(VarToStrDef(Variant(1.25), "(leer)"), "1,25");
}

TEST_F(VariantTest, ArraysForMultiFieldLookups) {
  Variant keys = VarArrayOf({"Müller", 42, Variant::Null()});
  EXPECT_TRUE(VarIsArray(keys));
  EXPECT_EQ(VarArrayLowBound(keys), 0);
  // Bounds start at 0, so three items end at 2, and the empty array at the end of this test gives
  // -1.
  EXPECT_EQ(VarArrayHighBound(keys), 2);
  EXPECT_EQ(VarArrayDimCount(keys), 1);
  EXPECT_EQ(keys.ArrayItem(0).AsString(), "Müller");
  EXPECT_TRUE(VarIsNull(keys.ArrayItem(2)));
  keys.SetArrayItem(1, 43);
  EXPECT_EQ(keys.ArrayItem(1).AsInteger(), 43);
  EXPECT_THROW(keys.ArrayItem(3), EVariantTypeCastError);
  EXPECT_THROW(VarArrayHighBound(Variant(1)), EVariantTypeCastError);
  // The length 2 is passed because the first byte is zero and would end a C string. The second
  // byte reads as 255, so bytes are unsigned.
  const Variant bytes = Variant::FromBytes(std::string("\x00\xFF", 2));
  EXPECT_EQ(VarArrayHighBound(bytes), 1);
  EXPECT_EQ(bytes.ArrayItem(1).AsInteger(), 255);
  EXPECT_EQ(VarArrayHighBound(VarArrayOf({})), -1);
}

// SetString makes any variant the string Variant(text) makes; swap exchanges two variants of any types whole.
TEST_F(VariantTest, SetStringAndSwap) {
  // Long enough to need heap storage in the usual std::string implementations, so SetString and
  // swap meet both short and allocated text.
  const std::string long_text(100, 'x');
  const std::vector<Variant> before = {Variant(), Variant::Null(), Variant(42), Variant(2.5), Variant(long_text),
                                       Variant::FromDateTime(45000.25), VarArrayOf({1, "a"}),
                                       Variant::FromBytes("ab")};
  for (const Variant& start : before) {
    SCOPED_TRACE(VarTypeAsText(start.VarType()));
    for (const std::string& text : {std::string(), std::string("Müller"), long_text}) {
      // A fresh copy per text, so SetString starts from the type under test and not from the
      // string of the previous round.
      Variant v = start;
      v.SetString(text);
      EXPECT_EQ(v, Variant(text));
      EXPECT_EQ(v.VarType(), varString);
      EXPECT_EQ(v.AsString(), text);
    }
    Variant a = start;
    Variant b("zweite");
    a.swap(b);
    EXPECT_EQ(a, Variant("zweite"));
    EXPECT_EQ(b, start);
    EXPECT_EQ(b.VarType(), start.VarType());
  }
}

TEST_F(VariantTest, ComparisonTable) {
  // The relation is that of a to b. The UInt64 18446744073709551615 has the same 64 bits as the
  // Int64 -1, so comparing after a cast would call them equal. 9007199254740993 is 2^53 + 1, which
  // a double rounds to 2^53, so two Int64 values must be compared as integers. 10001 Currency
  // units are 1.0001 and thus above 1.0. Arrays of different length are vrNotEqual, with no order
  // between them.
  const struct {
    Variant a;
    Variant b;
    TVariantRelationship relation;
  } cases[] = {
      {Variant(), Variant(), vrEqual},
      {Variant::Null(), Variant::Null(), vrEqual},
      {Variant(), Variant::Null(), vrNotEqual},
      {Variant::Null(), Variant(0), vrNotEqual},
      {Variant(0), Variant(), vrNotEqual},
      {Variant(1), Variant(1.0), vrEqual},
      {Variant(1), Variant(2), vrLessThan},
      {Variant(std::uint64_t{18446744073709551615u}), Variant(std::int64_t{-1}), vrGreaterThan},
      {Variant(std::int64_t{9007199254740993}), Variant(std::int64_t{9007199254740992}), vrGreaterThan},
      {Variant(Currency::FromUnits(10000)), Variant(1), vrEqual},
      {Variant(Currency::FromUnits(10001)), Variant(1.0), vrGreaterThan},
      {Variant(true), Variant(-1), vrEqual},
      {Variant("10"), Variant(9), vrGreaterThan},  // a text against a number compares as numbers
      {Variant("abc"), Variant("abd"), vrLessThan},
      {Variant("a"), Variant("B"), vrLessThan},  // locale order, not byte order
      {Variant("a"), Variant("A"), vrLessThan},
      {Variant("x"), Variant("x"), vrEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1.0, "a"}), vrEqual},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), vrLessThan},
      {VarArrayOf({1}), VarArrayOf({1, 2}), vrNotEqual},
      {VarArrayOf({1}), Variant(1), vrNotEqual},
      {Variant::FromDateTime(45000.5), Variant(45000.5), vrEqual},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.relation) << VarToStrDef(c.a, "null") << " / " << VarToStrDef(c.b, "null");
    EXPECT_EQ(VarSameValue(c.a, c.b), c.relation == vrEqual);
  }
  // A text that is no number raises against a number, where Null or an array against a number
  // gives vrNotEqual.
  EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantTypeCastError);
}

}  // namespace
}  // namespace orvelle::rtl
