// The engine parameter format built from a parameter collection: every type byte for byte against Python's struct,
// the null rules of strings, long strings and BLOBs as references, the errors, a round trip through
// ApplyParamDefinitions, the bounds and malformed sets.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/params/sql_param_scanner.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/db_errors.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;
using data::Variant;
using test_support::Hex;
using test_support::PythonOutput;

// Each input line is a Python expression of the slot's bytes (flag byte first); the script prints their hex.
constexpr std::string_view kEvalSlots = R"py(
import sys, struct, datetime
def day(y, m, d):
    return datetime.date(y, m, d).toordinal()
def bcd(units, places=4, precision=32):
    digits = "%0*d" % (precision, abs(units))
    packed = bytes(int(digits[i] + digits[i + 1], 16) for i in range(0, precision, 2))
    return bytes([precision, (0x80 if units < 0 else 0) | places]) + packed.ljust(32, b"\0")
for line in sys.stdin:
    print(eval(line).hex())
)py";

// One parameter value and what it must turn into. `set` receives a parameter created as ftUnknown,
// so it has to give it a type, either through a typed setter or through SetDataType. The three
// numbers are compared with the definition record; data_size leaves out the flag byte, so the
// Python expression must yield data_size + 1 bytes.
struct FormatRow {
  std::string name;
  std::function<void(TZODAVEParam&)> set;
  uint8_t data_type;
  uint8_t sub_type;
  int32_t data_size;
  std::string python;      // The slot's bytes as Python builds them.
  // A null reference takes a place in the BLOB list too, which is why the null graphic row does
  // not use "-".
  std::string blob = "-";  // The BLOB entry of a reference ("-": none).
};

std::string HexOf(const uint8_t* bytes, size_t size) { return Hex(bytes, size); }

// 200 characters of two bytes each make 400 bytes. With the terminator that is a data size of 401,
// which shows that bytes are counted, while the text stays below the 512 bytes a string may have
// before it becomes a reference.
const std::string kAe200 = [] {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "\xC3\xA4";
  return s;
}();

