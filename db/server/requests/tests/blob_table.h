// The BLOB table of the remote BLOB and stream tests, made and read through a local session on the folder the real
// server program serves (a shared open beside the server's):
//
//   field  name  type          index
//   1      ID    INTEGER       ByID (primary, unique)
//   2      Body  BLOB memo     none
//   3      Data  BLOB graphic  none
//
// The same layout as the cursor tests' memo table (memo_table.h), whose helpers work on local and remote cursors
// alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::request_tests {

using engine_testing::kMemoBody;
using engine_testing::kMemoData;
using engine_testing::kMemoID;

// A record's values as the tests compare them: Body and Data ("" when null or empty).
using BlobRow = std::pair<std::string, std::string>;
using BlobRows = std::map<int32_t, BlobRow>;

// A local session with the folder open as a database; its cursors go with it.
class LocalFolder {
 public:
  explicit LocalFolder(const std::string& folder) {
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session_ = &engine_.StartSession();
    database_ = &session_->OpenDatabase("Local", folder, false);
  }
  ~LocalFolder() {
    database_->Reset(/*reset_cursors=*/true);
    session_->CloseDatabase(*database_);
    engine_.CloseSession(*session_);
  }
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;

  TZODAVECursor& Cursor(const std::string& table) {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database_);
    cursor.SetTableName(table);
    return cursor;
  }

 private:
  TZODAVEEngineManager engine_;
  TZODAVESessionManager* session_ = nullptr;    // The engine's.
  TZODAVEDatabaseManager* database_ = nullptr;  // The session's.
};

// Creates the BLOB table `table` in `folder` (BLOB blocks of 512 bytes; Body compressed at `body_compression`).
inline void MakeBlobTable(const std::string& folder, const std::string& table = "notes",
                          uint8_t body_compression = 0) {
  LocalFolder local(folder);
  TZODAVECursor& creator = local.Cursor(table);
  creator.SetExclusive(true);
  TZODAVEFieldDefinition body = engine_testing::Field(kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo);
  body.Compression = body_compression;
  std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(kMemoID, "ID", kDataTypeInteger), body,
                                             engine_testing::Field(kMemoData, "Data", kDataTypeBlob, 0,
                                                                   kSubTypeGraphic)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = engine_testing::Index("ByID", {kMemoID}, /*unique=*/true);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
}

// Appends a record through `cursor` (local or remote); a value left out stays null.
inline void AppendBlobRow(TZODAVECursor& cursor, int32_t id, const std::optional<std::string>& body,
                          const std::optional<std::string>& data) {
  std::vector<uint8_t> record = engine_testing::NewMemoRecord(cursor, id);
  if (body) engine_testing::SetBlobBytes(cursor, record, kMemoBody, *body);
  if (data) engine_testing::SetBlobBytes(cursor, record, kMemoData, *data);
  cursor.AppendRecord(record.data());
  if (body) cursor.FreeBlob(kMemoBody, record.data(), false, false);
  if (data) cursor.FreeBlob(kMemoData, record.data(), false, false);
}

inline int32_t RowID(TZODAVECursor& cursor, const std::vector<uint8_t>& record) {
  uint8_t bytes[8] = {};
  bool blank = true;
  cursor.GetField(kMemoID, record.data(), blank, bytes);
  return GetLittleEndian<int32_t>(bytes);
}

// Every record of the cursor's view with its values.
inline BlobRows ReadBlobRows(TZODAVECursor& cursor) {
  BlobRows rows;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    rows[RowID(cursor, record)] = {engine_testing::BlobBytes(cursor, record, kMemoBody),
                                   engine_testing::BlobBytes(cursor, record, kMemoData)};
  }
  return rows;
}

// The table's records and values as a local session reads them.
inline BlobRows LocalBlobRows(const std::string& folder, const std::string& table = "notes") {
  LocalFolder local(folder);
  TZODAVECursor& cursor = local.Cursor(table);
  cursor.OpenCursor();
  return ReadBlobRows(cursor);
}

// `size` bytes running through every byte value, zero among them.
inline std::string BinaryBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

}  // namespace orvelle::db::request_tests
