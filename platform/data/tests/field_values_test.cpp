// Field getters and setters across every field class, with the native buffer formats each one stores.
// Day numbers and millisecond time stamps were computed with Python's datetime (date.toordinal()).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/field_factory.h"
#include "platform/data/field_type.h"
#include "platform/data/fields/bcd_fields.h"
#include "platform/data/fields/binary_fields.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/fields/boolean_field.h"
#include "platform/data/fields/date_time_fields.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::data {
namespace {

// A one-record dataset with one field of every class, in dsInsert.
class FieldValuesTest : public ::testing::Test {
 protected:
  // The tests expect decimal commas and dotted dates, hence the German settings. The definitions
  // must be in place before Open creates the fields, and Append puts the dataset into a state in
  // which fields accept values.
  void SetUp() override {
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
    struct Def {
      const char* name;
      TFieldType type;
      int size;
    };
    const Def defs[] = {
        {"S", ftString, 10},       {"FC", ftFixedChar, 6},     {"WS", ftWideString, 8}, {"G", ftGuid, 38},
        {"SI", ftSmallint, 0},     {"I", ftInteger, 0},        {"W", ftWord, 0},        {"LW", ftLongWord, 0},
        {"AI", ftAutoInc, 0},      {"LI", ftLargeint, 0},      {"SG", ftSingle, 0},     {"F", ftFloat, 0},
        {"C", ftCurrency, 0},      {"BCD", ftBCD, 2},          {"FMT", ftFMTBcd, 4},    {"B", ftBoolean, 0},
        {"D", ftDate, 0},          {"T", ftTime, 0},           {"DT", ftDateTime, 0},   {"TS", ftTimeStamp, 0},
        {"BY", ftBytes, 4},        {"VB", ftVarBytes, 6},      {"BL", ftBlob, 0},       {"M", ftMemo, 0},
        {"GR", ftGraphic, 0},
    };
    for (const Def& d : defs) ds_.FieldDefs().Add(d.name, d.type, d.size);
    ds_.Open();
    ds_.Append();
  }
  // The format settings are global to the process, so they are put back to the default ones for
  // the tests that run afterwards.
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings()); }

  TField& F(const char* name) { return ds_.FieldByName(name); }

  // Reads the raw stored form of a field. GetData receives only a pointer and no length, so T must
  // be at least DataSize bytes wide: std::int16_t for SI with 2, double for DT with 8.
  template <class T>
  T Native(const char* name) {
    T value{};
    EXPECT_TRUE(F(name).GetData(&value));
    return value;
  }

  // The buffer is sized from the field itself, for formats that have no matching C++ type, such as
  // the 34 bytes of a BCD field.
  std::vector<std::uint8_t> NativeBytes(const char* name) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(F(name).DataSize()));
    EXPECT_TRUE(F(name).GetData(bytes.data()));
    return bytes;
  }

  TMemDataSet ds_{"Werte"};
};