// The order of the rows matters: the round trip test picks rows 0 (a string) and 13 (the small
// integer) by index, so a new row belongs at the end or those indexes must follow. Row names also
// serve as parameter names there, so they should stay distinct, because parameters of one name
// share their value.
std::vector<FormatRow> FormatRows() {
  // Dates travel as days with 1 January of year 1 as day 1: 1899-12-30, the collection's day 0, is
  // day 693594. A date-time is milliseconds on the same count, so that day gives 693594 * 86400000
  // = 59926521600000, and the .25 in 45351.25 adds 6 hours. Currency units are ten-thousandths, so
  // 22500 is 2.25. String sizes include the terminator: "abc" gives 4, and "ab  " gives 5 although
  // its blanks are sent as zero bytes.
  return {
      {"string", [](TZODAVEParam& p) { p.SetAsString("abc"); }, 1, 0, 4, R"(b"\x01abc\x00")"},
      {"string with trailing blanks", [](TZODAVEParam& p) { p.SetAsString("ab  "); }, 1, 0, 5,
       R"(b"\x01ab" + bytes(3))"},
      {"string of blanks travels as null", [](TZODAVEParam& p) { p.SetAsString("   "); }, 1, 0, 4, "bytes(5)"},
      {"empty string travels as null", [](TZODAVEParam& p) { p.SetAsString(""); }, 1, 0, 1, "bytes(2)"},
      {"fixed char of blanks does not",
       [](TZODAVEParam& p) {
         // The type comes first because SetValue keeps a type that is already set. On an ftUnknown
         // parameter it derives one from the value, as the row that sends a currency through Value
         // shows by arriving as data type 8.
         p.SetDataType(ftFixedChar);
         p.SetValue(Variant("  "));
       },
       1, 31, 3, R"(b"\x01  \x00")"},
      {"wide string", [](TZODAVEParam& p) {
         // Travels with the same data type and subtype as a plain string, so the receiving side
         // cannot tell the two apart; the round trip test expects ftString back.
         p.SetDataType(ftWideString);
         p.SetValue(Variant("w"));
       },
       1, 0, 2, R"(b"\x01w\x00")"},
      {"512 bytes stay a string", [](TZODAVEParam& p) { p.SetAsString(std::string(512, 'x')); }, 1, 0, 513,
       R"(b"\x01" + b"x" * 512 + b"\x00")"},
      {"513 bytes travel as a memo reference", [](TZODAVEParam& p) { p.SetAsString(std::string(513, 'y')); }, 3, 22,
       8, R"(b"\x01" + struct.pack("<II", 513, 0))", std::string(513, 'y')},
      {"200 non-ASCII characters count their bytes", [](TZODAVEParam& p) { p.SetAsString(kAe200); }, 1, 0, 401,
       R"(b"\x01" + "ä".encode() * 200 + b"\x00")"},
      {"GUID", [](TZODAVEParam& p) {
         // 38 characters with the braces, plus the terminator, give the size of 39.
         p.SetDataType(ftGuid);
         p.SetValue(Variant("{00000000-0000-0000-0000-000000000001}"));
       },
       1, 50, 39, R"(b"\x01{00000000-0000-0000-0000-000000000001}\x00")"},
      {"memo", [](TZODAVEParam& p) { p.SetAsMemo("memo"); }, 3, 22, 8, R"(b"\x01" + struct.pack("<II", 4, 0))",
       "memo"},
      {"BLOB", [](TZODAVEParam& p) { p.SetAsBlob(std::string("\x00\x01", 2)); }, 3, 0, 8,
       R"(b"\x01" + struct.pack("<II", 2, 0))", std::string("\x00\x01", 2)},
      {"null graphic", [](TZODAVEParam& p) { p.SetDataType(ftGraphic); }, 3, 26, 8, "bytes(9)", ""},
      {"small integer", [](TZODAVEParam& p) { p.SetAsSmallInt(-5); }, 5, 0, 2, R"(b"\x01" + struct.pack("<h", -5))"},
      {"word", [](TZODAVEParam& p) { p.SetAsWord(65535); }, 12, 0, 2, R"(b"\x01" + struct.pack("<H", 65535))"},
      {"boolean", [](TZODAVEParam& p) { p.SetAsBoolean(true); }, 4, 0, 2, R"(b"\x01" + struct.pack("<h", 1))"},
      {"integer", [](TZODAVEParam& p) { p.SetAsInteger(-123456); }, 6, 0, 4,
       R"(b"\x01" + struct.pack("<i", -123456))"},
      {"auto-increment", [](TZODAVEParam& p) {
         // Shares data type 6 with the plain integer; only the subtype, 29 against 0, keeps them
         // apart.
         p.SetDataType(ftAutoInc);
         p.SetValue(Variant(7));
       },
       6, 29, 4, R"(b"\x01" + struct.pack("<i", 7))"},
      {"date 1899-12-30", [](TZODAVEParam& p) { p.SetAsDate(0.0); }, 2, 0, 4,
       R"(b"\x01" + struct.pack("<i", day(1899, 12, 30)))"},
      {"date 2024-02-29", [](TZODAVEParam& p) { p.SetAsDate(45351.0); }, 2, 0, 4,
       R"(b"\x01" + struct.pack("<i", day(2024, 2, 29)))"},
      {"time", [](TZODAVEParam& p) { p.SetAsTime(0.5); }, 10, 0, 4, R"(b"\x01" + struct.pack("<i", 43200000))"},
      {"float", [](TZODAVEParam& p) { p.SetAsFloat(1.5); }, 7, 0, 8, R"(b"\x01" + struct.pack("<d", 1.5))"},
      {"currency type", [](TZODAVEParam& p) { p.SetAsCurrency(rtl::Currency::FromUnits(22500)); }, 7, 21, 8,
       R"(b"\x01" + struct.pack("<d", 2.25))"},
      {"date-time 1899-12-30", [](TZODAVEParam& p) { p.SetAsDateTime(0.0); }, 11, 0, 8,
       R"(b"\x01" + struct.pack("<d", 59926521600000))"},
      {"date-time with time", [](TZODAVEParam& p) { p.SetAsDateTime(45351.25); }, 11, 0, 8,
       R"(b"\x01" + struct.pack("<d", day(2024, 2, 29) * 86400000 + 6 * 3600000))"},
      {"64-bit integer", [](TZODAVEParam& p) { p.SetAsLargeInt(-(int64_t{1} << 40)); }, 18, 0, 8,
       R"(b"\x01" + struct.pack("<q", -(1 << 40)))"},
      {"currency through Value is BCD", [](TZODAVEParam& p) { p.SetValue(Variant(rtl::Currency::FromUnits(-123456))); },
       8, 0, 34, R"(b"\x01" + bcd(-123456))"},
      {"bytes", [](TZODAVEParam& p) {
         // Byte values are sent bare: the size is the number of bytes, with no terminator and no
         // length in front.
         p.SetDataType(ftBytes);
         p.SetValue(Variant::FromBytes(std::string("\x01\x02\x03", 3)));
       },
       9, 0, 3, R"(b"\x01\x01\x02\x03")"},
      {"var bytes", [](TZODAVEParam& p) {
         // The slot has no length prefix either, unlike the field-buffer layout of GetData, which
         // puts a uint16 in front of ftVarBytes. The size in the definition carries the length.
         p.SetDataType(ftVarBytes);
         p.SetValue(Variant::FromBytes("ab"));
       },
       15, 0, 2, R"(b"\x01ab")"},
      {"bytes without a byte array", [](TZODAVEParam& p) {
         // A text value is not converted to bytes. The slot shrinks to its flag byte, which still
         // says "not null", so the size is 0 and the slot is one byte long.
         p.SetDataType(ftBytes);
         p.SetValue(Variant("text"));
       },
       9, 0, 0, R"(b"\x01")"},
      {"null integer", [](TZODAVEParam& p) { p.SetDataType(ftInteger); }, 6, 0, 4, "bytes(5)"},
  };
}

