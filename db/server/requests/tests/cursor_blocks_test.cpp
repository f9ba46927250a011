// The server end of the shared blocks against the client end: a cursor's state, its table's structure, its
// result-set description and fields and its full-text parameters written from a real cursor and read back as a
// client reads them, at client versions on both sides of the password gate, and the read-only rule of the rights.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/server/requests/cursor_blocks.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendMemo;
using engine_testing::CursorRig;
using engine_testing::MemoTableShape;
using engine_testing::OpenMemoTable;

// What one reply carries, read back by the client end.
struct Reply {
  explicit Reply(TZODAVEEngineManager& engine) : in(engine) { out.BeginPack(); }
  TZODAVEFrameReader& Read() {
    bytes.assign(out.Data() + kMessageHeaderSize, out.Data() + kMessageHeaderSize + out.ParamSize());
    in.Reset(bytes.data(), static_cast<int32_t>(bytes.size()));
    return in;
  }
  TZODAVEFrameWriter out;
  std::vector<uint8_t> bytes;
  TZODAVEFrameReader in;
};

TEST(CursorBlocks, ACursorsBlocksReadBackAsTheClientReadsThem) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenMemoTable(rig, MemoTableShape{.text_index = true});
  for (int32_t id = 1; id <= 5; ++id) AppendMemo(cursor, id, "text " + std::to_string(id));
  cursor.SetToBegin();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.GetNextRecord(record.data());
  cursor.GetNextRecord(record.data());
  for (const int64_t version : {int64_t{41500}, int64_t{41600}, int64_t{45100}}) {
    for (const bool may_write : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (may_write ? " writer" : " reader"));
      Reply reply(rig.engine);
      PackResultSetInfo(reply.out, cursor, 17);
      PackTableInfo(reply.out, cursor, may_write, version);
      PackCursorInfo(reply.out, cursor);
      PackResultSetFields(reply.out, cursor, version);
      PackTextIndexParams(reply.out, cursor);
      TZODAVEFrameReader& in = reply.Read();

      const TZODAVEResultSetInfo info = UnpackResultSetInfo(in);
      EXPECT_EQ(info.cursor_handle, 17);
      EXPECT_EQ(info.table_name, "notes");
      const TZODAVETableStructure table = UnpackTableStructure(in, rig.engine, version);
      EXPECT_EQ(table.read_only, !may_write);
      ASSERT_EQ(table.fields.size(), 3u);
      for (uint16_t pos = 1; pos <= 3; ++pos) {
        EXPECT_EQ(PackFieldDefinition(table.fields[pos - 1], TDefinitionForm::kWhole),
                  PackFieldDefinition(cursor.GetPhysicalFieldDefinitionByPos(pos), TDefinitionForm::kWhole));
      }
      // The primary index, no secondary one, the full-text slot.
      ASSERT_EQ(table.indexes.size(), 2u);
      EXPECT_EQ(PackIndexDefinition(table.indexes[0]), PackIndexDefinition(cursor.GetIndexDefinition(0)));
      EXPECT_EQ(PackIndexDefinition(table.indexes[1]), PackIndexDefinition(cursor.GetIndexDefinition(kTextIndexPos)));
      EXPECT_FALSE(table.indexes[1].IndexName.empty());
      EXPECT_EQ(UnpackDataHeader(table.data_header).RecordCount, 5);
      const TZODAVECursorState state = UnpackCursorState(in, cursor.BookmarkSize());
      EXPECT_EQ(state, CursorStateOf(cursor));
      EXPECT_EQ(state.record_number, 2);
      EXPECT_EQ(state.record_count, 5);
      const TZODAVEResultSetFields fields = UnpackResultSetFields(in, rig.engine, version);
      ASSERT_EQ(fields.fields.size(), 3u);
      EXPECT_EQ(fields.fields[1].FieldName, "Body");
      const TZODAVETextIndexParams text = UnpackTextIndexParams(in, rig.engine);
      EXPECT_EQ(text, TextIndexParamsOf(cursor));
      ASSERT_TRUE(text.stop_words.has_value());
      EXPECT_FALSE(text.stop_words->empty());
      EXPECT_EQ(in.Remaining(), 0);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
