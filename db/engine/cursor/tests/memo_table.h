// A table with BLOB fields for the BLOB tests, and the few steps every such test takes through the cursor's BLOB
// operations:
//
//   field  name  type                       index
//   1      ID    INTEGER                    ByID (primary, unique)
//   2      Body  BLOB memo (compression c)  none
//   3      Data  BLOB graphic               none
//
// Values are written as a dataset does: open the field read-write on the record buffer, write the bytes, write the
// record, free the field.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {

enum : uint16_t { kMemoID = 1, kMemoBody = 2, kMemoData = 3 };

struct MemoTableShape {
  int32_t blob_block_size = 512;
  uint8_t compression = 0;  // The Body field's zlib level.
  bool exclusive = true;    // How the returned cursor is opened.
  bool text_index = false;  // Body is a field of the full-text index.
};

// Creates table `name` (closed afterwards) and opens a cursor on it.
inline TZODAVECursor& OpenMemoTable(CursorRig& rig, const MemoTableShape& shape = {},
                                    std::string_view name = "notes") {
  TZODAVECursor& creator = rig.Cursor(name);
  creator.SetExclusive(true);
  TZODAVEFieldDefinition body = Field(kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo);
  body.Compression = shape.compression;
  std::vector<TZODAVEFieldDefinition> fields{Field(kMemoID, "ID", kDataTypeInteger), body,
                                             Field(kMemoData, "Data", kDataTypeBlob, 0, kSubTypeGraphic)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {kMemoID}, /*unique=*/true);
  if (shape.text_index) indexes[kTextIndexPos] = Index("", {kMemoBody});
  creator.CreateTable(0, 1, 0, false, "", "", 1024, shape.blob_block_size, 0, nullptr, {}, {}, false, fields, 0,
                      indexes, false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(shape.exclusive);
  cursor.OpenCursor();
  return cursor;
}

// An empty record buffer of the cursor with ID set.
inline std::vector<uint8_t> NewMemoRecord(TZODAVECursor& cursor, int32_t id) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, id);
  cursor.PutField(kMemoID, record.data(), bytes);
  return record;
}

// Replaces the whole value of field in the record buffer (opened read-write, written, truncated to its length);
// the field keeps its handle until FreeBlob.
inline void SetBlobBytes(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field, std::string_view bytes) {
  cursor.OpenBlob(field, record.data(), kBlobOpenReadWrite, /*use_physical_fields=*/false, /*system_blob=*/false);
  cursor.PutBlob(field, record.data(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                 static_cast<int32_t>(bytes.size()), false);
  cursor.TruncateBlob(field, record.data(), static_cast<int32_t>(bytes.size()), false);
}

// The whole value of field in the record buffer (opened for reading and freed again when it was not open).
inline std::string BlobBytes(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field) {
  const bool was_open = cursor.ValidBlobHandle(field, record.data(), false);
  const int32_t size = was_open ? cursor.GetBlobSize(field, record.data(), false)
                                : cursor.OpenBlob(field, record.data(), kBlobOpenRead, false, false);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int32_t got =
      cursor.GetBlob(field, record.data(), 0, reinterpret_cast<uint8_t*>(bytes.data()), size, false);
  bytes.resize(static_cast<std::size_t>(got));
  if (!was_open) cursor.FreeBlob(field, record.data(), false, false);
  return bytes;
}

// Appends a record with the given Body (none: Body stays null) and returns its slot number; the cursor stands on it.
inline int32_t AppendMemo(TZODAVECursor& cursor, int32_t id, const std::optional<std::string>& body) {
  std::vector<uint8_t> record = NewMemoRecord(cursor, id);
  if (body) SetBlobBytes(cursor, record, kMemoBody, *body);
  cursor.AppendRecord(record.data());
  if (body) cursor.FreeBlob(kMemoBody, record.data(), false, false);
  return TZODAVECursor::GetRecordNo(record.data());
}

// The record the cursor stands on.
inline std::vector<uint8_t> CurrentMemoRecord(TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.GetCurrentRecord(record.data(), /*lock_it=*/false);
  return record;
}

// Replaces Body of the current record (the edit opened, written, the record modified, the field freed).
inline void ModifyMemo(TZODAVECursor& cursor, std::string_view body) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.GetCurrentRecord(record.data(), /*lock_it=*/true);
  SetBlobBytes(cursor, record, kMemoBody, body);
  cursor.ModifyRecord(record.data());
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
}

// A BLOB field's reference and signature in a record buffer.
inline int32_t BlobReferenceOf(TZODAVECursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  return GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(field).Offset + kBlobReferenceAt);
}
inline int32_t BlobSignatureOf(TZODAVECursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  return GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(field).Offset + kBlobSignatureAt);
}
inline uint8_t NullIndicatorOf(TZODAVECursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  return record[cursor.GetFieldDefinition(field).Offset];
}

// The header of block `number` as the cache holds it.
struct BlockView {
  int32_t prev = 0;
  int32_t next = 0;
  uint16_t length = 0;
  int32_t signature = 0;
  int32_t total_length = 0;
};
inline BlockView ViewBlock(TZODAVECursor& cursor, int32_t number) {
  TZODAVEBlock* block = nullptr;
  while (!cursor.GetBlock(number, /*read_ahead=*/false, 1, block)) {
  }
  const BlockView view{block->PrevNumber(), block->NextNumber(), block->Length(), block->Signature(),
                       block->TotalLength()};
  cursor.PutBlock(block);
  return view;
}

// Changes block `number` in the cache (as a damaged file would hold it).
template <typename Change>
void ChangeBlock(TZODAVECursor& cursor, int32_t number, Change change) {
  TZODAVEBlock* block = nullptr;
  while (!cursor.GetBlock(number, /*read_ahead=*/false, 1, block)) {
  }
  change(*block);
  cursor.PutBlock(block);
}

// Text of `size` bytes that compresses well.
inline std::string MemoText(std::size_t size, char seed = 'a') {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + static_cast<char>((i / 7) % 26));
  return text;
}

}  // namespace orvelle::db::engine_testing
