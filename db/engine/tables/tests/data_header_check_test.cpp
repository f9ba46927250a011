// The data file's header check and repair, one row per damage: the check's error, the repair's lines in verify and
// repair form, and the header after the repair, which the check then passes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/engine/tables/data_file.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::TFakeCursor;
using engine_testing::TFakeTableOwner;

// Builds small data files, each with its own damage, and runs them through CheckHeader and
// RepairHeader. A table row gives the field definitions, a change to the open file and a change to
// the written bytes, so damage can enter at the stage that can carry it. The loop checks the file,
// runs the repair in verify form, runs it for real, writes the result and checks it again through
// a second object. Verifying has to come before repairing, since both use the same open object and
// the repair removes the damage that the verify lines describe.
TZODAVEFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0) {
  TZODAVEFieldDefinition field;
  field.FieldName = name;
  field.DataType = type;
  field.Length = length;
  // Comes last because the size depends on both type and length: a string of 512 gets a DataSize
  // of 513, an integer without a length gets 4.
  SetFieldDataSize(field);
  return field;
}

// Numbers and offsets as a sound table has them.
std::vector<TZODAVEFieldDefinition> Numbered(std::vector<TZODAVEFieldDefinition> fields) {
  // Fields start 25 bytes into the record. In the sound table ID goes to 25, Name to 25 + 4 + 1 =
  // 30 and Memo to 30 + 11 + 1 = 42.
  uint16_t offset = 25;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    fields[i].Offset = offset;
    // A field takes one byte more than its DataSize, so an offset depends on the sizes of all
    // fields before it. A repair that changes one size therefore reports the offsets of the later
    // fields as well.
    offset = static_cast<uint16_t>(offset + fields[i].DataSize + 1);
  }
  return fields;
}

class DataHeaderCheckTest : public ::testing::Test {
 protected:
  // Writes a table of `fields` (taken as they are) with `records` records, then lets `damage` change the bytes.
  void WriteTable(const std::vector<TZODAVEFieldDefinition>& fields, int32_t records,
                  const std::function<void(TZODAVEDataFile&)>& before_write = {}) {
    // The object is gone when the function returns, so byte damage and the later Open() work on a
    // file nobody else holds.
    TZODAVEDataFile file(engine_, table_);
    file.SetFileName(path_);
    file.CreateFile();
    file.SetFieldDefinitions(fields);
    file.UpdateHeader(0, 0, 0, false, {}, "", 1024, 512, 0);
    for (int32_t n = 1; n <= records; ++n) {
      TZODAVEBuffer* buffer = nullptr;
      file.InitializeBuffers();
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, kReadDirectionNone, buffer));
      // The buffer keeps the bytes GetBuffer() gave it; the mark is what makes it a changed record
      // for FlushBuffers() to write.
      buffer->SetIsDirty(true);
      file.PutBuffer(buffer);
    }
    // Runs after the record loop and before the header goes out, so a row can override header
    // values, such as the next free record, without later steps here setting them again.
    if (before_write) before_write(file);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.FlushBuffers();
  }

  // Opening has to accept each damaged file of the table, because the errors are expected from
  // CheckHeader() and not from OpenFile().
  std::unique_ptr<TZODAVEDataFile> Open() {
    auto file = std::make_unique<TZODAVEDataFile>(engine_, table_);
    file->SetFileName(path_);
    file->OpenFile();
    return file;
  }

  // Must be declared before path_, whose initializer uses it.
  test_support::TempDir dir_{"orvelle-data-header-check"};
  std::string path_ = dir_ / "parts.dat";
  TZODAVEEngineManager engine_;
  TFakeTableOwner table_{"parts", "stock"};
};