// Text fields need one byte more than their size for the closing zero, so 10 becomes 11 and the
// GUID's 38 becomes 39. VB adds a two-byte length to its 6 and gets 8. BCD fields take 34 bytes
// whatever their decimal places, and BLOBs report 0.
TEST_F(FieldValuesTest, DefaultFieldClassesAndSizes) {
  struct Case {
    const char* name;
    TFieldType type;
    int data_size;
    bool blob;
  };
  const Case cases[] = {
      {"S", ftString, 11, false},   {"FC", ftFixedChar, 7, false}, {"WS", ftWideString, 9, false},
      {"G", ftGuid, 39, false},     {"SI", ftSmallint, 2, false},  {"I", ftInteger, 4, false},
      {"W", ftWord, 2, false},      {"LW", ftLongWord, 4, false},  {"AI", ftAutoInc, 4, false},
      {"LI", ftLargeint, 8, false}, {"SG", ftSingle, 4, false},    {"F", ftFloat, 8, false},
      {"C", ftCurrency, 8, false},  {"BCD", ftBCD, 34, false},     {"FMT", ftFMTBcd, 34, false},
      {"B", ftBoolean, 2, false},   {"D", ftDate, 4, false},       {"T", ftTime, 4, false},
      {"DT", ftDateTime, 8, false}, {"TS", ftTimeStamp, 8, false}, {"BY", ftBytes, 4, false},
      {"VB", ftVarBytes, 8, false}, {"BL", ftBlob, 0, true},       {"M", ftMemo, 0, true},
      {"GR", ftGraphic, 0, true},
  };
  // Makes sure that a field added in SetUp also gets a row in this table.
  ASSERT_EQ(ds_.FieldCount(), static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(F(c.name).DataType(), c.type);
    EXPECT_EQ(F(c.name).DataSize(), c.data_size);
    EXPECT_EQ(F(c.name).IsBlob(), c.blob);
    EXPECT_TRUE(F(c.name).IsNull());
    // FieldNo counts from 1 and Index from 0. They match here because no field has been moved yet.
    EXPECT_EQ(F(c.name).FieldNo(), F(c.name).Index() + 1);
  }
  // Fixed and variable text share one class, as do float and currency. A flag on the field tells
  // them apart.
  EXPECT_TRUE(dynamic_cast<TStringField&>(F("FC")).FixedChar());
  EXPECT_TRUE(dynamic_cast<TFloatField&>(F("C")).Currency());
  EXPECT_FALSE(dynamic_cast<TFloatField&>(F("F")).Currency());
}

// Every field type: the check without a field agrees with the field made, a dataset's field class makes the same
// class with the type set, and the types without a class have no field class.
TEST_F(FieldValuesTest, FieldClassOfEveryType) {
  int with_class = 0;
  for (int ordinal = 0; ordinal < kFieldTypeCount; ++ordinal) {
    const auto type = static_cast<TFieldType>(ordinal);
    SCOPED_TRACE(FieldTypeName(type));
    const std::unique_ptr<TField> made = DefaultFieldClass(type);
    EXPECT_EQ(HasDefaultFieldClass(type), made != nullptr);
    // An empty field class converts to false, which is how the dataset reports a type it cannot
    // make a field for.
    const TFieldClass field_class = ds_.GetFieldClass(type);
    EXPECT_EQ(static_cast<bool>(field_class), made != nullptr);
    const std::unique_ptr<TField> created = ds_.CreateFieldForType(type);
    EXPECT_EQ(created != nullptr, made != nullptr);
    // A type without a class has passed its checks by now. What follows dereferences both fields
    // and calls field_class, so it must be skipped.
    if (made == nullptr || created == nullptr) continue;
    ++with_class;
    EXPECT_EQ(made->DataType(), type);
    EXPECT_EQ(created->DataType(), type);
    // Compares the dynamic types, because the static type of both is just TField.
    EXPECT_EQ(typeid(*created), typeid(*made));
    const std::unique_ptr<TField> from_class = field_class();
    EXPECT_EQ(typeid(*from_class), typeid(*made));
  }
  // Pins the number of types with a class, 34 of 52. Giving another type a field class means
  // raising this number.
  EXPECT_EQ(with_class, 34);
  for (const TFieldType type : {ftUnknown, ftCursor, ftADT, ftVariant, ftInterface, ftExtended, ftObject}) {
    EXPECT_FALSE(HasDefaultFieldClass(type)) << FieldTypeName(type);
  }
  EXPECT_TRUE(dynamic_cast<TStringField&>(*DefaultFieldClass(ftFixedChar)).FixedChar());
  EXPECT_FALSE(dynamic_cast<TStringField&>(*DefaultFieldClass(ftString)).FixedChar());
}

