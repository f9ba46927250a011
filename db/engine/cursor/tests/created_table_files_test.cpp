// The files of a table made from checked definitions, read back by the independent reader (tests/tools/
// tablefiles.py, struct only): header, field definitions with their offsets and data sizes, index definitions with
// key sizes the reader computes itself, the full-text slot and the index file's length. The reader itself is first
// held against the golden table files that the fixture script wrote from the layouts.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/cursor/table_definition_check.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// The tests hand Python paths into the source tree, so the root comes from ORVELLE_SOURCE_DIR.
// When it is unset, paths are relative to the working directory, which must then be the source
// root.
std::string CreatedTableFilesSourcePath(const std::string& relative) {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

// Takes the reader's directory and the fixture directory as arguments. The offsets pin the layout:
// each field takes one null byte plus its data, so ID at 25 with 4 bytes puts Name at 30, and
// Name's 11 bytes put Paid at 42. Notes ends at 54, and the record length is 56. Position 31 is
// left out of the key size loop because the full-text slot has its own fixed size of 68.
constexpr std::string_view kGoldenCheck = R"(import sys
sys.path.insert(0, sys.argv[1])
import tablefiles
data = tablefiles.read_data_file(sys.argv[2] + "/orders.dat")
index = tablefiles.read_index_file(sys.argv[2] + "/orders.idx")
h = data["header"]
assert (h["FieldCount"], h["RecordLength"], h["IndexPageSize"], h["BlobBlockSize"]) == (4, 56, 1024, 64), h
assert h["Description"] == "Bestellungen", h
fields = data["fields"]
assert [(f["FieldNum"], f["FieldName"], f["Offset"], f["DataSize"]) for f in fields] == [
    (1, "ID", 25, 4), (2, "Name", 30, 11), (3, "Paid", 42, 2), (4, "Notes", 45, 8)], fields
assert tablefiles.record_length(fields) == 56
for pos, definition in enumerate(index["indexes"]):
    if pos < 31 and definition["KeySize"]:
        assert definition["KeySize"] == tablefiles.key_size(fields, definition), (pos, definition)
assert index["indexes"][31]["IndexName"] == "Sys Text" and index["indexes"][31]["KeySize"] == 68
print("ok")
)";

// Takes the reader's directory, the data file and the index file. The expected key sizes follow
// from the fields: 5 is a null byte plus the 4-byte ID of a unique index, and 36 is a null byte,
// 31 bytes for a 30-character name and the 4-byte RecordID suffix of an index that is not unique.
// The script prints ok only after the last assertion.
constexpr std::string_view kCreatedCheck = R"(import sys
sys.path.insert(0, sys.argv[1])
import tablefiles
data = tablefiles.read_data_file(sys.argv[2])
index = tablefiles.read_index_file(sys.argv[3])
h = data["header"]
fields = data["fields"]
expected_header = {"VersionNum": 6, "NextFreeRecord": 0, "NextEndingRecord": 1, "RecordCount": 0,
                   "FieldCount": 5, "BlobFieldCount": 1, "BlobBlockSize": 64, "IndexPageSize": 1024,
                   "LocaleID": 0, "Description": "Bestellungen", "UserMajorVersion": 3,
                   "UserMinorVersion": 14, "Encrypted": False}
for name, value in expected_header.items():
    assert h[name] == value, (name, h[name], value)
# Offsets from 25, each field after the previous one's null flag and value.
offset = 25
for f in fields:
    assert f["DataSize"] == tablefiles.data_size(f), f
    assert f["Offset"] == offset, (f, offset)
    assert f["ExpressionTokens"] == 0 and not f["ExpressionField"], f
    offset += f["DataSize"] + 1
assert [(f["FieldNum"], f["FieldName"], f["DataType"], f["Length"]) for f in fields] == [
    (1, "Name", 1, 30), (2, "ID", 6, 0), (3, "Paid", 4, 0), (4, "Price", 8, 0), (5, "Notes", 3, 0)], fields
