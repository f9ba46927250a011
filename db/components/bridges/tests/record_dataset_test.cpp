// The record object over engine record buffers of exactly RecordSize bytes (heap blocks of that size, so that
// AddressSanitizer sees any access past the record): values read and written in place, dsOldValue on the old
// buffer, RecNo as bound, writes outside editing ignored, and a second binding refreshing the open dataset.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/components/bridges/record_dataset.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const record_dataset_engine_environment = testing::RegisterEngineEnvironment();

class RecordDataSetTest : public TTableFixture {
 protected:
  // "Kunden" with Nr, Name, Betrag and a memo, open, without rows.
  TZODAVECursor& OpenTable() {
    TZODAVETable& table = NewTable("Kunden");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Name", data::ftString, 20);
    table.FieldDefs().Add("Betrag", data::ftInteger, 0);
    table.FieldDefs().Add("Notiz", data::ftMemo, 0);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    return *table.Handle();
  }

  // A record block of exactly RecordSize bytes holding Nr, Name and Betrag.
  static std::unique_ptr<uint8_t[]> Record(TZODAVECursor& cursor, int32_t nr, const std::string& name,
                                           int32_t amount) {
    auto record = std::make_unique<uint8_t[]>(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.get());
    uint8_t number[4];
    PutLittleEndian<int32_t>(number, nr);
    cursor.PutField(1, record.get(), number);
    std::vector<uint8_t> text(cursor.GetFieldDefinition(2).DataSize, 0);
    std::memcpy(text.data(), name.data(), name.size());
    cursor.PutField(2, record.get(), text.data());
    PutLittleEndian<int32_t>(number, amount);
    cursor.PutField(3, record.get(), number);
    return record;
  }
};

TEST_F(RecordDataSetTest, FieldsReadAndWriteTheEnginesBufferInPlace) {
  TZODAVECursor& cursor = OpenTable();
  const size_t size = static_cast<size_t>(cursor.RecordSize());
  std::unique_ptr<uint8_t[]> old = Record(cursor, 7, "alt", 10);
  zodavetb::TZODAVERecord record;
  for (const bool physical : {true, false}) {
    SCOPED_TRACE(physical ? "physical fields" : "cursor fields");
    std::unique_ptr<uint8_t[]> current = Record(cursor, 7, "neu", 70);
    record.BindRecord(&cursor, 1234, current.get(), old.get(), physical);
    ASSERT_TRUE(record.RecordDataSet().Active());
    EXPECT_EQ(record.RecordDataSet().PhysicalFields(), physical);
    EXPECT_EQ(record.FieldCount(), 4);
    EXPECT_EQ(record.RecNo(), 1234);
    EXPECT_EQ(record.RecordDataSet().RecordCount(), 1);
    EXPECT_EQ(record.RecordSize(), cursor.RecordSize());
    rtl::StringList names;
    record.GetFieldNames(names);
    EXPECT_EQ(names.CommaText(), "Nr,Name,Betrag,Notiz");
    EXPECT_EQ(record.GetFieldValue("Nr").AsInteger(), 7);
    EXPECT_EQ(record.GetFieldValue("Name").AsString(), "neu");
    EXPECT_TRUE(record.GetFieldValue("Notiz").IsNull());
    EXPECT_EQ(record.RecordHash().size(), 32u);
    EXPECT_EQ(record.RecordHash().find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Writes outside editing change nothing and raise nothing.
    const std::vector<uint8_t> before(current.get(), current.get() + size);
    EXPECT_FALSE(record.IsRecordEditing());
    record.SetFieldValue("Betrag", rtl::Variant(5));
    record.FieldByName("Name").SetAsString("anders");
    EXPECT_EQ(std::vector<uint8_t>(current.get(), current.get() + size), before);
    EXPECT_EQ(record.GetFieldValue("Betrag").AsInteger(), 70);

    // In edit state they go straight into the buffer; the old values read the old buffer.
    record.BeginRecordEdit();
    EXPECT_TRUE(record.IsRecordEditing());
    record.SetFieldValue("Betrag", rtl::Variant(physical ? 71 : 72));
    EXPECT_TRUE(record.Modified());
    // The slot: a flag byte at Offset, the value after it.
    EXPECT_EQ(GetLittleEndian<int32_t>(current.get() + cursor.GetFieldDefinition(3).Offset + 1),
              physical ? 71 : 72);
    EXPECT_EQ(record.FieldByName("Betrag").OldValue().AsInteger(), 10);
    EXPECT_EQ(record.FieldByName("Name").OldValue().AsString(), "alt");
    record.EndRecordEdit();
    EXPECT_FALSE(record.IsRecordEditing());
    EXPECT_EQ(record.GetFieldValue("Betrag").AsInteger(), physical ? 71 : 72);
  }
}

// A second binding of the open record object refreshes it: the same field objects now read the new buffer and
// record number; a binding with another choice of fields opens it anew.
TEST_F(RecordDataSetTest, BindingAnOpenRecordRefreshesIt) {
  TZODAVECursor& cursor = OpenTable();
  struct Case {
    const char* name;
    int32_t rec_no;
    std::string value;
  };
  const Case cases[] = {{"first", 1, "eins"}, {"second", 2, "zwei"}, {"third", 77, "drei"}};
  zodavetb::TZODAVERecord record;
  data::TField* name_field = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffers.push_back(Record(cursor, c.rec_no, c.value, 0));
    record.BindRecord(&cursor, c.rec_no, buffers.back().get(), nullptr, /*physical_fields=*/true);
    if (name_field == nullptr) name_field = &record.FieldByName("Name");
    EXPECT_EQ(&record.FieldByName("Name"), name_field);
    EXPECT_EQ(name_field->AsString(), c.value);
    EXPECT_EQ(record.RecNo(), c.rec_no);
    // Without an old buffer the old values are the current ones.
    EXPECT_EQ(name_field->OldValue().AsString(), c.value);
  }
}

}  // namespace
}  // namespace orvelle::db