// Every field type: the field's own answer to "which class are you" (AsBlobField, AsStringField) is what a cast
// of the field to that class gives, for the default classes and for the dataset's fields, BLOB and text kinds
// alike.
TEST_F(FieldValuesTest, ClassAnswersAgreeWithCasts) {
  // The counters keep the loop from passing without testing anything: if no type produced a field,
  // all of them would be skipped and the lower bounds below would fail.
  int blobs = 0;
  int texts = 0;
  for (int ordinal = 0; ordinal < kFieldTypeCount; ++ordinal) {
    const auto type = static_cast<TFieldType>(ordinal);
    SCOPED_TRACE(FieldTypeName(type));
    const std::unique_ptr<TField> made = DefaultFieldClass(type);
    if (made == nullptr) continue;
    EXPECT_EQ(made->AsBlobField(), dynamic_cast<TBlobField*>(made.get()));
    EXPECT_EQ(made->AsStringField(), dynamic_cast<TStringField*>(made.get()));
    // The two answers exclude each other, so a memo is a BLOB field only, although it holds text.
    EXPECT_FALSE(made->AsBlobField() != nullptr && made->AsStringField() != nullptr);
    if (made->AsBlobField() != nullptr) ++blobs;
    if (made->AsStringField() != nullptr) ++texts;
  }
  EXPECT_GE(blobs, 3);  // Blob, Memo, Graphic and the other binary BLOB kinds.
  EXPECT_GE(texts, 4);  // String, FixedChar, WideString, Guid.
  struct Case {
    const char* name;
    bool blob;
    bool text;
  };
  const Case cases[] = {{"S", false, true}, {"FC", false, true}, {"WS", false, true}, {"G", false, true},
                        {"I", false, false}, {"BY", false, false}, {"BL", true, false}, {"M", true, false},
                        {"GR", true, false}};
  // The same comparison on fields that belong to an open dataset, with the expected kind written
  // out for each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TField& field = F(c.name);
    EXPECT_EQ(field.AsBlobField() != nullptr, c.blob);
    EXPECT_EQ(field.AsBlobField(), dynamic_cast<TBlobField*>(&field));
    EXPECT_EQ(field.AsStringField() != nullptr, c.text);
    EXPECT_EQ(field.AsStringField(), dynamic_cast<TStringField*>(&field));
  }
  EXPECT_TRUE(F("FC").AsStringField()->FixedChar());
  EXPECT_FALSE(F("S").AsStringField()->FixedChar());
}

// Texts set into a field of 10 bytes and one of 300 (longer than the field's stack buffer for the usual sizes): cut
// at the field's size on a character boundary, and every byte after the text zero, also after a longer text.
TEST(TextFieldBytes, CutAndPaddedInShortAndLongFields) {
  TMemDataSet ds("Texte");
  ds.FieldDefs().Add("Kurz", ftString, 10);
  ds.FieldDefs().Add("Lang", ftString, 300);
  ds.Open();
  ds.Append();
  struct Case {
    const char* field;
    std::string value;
    std::string stored;
  };
  // One byte short of the long field. Adding the two-byte Ä gives 301 bytes, of which only half
  // the character would fit in 300, so the whole character is dropped and 299 remain.
  const std::string a299(299, 'a');
  const std::vector<Case> cases = {
      {"Kurz", "0123456789", "0123456789"},
      {"Kurz", "0123456789ABC", "0123456789"},
      {"Kurz", "abc", "abc"},
      {"Kurz", "abcdefghi\xC3\x84", "abcdefghi"},
      {"Kurz", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
      {"Lang", std::string(300, 'x'), std::string(300, 'x')},
      {"Lang", std::string(420, 'y'), std::string(300, 'y')},
      {"Lang", a299 + "\xC3\x84", a299},
      {"Lang", "kurz", "kurz"},
      {"Kurz", "", ""},
  };
  // The cases write into the same record one after another, and their order matters: "abc" follows
  // a ten-byte text and "kurz" a 299-byte one, so leftovers of the longer text would show up in
  // the padding.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + std::to_string(c.value.size()) + " bytes");
    TField& field = ds.FieldByName(c.field);
    field.SetAsString(c.value);
    EXPECT_EQ(field.AsString(), c.stored);
    // Prefilled with a value other than zero, so that a byte GetData did not write cannot pass for
    // padding.
    std::vector<char> bytes(static_cast<std::size_t>(field.DataSize()), '\x7F');
    ASSERT_TRUE(field.GetData(bytes.data()));
    EXPECT_EQ(std::string(bytes.data(), c.stored.size()), c.stored);
    // The buffer is one byte longer than the field's size, so even a text that fills the field has
    // its closing zero checked here.
    for (std::size_t i = c.stored.size(); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], '\0') << "byte " << i;
  }
}

