// Parameters: typed setters, type derivation from values, lookup by name and the value arrays.
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/mem_dataset.h"
#include "platform/data/params.h"

namespace orvelle::data {
namespace {

// Parameters are filled through typed setters, plain variants or dataset fields, and the tests
// check type, value and the null and bound flags after each. A typed setter replaces the type,
// whereas SetValue derives one only while it is still unknown. TParams finds its entries by name
// without regard to case, and copies either the whole list or just the values of matching names.
TEST(ParamsTest, TypedSettersSetTheType) {
  TParams params;
  // All cases write to this one parameter, so each setter must override the type left by the one
  // before.
  TParam& p = params.CreateParam(ftUnknown, "P");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*set)(TParam&);
    TFieldType type;
    const char* text;
  };
  const Case cases[] = {
      {"string", [](TParam& x) { x.SetAsString("abc"); }, ftString, "abc"},
      {"integer", [](TParam& x) { x.SetAsInteger(-5); }, ftInteger, "-5"},
      {"smallint", [](TParam& x) { x.SetAsSmallInt(3); }, ftSmallint, "3"},
      {"word", [](TParam& x) { x.SetAsWord(4); }, ftWord, "4"},
      {"largeint", [](TParam& x) { x.SetAsLargeInt(9000000000LL); }, ftLargeint, "9000000000"},
      {"boolean", [](TParam& x) { x.SetAsBoolean(true); }, ftBoolean, "Wahr"},
      {"memo", [](TParam& x) { x.SetAsMemo("m"); }, ftMemo, "m"},
      {"blob", [](TParam& x) { x.SetAsBlob("b"); }, ftBlob, "b"},
      {"bcd", [](TParam& x) { x.SetAsBCD(rtl::Currency::FromUnits(15000)); }, ftBCD, nullptr},
      {"currency", [](TParam& x) { x.SetAsCurrency(rtl::Currency::FromUnits(15000)); }, ftCurrency, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(p);
    EXPECT_EQ(p.DataType(), c.type);
    EXPECT_TRUE(p.Bound());
    EXPECT_FALSE(p.IsNull());
    // The BCD and currency cases give no text; their amount is checked through AsCurrency after
    // the loop.
    if (c.text != nullptr) {
      EXPECT_EQ(p.AsString(), c.text);
    }
  }
  EXPECT_EQ(p.AsCurrency().Units, 15000);
  p.Clear();
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.Bound()) << "Clear keeps the bound flag";
  EXPECT_EQ(p.DataType(), ftCurrency) << "and the type";
  // A null parameter reads as 0 or empty text, so only IsNull tells it from a real value.
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_EQ(p.AsString(), "");
}

TEST(ParamsTest, ValueDerivesTheTypeOnlyWhenUnknown) {
  struct Case {
    Variant value;
    TFieldType type;
  };
  // The type follows the kind of value held by the variant: a short gives ftSmallint, an int
  // ftInteger. A Currency value gives ftBCD, not ftCurrency.
  const Case cases[] = {
      {Variant(static_cast<short>(1)), ftSmallint}, {Variant(1), ftInteger},
      {Variant(1.5), ftFloat},                      {Variant(rtl::Currency::FromUnits(1)), ftBCD},
      {Variant::FromDateTime(1.0), ftDateTime},     {Variant("x"), ftString},
      {Variant(true), ftBoolean},                   {Variant(static_cast<unsigned short>(2)), ftWord},
      {Variant(static_cast<long long>(1)), ftLargeint},
  };
  for (const Case& c : cases) {
    // A fresh parameter for each case, because the first SetValue fixes the type.
    TParam p;
    p.SetValue(c.value);
    EXPECT_EQ(p.DataType(), c.type) << c.value.VarType();
    p.SetValue(Variant("text"));
    EXPECT_EQ(p.DataType(), c.type) << "a known type stays";
  }
  TParam empty;
  // An unassigned variant does not bind the parameter, unlike the explicit null passed to
  // AssignFieldValue further down.
  empty.SetValue(Variant());
  EXPECT_FALSE(empty.Bound());
  EXPECT_TRUE(empty.IsNull());
}

TEST(ParamsTest, ByNameValuesAndEquality) {
  TParams params;
  params.CreateParam(ftString, "Id");
  params.CreateParam(ftInteger, "Count");
  params.ParamByName("id").SetAsString("{A}");
  try {
    params.ParamByName("Missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'Missing' nicht gefunden");
  }
  params.SetParamValues("Count", Variant(3));
  // A list of names gives an array in the order of the names.
  Variant both = params.ParamValues("Id;Count");
  EXPECT_EQ(both.ArrayItem(0).AsString(), "{A}");
  EXPECT_EQ(both.ArrayItem(1).AsInteger(), 3);

  TParams copy;
  // Assign makes an independent copy: changing the copy's Count to 4 breaks equality with the
  // source.
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  copy.ParamByName("Count").SetAsInteger(4);
  EXPECT_FALSE(copy.IsEqual(params));
  TParams target;
  target.CreateParam(ftUnknown, "COUNT");
  // Values are matched by name, so 'COUNT' receives the 3 from 'Count' and takes over that
  // spelling too.
  target.AssignValues(params);
  EXPECT_EQ(target.Items(0).AsInteger(), 3);
  EXPECT_EQ(target.Items(0).Name(), "Count");
}

TEST(ParamsTest, FieldValuesGoIntoAndOutOfParameters) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("Code", ftFixedChar, 5);
  ds.FieldDefs().Add("N", ftInteger);
  ds.Open();
  // The record stays in insert state until the end of the test, which allows the field writes here
  // and the one made by AssignTo.
  ds.Append();
  ds.FieldByName("Code").SetAsString("AB");
  TParam p;
  p.AssignField(ds.FieldByName("Code"));
  EXPECT_EQ(p.Name(), "Code");
  EXPECT_EQ(p.DataType(), ftFixedChar);
  // The text is not padded to the field's size of 5.
  EXPECT_EQ(p.AsString(), "AB");
  // Name and type come from the field, the value from the second argument; a null given this way
  // counts as bound.
  p.AssignFieldValue(ds.FieldByName("N"), Variant::Null());
  EXPECT_EQ(p.DataType(), ftInteger);
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(p.Bound());
  p.SetAsInteger(12);
  p.AssignTo(ds.FieldByName("N"));
  EXPECT_EQ(ds.FieldByName("N").AsInteger(), 12);
}

}  // namespace
}  // namespace orvelle::data
