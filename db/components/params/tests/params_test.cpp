// The parameter collection: types derived from values, typed setters, Clear, reference parameters, the exchange
// with the framework's parameters, IsEqual, ";" name lists, the missing-name error, files and the legacy "Data"
// bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/params/params.h"
#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;
using data::Variant;

// SetValue on a parameter of type ftUnknown takes the type from the kind of variant it gets; the
// case after the loop shows the opposite, a declared type that is kept while the value is
// converted on reading.
TEST(Params, ValueDerivesTheTypeFromTheVariantKind) {
  struct Row {
    const char* name;
    Variant value;
    data::TFieldType type;
    bool bound;
    bool null;
  };
  // Several kinds fall together: a byte becomes ftSmallint, an unsigned int ftInteger, a single
  // ftFloat, and a currency value ftBCD, not ftCurrency. The last two rows differ only in the
  // bound flag: Null counts as a value that was set, an empty variant does not. Both read as null
  // and leave the type unknown.
  const std::vector<Row> rows = {
      {"small integer", Variant(static_cast<short>(-3)), ftSmallint, true, false},
      {"byte", Variant(static_cast<unsigned char>(3)), ftSmallint, true, false},
      {"integer", Variant(7), ftInteger, true, false},
      {"long word", Variant(7u), ftInteger, true, false},
      {"double", Variant(1.5), ftFloat, true, false},
      {"single", Variant(1.5f), ftFloat, true, false},
      {"currency", Variant(rtl::Currency::FromUnits(12345)), ftBCD, true, false},
      {"date", Variant::FromDateTime(45000.5), ftDateTime, true, false},
      {"string", Variant("abc"), ftString, true, false},
      {"boolean", Variant(true), ftBoolean, true, false},
      {"word", Variant(static_cast<unsigned short>(9)), ftWord, true, false},
      {"64-bit integer", Variant(static_cast<long long>(1) << 40), ftLargeint, true, false},
      {"null", Variant::Null(), ftUnknown, true, true},
      {"empty", Variant(), ftUnknown, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEParams params;
    // The type has to be ftUnknown here, or the value would not get to choose it.
    TZODAVEParam& p = params.CreateParam(ftUnknown, "p");
    p.SetValue(row.value);
    EXPECT_EQ(p.DataType(), row.type);
    EXPECT_EQ(p.Bound(), row.bound);
    EXPECT_EQ(p.IsNull(), row.null);
  }
  TZODAVEParams params;
  TZODAVEParam& typed = params.CreateParam(ftString, "t");
  typed.SetValue(Variant(5));
  EXPECT_EQ(typed.DataType(), ftString) << "a declared type stays";
  EXPECT_EQ(typed.AsString(), "5");
}

// Unlike SetValue, a typed setter overrides a type that is already declared: each parameter starts
// as ftInteger and must end with the type of its setter.
TEST(Params, TypedSettersSetTheirType) {
  struct Row {
    const char* name;
    std::function<void(TZODAVEParam&)> set;
    data::TFieldType type;
    // Expected AsString; left empty where the row does not check the text.
    std::string text;
  };
  // Booleans read as the German words "Wahr" and "Falsch", so a change of the text language shows
  // up here. The 64-bit row uses 2^40 = 1099511627776, which a 32-bit integer could not hold.
  const std::vector<Row> rows = {
      {"AsString", [](TZODAVEParam& p) { p.SetAsString("x"); }, ftString, "x"},
      {"AsMemo", [](TZODAVEParam& p) { p.SetAsMemo("m"); }, ftMemo, "m"},
      {"AsBlob", [](TZODAVEParam& p) { p.SetAsBlob("b"); }, ftBlob, "b"},
      {"AsBoolean", [](TZODAVEParam& p) { p.SetAsBoolean(true); }, ftBoolean, "Wahr"},
      {"AsBoolean false", [](TZODAVEParam& p) { p.SetAsBoolean(false); }, ftBoolean, "Falsch"},
      {"AsFloat", [](TZODAVEParam& p) { p.SetAsFloat(2.5); }, ftFloat, ""},
      {"AsCurrency", [](TZODAVEParam& p) { p.SetAsCurrency(rtl::Currency::FromUnits(25000)); }, ftCurrency, ""},
      {"AsBCD", [](TZODAVEParam& p) { p.SetAsBCD(rtl::Currency::FromUnits(25000)); }, ftBCD, ""},
      {"AsInteger", [](TZODAVEParam& p) { p.SetAsInteger(-4); }, ftInteger, "-4"},
      {"AsSmallInt", [](TZODAVEParam& p) { p.SetAsSmallInt(4); }, ftSmallint, "4"},
      {"AsWord", [](TZODAVEParam& p) { p.SetAsWord(4); }, ftWord, "4"},
      {"AsLargeInt", [](TZODAVEParam& p) { p.SetAsLargeInt(int64_t{1} << 40); }, ftLargeint, "1099511627776"},
      {"AsDate", [](TZODAVEParam& p) { p.SetAsDate(2.0); }, ftDate, ""},
      {"AsTime", [](TZODAVEParam& p) { p.SetAsTime(0.5); }, ftTime, ""},
      {"AsDateTime", [](TZODAVEParam& p) { p.SetAsDateTime(2.5); }, ftDateTime, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEParams params;
    TZODAVEParam& p = params.CreateParam(ftInteger, "p");
    row.set(p);
    EXPECT_EQ(p.DataType(), row.type);
    EXPECT_TRUE(p.Bound());
    EXPECT_FALSE(p.IsNull());
    if (!row.text.empty()) {
      EXPECT_EQ(p.AsString(), row.text);
    }
    // Clearing drops the value alone. A null parameter can still be read: the getters below give
    // an empty text, 0 and false instead of raising an error.
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), row.type) << "Clear keeps the type";
    EXPECT_TRUE(p.Bound()) << "Clear keeps the bound flag";
    EXPECT_EQ(p.AsString(), "");
    EXPECT_EQ(p.AsInteger(), 0);
    EXPECT_FALSE(p.AsBoolean());
  }
}