// Dates are stored as a day number with 0001-01-01 as day 1, times as milliseconds since midnight,
// and time stamps as day number * 86400000 + milliseconds. For 2023-12-03 14:05:09 that is 738857
// * 86400000 + 50709000 = 63837295509000.
TEST_F(FieldValuesTest, DateAndTimeBufferFormats) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    std::int32_t day_number;
    std::int32_t ms_of_day;
    double time_stamp;
  };
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 693594, 0, 59926521600000.0},
      {2023, 12, 3, 14, 5, 9, 0, 738857, 50709000, 63837295509000.0},
      {1, 1, 1, 0, 0, 0, 0, 1, 0, 86400000.0},
      {9999, 12, 31, 23, 59, 59, 999, 3652059, 86399999, 315537983999999.0},
      {1900, 3, 1, 12, 0, 0, 0, 693655, 43200000, 59931835200000.0},
      {1850, 6, 15, 6, 30, 0, 0, 675499, 23400000, 58363137000000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day_number);
    double value = rtl::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    F("D").SetAsDateTime(value);
    F("T").SetAsDateTime(value);
    F("DT").SetAsDateTime(value);
    F("TS").SetAsDateTime(value);
    EXPECT_EQ(Native<std::int32_t>("D"), c.day_number);
    EXPECT_EQ(Native<std::int32_t>("T"), c.ms_of_day);
    EXPECT_EQ(Native<double>("DT"), c.time_stamp);
    EXPECT_EQ(Native<double>("TS"), c.time_stamp);
    // Compared without a tolerance: the way through the millisecond format and back must give
    // exactly the same double.
    EXPECT_EQ(F("DT").AsDateTime(), value);
    // The date field drops the time of day and the time field drops the date, so each is compared
    // with its own half of the value.
    EXPECT_EQ(F("D").AsDateTime(), rtl::EncodeDate(c.y, c.mo, c.d));
    EXPECT_EQ(F("T").AsDateTime(), rtl::EncodeTime(c.h, c.mi, c.s, c.ms));
  }
  F("DT").SetAsDateTime(rtl::EncodeDateTime(2023, 12, 3, 14, 5, 0, 0));
  EXPECT_EQ(F("DT").AsString(), "03.12.2023 14:05:00");
  // Text is parsed by the German settings as well, day first.
  F("D").SetAsString("24.12.2024");
  EXPECT_EQ(F("D").AsDateTime(), rtl::EncodeDate(2024, 12, 24));
  EXPECT_EQ(F("D").Value().VarType(), rtl::varDate);
}