TEST_F(DataHeaderCheckTest, EveryRuleFoundCheckedAndRepaired) {
  // The undamaged layout that most rows start from: a fixed size field, one sized by its length
  // and a BLOB.
  const auto sound = [] {
    return Numbered({Field("ID", kDataTypeInteger), Field("Name", kDataTypeString, 10),
                     Field("Memo", kDataTypeBlob)});
  };
  // An empty function skips its step. Empty lines mean that the repair finds nothing to report and
  // returns true, which the locale row combines with a failing check.
  struct Case {
    const char* name;
    std::function<std::vector<TZODAVEFieldDefinition>()> fields;
    std::function<void(TZODAVEDataFile&)> damage;  // Applied before header and definitions are written.
    std::function<void(std::string&)> bytes;       // Applied to the written file.
    uint16_t check_error;
    std::vector<std::string> lines;                // Repair form.
    std::function<void(TZODAVEDataFile&)> after;   // Checks after the repair.
    // False when damage stays after the repair, so that the last check must still give
    // ZODAVE_HEADERCORRUPT.
    bool fixable = true;
    std::vector<std::string> verify_lines{};       // When they differ from the repair's lines without suffixes.
    // With 0 the file holds no record data, so rows that change the record length have no records
    // laid out by the old one.
    int32_t records = 1;                           // Records written before the damage.
  };
  // Changes made before the fields are numbered (the offsets follow the changed sizes).
  const auto raw = [](const std::function<void(std::vector<TZODAVEFieldDefinition>&)>& change) {
    // The row stores this function and the loop calls it later. Capturing by value copies the
    // std::function itself; a reference would point to a temporary that is gone by then.
    return [=] {
      std::vector<TZODAVEFieldDefinition> fields = {Field("ID", kDataTypeInteger), Field("Name", kDataTypeString, 10),
                                                    Field("Memo", kDataTypeBlob)};
      change(fields);
      return Numbered(fields);
    };
  };
  // Changes made after numbering, so offsets and numbers stay as the sound table has them. Only
  // this way can a row damage an offset or a number itself.
  const auto with = [&](const std::function<void(std::vector<TZODAVEFieldDefinition>&)>& change) {
    return [=] {
      auto fields = sound();
      change(fields);
      return fields;
    };
  };
  // Byte changes rely on the file layout: the header takes 512 bytes and the definitions follow at
  // 768 bytes each. Byte 512 + 2 is thus the name length in the first definition, while bytes 49
  // and 189 to 190 lie in the header and hold the BLOB field count and the locale.
  const Case cases[] = {
      {"name starting with a digit", with([](auto& f) { f[1].FieldName = "1st"; }), {}, {},
       ZODAVE_HEADERCORRUPT, {"Invalid field name (first character) for field 1st in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetFieldDefinitionByPos(2)->FieldName, "_1st"); }},
      {"name length byte of 200", with([](auto& f) { f[0].FieldName = std::string(60, 'A'); }), {},
       [](std::string& bytes) { bytes[512 + 2] = static_cast<char>(200); }, ZODAVE_HEADERCORRUPT,
       {"Invalid field name (too long) for field " + std::string(60, 'A') + " in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetFieldDefinitionByPos(1)->FieldName, std::string(60, 'A')); }},
      {"blank name", with([](auto& f) { f[0].FieldName.clear(); }), {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid field name (blank) for field # 1 in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetFieldDefinitionByPos(1)->FieldName, "Repaired_Fld1"); }},
      {"duplicate name", with([](auto& f) { f[1].FieldName = "id"; }), {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid field name (duplicate) for field ID in table header, error fixed"},
       [](TZODAVEDataFile& file) {
         // Names are compared without regard to case, and the repair renames the first of the
         // pair. The second is then unique and keeps its name, which is why there is only one
         // repair line.
         EXPECT_EQ(file.GetFieldDefinitionByPos(1)->FieldName, "_1_ID");
         EXPECT_EQ(file.GetFieldDefinitionByPos(2)->FieldName, "id");
       },
       true,
       // Verifying renames nothing, so the second field finds the first one too.
       {"Invalid field name (duplicate) for field ID in table header",
        "Invalid field name (duplicate) for field id in table header"}},
      {"varchar of 600", raw([](auto& f) { f[1] = Field("Name", kDataTypeString, 600); }), {}, {},
       ZODAVE_HEADERCORRUPT,
       {"Invalid field length for field Name in table header (600), error fixed",
        "Invalid field offset for field Memo in table header, error fixed",
        "Invalid physical record length in table header, error fixed"},
       [](TZODAVEDataFile& file) {
         // The length is cut to the limit, not cleared. Name shrinks from 600 to 512, so Memo
         // moves forward and the record gets shorter, which gives the other two lines.
         EXPECT_EQ(file.GetFieldDefinitionByPos(2)->Length, 512);
         EXPECT_EQ(file.GetFieldDefinitionByPos(2)->DataSize, 513);
         EXPECT_EQ(file.GetFieldDefinitionByPos(3)->Offset, 25 + 5 + 514);
       },
       true,
       {"Invalid field length for field Name in table header (600)"},  // Verifying keeps the length.
       0},
      {"length on an integer", with([](auto& f) { f[0].Length = 4; }), {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid field length for field ID in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetFieldDefinitionByPos(1)->Length, 0); }},
      // A type code no type has sizes its value by Length: the repair measures the following offsets with the
      // cleared length, as the check then does.
      {"length on an undefined type code", raw([](auto& f) { f[0] = Field("ID", 169, 4); }), {}, {},
       ZODAVE_HEADERCORRUPT,
       {"Invalid field length for field ID in table header, error fixed",
        "Invalid field offset for field Name in table header, error fixed",
        "Invalid field offset for field Memo in table header, error fixed",
        "Invalid physical record length in table header, error fixed"},
       [](TZODAVEDataFile& file) {
         // Clearing the length takes the size from 4 to 0, so Name moves from 25 + 4 + 1 = 30 to
         // 25 + 0 + 1 = 26.
         EXPECT_EQ(file.GetFieldDefinitionByPos(1)->DataSize, 0);
         EXPECT_EQ(file.GetFieldDefinitionByPos(2)->Offset, 26);
       },
       true,
       {"Invalid field length for field ID in table header"},  // Verifying keeps the length and the sizes.
       0},
      {"bad default and maximum", with([](auto& f) {
         // Neither text can be read as an integer, and the repair empties both values instead of
         // replacing them.
         f[0].Default = "abc";
         f[0].Maximum = "x";
       }),
       {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid default value for field ID in table header, error fixed",
        "Invalid maximum value for field ID in table header, error fixed"},
       [](TZODAVEDataFile& file) {
         EXPECT_EQ(file.GetFieldDefinitionByPos(1)->Default, "");
         EXPECT_EQ(file.GetFieldDefinitionByPos(1)->Maximum, "");
       }},
      {"decimals, offset and number", with([](auto& f) {
         f[0].Decimals = 2;
         // One more than the right offset of 30. The sizes are untouched, so Memo's offset stays
         // valid and gets no line.
         f[1].Offset = 31;
         f[2].FieldNum = 9;
       }),
       {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid field decimals for field ID in table header, error fixed",
        "Invalid field offset for field Name in table header, error fixed",
        "Invalid field number for field Memo in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetFieldDefinitionByPos(3)->FieldNum, 3); }},
      {"unknown data type", with([](auto& f) { f[0].DataType = 0; }), {}, {}, ZODAVE_HEADERCORRUPT,
       {"Invalid field data type (Unknown) for field ID in table header, error cannot be fixed",
        "Invalid field offset for field Name in table header, error fixed",
        "Invalid field offset for field Memo in table header, error fixed",
        "Invalid physical record length in table header, error fixed"},
       {}, false, {}, 0},
      {"2.5 records more than counted", sound, {},
       [](std::string& bytes) { bytes.append(2 * 56 + 28, '\0'); }, ZODAVE_HEADERCORRUPT,
       {"Physical records not aligned on even record size boundaries, error fixed",
        "Physical record count not correct, error fixed"},
       [](TZODAVEDataFile& file) {
         // One past the last record: two whole records of 56 bytes remain.
         EXPECT_EQ(file.Header().NextEndingRecord, 3);
         // The trailing 28 bytes, half a record, are cut off. This runs before the test writes the
         // header, so the repair itself has already changed the size.
         EXPECT_EQ(file.GetSize(), 512 + 3 * 768 + 2 * 56);
       },
       true, {}, 0},
      {"free pointer beyond the records and BLOB count", sound,
       [](TZODAVEDataFile& file) { file.SetNextFreeRecordNumber(5); },
       [](std::string& bytes) { bytes[49] = 2; }, ZODAVE_HEADERCORRUPT,
       {"Invalid next free record pointer, error fixed", "Invalid BLOB field count in table header, error fixed"},
       [](TZODAVEDataFile& file) { EXPECT_EQ(file.GetBlobFieldCount(), 1); }},
      {"a sound table loses its free chain", sound, [](TZODAVEDataFile& file) { file.SetNextFreeRecordNumber(1); },
       {}, 0, {}, [](TZODAVEDataFile& file) { EXPECT_EQ(file.Header().NextFreeRecord, 0); }},
      {"a locale the system lacks", sound, {},
       [](std::string& bytes) { bytes[189] = 0x7F; bytes[190] = 0x7F; }, ZODAVE_CANNOTLOADLDDRV, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTable(c.fields(), c.records, c.damage);
    // Patches the closed file, for damage that the writing code would not produce from its own
    // definitions.
    if (c.bytes) {
      std::string bytes = test_support::ReadFileBytes(path_);
      c.bytes(bytes);
      test_support::WriteFileBytes(path_, bytes);
    }
    auto file = Open();
    EXPECT_EQ(EngineErrorOf([&] { file->CheckHeader(); }), c.check_error);
    if (c.check_error != 0) {
      EXPECT_EQ(engine_.LastErrorContext().table_name, "parts");
      EXPECT_EQ(engine_.LastErrorContext().database_name, "stock");
    }

    // Verify only: the same lines without their suffixes, and nothing changed.
    const TZODAVEHeaderBytes before = file->GetHeader();
    const std::string file_before = test_support::ReadFileBytes(path_);
    TFakeCursor verify;
    // Returns true only when there is nothing to report, so even a fully repaired table gives
    // false.
    EXPECT_EQ(file->RepairHeader(&verify, true), c.lines.empty());
    std::vector<std::string> expected_verify = c.verify_lines;
    if (expected_verify.empty()) {
      // Cutting at the last ", error" removes both ", error fixed" and ", error cannot be fixed".
      for (const std::string& line : c.lines) expected_verify.push_back(line.substr(0, line.rfind(", error")));
    }
    EXPECT_EQ(verify.lines, expected_verify);
    EXPECT_EQ(file->GetHeader(), before);
    EXPECT_EQ(test_support::ReadFileBytes(path_), file_before);

    TFakeCursor repair;
    EXPECT_EQ(file->RepairHeader(&repair, false), c.lines.empty());
    EXPECT_EQ(repair.lines, c.lines);
    EXPECT_EQ(file->GetVersionNum(), 6);
    // Holds for every row, including the sound one: a repair drops the chain of free records
    // without a line about it.
    EXPECT_EQ(file->Header().NextFreeRecord, 0);
    // The repair leaves header and definitions dirty even when it found nothing; the two write
    // calls below put them on disk.
    EXPECT_TRUE(file->HeaderIsDirty());
    EXPECT_TRUE(file->FieldsAreDirty());
    if (c.after) c.after(*file);
    file->WriteHeader(true);
    file->WriteFieldDefinitions();
    // Closes the repaired object first, so that the last check sees what was stored and not what
    // was in memory.
    file.reset();
    auto repaired = Open();
    // The repair leaves the locale alone, so that row fails with the same error as before.
    const uint16_t expected_after =
        c.check_error == ZODAVE_CANNOTLOADLDDRV ? ZODAVE_CANNOTLOADLDDRV : (c.fixable ? 0 : ZODAVE_HEADERCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { repaired->CheckHeader(); }), expected_after);
  }
}

}  // namespace
}  // namespace orvelle::db
