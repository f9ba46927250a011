// Field and index definitions: the 768-byte records against images that Python's struct builds from a table of
// values, the memory-only fields, damaged length bytes, and the size and text rules of the data types.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_access.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test_support::Hex;

std::string HexOf(const TZODAVEDefinitionRecord& record) { return Hex(record.data(), record.size()); }

// Turns an image back into a record, two hex digits per byte. A wrong length fails the test but
// does not run past the string: the loop stops at the last complete pair and the remaining bytes
// stay zero.
TZODAVEDefinitionRecord FromHex(const std::string& hex) {
  TZODAVEDefinitionRecord record{};
  EXPECT_EQ(hex.size(), 2 * record.size());
  for (std::size_t i = 0; i < record.size() && 2 * i + 1 < hex.size(); ++i) {
    // Base 16 over a two-character slice: "ff" at position 2 * i becomes 255.
    record[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return record;
}

// The images the independent script prints, by row name.
const std::map<std::string, std::string>& GoldenImages() {
  // A static local set by a lambda that is called on the spot, so the Python script runs once per
  // process, at the first lookup, and the tests share its rows.
  static const std::map<std::string, std::string> images = [] {
    std::map<std::string, std::string> rows;
    const std::string out = test_support::PythonOutput(
        test_support::PythonScriptFile(test_support::TestDataPath("definition_images.py")));
    // Each pass takes the text up to the next newline and moves start behind it. Output after the
    // last newline is not read, so the script has to end every row with one.
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = out.substr(start, end - start);
      // Row names contain blanks themselves, as in "field integer", so the line is split at its
      // last blank: the name stands before it, the hex image after it.
      const std::size_t space = line.rfind(' ');
      if (space != std::string::npos) rows[line.substr(0, space)] = line.substr(space + 1);
    }
    return rows;
  }();
  return images;
}

// An unknown name is reported and yields an empty string instead of dereferencing the end
// iterator. FromHex then reports the wrong length too, so a misspelt row cannot pass unnoticed.
std::string Golden(const std::string& name) {
  const auto& images = GoldenImages();
  const auto at = images.find(name);
  EXPECT_NE(at, images.end()) << "no image named " << name;
  return at == images.end() ? std::string() : at->second;
}

// A definition with the memory-only fields filled in, which the whole form writes and the stored
// form leaves out. DataSize 11 is the Length of 10 plus the terminator.
TZODAVEFieldDefinition OriginField() {
  return {.FieldNum = 2, .FieldName = "Name", .DataType = kDataTypeString, .Length = 10, .DataSize = 11,
          .Offset = 30, .ExpressionField = true, .FieldOrigin = "Kunden.Name", .OriginFieldNum = 2, .FieldPos = 7,
          .FieldDatabaseOrigin = "/srv/shop"};
}

TEST(FieldDefinitionRecord, MatchesPythonImagesBothWays) {
  // The form defaults to kStored, so a row names one only when it wants the memory-only fields in
  // its image.
  struct Case {
    const char* image;
    TZODAVEFieldDefinition definition;
    TDefinitionForm form = TDefinitionForm::kStored;
  };
  // The offsets form one consistent record: each field starts after the previous one's
  // null-indicator byte and DataSize, so 25 + 1 + 4 = 30, 30 + 1 + 11 = 42 and 42 + 1 + 41 = 84.
  // The wide field's name ("Titel_" and 54 more characters) and its description of 100 characters
  // fill their slots to the last byte.
  const Case cases[] = {
      {"field integer",
       {.FieldNum = 1, .FieldName = "CustomerID", .Description = "Kundennummer", .DataType = kDataTypeInteger,
        .DataSize = 4, .Offset = 25, .Required = true, .Minimum = "1", .Maximum = "999999", .Default = "100"}},
      {"field varchar10",
       {.FieldNum = 2, .FieldName = "Name", .DataType = kDataTypeString, .Length = 10, .DataSize = 11, .Offset = 30,
        .CharCase = fcUpperCase, .Minimum = "A", .Maximum = "zz", .Default = "Müller"}},
      {"field widechar20",
       {.FieldNum = 3, .FieldName = "Titel_" + std::string(54, 'x'), .Description = std::string(100, 'd'),
        .DataType = kDataTypeString, .SubType = kSubTypeWideChar, .Length = 20, .DataSize = 41, .Offset = 42}},
      {"field decimal2",
       {.FieldNum = 4, .FieldName = "Preis", .DataType = kDataTypeBcd, .Decimals = 2, .DataSize = 34,
        .DataDecimals = 2, .Offset = 84, .Minimum = "0", .Maximum = "99999.99", .Default = "0.5"}},
      {"field memo6",
       {.FieldNum = 5, .FieldName = "Notiz", .Description = "Größe in mm", .DataType = kDataTypeBlob,
        .SubType = kSubTypeMemo, .DataSize = 8, .Offset = 119, .Compression = 6, .Hidden = true}},
      {"field autoinc",
       {.FieldNum = 6, .FieldName = "Lfd", .DataType = kDataTypeInteger, .SubType = kSubTypeAutoInc, .DataSize = 4,
        .Offset = 128, .Required = true, .Minimum = "1"}},
      {"field origin whole", OriginField(), TDefinitionForm::kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string golden = Golden(c.image);
    // Packing and unpacking are each held against the image rather than against each other, so the
    // same mistake made in both directions still shows.
    EXPECT_EQ(HexOf(PackFieldDefinition(c.definition, c.form)), golden);
    EXPECT_EQ(UnpackFieldDefinition(FromHex(golden), c.form), c.definition);
  }
}

TEST(FieldDefinitionRecord, MemoryOnlyFieldsReadBackAsZero) {
  TZODAVEFieldDefinition origin = OriginField();
  // Any non-null pointer will do here, because the test only asks whether its value reaches the
  // record. The address of origin is simply one that is at hand.
  TZODAVEExprToken* const some_tree = reinterpret_cast<TZODAVEExprToken*>(&origin);  // Never dereferenced.
  origin.ExpressionTokens = some_tree;
  // The stored form writes none of them, whatever the definition holds.
  EXPECT_EQ(HexOf(PackFieldDefinition(origin)), Golden("field origin stored"));
  // The tree slot is 0 in the whole form too.
  EXPECT_EQ(HexOf(PackFieldDefinition(origin, TDefinitionForm::kWhole)), Golden("field origin whole"));

  // A stored definition read back from a record that holds them has them zero.
  const TZODAVEFieldDefinition read = UnpackFieldDefinition(FromHex(Golden("field origin whole")));
  EXPECT_FALSE(read.ExpressionField);
  EXPECT_EQ(read.ExpressionTokens, nullptr);
  EXPECT_EQ(read.FieldOrigin, "");
  EXPECT_EQ(read.OriginFieldNum, 0);
  EXPECT_EQ(read.FieldPos, 0);
  EXPECT_EQ(read.FieldDatabaseOrigin, "");
  // Ordinary fields of the same image still come through, which shows that the zeros above come
  // from the stored form and not from a failed read.
  EXPECT_EQ(read.FieldName, "Name");
  EXPECT_EQ(read.DataSize, 11);
  EXPECT_EQ(UnpackFieldDefinition(FromHex(Golden("field origin whole")), TDefinitionForm::kWhole).ExpressionTokens,
            nullptr);

  // Both flags are set before packing, yet the image must equal that of a plain automatic primary
  // index, so the writer has to leave bytes 516 and 517 at zero.
  TZODAVEIndexDefinition index = AutomaticPrimaryIndex();
  index.IndexChanged = true;
  index.RemoveIndex = true;
  TZODAVEDefinitionRecord record = PackIndexDefinition(index);
  EXPECT_EQ(HexOf(record), Golden("index primary automatic"));
  record[516] = 1;  // Whatever a record holds there.
  record[517] = 1;
  const TZODAVEIndexDefinition index_read = UnpackIndexDefinition(record);
  EXPECT_FALSE(index_read.IndexChanged);
  EXPECT_FALSE(index_read.RemoveIndex);
  // The defaulted equality compares every member, the two flags and OverlongTexts included, so
  // this also shows that the non-zero bytes disturbed nothing else.
  EXPECT_EQ(index_read, AutomaticPrimaryIndex());
}

TEST(IndexDefinitionRecord, MatchesPythonImagesBothWays) {
  // KeySize 25 follows from the two key fields: 1 + 11 for the string field 2, 1 + 8 for the BCD
  // field 4, whose key is 8 bytes and not its 34 stored ones, and 4 more because the index is not
  // unique.
  TZODAVEIndexDefinition secondary{.IndexName = "ByNamePrice", .KeySize = 25, .KeyDescending = true,
                                   .KeyCaseInsensitive = true, .KeyCompressionType = icFull, .KeyFieldCount = 2};
  secondary.KeyDescendingFields[0] = true;
  secondary.KeyFields[0] = 2;
  secondary.KeyFields[1] = 4;
  // KeySize 9 is the null-indicator byte, the four bytes of integer field 1 and the 4-byte suffix
  // of a key that is not unique.
  TZODAVEIndexDefinition foreign{.IndexName = "ByCustomer", .KeySize = 9, .KeyForeign = true, .KeyForeignRule = 2,
                                 .KeyForeignTable = "Kunden", .KeyFieldCount = 1, .NoKeyStatistics = true};
  foreign.KeyFields[0] = 1;
  struct Case {
    const char* image;
    TZODAVEIndexDefinition definition;
  };
  // The four rows cover the differing shapes: an empty name, two key fields with mixed directions,
  // a foreign-key reference, and the text slot with no key fields at all.
  const Case cases[] = {
      {"index primary automatic", AutomaticPrimaryIndex()},
      {"index secondary", secondary},
      {"index foreign", foreign},
      {"index text empty", EmptyTextIndex()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string golden = Golden(c.image);
    EXPECT_EQ(HexOf(PackIndexDefinition(c.definition)), golden);
    EXPECT_EQ(UnpackIndexDefinition(FromHex(golden)), c.definition);
  }
}

TEST(DefinitionRecords, OverlongLengthBytesReadAtTheWidthAndFlagged) {
  // Field name: length byte 200 over a 60-byte slot, the bytes after the slot belong to the description.
  TZODAVEDefinitionRecord field = FromHex(Golden("field integer"));
  // Byte 2 is the length byte of the field name. Its 60 text bytes are 3 to 62, filled with 'n'
  // below, and the description's length byte follows at 63.
  field[2] = 200;
  std::fill(field.begin() + 3, field.begin() + 63, uint8_t{'n'});
  const TZODAVEFieldDefinition read = UnpackFieldDefinition(field);
  EXPECT_TRUE(FieldNameTooLong(read));
  EXPECT_EQ(read.OverlongTexts, kOverlongFieldName);
  // Trusting the stored 200 would have pulled the description into the name. Exactly 60 characters
  // come back, and the intact description below shows that the neighbouring slot is still read
  // from its own start.
  EXPECT_EQ(read.FieldName, std::string(60, 'n'));
  EXPECT_EQ(read.Description, "Kundennummer");
  EXPECT_EQ(read.DataType, kDataTypeInteger);

  // A length byte of 255 on every text of the whole form.
  TZODAVEDefinitionRecord all = FromHex(Golden("field origin whole"));
  // These are the length bytes of the six other texts. The name's byte at 2 is left alone, so the
  // flags must name these six and FieldNameTooLong must stay false.
  for (const std::size_t at : {63, 176, 277, 378, 486, 591}) all[at] = 255;
  const TZODAVEFieldDefinition all_read = UnpackFieldDefinition(all, TDefinitionForm::kWhole);
  EXPECT_FALSE(FieldNameTooLong(all_read));
  EXPECT_EQ(all_read.OverlongTexts, kOverlongDescription | kOverlongMinimum | kOverlongMaximum | kOverlongDefault |
                                        kOverlongFieldOrigin | kOverlongDatabaseOrigin);
  // The size is the slot's width of 100, not the 255 that the length byte claims.
  EXPECT_EQ(all_read.FieldDatabaseOrigin.size(), 100u);

  TZODAVEDefinitionRecord index = FromHex(Golden("index foreign"));
  // The name is far over its width, while the table's 61 is the smallest length that counts as
  // overlong, one above the limit of 60.
  index[0] = 200;
  index[65] = 61;
  const TZODAVEIndexDefinition index_read = UnpackIndexDefinition(index);
  EXPECT_TRUE(IndexNameTooLong(index_read));
  EXPECT_EQ(index_read.OverlongTexts, kOverlongIndexName | kOverlongForeignTable);
  EXPECT_EQ(index_read.IndexName.size(), 60u);
  // KeySize stands right behind the name slot, at 61, so its value shows that the overlong name
  // did not shift the fields after it.
  EXPECT_EQ(index_read.KeySize, 9);

  // A definition that fits carries no flag.
  EXPECT_EQ(UnpackFieldDefinition(FromHex(Golden("field integer"))).OverlongTexts, 0);
}

TEST(DefinitionRecords, AnyBytesReadSafelyAndPackBackStably) {
  // Random records (a fixed seed), every length byte included: reading never runs past a slot, and what was read
  // packs to a record that reads back the same (without the flags: the texts read fit their widths, and bytes of a
  // text are kept as they are, well-formed UTF-8 or not).
  std::mt19937_64 random(768);
  // The distribution works on int because the standard does not define it for 8-bit types; the
  // cast to uint8_t below is exact, as the range is 0 to 255.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TZODAVEDefinitionRecord record;
    for (uint8_t& b : record) b = static_cast<uint8_t>(byte(random));
    // The same bytes go through both forms, so the memory-only texts of the whole form meet random
    // length bytes as well.
    for (const TDefinitionForm form : {TDefinitionForm::kStored, TDefinitionForm::kWhole}) {
      TZODAVEFieldDefinition field = UnpackFieldDefinition(record, form);
      EXPECT_LE(field.FieldName.size(), 60u);
      EXPECT_LE(field.Description.size(), 100u);
      EXPECT_LE(field.FieldDatabaseOrigin.size(), 100u);
      // The flag is held against the raw length byte: 60 still fits and is not flagged, 61 is.
      EXPECT_EQ(FieldNameTooLong(field), record[2] > 60);
      // Definitions are compared here, not records. Random bytes need not pack back to the same
      // bytes: a cut text gets a smaller length byte, for example.
      const TZODAVEFieldDefinition again = UnpackFieldDefinition(PackFieldDefinition(field, form), form);
      // The first read may have flagged a text, but that text was cut to its width and packs with
      // a length that fits, so the second read has no flags. They are cleared here so that only
      // the contents are compared.
      field.OverlongTexts = 0;
      EXPECT_EQ(again, field);
    }
    TZODAVEIndexDefinition index = UnpackIndexDefinition(record);
    EXPECT_LE(index.IndexName.size(), 60u);
    EXPECT_LE(index.KeyForeignTable.size(), 60u);
    EXPECT_EQ(IndexNameTooLong(index), record[0] > 60);
    // A boolean byte such as 7 reads as true and is written as 1, so the record changes on the way
    // while the definition must not.
    const TZODAVEIndexDefinition again = UnpackIndexDefinition(PackIndexDefinition(index));
    index.OverlongTexts = 0;
    EXPECT_EQ(again, index);
  }
}

TEST(DefinitionRecords, LongTextsAreCutAtACharacterBoundary) {
  struct Case {
    // The lengths that matter are bytes, not characters: "é" takes two and "€" three.
    std::string text;
    std::string stored_name;  // What a 60-byte name slot keeps.
  };
  const Case cases[] = {
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + "é", std::string(59, 'a')},          // é would take bytes 60 and 61.
      {std::string(58, 'a') + "é", std::string(58, 'a') + "é"},
      {std::string(58, 'a') + "€", std::string(58, 'a')},           // Three bytes, one too many.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the name is given and the other members keep their defaults, so nothing but the cut can
    // alter what is read back.
    const TZODAVEDefinitionRecord field = PackFieldDefinition({.FieldName = c.text});
    EXPECT_EQ(UnpackFieldDefinition(field).FieldName, c.stored_name);
    // The same text goes into both slots of the index record, the name and the foreign table,
    // since both have a width of 60.
    const TZODAVEDefinitionRecord index = PackIndexDefinition({.IndexName = c.text, .KeyForeignTable = c.text});
    EXPECT_EQ(UnpackIndexDefinition(index).IndexName, c.stored_name);
    EXPECT_EQ(UnpackIndexDefinition(index).KeyForeignTable, c.stored_name);
  }
  // The default text has a slot of 100 bytes. 99 letters and the two bytes of "ß" make 101, so the
  // whole character is dropped and 99 bytes remain, not 100 with half a character at the end.
  const TZODAVEFieldDefinition cut =
      UnpackFieldDefinition(PackFieldDefinition({.Default = std::string(99, 'x') + "ß"}));
  EXPECT_EQ(cut.Default, std::string(99, 'x'));
}

TEST(FieldTypes, DataSizesAndKeySizes) {
  struct Case {
    const char* name;
    uint8_t data_type;
    uint8_t sub_type;
    uint16_t length;
    uint8_t decimals;
    int32_t data_size;
    int32_t key_size;
  };
  // Key size and data size agree in every row but DECIMAL, which stores 34 bytes and has a key of
  // 8. The last rows show when Length counts: code 13 has no fixed size and keeps 5, while an
  // integer ignores a stray 9 and gets 4.
  const Case cases[] = {
      {"VARCHAR(20)", kDataTypeString, 0, 20, 0, 21, 21},
      {"CHAR(20)", kDataTypeString, kSubTypeFixedChar, 20, 0, 21, 21},
      {"WIDECHAR(20)", kDataTypeString, kSubTypeWideChar, 20, 0, 41, 41},
      {"GUID", kDataTypeString, kSubTypeGuid, 38, 0, 39, 39},
      {"BYTES(20)", kDataTypeBytes, 0, 20, 0, 20, 20},
      {"VARBYTES(7)", kDataTypeVarBytes, 0, 7, 0, 7, 7},
      {"DECIMAL(2)", kDataTypeBcd, 0, 0, 2, 34, 8},
      {"DATE", kDataTypeDate, 0, 0, 0, 4, 4},
      {"TIME", kDataTypeTime, 0, 0, 0, 4, 4},
      {"INTEGER", kDataTypeInteger, 0, 0, 0, 4, 4},
      {"AUTOINC", kDataTypeInteger, kSubTypeAutoInc, 0, 0, 4, 4},
      {"MEMO", kDataTypeBlob, kSubTypeMemo, 0, 0, 8, 8},
      {"FLOAT", kDataTypeFloat, 0, 0, 0, 8, 8},
      {"MONEY", kDataTypeFloat, kSubTypeMoney, 0, 0, 8, 8},
      {"TIMESTAMP", kDataTypeTimeStamp, 0, 0, 0, 8, 8},
      {"LARGEINT", kDataTypeLargeInt, 0, 0, 0, 8, 8},
      {"BOOLEAN", kDataTypeBoolean, 0, 0, 0, 2, 2},
      {"SMALLINT", kDataTypeSmallInt, 0, 0, 0, 2, 2},
      {"WORD", kDataTypeWord, 0, 0, 0, 2, 2},
      {"code 13 keeps Length", 13, 0, 5, 0, 5, 5},
      {"code 0 keeps Length", 0, 0, 0, 0, 0, 0},
      {"INTEGER with a stray Length", kDataTypeInteger, 0, 9, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DataSize and DataDecimals start with wrong values, 999 and 9, so a setter that left its
    // member untouched would fail the row instead of passing by chance.
    TZODAVEFieldDefinition d{.DataType = c.data_type, .SubType = c.sub_type, .Length = c.length,
                             .Decimals = c.decimals, .DataSize = 999, .DataDecimals = 9};
    // This call has to come before GetFieldKeySize, which returns the DataSize stored here for
    // every type but BCD.
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    EXPECT_EQ(d.DataSize, c.data_size);
    EXPECT_EQ(d.DataDecimals, c.decimals);
    EXPECT_EQ(GetFieldKeySize(d), c.key_size);
  }
}

TEST(FieldTypes, DataTypeSizesAlsoThroughTheEngineServices) {
  struct Case {
    uint8_t data_type;
    uint8_t sub_type;
    int32_t size;
  };
  // The sub-type changes the size only within strings here: 513 in general, 256 for sub-type 32
  // and 39 for 50. Codes without a stored type, such as 13 or 19, give 0.
  const Case cases[] = {
      {1, 0, 513}, {1, 31, 513}, {1, 32, 256}, {1, 50, 39}, {3, 0, 513}, {3, 22, 513}, {9, 0, 513}, {15, 0, 513},
      {2, 0, 4},   {6, 29, 4},   {10, 0, 4},   {4, 0, 2},   {5, 0, 2},   {12, 0, 2},   {7, 21, 8},  {11, 0, 8},
      {18, 0, 8},  {8, 0, 34},   {0, 0, 0},    {13, 0, 0},  {14, 0, 0},  {16, 0, 0},   {17, 0, 0},  {19, 0, 0},
  };
  TZODAVEEngineManager engine;
  // Declared after the engine, so it is destroyed first and the engine outlives it.
  TZODAVEEngineManagerHandOver hand_over(engine);
  // Asserted rather than expected, because the loop below is meaningful only if the services it
  // calls are this very engine. The cast to the base type makes the two pointers comparable.
  ASSERT_EQ(&GetEngineServices(), static_cast<TZODAVEEngineServices*>(&engine));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data_type) + "/" + std::to_string(c.sub_type));
    EXPECT_EQ(GetDataTypeSize(c.data_type, c.sub_type), c.size);
    EXPECT_EQ(GetEngineServices().GetDataTypeSize(c.data_type, c.sub_type), c.size);
  }
}