TEST_F(FieldValuesTest, IntegerKindsAndTheirRanges) {
  struct Case {
    const char* name;
    std::int64_t low;
    std::int64_t high;
  };
  const Case cases[] = {
      {"SI", -32768, 32767},
      {"W", 0, 65535},
      {"I", INT32_MIN, INT32_MAX},
      {"AI", INT32_MIN, INT32_MAX},
      {"LW", 0, 4294967295LL},
      {"LI", INT64_MIN, INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 has to stay last: it is the value still in the field when the refused writes below are
    // checked.
    for (std::int64_t v : {c.low, c.high, std::int64_t{0}, std::int64_t{7}}) {
      F(c.name).SetAsLargeInt(v);
      EXPECT_EQ(F(c.name).AsLargeInt(), v);
      EXPECT_EQ(F(c.name).AsString(), std::to_string(v));
    }
    // LI is left out because it already spans the whole of std::int64_t, and high + 1 would
    // overflow in the test itself.
    if (c.high < INT64_MAX) {
      EXPECT_THROW(F(c.name).SetAsLargeInt(c.high + 1), EDatabaseError);
      EXPECT_THROW(F(c.name).SetAsLargeInt(c.low - 1), EDatabaseError);
      EXPECT_EQ(F(c.name).AsLargeInt(), 7) << "a refused value leaves the old one";
    }
  }
  F("SI").SetAsInteger(-2);
  EXPECT_EQ(Native<std::int16_t>("SI"), -2);
  F("W").SetAsString("65535");
  EXPECT_EQ(Native<std::uint16_t>("W"), 65535);
  F("I").SetAsFloat(2.5);
  EXPECT_EQ(F("I").AsInteger(), 2) << "half to even";
  F("I").SetValue(Variant("42"));
  EXPECT_EQ(F("I").AsInteger(), 42);
  // Text that is not a number raises the conversion error of the runtime library, not the
  // EDatabaseError used for a number out of range.
  EXPECT_THROW(F("I").SetAsString("4x"), rtl::EConvertError);
  auto& range = dynamic_cast<TIntegerField&>(F("I"));
  // Limits set on the field narrow the range of its type. 11 fits into 32 bits easily but lies
  // above 10, and the message quotes the value, the field and both limits.
  range.SetMinValue(1);
  range.SetMaxValue(10);
  try {
    F("I").SetAsInteger(11);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "11 ist kein gültiger Wert für Feld 'I'. Der erlaubte Bereich ist 1 bis 10");
  }
}

// Currency counts in units of 1/10000, so 123000 units are 12.3.
TEST_F(FieldValuesTest, FloatingKindsAndCurrency) {
  F("F").SetAsFloat(1234.5);
  EXPECT_EQ(Native<double>("F"), 1234.5);
  EXPECT_EQ(F("F").AsString(), "1234,5");
  F("F").SetAsString("0,125");
  EXPECT_EQ(F("F").AsFloat(), 0.125);
  F("C").SetAsCurrency(rtl::Currency::FromUnits(123000));
  EXPECT_EQ(Native<double>("C"), 12.3) << "a currency field stores a double";
  EXPECT_EQ(F("C").AsCurrency().Units, 123000);
  // 0.1 is stored at single precision, and its text must be the short "0,1" and not the digits of
  // the float widened to double.
  F("SG").SetAsFloat(0.1);
  EXPECT_EQ(Native<float>("SG"), 0.1f);
  EXPECT_EQ(F("SG").AsString(), "0,1");
  // The field accepts an integer variant but returns its own type, so Value gives a double.
  F("F").SetValue(Variant(3));
  EXPECT_EQ(F("F").AsInteger(), 3);
  EXPECT_EQ(F("F").Value().VarType(), rtl::varDouble);
}

TEST_F(FieldValuesTest, BcdFieldsStoreTheBcdRecord) {
  // The value is rounded to the field's two places, not cut: -12.3456 becomes -12.35, which is
  // -123500 units. Cutting would give -12.34.
  F("BCD").SetAsCurrency(rtl::Currency::FromUnits(-123456));  // -12.3456, two places kept
  std::vector<std::uint8_t> bytes = NativeBytes("BCD");
  rtl::Bcd bcd = rtl::Bcd::FromBytes(bytes.data());
  EXPECT_EQ(bcd.precision, 32);
  EXPECT_EQ(bcd.Places(), 2);
  EXPECT_TRUE(bcd.IsNegative());
  EXPECT_EQ(rtl::BcdToCurrency(bcd).Units, -123500);
  EXPECT_EQ(F("BCD").AsCurrency().Units, -123500);
  EXPECT_EQ(F("BCD").AsString(), "-12,35");
  EXPECT_EQ(F("BCD").Value().VarType(), rtl::varCurrency);
  auto& bcd_field = dynamic_cast<TBCDField&>(F("BCD"));
  bcd_field.SetPrecision(10);
  bcd_field.SetCurrency(true);
  EXPECT_TRUE(bcd_field.Currency());
  EXPECT_EQ(bcd_field.Precision(), 10);

  // Four decimal places hold this value completely, so it comes back as 12345678 units without
  // rounding.
  F("FMT").SetAsString("1234,5678");
  rtl::Bcd fmt = rtl::Bcd::FromBytes(NativeBytes("FMT").data());
  EXPECT_EQ(fmt.Places(), 4);
  EXPECT_EQ(F("FMT").AsCurrency().Units, 12345678);
  EXPECT_DOUBLE_EQ(F("FMT").AsFloat(), 1234.5678);
  // 33 decimal places, one more than the precision of 32 read from the record above, are refused.
  EXPECT_THROW(F("BCD").SetSize(33), EDatabaseError);
}