// All expressions go to Python in a single run, one line per row, and the answers are read back in
// the same order. A row that printed no line, or more than one, would shift the expected bytes of
// the rows after it.
TEST(ParamFormat, EveryTypeMatchesPythonStruct) {
  const std::vector<FormatRow> rows = FormatRows();
  TZODAVEParams params;
  std::ostringstream python;
  for (const FormatRow& row : rows) {
    // Count() is read before the new parameter is added, so the names run p0, p1 and so on, and
    // match the row index checked below.
    row.set(params.CreateParam(ftUnknown, "p" + std::to_string(params.Count())));
    python << row.python << "\n";
  }
  std::istringstream expected(PythonOutput(kEvalSlots, python.str()));

  TZODAVEParamSet set;
  ASSERT_EQ(BuildParamDefinitions(params, set), rows.size());
  ASSERT_EQ(set.definitions.size(), rows.size());
  // Running totals of what the rows so far should occupy. Slots lie back to back without
  // alignment, each a flag byte plus DataSize: the first row takes 1 + 4 bytes, so the second
  // starts at 5 and, with size 5, the third at 11.
  size_t offset = 0;
  size_t blob = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FormatRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const TZODAVEFieldDefinition& d = set.definitions[i];
    EXPECT_EQ(d.FieldNum, i + 1);
    EXPECT_EQ(d.FieldName, "p" + std::to_string(i));
    EXPECT_EQ(d.DataType, row.data_type);
    EXPECT_EQ(d.SubType, row.sub_type);
    EXPECT_EQ(d.DataSize, row.data_size);
    // Only BCD, data type 8, carries decimals: the four places of a currency.
    EXPECT_EQ(d.DataDecimals, row.data_type == 8 ? 4 : 0);
    EXPECT_EQ(d.Offset, offset);
    std::string slot_hex;
    std::getline(expected, slot_hex);
    // An ASSERT, because the next check reads that many bytes from the buffer and must not run
    // past its end when a size is wrong.
    ASSERT_LE(offset + 1 + static_cast<size_t>(d.DataSize), set.values.size());
    EXPECT_EQ(HexOf(set.values.data() + offset, static_cast<size_t>(d.DataSize) + 1), slot_hex);
    offset += static_cast<size_t>(d.DataSize) + 1;
    // BLOB entries have no index in the slot. They follow the order of the references, so a
    // separate counter moves on only for rows that have one.
    if (row.blob != "-") {
      ASSERT_LT(blob, set.blobs.size());
      EXPECT_EQ(set.blobs[blob], row.blob);
      ++blob;
    }
  }
  // Together these show that nothing is left over: no bytes behind the last slot and no BLOB
  // without a reference.
  EXPECT_EQ(offset, set.values.size());
  EXPECT_EQ(blob, set.blobs.size());
  const TZODAVEParamReader reader(set);  // What the format's own reader accepts.
  EXPECT_EQ(reader.Count(), static_cast<int32_t>(rows.size()));
}