TEST(FieldTypes, ValidFieldValueTexts) {
  struct Case {
    const char* text;
    uint8_t data_type;
    bool valid;
  };
  // The rows sit on both sides of each limit: 2147483647 is an integer and 2147483648 is not, and
  // 29 February exists in 2024 but not in 2023. A single blank fails for a BLOB where the empty
  // text passes, so texts are not trimmed first.
  const Case cases[] = {
      {"current_timestamp", kDataTypeTimeStamp, true},
      {"Current_Date", kDataTypeTimeStamp, true},
      {"CURRENT_TIME", kDataTypeTimeStamp, true},
      {"2024-02-29", kDataTypeTimeStamp, true},
      {"2024-02-29 13:45:00", kDataTypeTimeStamp, true},
      {"13:45:00", kDataTypeTimeStamp, true},
      {"yesterday", kDataTypeTimeStamp, false},
      {"CURRENT_TIMESTAMP", kDataTypeDate, false},
      {"current_date", kDataTypeDate, true},
      {"2024-02-29", kDataTypeDate, true},
      {"2023-02-29", kDataTypeDate, false},
      {"CURRENT_TIME", kDataTypeTime, true},
      {"CURRENT_DATE", kDataTypeTime, false},
      {"23:59:59", kDataTypeTime, true},
      {"", kDataTypeBlob, true},
      {"x", kDataTypeBlob, false},
      {" ", kDataTypeBlob, false},
      {"anything", kDataTypeString, true},
      {"anything", kDataTypeBytes, true},
      {"anything", kDataTypeVarBytes, true},
      {"", kDataTypeInteger, true},
      {"2147483647", kDataTypeInteger, true},
      {"2147483648", kDataTypeInteger, false},
      {"-32768", kDataTypeSmallInt, true},
      {"32768", kDataTypeSmallInt, false},
      {"65535", kDataTypeWord, true},
      {"-1", kDataTypeWord, false},
      {"9223372036854775807", kDataTypeLargeInt, true},
      {"9223372036854775808", kDataTypeLargeInt, false},
      {"1.5e3", kDataTypeFloat, true},
      {"abc", kDataTypeFloat, false},
      {"12.3456", kDataTypeBcd, true},
      {"12,3x", kDataTypeBcd, false},
      {"True", kDataTypeBoolean, true},
      {"maybe", kDataTypeBoolean, false},
      {"anything", 13, true},
      {"anything", 0, true},
  };
  for (const Case& c : cases) {
    // The type is part of the trace because one text can appear under several types with different
    // outcomes, as CURRENT_TIMESTAMP does for timestamp and date.
    SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.data_type));
    EXPECT_EQ(IsValidFieldValueText(c.text, c.data_type), c.valid);
  }
}

// The expected numbers are written out instead of taken from the named constants, so changing a
// constant such as kRecordIDFieldNum fails here rather than passing silently with both sides
// altered.
TEST(FieldTypes, HiddenFieldDefinitions) {
  const TZODAVEFieldDefinition id = RecordIDFieldDefinition();
  EXPECT_EQ(id.FieldNum, 65535);
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, kDataTypeInteger);
  EXPECT_EQ(id.DataSize, 4);
  EXPECT_EQ(id.Offset, 5);
  const TZODAVEFieldDefinition hash = RecordHashFieldDefinition();
  EXPECT_EQ(hash.FieldNum, 65534);
  EXPECT_EQ(hash.FieldName, "RecordHash");
  EXPECT_EQ(hash.DataType, kDataTypeBytes);
  EXPECT_EQ(hash.SubType, 100);
  EXPECT_EQ(hash.Length, 16);
  EXPECT_EQ(hash.DataSize, 16);
  EXPECT_EQ(hash.Offset, 9);
}

}  // namespace
}  // namespace orvelle::db
