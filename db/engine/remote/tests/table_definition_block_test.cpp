// The create and alter values and the table definition items: written and read back member by member, and the
// bounds a receiver checks before it allocates anything (1,025 fields, 31 secondary indexes, a definition item
// longer than its 768 bytes, a count whose items the message cannot hold).
#include "db/engine/remote/table_definition_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {
namespace {

// Packs the values and definitions of a new table into a message buffer and unpacks them again,
// without a server. Items holds both ends: a test writes through its out member, and Read() then
// sets the reader over the finished parameter bytes, so all packing comes before the first read.
// One test compares each part that returns with what was sent; the other sends malformed counts
// and items and checks the error code, which RaisedBy reports as 0 when no engine error was
// raised.
uint16_t RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const EZODAVEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The parameter bytes a writer built, and a reader over them.
struct Items {
  // The reader below is constructed from the engine, so this order of members must stay.
  TZODAVEEngineManager engine;
  TZODAVEFrameWriter out;
  std::vector<uint8_t> params;
  TZODAVEFrameReader in{engine};

  Items() { out.BeginPack(); }
  // Copies the parameter bytes behind the message header and starts the reader at the first of
  // them; anything packed later is not seen.
  TZODAVEFrameReader& Read() {
    params.assign(out.Data() + kMessageHeaderSize, out.Data() + kMessageHeaderSize + out.ParamSize());
    in.Reset(params.data(), static_cast<int32_t>(params.size()));
    return in;
  }
};

// The number also goes into the name, so 2 gives "F2" and a definition that came back in the wrong
// place would not compare equal.
TZODAVEFieldDefinition IntegerField(uint16_t num) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = "F" + std::to_string(num);
  field.DataType = kDataTypeInteger;
  field.DataSize = 4;
  field.Description = "a field";
  return field;
}

TZODAVEIndexDefinition KeyIndex(std::string name, uint16_t field) {
  TZODAVEIndexDefinition index;
  index.IndexName = std::move(name);
  index.KeyFields[0] = field;
  index.KeyUnique = true;
  return index;
}

TEST(TableDefinitionBlock, ValuesAndDefinitionsReadBackMemberByMember) {
  Items items;
  const TZODAVENewTableValues values{.locale_id = 1031,
                                     .user_major_version = 2,
                                     .user_minor_version = 7,
                                     .encrypted = true,
                                     .password = "geheim",
                                     .description = "Kunden",
                                     .index_page_size = 4096,
                                     .blob_block_size = 1024,
                                     .last_auto_inc_id = 41};
  PackNewTableValues(items.out, values);
  std::vector<TZODAVEFieldDefinition> fields{IntegerField(1), IntegerField(2), IntegerField(3)};
  fields[1].ExpressionField = true;  // A flag travels; a tree never does.
  // Value-initialised, so the positions not filled in below equal a default definition.
  std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
  indexes[0] = KeyIndex("", 1);
  indexes[1] = KeyIndex("BySecond", 2);
  indexes[2] = KeyIndex("ByThird", 3);
  indexes[kTextIndexPos] = KeyIndex("Sys Text", 3);
  indexes[5] = KeyIndex("NotSent", 1);  // Beyond NumberOfIndexes: stays behind.
  // With NumberOfIndexes 2, positions 0 to 2 and the text index position travel: four items, two
  // more than the count.
  PackTableDefinition(items.out, fields, 2, indexes);

  TZODAVEFrameReader& in = items.Read();
  EXPECT_EQ(UnpackNewTableValues(in), values);
  const TZODAVETableDefinition got = UnpackTableDefinition(in, items.engine);
  EXPECT_EQ(in.Remaining(), 0);
  ASSERT_EQ(got.fields.size(), 3u);
  for (size_t i = 0; i < fields.size(); ++i) {
    // Compared as packed records, which hold the flag of a computed field but not its tree; the
    // tree pointer is checked on its own.
    EXPECT_EQ(PackFieldDefinition(got.fields[i], TDefinitionForm::kWhole),
              PackFieldDefinition(fields[i], TDefinitionForm::kWhole));
    EXPECT_EQ(got.fields[i].ExpressionTokens, nullptr);
  }
  EXPECT_TRUE(got.fields[1].ExpressionField);
  EXPECT_EQ(got.number_of_indexes, 2);
  for (const int pos : {0, 1, 2, kTextIndexPos}) EXPECT_EQ(got.indexes[pos], indexes[pos]) << pos;
  // The position that was not sent must read back as a default definition, not as leftover data.
  EXPECT_EQ(got.indexes[5], TZODAVEIndexDefinition{});
}

TEST(TableDefinitionBlock, BoundsAreRefusedBeforeAnythingIsAllocated) {
  // One valid record serves as filler for field and index items alike, so a row fails for its
  // count or length and not for a malformed record.
  const TZODAVEDefinitionRecord record = PackFieldDefinition(IntegerField(1), TDefinitionForm::kWhole);
  struct Row {
    const char* name;
    std::function<void(TZODAVEFrameWriter&)> write;
    uint16_t code;
  };
  // The 900 fields of the second row are below the limit of 1,024, so it is the lack of bytes
  // behind the count that refuses them.
  const Row rows[] = {
      {"1,025 fields",
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1025);
         // All 1,025 records are really sent; otherwise the check against the bytes left could
         // hide a missing limit.
         for (int i = 0; i < 1025; ++i) out.Pack(record.data(), static_cast<int32_t>(record.size()));
       },
       ZODAVE_REMOTEINVREQUEST},
      {"more fields than items", [&](TZODAVEFrameWriter& out) { out.PackValue<uint16_t>(900); },
       ZODAVE_REMOTEINVREQUEST},
      {"NumberOfIndexes 31",
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         out.Pack(record.data(), static_cast<int32_t>(record.size()));
         out.PackValue<uint8_t>(31);
         // 31 + 2 = 33 items, the full number for this count, so only the limit on the count is
         // broken.
         for (int i = 0; i < 33; ++i) out.Pack(record.data(), static_cast<int32_t>(record.size()));
       },
       ZODAVE_REMOTEINVREQUEST},
      {"fewer index items than NumberOfIndexes asks",
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(0);
         // A count of 3 asks for five items and one is sent. The count itself is valid, so the
         // reader fails on a missing item, with ZODAVE_UNCOMPRESS.
         out.PackValue<uint8_t>(3);
         out.Pack(record.data(), static_cast<int32_t>(record.size()));
       },
       ZODAVE_UNCOMPRESS},
      {"a definition item longer than 768 bytes",
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         // One byte more than a definition record holds.
         const std::vector<uint8_t> long_item(769, 0);
         out.Pack(long_item.data(), static_cast<int32_t>(long_item.size()));
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_UNCOMPRESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Items items;
    row.write(items.out);
    // Read() runs inside the guarded call, after the row has written its items; a message that is
    // accepted yields 0 and fails the comparison.
    EXPECT_EQ(RaisedBy([&] { UnpackTableDefinition(items.Read(), items.engine); }), row.code);
  }
}

}  // namespace
}  // namespace orvelle::db