TEST_F(FieldValuesTest, TextFields) {
  F("S").SetAsString("Grüße");
  EXPECT_EQ(F("S").AsString(), "Grüße");
  // The vector returned by NativeBytes lives until the end of this statement, long enough for the
  // string to copy its text up to the closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(NativeBytes("S").data())), "Grüße") << "zero-terminated UTF-8";
  F("S").SetAsString("ÄÄÄÄÄÄ");  // 12 bytes into 10: cut at a character boundary
  EXPECT_EQ(F("S").AsString(), "ÄÄÄÄÄ");
  F("FC").SetAsString("ab  ");
  EXPECT_EQ(F("FC").AsString(), "ab") << "a fixed-length field reads without trailing blanks";
  // A text field converts other types to text on the way in and parses that text on the way out.
  F("S").SetAsInteger(17);
  EXPECT_EQ(F("S").AsInteger(), 17);
  F("S").SetAsBoolean(true);
  EXPECT_EQ(F("S").AsString(), "Wahr");
  EXPECT_TRUE(F("S").AsBoolean());
  // Null and the empty text both read as "", so IsNull is the only way to tell them apart. Clear
  // makes a field null; setting "" does not.
  F("S").SetAsString("");
  EXPECT_FALSE(F("S").IsNull()) << "an empty text is a value";
  F("S").Clear();
  EXPECT_TRUE(F("S").IsNull());
  EXPECT_EQ(F("S").AsString(), "");
  EXPECT_TRUE(F("S").Value().IsNull());
  // With braces and hyphens a GUID has 38 characters and fills the field exactly, so nothing is
  // cut off.
  F("G").SetAsString("{8E5C1E4D-6B58-4C59-9A0B-8D7B6F4E2A10}");
  EXPECT_EQ(F("G").AsString().size(), 38u);
  F("WS").SetValue(Variant(12.5));
  EXPECT_EQ(F("WS").AsString(), "12,5");
}

// True is stored as the 16-bit value 1. The texts have their own capitalised form: "falsch" is
// accepted but reads back as "Falsch".
TEST_F(FieldValuesTest, BooleanField) {
  F("B").SetAsBoolean(true);
  EXPECT_EQ(Native<std::uint16_t>("B"), 1);
  EXPECT_EQ(F("B").AsString(), "Wahr");
  F("B").SetAsString("falsch");
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("B").AsString(), "Falsch");
  auto& b = dynamic_cast<TBooleanField&>(F("B"));
  // The first word stands for true and the second for false. They replace the default texts for
  // reading and writing.
  b.SetDisplayValues("Ja;Nein");
  F("B").SetAsString("Ja");
  EXPECT_EQ(F("B").AsString(), "Ja");
  EXPECT_TRUE(F("B").Value().AsBoolean());
  // A text that matches neither word is refused rather than taken as false.
  EXPECT_THROW(F("B").SetAsString("vielleicht"), EDatabaseError);
}