// Names are compared without case, so "x" and "X" are one parameter to the caller. The first of
// that name holds type and value, and later ones pass reads on to it.
TEST(Params, ParametersOfOneNameShareTheFirstOnesTypeAndValue) {
  TZODAVEParams params;
  TZODAVEParam& first = params.CreateParam(ftUnknown, "x");
  params.CreateParam(ftUnknown, "y");
  TZODAVEParam& second = params.CreateParam(ftUnknown, "X");
  EXPECT_EQ(&second.ParamRef(), &first);
  // Items follows the reference and so gives the first "x" for index 2, while OwnItem gives the
  // object that really stands at that index. Code that means the place and not the value needs
  // OwnItem.
  EXPECT_EQ(params.Items(2), &first);
  EXPECT_EQ(params.OwnItem(2), &second);
  params.ParamByName("x").SetAsInteger(5);
  EXPECT_EQ(second.AsInteger(), 5);
  EXPECT_EQ(second.DataType(), ftInteger);
  // Renaming the first hands the reference role to the next parameter of the old name.
  first.SetName("z");
  EXPECT_EQ(&second.ParamRef(), &second);
  // The 5 was stored in the first parameter and went with it to the name "z"; the second has only
  // its own value, which was never set.
  EXPECT_TRUE(second.IsNull());
  params.Delete(0);
  EXPECT_EQ(params.FindParam("z"), nullptr);
  EXPECT_EQ(params.FindParam("x"), &second);
}