TEST(ParamFormat, NamesAndSharedParameters) {
  TZODAVEParams params;
  TSQLScanPosition position;
  int32_t line = 0;
  int32_t column = 0;
  // A name used twice gives two parameters, one for each "?" in the text.
  ScanSQLStatement("a = :x AND b = :x", position, line, column, params, true);
  // Setting the value by name reaches both parameters called x; the bytes below show 5 in the
  // first two slots.
  params.ParamByName("x").SetAsInteger(5);
  // The name is 59 + 2 + 4 bytes long. A name of 61 bytes is already too long, as the malformed
  // set test shows, so the two-byte character does not fit whole and is dropped instead of being
  // split.
  params.CreateParam(ftInteger, std::string(59, 'n') + "\xC3\xA4" + "tail").SetAsInteger(1);
  TZODAVEParamSet set;
  ASSERT_EQ(BuildParamDefinitions(params, set), 3);
  EXPECT_EQ(set.definitions[0].FieldName, "x");
  EXPECT_EQ(set.definitions[1].FieldName, "x");
  EXPECT_EQ(set.definitions[2].FieldName, std::string(59, 'n')) << "cut at a character boundary";
  // Three slots of five bytes: flag 01, then the little-endian integers 5, 5 and 1.
  EXPECT_EQ(Hex(set.values.data(), set.values.size()), "01050000000105000000" "0101000000");

  // Built into the set used above, so the empty result also shows that an earlier build's records
  // and bytes are removed.
  TZODAVEParams empty;
  EXPECT_EQ(BuildParamDefinitions(empty, set), 0);
  EXPECT_TRUE(set.definitions.empty());
  EXPECT_TRUE(set.values.empty());
}