// BY has a fixed length and fills a short value with zero bytes. VB keeps the real length in a
// two-byte prefix, low byte first, so three bytes come back as three.
TEST_F(FieldValuesTest, ByteFieldsAndBlobs) {
  F("BY").SetAsBytes(std::string("\x01\x02", 2));
  EXPECT_EQ(F("BY").AsBytes(), std::string("\x01\x02\x00\x00", 4)) << "padded to Size";
  F("VB").SetAsBytes(std::string("\xff\x00\x10", 3));
  std::vector<std::uint8_t> vb = NativeBytes("VB");
  EXPECT_EQ(vb[0] | (vb[1] << 8), 3) << "length prefix";
  EXPECT_EQ(F("VB").AsBytes(), std::string("\xff\x00\x10", 3));
  // Ten bytes into a field of 6: the excess is cut off without an error.
  F("VB").SetAsBytes("1234567890");
  EXPECT_EQ(F("VB").AsBytes(), "123456");

  // The length is passed explicitly because the data starts with a zero byte, at which a plain
  // literal would end as an empty string.
  std::string binary("\x00\x01\x02\xfe\xff", 5);
  F("BL").SetAsBytes(binary);
  F("M").SetAsString("Zeile 1\r\nZeile 2");
  F("GR").SetAsBytes("GIF89a");
  // Post returns the dataset to browse mode. The BLOBs are then read from the stored record, and
  // the attempt to write further down has to fail.
  ds_.Post();
  EXPECT_EQ(F("BL").AsBytes(), binary);
  EXPECT_EQ(F("M").AsString(), "Zeile 1\r\nZeile 2");
  EXPECT_EQ(F("M").Value().VarType(), rtl::varString);
  EXPECT_EQ(dynamic_cast<TBlobField&>(F("GR")).BlobSize(), 6);
  EXPECT_FALSE(F("BL").IsNull());

  auto stream = ds_.CreateBlobStream(F("M"), bmRead);
  EXPECT_EQ(stream->ReadBytes(7), "Zeile 1");
  stream.reset();
  EXPECT_THROW(ds_.CreateBlobStream(F("M"), bmWrite), EDatabaseError) << "writing needs edit mode";

  ds_.Edit();
  {
    // The inner block destroys the writer before the field is read, so the check does not depend
    // on reading while a write stream is open.
    auto writer = ds_.CreateBlobStream(F("M"), bmWrite);
    writer->WriteBytes("neu");
  }
  EXPECT_EQ(F("M").AsString(), "neu");
  ds_.Cancel();
  EXPECT_EQ(F("M").AsString(), "Zeile 1\r\nZeile 2") << "a cancelled BLOB change is dropped";
  // Clearing a BLOB and posting makes it null in the stored record; its bytes then read as an
  // empty string.
  ds_.Edit();
  F("BL").Clear();
  ds_.Post();
  EXPECT_TRUE(F("BL").IsNull());
  EXPECT_EQ(F("BL").AsBytes(), "");
}

// In a number pattern the comma asks for grouping and the point marks the decimals; the characters
// printed come from the German settings. The slash in a date pattern likewise prints as a point.
TEST_F(FieldValuesTest, DisplayFormats) {
  F("F").SetAsFloat(1234.5);
  // The largest 64-bit integer cannot be held exactly by a double. Formatting it through one would
  // end in 808 instead of 807.
  F("LI").SetAsLargeInt(9223372036854775807LL);
  F("DT").SetAsDateTime(rtl::EncodeDateTime(2023, 12, 3, 14, 5, 0, 0));
  struct Case {
    const char* name;
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"F", "", "1234,5"},
      {"F", "#,##0.00", "1.234,50"},
      {"LI", "#,##0", "9.223.372.036.854.775.807"},
      {"DT", "dd/mm/yyyy hh:nn", "03.12.2023 14:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A field is either numeric or a date and time, so just one of the two casts succeeds and sets
    // the format.
    if (auto* n = dynamic_cast<TNumericField*>(&F(c.name))) n->SetDisplayFormat(c.format);
    if (auto* d = dynamic_cast<TDateTimeField*>(&F(c.name))) d->SetDisplayFormat(c.format);
    EXPECT_EQ(F(c.name).DisplayText(), c.text);
  }
}