assert h["RecordLength"] == tablefiles.record_length(fields), h["RecordLength"]
ix = index["indexes"]
primary, by_name, text = ix[0], ix[1], ix[31]
assert primary["IndexName"] == "" and primary["KeyUnique"] and tablefiles.key_fields(primary) == [2], primary
assert by_name["IndexName"] == "ByName" and by_name["KeyCaseInsensitive"] and not by_name["KeyUnique"], by_name
for definition in (primary, by_name):
    assert definition["KeySize"] == tablefiles.key_size(fields, definition), definition
    assert definition["KeyFieldCount"] == len(tablefiles.key_fields(definition)), definition
assert (primary["KeySize"], by_name["KeySize"]) == (5, 36)
assert text["IndexName"] == "Sys Text" and text["KeySize"] == 68 and text["KeyCompressionType"] == 3, text
assert text["NoKeyStatistics"] and tablefiles.key_fields(text) == [5], text
assert all(d["KeySize"] == 0 for d in ix[2:31])
assert index["header"]["IndexCount"] == 1, index["header"]
pages = tablefiles.page_count(index, 1024)
assert index["size"] == 25088 + pages * 1024, index["size"]
print("ok")
)";

// Establishes that the reader can be believed before the next test relies on it. If both tests
// fail, look at the reader or the fixtures first.
TEST(CreatedTableFilesTest, ReaderAgreesWithTheGoldenFiles) {
  const std::string out = test_support::PythonOutput(
      kGoldenCheck, {}, {CreatedTableFilesSourcePath("db/engine/tests/tools"), CreatedTableFilesSourcePath("db/engine/tables/tests/fixtures")});
  EXPECT_EQ(out, "ok\n");
}

TEST(CreatedTableFilesTest, CheckedDefinitionsReadBackIndependently) {
  engine_testing::TableRig rig;
  std::vector<TZODAVEFieldDefinition> fields(5);
  // The blanks around Name and the length 12 on an integer are deliberate: the files must hold the
  // name without blanks and length 0.
  const struct {
    const char* name;
    uint8_t type, sub_type;
    uint16_t length;
  } columns[] = {{" Name ", kDataTypeString, 0, 30},
                 {"ID", kDataTypeInteger, 0, 12},
                 {"Paid", kDataTypeBoolean, 0, 0},
                 {"Price", kDataTypeBcd, 0, 0},
                 {"Notes", kDataTypeBlob, kSubTypeMemo, 0}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    fields[i].FieldName = columns[i].name;
    fields[i].DataType = columns[i].type;
    fields[i].SubType = columns[i].sub_type;
    fields[i].Length = columns[i].length;
  }
  fields[3].Decimals = 2;
  std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
  // Key fields are field numbers counted from 1, so 2 is ID, and the zeros after it mean no
  // further field. KeyUnique, KeySize and KeyFieldCount are left unset here, though the script
  // expects them in the file.
  indexes[0].KeyFields[0] = 2;
  indexes[1].IndexName = "ByName";
  indexes[1].KeyCaseInsensitive = true;
  indexes[1].KeyFields[0] = 1;
  // Only the key field, Notes, is given. The name Sys Text, the key size 68, the compression type
  // and NoKeyStatistics must have been filled in by the time the slot is written.
  indexes[31].KeyFields[0] = 5;
  const TDefinitionCheckNames names{.database_name = "shop", .table_name = "orders", .index_table_name = "orders"};
  // Must run before CreateTable, which receives the same fields and indexes. The page size 1024,
  // the block size 64 and the last index position 1 have to agree with the values passed there.
  CheckTableDefinition(rig.engine, names, 0, false, "", 1024, 64, fields, 1, indexes, false);

  TZODAVETableHeaderValues values;
  values.description = "Bestellungen";
  values.index_page_size = 1024;
  values.blob_block_size = 64;
  values.user_major_version = 3;
  values.user_minor_version = 14;
  {
    // The scope closes and releases the table before Python opens its files.
    auto table = rig.Table("orders");
    table->CreateTable(values, fields, 1, indexes, /*use_temporary_flag=*/false, /*is_result_set=*/false);
    table->CloseTable(/*free_if_temporary=*/false, /*system_open=*/false);
  }
  const std::string out = test_support::PythonOutput(
      kCreatedCheck, {}, {CreatedTableFilesSourcePath("db/engine/tests/tools"), rig.Path("orders.dat"), rig.Path("orders.idx")});
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
}  // namespace orvelle::db