// Two different errors are expected: one for types that count as no type at all, one for known
// types the format cannot carry. The messages are compared as whole strings, hence the catch
// instead of a plain EXPECT_THROW.
TEST(ParamFormat, TypesWithoutAnEngineFormRaise) {
  const std::vector<std::pair<data::TFieldType, std::string>> rows = {
      {ftUnknown, "No parameter type for parameter 'bad'"},
      {ftVariant, "No parameter type for parameter 'bad'"},
      {ftTimeStamp, "No parameter type for parameter 'bad'"},
      {ftCursor, "Der Typ von Feld 'bad' wird nicht unterstützt"},
      {ftADT, "Der Typ von Feld 'bad' wird nicht unterstützt"},
      {ftDataSet, "Der Typ von Feld 'bad' wird nicht unterstützt"},
      {ftOraClob, "Der Typ von Feld 'bad' wird nicht unterstützt"},
  };
  for (const auto& [type, message] : rows) {
    SCOPED_TRACE(message + " " + std::string(data::FieldTypeName(type)));
    TZODAVEParams params;
    // A usable parameter stands in front, so the refusal has to discard the whole set and not just
    // the bad entry.
    params.CreateParam(ftInteger, "good").SetAsInteger(1);
    params.CreateParam(type, "bad");
    TZODAVEParamSet set;
    // Bytes put in beforehand, so finding the set empty afterwards proves that the failed build
    // cleared it.
    set.values.assign(3, 1);
    try {
      BuildParamDefinitions(params, set);
      ADD_FAILURE() << "must raise";
    } catch (const data::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(set.definitions.empty());
    EXPECT_TRUE(set.values.empty());
  }
}

// A set built again in the room of an earlier build (as a query run again builds it) is exactly the set a fresh
// build makes, whatever the earlier one held: more or fewer parameters, BLOB references, long names, definition
// fields the format never fills; and a build that raises leaves it empty.
TEST(ParamFormat, ASetBuiltAgainInPlaceIsAFreshBuild) {
  const std::vector<FormatRow> rows = FormatRows();
  TZODAVEParams every_type;  // More parameters than the build plans without a heap block.
  for (const FormatRow& row : rows) {
    row.set(every_type.CreateParam(ftUnknown, "p" + std::to_string(every_type.Count())));
  }
  ASSERT_GT(every_type.Count(), 8);
  TZODAVEParams two_texts;
  two_texts.CreateParam(ftString, "ItemId").SetAsString("110000049999");
  two_texts.CreateParam(ftString, "TransactionId").SetAsString("2000199999");
  TZODAVEParams long_name_and_memo;
  long_name_and_memo.CreateParam(ftInteger, std::string(59, 'n') + "\xC3\xA4" + "tail").SetAsInteger(7);
  long_name_and_memo.CreateParam(ftMemo, "m").SetAsMemo("a memo");
  TZODAVEParams one_null;
  one_null.CreateParam(ftInteger, "n");
  TZODAVEParams none;
  // Sizes go up and down on purpose: a large set followed by a small one would expose records that
  // were not cut off, and the way back up would expose stale fields in records taken into use
  // again. The check after the loop relies on the long name coming last.
  const std::vector<std::pair<std::string, const TZODAVEParams*>> builds = {
      {"every type", &every_type}, {"two texts", &two_texts}, {"every type again", &every_type},
      {"long name and memo", &long_name_and_memo}, {"one null", &one_null}, {"none", &none},
      {"two texts again", &two_texts}, {"long name and memo again", &long_name_and_memo},
  };
  TZODAVEParamSet reused;
  // The first build has more than three records, so these soiled ones are filled again in place
  // and not simply cut away. Description, Required, Minimum and Length must then equal those of a
  // fresh record.
  reused.definitions.resize(3);
  reused.definitions[1].Description = "left from elsewhere";
  reused.definitions[1].Required = true;
  reused.definitions[2].Minimum = "1";
  reused.definitions[2].Length = 9;
  reused.blobs.push_back("left over");
  for (const auto& [name, params] : builds) {
    SCOPED_TRACE(name);
    TZODAVEParamSet fresh;
    const uint16_t count = BuildParamDefinitions(*params, fresh);
    EXPECT_EQ(BuildParamDefinitions(*params, reused), count);
    EXPECT_EQ(count, params->Count());
    EXPECT_EQ(reused.definitions, fresh.definitions);
    EXPECT_EQ(Hex(reused.values.data(), reused.values.size()), Hex(fresh.values.data(), fresh.values.size()));
    EXPECT_EQ(reused.blobs, fresh.blobs);
    if (count > 0) {
      EXPECT_EQ(TZODAVEParamReader(reused).Count(), count);
    }
  }
  // Also confirms that the set still holds records, bytes and a BLOB at this point, so the three
  // emptiness checks at the end mean something.
  EXPECT_EQ(reused.definitions[0].FieldName, std::string(59, 'n'));
  TZODAVEParams refused;
  refused.CreateParam(ftInteger, "good").SetAsInteger(1);
  refused.CreateParam(ftVariant, "bad");
  EXPECT_THROW(BuildParamDefinitions(refused, reused), data::EDatabaseError);
  EXPECT_TRUE(reused.definitions.empty());
  EXPECT_TRUE(reused.values.empty());
  EXPECT_TRUE(reused.blobs.empty());
}

TEST(ParamFormat, RoundTripThroughApply) {
  const std::vector<FormatRow> rows = FormatRows();
  TZODAVEParams params;
  for (const FormatRow& row : rows) row.set(params.CreateParam(ftUnknown, row.name));
  TZODAVEParamSet set;
  BuildParamDefinitions(params, set);

  TZODAVEParams back;
  // Has to disappear: the count below only fits if applying a set replaces the collection's
  // parameters instead of adding to them.
  back.CreateParam(ftString, "dropped");
  ApplyParamDefinitions(back, set, true);
  ASSERT_EQ(back.Count(), static_cast<int>(rows.size()));
  for (int i = 0; i < back.Count(); ++i) {
    const TZODAVEParam& sent = *params.Items(i);
    const TZODAVEParam& got = *back.Items(i);
    SCOPED_TRACE(sent.Name());
    EXPECT_EQ(got.Name(), sent.Name());
    const data::TFieldType type = sent.DataType();
    // Data type 3 marks a reference, whatever the sending type was: memo, graphic, BLOB or a
    // string of more than 512 bytes.
    const bool reference = set.definitions[static_cast<size_t>(i)].DataType == 3;
    if (type == ftBytes || type == ftVarBytes) {
      EXPECT_EQ(got.DataType(), type);
      EXPECT_TRUE(got.IsNull()) << "byte parameters are not read back";
      continue;
    }
    // Offset points at the slot's flag byte, where 0 means null. This covers blank and empty
    // strings as well: they were sent as null and come back as null, not as text.
    if (set.values[set.definitions[static_cast<size_t>(i)].Offset] == 0) {
      EXPECT_TRUE(got.IsNull());
      continue;
    }
    // Some types do not survive the trip. A reference comes back as ftBlob, so a memo or a
    // 513-byte string loses its kind, and a wide string comes back as ftString.
    EXPECT_EQ(got.DataType(), reference ? ftBlob : (type == ftWideString ? ftString : type));
    EXPECT_FALSE(got.IsNull());
    EXPECT_TRUE(got.Bound());
    if (reference) {
      EXPECT_EQ(got.AsBlob(), sent.AsBlob());
      continue;
    }
    switch (type) {
      case ftString: case ftWideString: case ftGuid: {
        // "ab  " comes back as "ab", so the expected text is trimmed in the same way. Fixed char
        // values below keep their blanks and are compared unchanged.
        std::string text = sent.AsString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        EXPECT_EQ(got.AsString(), text) << "trailing blanks are not sent";
        break;
      }
      case ftFixedChar:
        EXPECT_EQ(got.AsString(), sent.AsString());
        break;
      case ftBoolean:
        EXPECT_EQ(got.AsBoolean(), sent.AsBoolean());
        break;
      case ftSmallint: case ftWord: case ftInteger: case ftAutoInc: case ftLargeint:
        EXPECT_EQ(got.AsLargeInt(), sent.AsLargeInt());
        break;
      // Dates pass through whole days or milliseconds on the way, so they are compared with the
      // few units of rounding that EXPECT_DOUBLE_EQ allows.
      case ftFloat: case ftCurrency: case ftDateTime: case ftDate: case ftTime:
        EXPECT_DOUBLE_EQ(got.AsFloat(), sent.AsFloat());
        break;
      case ftBCD:
        EXPECT_EQ(got.AsCurrency(), sent.AsCurrency());
        break;
      // A new row with another type fails here until it gets a comparison of its own.
      default:
        ADD_FAILURE() << "no check for this type";
    }
  }

  // Without values: types only, the values stay.
  TZODAVEParams typed;
  // The value is matched by position, not by name: this parameter is called "keep" while the set's
  // first record is called "string", and the 5 is still found at index 0. Index 13 had no
  // parameter before, so it gets its type and stays null.
  typed.CreateParam(ftUnknown, "keep").SetValue(Variant("5"));
  ApplyParamDefinitions(typed, set, false);
  EXPECT_EQ(typed.Count(), static_cast<int>(rows.size()));
  EXPECT_EQ(typed.Items(0)->DataType(), ftString);
  EXPECT_EQ(typed.Items(0)->AsString(), "5");
  EXPECT_EQ(typed.Items(13)->DataType(), ftSmallint);
  EXPECT_TRUE(typed.Items(13)->IsNull());
}

TEST(ParamFormat, BoundsAreCheckedBeforeAnythingIsAllocated) {
  struct Row {
    const char* name;
    int count;
    int bytes;  // Size of one ftBytes value; 0: integer parameters.
    bool accepted;
  };
  // The value buffer may hold 65,535 bytes, and each slot adds a flag byte. One value of 65,534
  // bytes therefore just fits, while 65,535 makes 65,536; two of 32,766 make 65,534, and two of
  // 32,767 again 65,536. The integer rows test the count alone: 1,025 slots of five bytes are only
  // 5,125 bytes.
  const std::vector<Row> rows = {
      {"one value of 65,534 bytes", 1, 65534, true},
      {"one value of 65,535 bytes", 1, 65535, false},
      {"1,024 parameters", 1024, 0, true},
      {"1,025 parameters", 1025, 0, false},
      {"two values of 32,766 bytes", 2, 32766, true},
      {"two values of 32,767 bytes", 2, 32767, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEParams params;
    for (int i = 0; i < row.count; ++i) {
      TZODAVEParam& p = params.CreateParam(row.bytes > 0 ? ftBytes : ftInteger, "p" + std::to_string(i));
      if (row.bytes > 0) {
        p.SetValue(Variant::FromBytes(std::string(static_cast<size_t>(row.bytes), 'b')));
      } else {
        p.SetAsInteger(i);
      }
    }
    TZODAVEParamSet set;
    if (row.accepted) {
      EXPECT_EQ(BuildParamDefinitions(params, set), row.count);
      EXPECT_LE(set.values.size(), 65535u);
      const TZODAVEParamReader reader(set);
      EXPECT_EQ(reader.Count(), row.count);
    } else {
      try {
        BuildParamDefinitions(params, set);
        ADD_FAILURE() << "must raise";
      } catch (const data::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), kParamSetTooLarge);
      }
      EXPECT_TRUE(set.definitions.empty());
      // The set is new for each row, so a capacity of 0 shows that the size was refused before the
      // buffer was requested, not that it was filled and then cleared.
      EXPECT_EQ(set.values.capacity(), 0u) << "nothing allocated";
    }
  }
}