// Assign converts between field types, so the text "42" arrives as the number 42. SI was not set
// and is null, and that null is passed on instead of becoming 0.
TEST_F(FieldValuesTest, AssignCopiesValuesAndNull) {
  F("S").SetAsString("42");
  F("I").Assign(F("S"));
  EXPECT_EQ(F("I").AsInteger(), 42);
  F("F").Assign(F("SI"));  // null
  EXPECT_TRUE(F("F").IsNull());
  // B and BY are still null here. The access by an unsuitable type is refused even so, instead of
  // returning a default for the missing value.
  EXPECT_THROW(F("B").AsDateTime(), EDatabaseError);
  try {
    F("BY").AsFloat();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Feld 'BY' kann nicht als Typ Float verwendet werden");
  }
}

// Until they are set, the label is the field name and the display width is the field's size, 10
// for S.
TEST_F(FieldValuesTest, DisplayPropertiesAndFieldValues) {
  EXPECT_EQ(F("S").DisplayLabel(), "S");
  F("S").SetDisplayLabel("Stadt");
  EXPECT_EQ(F("S").DisplayName(), "Stadt");
  EXPECT_EQ(F("S").DisplayWidth(), 10);
  F("S").SetDisplayWidth(3);
  EXPECT_EQ(F("S").DisplayWidth(), 3);
  F("I").SetIndex(0);
  EXPECT_EQ(ds_.Fields()[0].FieldName(), "I");
  EXPECT_EQ(F("I").FieldNo(), 6) << "moving a field keeps its binding";
  // Values are matched to names by position. Reading them back as "S;I" must return them in the
  // order asked for, not in the order written or in field order.
  ds_.SetFieldValues("I;S", Variant::Array({Variant(5), Variant("fünf")}));
  Variant both = ds_.FieldValues("S;I");
  EXPECT_EQ(both.ArrayItem(0).AsString(), "fünf");
  EXPECT_EQ(both.ArrayItem(1).AsInteger(), 5);
  // Names in a list are found regardless of case and of blanks around the semicolon.
  EXPECT_EQ(ds_.GetFieldList("i ; s").size(), 2u);
}

TEST(FieldValuesTextSizes, TextsOfEverySizeReadBackWhole) {
  // A text field reads its value through a buffer of its size, which lives on the stack for the usual sizes and on
  // the heap beyond a few hundred bytes: at every size, on both sides of that edge, a text that fills the field, a
  // shorter one and null read back as written, and a fixed-length field loses its trailing blanks.
  struct Case {
    const char* name;
    TFieldType type;
    int size;
  };
  const Case cases[] = {
      {"S1", ftString, 1},       {"S10", ftString, 10},     {"S254", ftString, 254},   {"S255", ftString, 255},
      {"S256", ftString, 256},   {"S300", ftString, 300},   {"S8192", ftString, 8192}, {"FC254", ftFixedChar, 254},
      {"FC300", ftFixedChar, 300},
  };
  // One field per case in a single record, so fields of very different sizes also lie next to each
  // other in the same buffer.
  TMemDataSet ds{"Texte"};
  for (const Case& c : cases) ds.FieldDefs().Add(c.name, c.type, c.size);
  ds.Open();
  ds.Append();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TField& field = ds.FieldByName(c.name);
    std::string full(static_cast<std::size_t>(c.size), ' ');
    // A repeating alphabet shows a shifted or shortened text, which a single repeated letter would
    // partly hide. It also leaves no blank at the end, so the fixed-length fields return it whole.
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<char>('a' + i % 26);
    field.SetAsString(full);
    EXPECT_EQ(field.AsString(), full);
    // Half the text plus one byte, so it is not empty even at size 1: 1 / 2 + 1 = 1, and 300 gives
    // 151.
    const std::string shorter = full.substr(0, full.size() / 2 + 1);
    // Written over the full text on purpose: remains of the longer value would appear at the end
    // of this one.
    field.SetAsString(shorter);
    EXPECT_EQ(field.AsString(), shorter);
    if (c.type == ftFixedChar) {
      field.SetAsString("ab  ");
      EXPECT_EQ(field.AsString(), "ab");
    }
    field.Clear();
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.AsString(), "");
  }
}

}  // namespace
}  // namespace orvelle::data
