/*
 * Reads a server cursor's current values and hands them to the shared block writers, which own the
 * byte layout. For most blocks one function fills a plain structure and a second one passes it to
 * a writer of the same name, chosen by its argument types. Nothing is kept between calls, so a
 * reply must pack its blocks after the operation whose outcome they report.
 */
#include "db/server/requests/cursor_blocks.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_header.h"
#include "db/engine/tables/index_file.h"

namespace orvelle::db {

TZODAVECursorState CursorStateOf(TZODAVECursor& cursor) {
  TZODAVECursorState state;
  state.record_number = cursor.RecordNumber();
  state.physical_record_number = cursor.PhysicalRecordNumber();
  state.record_count = cursor.RecordCount();
  state.physical_records_used = cursor.PhysicalRecordsUsed();
  state.last_auto_inc_id = cursor.LastAutoIncID();
  state.last_updated = cursor.LastUpdated();
  state.total_record_count = cursor.TotalRecordCount();
  // GetBookmark gets a bare pointer, so the buffer must already have BookmarkSize bytes.
  state.bookmark.assign(static_cast<size_t>(cursor.BookmarkSize()), 0);
  cursor.GetBookmark(state.bookmark.data());
  state.bof = cursor.IsBOF();
  state.eof = cursor.IsEOF();
  return state;
}

void PackCursorInfo(TZODAVEFrameWriter& out, TZODAVECursor& cursor) { PackCursorState(out, CursorStateOf(cursor)); }

// Each header is fetched before the definitions it counts: the data header's FieldCount bounds the
// field loop, and the index header's IndexCount bounds the index loop. The password comes out of
// the same call as the data header.
TZODAVETableStructure TableStructureOf(TZODAVECursor& cursor, bool may_write) {
  TZODAVETableStructure table;
  table.read_only = !may_write || cursor.ReadOnly();
  table.marked_read_only = cursor.MarkedReadOnly();
  TZODAVEDataHeader data_header;
  cursor.GetDataHeader(data_header, table.password);
  table.data_header = PackDataHeader(data_header);
  for (uint16_t pos = 1; pos <= data_header.FieldCount; ++pos) {
    TZODAVEFieldDefinition field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    // Only this copy loses its tree pointer; an address in the server's memory would mean nothing
    // to the client.
    field.ExpressionTokens = nullptr;
    table.fields.push_back(std::move(field));
  }
  TZODAVEIndexHeader index_header;
  cursor.GetIndexHeader(index_header);
  const std::array<uint8_t, kIndexHeaderBytes> index_bytes = PackIndexHeader(index_header);
  std::copy(index_bytes.begin(), index_bytes.end(), table.index_header.begin());
  // The bound is inclusive, and the text index is added apart from the count. An IndexCount of 2
  // gives positions 0, 1 and 2 and then the text index, four entries in all.
  for (uint8_t pos = 0; pos <= index_header.IndexCount; ++pos) table.indexes.push_back(cursor.GetIndexDefinition(pos));
  table.indexes.push_back(cursor.GetIndexDefinition(kTextIndexPos));
  TZODAVEBlobHeader blob_header;
  cursor.GetBlobHeader(blob_header);
  const std::array<uint8_t, kBlobHeaderBytes> blob_bytes = PackBlobHeader(blob_header);
  std::copy(blob_bytes.begin(), blob_bytes.end(), table.blob_header.begin());
  return table;
}

// The structure is built alike for every client; client_version matters only to the writer.
void PackTableInfo(TZODAVEFrameWriter& out, TZODAVECursor& cursor, bool may_write, int64_t client_version) {
  PackTableStructure(out, TableStructureOf(cursor, may_write), client_version);
}

TZODAVEResultSetInfo ResultSetInfoOf(const TZODAVECursor& cursor, int32_t handle) {
  return {.cursor_handle = handle,
          .table_name = cursor.TableName(),
          .exclusive = cursor.Exclusive(),
          .temporary = cursor.Temporary(),
          .result_set = cursor.ResultSet(),
          .source_table = cursor.SourceTable()};
}

void PackResultSetInfo(TZODAVEFrameWriter& out, const TZODAVECursor& cursor, int32_t handle) {
  PackResultSetInfo(out, ResultSetInfoOf(cursor, handle));
}

// Takes the logical fields, where TableStructureOf takes the physical ones, and leaves the tree
// pointers in place because the writer needs the trees. The list borrows those trees, so it must
// not outlive this call.
void PackResultSetFields(TZODAVEFrameWriter& out, TZODAVECursor& cursor, int64_t client_version) {
  std::vector<TZODAVEFieldDefinition> fields;
  fields.reserve(cursor.FieldCount());
  // Copies that point at the cursor's own trees: the writer packs (a copy of) each tree and changes none.
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) fields.push_back(cursor.GetFieldDefinitionByPos(pos));
  PackResultSetFields(out, fields, client_version);
}

TZODAVETextIndexParams TextIndexParamsOf(TZODAVECursor& cursor) {
  TZODAVETextIndexParams params;
  // Must come before the three accessors below, which read the parameters it fetches.
  cursor.GetTextIndexParams();
  const TZODAVELocaleStringList& words = cursor.TextStopWords();
  // Makes the list present even when there are no stop words, so an empty list stays distinct from
  // one that was not given.
  params.stop_words.emplace();
  for (int i = 0; i < words.Count(); ++i) params.stop_words->push_back(words[i]);
  params.space_chars = cursor.TextSpaceChars();
  params.include_chars = cursor.TextIncludeChars();
  return params;
}

void PackTextIndexParams(TZODAVEFrameWriter& out, TZODAVECursor& cursor) {
  PackTextIndexParams(out, TextIndexParamsOf(cursor));
}

}  // namespace orvelle::db