// AssignValues matches by name without case and takes over name, type and value, so "A" ends up as
// "a". A parameter that the source lacks, here "d", keeps what it had.
TEST(Params, ExchangeWithTheFrameworksParameters) {
  data::TParams framework;
  framework.CreateParam(ftInteger, "a").SetAsInteger(3);
  // The explicit length 3 keeps the zero byte in the middle; built from the bare literal, the
  // string would end after its first byte.
  framework.CreateParam(ftBlob, "b").SetValue(Variant::FromBytes(std::string("\x01\x00\x02", 3)));
  // Has a type but no value, so assigning it must make the text set on the target's "c" null.
  framework.CreateParam(ftString, "c");

  TZODAVEParams params;
  params.CreateParam(ftUnknown, "A");
  params.CreateParam(ftUnknown, "b");
  params.CreateParam(ftUnknown, "c").SetAsString("stays unless assigned");
  params.CreateParam(ftUnknown, "d").SetAsString("not in the source");
  params.AssignValues(framework);
  EXPECT_EQ(params.Items(0)->DataType(), ftInteger);
  EXPECT_EQ(params.Items(0)->AsInteger(), 3);
  EXPECT_EQ(params.Items(0)->Name(), "a");
  EXPECT_EQ(params.Items(1)->Value().VarType(), rtl::varString) << "a byte array becomes the text of its bytes";
  EXPECT_EQ(params.Items(1)->AsBlob(), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(params.Items(2)->IsNull());
  EXPECT_EQ(params.Items(2)->DataType(), ftString);
  EXPECT_EQ(params.Items(3)->AsString(), "not in the source");

  data::TParams back;
  // AddParam supplies a blank parameter, and AssignTo fills in its name, type, value and bound
  // flag.
  for (int i = 0; i < params.Count(); ++i) params.Items(i)->AssignTo(back.AddParam());
  EXPECT_EQ(back.Items(0).Name(), "a");
  EXPECT_EQ(back.Items(0).AsInteger(), 3);
  EXPECT_TRUE(back.Items(0).Bound());
  EXPECT_EQ(back.Items(3).DataType(), ftString);
  EXPECT_EQ(back.Items(3).AsString(), "not in the source");
  EXPECT_TRUE(back.Items(2).IsNull());

  TZODAVEParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  // Each change below is meant to differ from the source in one respect, so it is undone before
  // the next one is tried.
  copy.Items(3)->SetAsString("changed");
  EXPECT_FALSE(copy.IsEqual(params));
  copy.Items(3)->SetAsString("not in the source");
  EXPECT_TRUE(copy.IsEqual(params));
  copy.Items(0)->SetBound(false);
  EXPECT_FALSE(copy.IsEqual(params)) << "bound flags differ";
  copy.Items(0)->SetBound(true);
  // The number is equal, 3 against 3.0, but one variant holds an integer and the other a double,
  // and IsEqual compares the kind too.
  copy.Items(0)->SetValue(Variant(3.0));
  EXPECT_FALSE(copy.IsEqual(params)) << "value kinds differ";
  copy.Delete(3);
  EXPECT_FALSE(copy.IsEqual(params)) << "counts differ";
}

TEST(Params, NameListsAndMissingNames) {
  rtl::Component owner(nullptr);
  // The owner's name becomes the start of the error text checked below, "Query1: ".
  owner.SetName("Query1");
  TZODAVEParams params(&owner);
  params.CreateParam(ftInteger, "a").SetAsInteger(1);
  params.CreateParam(ftString, "b").SetAsString("zwei");
  // The blank after the semicolon is not part of the name. Two names give an array in the order of
  // the list, while a single name, as in the next call, gives the plain value.
  const Variant both = params.GetParamValue("a; b");
  ASSERT_TRUE(both.IsArray());
  ASSERT_EQ(both.ArrayCount(), 2);
  EXPECT_EQ(both.ArrayItem(0).AsInteger(), 1);
  EXPECT_EQ(both.ArrayItem(1).AsString(), "zwei");
  EXPECT_EQ(params.GetParamValue("b").AsString(), "zwei");
  // Values go by the order of the list, not of the collection: "b" comes first and gets "drei",
  // "a" gets 4.
  params.SetParamValue("b;a", Variant::Array({Variant("drei"), Variant(4)}));
  EXPECT_EQ(params.ParamByName("a").AsInteger(), 4);
  EXPECT_EQ(params.ParamByName("B").AsString(), "drei");
  try {
    params.ParamByName("c");
    ADD_FAILURE() << "a missing name must raise";
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Query1: Parameter 'c' nicht gefunden");
  }
  // One missing name fails the whole list, even though "a" exists.
  EXPECT_THROW(params.GetParamValue("a;c"), data::EDatabaseError);
}

TEST(Params, StreamsAndFiles) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  TZODAVEParams params;
  TZODAVEParam& p = params.CreateParam(ftString, "p");
  // Seven bytes with a zero, a byte above 127 and a line end, so that a text conversion or a stop
  // at the zero would show in the comparisons.
  const std::string bytes("\x00\xFFraw\r\n", 7);
  rtl::MemoryStream source(bytes);
  // Leaves only two bytes ahead; getting all seven shows that the load goes back to the start of
  // the stream.
  source.SetPosition(5);
  p.LoadFromStream(source, ftMemo);
  EXPECT_EQ(p.DataType(), ftBlob) << "whatever the BLOB type says";
  EXPECT_EQ(p.AsBlob(), bytes) << "read from position 0";

  rtl::MemoryStream target("0123456789");
  // Saving also starts at position 0. It overwrites the first 7 of the 10 bytes and does not
  // shorten the stream, so "789" remains.
  target.SetPosition(9);
  p.SaveToStream(target);
  EXPECT_EQ(target.Bytes(), bytes + "789");

  const std::string path = dir / "param.bin";
  p.SaveToFile(path);
  EXPECT_EQ(test_support::ReadFileBytes(path), bytes);
  TZODAVEParam& q = params.CreateParam(ftUnknown, "q");
  q.LoadFromFile(path, ftGraphic);
  EXPECT_EQ(q.AsBlob(), bytes);
  EXPECT_THROW(q.LoadFromFile(dir / "missing.bin", ftBlob), rtl::Exception);
}