TEST(ParamFormat, MalformedSetsRaiseAndChangeNothing) {
  TZODAVEParams source;
  source.CreateParam(ftString, "s").SetAsString("abc");
  source.CreateParam(ftMemo, "m").SetAsMemo("memo");
  source.CreateParam(ftInteger, "i").SetAsInteger(9);
  TZODAVEParamSet good;
  // The layout the rows below spoil: the string slot at 0 (flag, "abc", terminator at 4), the memo
  // reference at 5 and the integer at 14, 19 bytes in all. A DataSize of 5 in the last record
  // would therefore need a twentieth byte.
  BuildParamDefinitions(source, good);

  struct Row {
    const char* name;
    std::function<void(TZODAVEParamSet&)> spoil;
  };
  const std::vector<Row> rows = {
      {"slot past the buffer", [](TZODAVEParamSet& s) { s.definitions[2].Offset = 60000; }},
      {"size past the buffer", [](TZODAVEParamSet& s) { s.definitions[2].DataSize = 5; }},
      {"unterminated string", [](TZODAVEParamSet& s) { s.values[s.definitions[0].Offset + 4] = 'x'; }},
      {"short BLOB list", [](TZODAVEParamSet& s) { s.blobs.clear(); }},
      {"BLOB of another size", [](TZODAVEParamSet& s) { s.blobs[0] = "mem"; }},
      {"BLOB left over", [](TZODAVEParamSet& s) { s.blobs.push_back("x"); }},
      {"flag byte 2", [](TZODAVEParamSet& s) { s.values[s.definitions[2].Offset] = 2; }},
      {"1,025 records", [](TZODAVEParamSet& s) { s.definitions.resize(1025, s.definitions[2]); }},
      {"name of 61 bytes", [](TZODAVEParamSet& s) { s.definitions[1].FieldName = std::string(61, 'n'); }},
      {"integer slot of two bytes",
       [](TZODAVEParamSet& s) {
         // The buffer is shortened along with the size, so offsets and total length still agree
         // and only the width is wrong for an integer.
         s.definitions[2].DataSize = 2;
         s.values.resize(s.values.size() - 2);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh copy, so one kind of damage is tested at a time.
    TZODAVEParamSet bad = good;
    row.spoil(bad);
    TZODAVEParams target;
    // An existing parameter with a value: it must survive the failed call, which means the whole
    // set has to be checked before the collection is touched.
    target.CreateParam(ftString, "kept").SetAsString("here");
    EXPECT_THROW(ApplyParamDefinitions(target, bad, true), data::EDatabaseError);
    ASSERT_EQ(target.Count(), 1) << "nothing changed";
    EXPECT_EQ(target.Items(0)->AsString(), "here");
  }
  // The unspoiled set is accepted, so the refusals above come from the damage and not from the
  // source set itself.
  TZODAVEParams target;
  ApplyParamDefinitions(target, good, true);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Items(1)->AsBlob(), "memo");
  EXPECT_EQ(target.Items(2)->AsInteger(), 9);
}

}  // namespace
}  // namespace orvelle::db