// GetData writes the value in the buffer layout of the parameter's type, GetDataSize tells its
// length, and SetData reads the same layout back.
TEST(Params, FieldBufferLayoutOfEachType) {
  struct Row {
    const char* name;
    std::function<void(TZODAVEParam&)> set;
    std::string hex;  // GetData, little-endian.
  };
  // A string and a GUID end in a zero byte, memo, BLOB and bytes do not, and var bytes begin with
  // a two-byte length, 0200 for "xy". A boolean takes two bytes. A date is a day count in which
  // 0001-01-01 is day 1: 5a950a00 is 0x000a955a = 693594 for 1899-12-30. A time is in
  // milliseconds: 00974901 is 0x01499700 = 21600000, which is 6 * 3600 * 1000.
  const std::vector<Row> rows = {
      {"string", [](TZODAVEParam& p) { p.SetAsString("ab"); }, "616200"},
      {"GUID", [](TZODAVEParam& p) { p.SetDataType(ftGuid); p.SetValue(Variant("{1}")); }, "7b317d00"},
      {"memo", [](TZODAVEParam& p) { p.SetAsMemo("m\0n"); }, "6d"},
      {"BLOB", [](TZODAVEParam& p) { p.SetAsBlob(std::string("\x00\x01", 2)); }, "0001"},
      {"bytes", [](TZODAVEParam& p) { p.SetDataType(ftBytes); p.SetValue(Variant::FromBytes("xy")); }, "7879"},
      {"var bytes", [](TZODAVEParam& p) { p.SetDataType(ftVarBytes); p.SetValue(Variant::FromBytes("xy")); },
       "02007879"},
      {"small integer", [](TZODAVEParam& p) { p.SetAsSmallInt(-2); }, "feff"},
      {"boolean", [](TZODAVEParam& p) { p.SetAsBoolean(true); }, "0100"},
      {"integer", [](TZODAVEParam& p) { p.SetAsInteger(0x01020304); }, "04030201"},
      {"date 1899-12-30", [](TZODAVEParam& p) { p.SetAsDate(0.0); }, "5a950a00"},
      {"time 06:00", [](TZODAVEParam& p) { p.SetAsTime(0.25); }, "00974901"},
      {"float", [](TZODAVEParam& p) { p.SetAsFloat(1.0); }, "000000000000f03f"},
      {"64-bit integer", [](TZODAVEParam& p) { p.SetAsLargeInt(-1); }, "ffffffffffffffff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEParams params;
    TZODAVEParam& p = params.CreateParam(ftUnknown, "p");
    row.set(p);
    const std::string bytes = p.GetData();
    EXPECT_EQ(test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), row.hex);
    EXPECT_EQ(p.GetDataSize(), static_cast<int32_t>(bytes.size()));
    // Needs the type of p beforehand, since SetData picks the layout by it, and a name of its own,
    // since a second "p" would only refer to the first.
    TZODAVEParam& q = params.CreateParam(p.DataType(), "q");
    q.SetData(bytes);
    EXPECT_EQ(q.GetData(), bytes) << "SetData reads what GetData wrote";
    EXPECT_EQ(q.DataType(), p.DataType());
  }
  TZODAVEParams params;
  TZODAVEParam& unknown = params.CreateParam(ftUnknown, "u");
  TZODAVEParam& cursor = params.CreateParam(ftCursor, "c");
  TZODAVEParam& integer = params.CreateParam(ftInteger, "i");
  // An unknown type and a type without a buffer layout raise different messages. Bytes of the
  // wrong length, two for a four-byte integer, raise the same message as an unsupported type. The
  // lambdas hold references, so the collection above must outlive the loop.
  const std::vector<std::pair<std::function<void()>, std::string>> errors = {
      {[&] { unknown.GetData(); }, "Typ für Feld 'u' ist unbekannt"},
      {[&] { unknown.SetData("x"); }, "Typ für Feld 'u' ist unbekannt"},
      {[&] { cursor.GetDataSize(); }, "Der Typ von Feld 'c' wird nicht unterstützt"},
      {[&] { cursor.SetData("x"); }, "Der Typ von Feld 'c' wird nicht unterstützt"},
      {[&] { integer.SetData("ab"); }, "Der Typ von Feld 'i' wird nicht unterstützt"},
  };
  for (const auto& [call, message] : errors) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "must raise";
    } catch (const data::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A dataset whose stream form is a fixed text, as a table's or query's saved records would be.
class StreamedDataSet : public TZODAVEDataSet {
 public:
  void SaveToStream(rtl::Stream& DestStream) override { DestStream.WriteBytes("records"); }
  void LoadFromStream(rtl::Stream& SourceStream) override {
    // Reads from the start whatever position the stream was handed over with, so that loaded holds
    // the full contents.
    SourceStream.SetPosition(0);
    loaded = SourceStream.ReadBytes(SourceStream.Size());
  }
  std::string loaded;
};

// Assign changes the declared type to suit its source: a string list makes a memo of its joined
// text, a dataset a BLOB of what its SaveToStream writes.
TEST(Params, AssignFromStringListsAndDatasets) {
  TZODAVEParams params;
  TZODAVEParam& p = params.CreateParam(ftInteger, "p");
  rtl::StringList lines;
  lines.Add("eins");
  lines.Add("zwei");
  p.Assign(lines);
  EXPECT_EQ(p.DataType(), ftMemo);
  EXPECT_EQ(p.AsString(), lines.Text());
  StreamedDataSet dataset;
  p.Assign(dataset);
  EXPECT_EQ(p.DataType(), ftBlob);
  EXPECT_EQ(p.AsBlob(), "records");
  p.SetAsBlob("other records");
  // The way back: the BLOB's bytes reach the dataset as a stream through LoadFromStream, which
  // keeps them in loaded.
  p.AssignToDataSet(dataset);
  EXPECT_EQ(dataset.loaded, "other records");
}

// Builds legacy "Data" bytes: little-endian numbers as the old form files wrote them.
class DataBytes {
 public:
  // The cast to unsigned comes before the shift so that a negative number gives its two's
  // complement bytes: -7 becomes f9 ff ff ff. Returning the object lets the calls be chained in
  // the order of the bytes.
  DataBytes& Int32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  DataBytes& Byte(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  DataBytes& Raw(std::string_view v) {
    bytes_.append(v);
    return *this;
  }
  // The head of one parameter: the length of the name as four bytes, the name without an ending
  // zero, then the type as a single byte.
  DataBytes& Name(std::string_view name, data::TFieldType type) {
    return Int32(static_cast<int32_t>(name.size())).Raw(name).Byte(static_cast<uint8_t>(type));
  }
  std::string str() const { return bytes_; }

 private:
  std::string bytes_;
};

TEST(Params, ReadsTheLegacyDataProperty) {
  // The count comes first. Each parameter has its head, then the size and bytes of the value, then
  // a null flag and a bound flag. A parameter of type ftUnknown has no size and no value, so its
  // flags follow the head directly.
  const std::string data = DataBytes()
                               .Int32(5)
                               .Name("i", ftInteger).Int32(4).Int32(-7).Byte(0).Byte(1)
                               .Name("s", ftString).Int32(6).Raw(std::string("abc\0zz", 6)).Byte(0).Byte(1)
                               .Name("b", ftBlob).Int32(3).Raw(std::string("\x00\x01\x02", 3)).Byte(0).Byte(0)
                               .Name("n", ftFloat).Int32(8).Raw(std::string(8, '\0')).Byte(1).Byte(1)
                               .Name("u", ftUnknown).Byte(0).Byte(0)
                               .str();
  TZODAVEParams params;
  // Must be gone afterwards: reading replaces the collection, so the count is 5 and not 6.
  params.CreateParam(ftString, "old");
  params.ReadData(data);
  ASSERT_EQ(params.Count(), 5);
  EXPECT_EQ(params.Items(0)->AsInteger(), -7);
  EXPECT_EQ(params.Items(0)->DataType(), ftInteger);
  EXPECT_TRUE(params.Items(0)->Bound());
  // Six bytes were stored, but a string value ends at its first zero, so "zz" is dropped; the BLOB
  // below keeps its zero byte.
  EXPECT_EQ(params.Items(1)->AsString(), "abc");
  EXPECT_EQ(params.Items(2)->AsBlob(), std::string("\x00\x01\x02", 3));
  EXPECT_FALSE(params.Items(2)->Bound());
  // The null flag decides, not the eight zero bytes, which would otherwise read as 0.0.
  EXPECT_TRUE(params.Items(3)->IsNull());
  EXPECT_EQ(params.Items(3)->DataType(), ftFloat);
  EXPECT_EQ(params.Items(4)->DataType(), ftUnknown);

  struct Bad {
    const char* name;
    std::string bytes;
  };
  // Counts and lengths come from the data, so they have to be checked against the bytes that are
  // there before they are used. The value size must also suit the type, as the integer of two
  // bytes shows, and the type byte must be a known one.
  const std::vector<Bad> bad = {
      {"count beyond the bytes", DataBytes().Int32(1000000).str()},
      {"negative count", DataBytes().Int32(-1).str()},
      {"name longer than the bytes", DataBytes().Int32(1).Int32(100).Raw("abc").Byte(0).Byte(0).str()},
      {"value size beyond the bytes", DataBytes().Int32(1).Name("v", ftBlob).Int32(1 << 30).Byte(0).Byte(0).str()},
      {"negative value size", DataBytes().Int32(1).Name("v", ftBlob).Int32(-5).Byte(0).Byte(0).str()},
      {"integer of two bytes", DataBytes().Int32(1).Name("v", ftInteger).Int32(2).Raw("ab").Byte(0).Byte(0).str()},
      {"unknown type ordinal", DataBytes().Int32(1).Name("v", static_cast<data::TFieldType>(200)).Byte(0).Byte(0).str()},
      {"missing flags", DataBytes().Int32(2).Name("v", ftUnknown).Byte(0).Byte(0).Name("w", ftUnknown).str()},
      {"var bytes longer than the value", DataBytes().Int32(1).Name("v", ftVarBytes).Int32(3).Raw("\x09\x00x").Byte(0).Byte(0).str()},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(params.ReadData(row.bytes), data::EDatabaseError);
    // A failed read leaves the collection empty, with neither the earlier parameters nor those
    // read before the error: in "missing flags" the first parameter is complete and is still not
    // kept.
    EXPECT_EQ(params.Count(), 0);
  }
}

}  // namespace
}  // namespace orvelle::db
