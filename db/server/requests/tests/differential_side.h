// One side of the local/remote differential: the session a scripted workload runs on, either local (a folder
// database of an engine session in this process) or remote (the same database served by the dbserver program over
// 127.0.0.1 through the remote client). A step of the workload is a function over a side that returns the text of
// what it saw; the differential runs each step on both sides and compares the texts. Here too: the texts of records
// and rows the steps write, and the dump of every table of a folder (structure, the records in each index's order
// with their BLOB bytes, and each index's pages), read by a local session once the workload is over.
// Thread safety: one test thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::differential {

inline constexpr const char* kDatabaseName = "Shop";

// A session and its open database as the steps use them; the cursors the steps keep open between them, by name.
// Owns those cursors (destroyed by CloseCursors or with the side); borrows the session and the database.
class Side {
 public:
  Side(TZODAVESessionManager& session, TZODAVEDatabaseManager& database, std::string files, std::string copy_target)
      : session_(session), database_(database), files_(std::move(files)), copy_target_(std::move(copy_target)) {}
  ~Side() { CloseCursors(); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  TZODAVESessionManager& session() { return session_; }
  TZODAVEDatabaseManager& database() { return database_; }
  // A folder this side's file operations (backup, import, export) may name.
  const std::string& files() const { return files_; }
  // How a copy or a saved result names this database as its target: its folder locally, its name on a server.
  const std::string& copy_target() const { return copy_target_; }

  // The cursor kept as `key`: made and opened (shared) on `table` at its first use.
  TZODAVECursor& Cursor(const std::string& key, const std::string& table) {
    const auto found = cursors_.find(key);
    if (found != cursors_.end()) return *found->second;
    TZODAVECursor& cursor = TZODAVECursor::Create(database_);
    cursors_[key] = &cursor;
    cursor.SetTableName(table);
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    return cursor;
  }
  // Destroys the cursor kept as `key`, if any.
  void CloseCursor(const std::string& key) {
    const auto found = cursors_.find(key);
    if (found == cursors_.end()) return;
    TZODAVECursor* cursor = found->second;
    cursors_.erase(found);
    cursor->Destroy();
  }
  void CloseCursors() {
    while (!cursors_.empty()) CloseCursor(cursors_.begin()->first);
  }

 private:
  TZODAVESessionManager& session_;
  TZODAVEDatabaseManager& database_;
  std::string files_;
  std::string copy_target_;
  std::map<std::string, TZODAVECursor*> cursors_;  // Made here, destroyed here.
};

// One field of a record as text: BLOB fields as their bytes when read_blobs (the cursor must be local), else as
// "NULL" or "blob"; any other field as the SQL tests write it.
inline std::string FieldText(TZODAVECursor& cursor, uint16_t field, std::vector<uint8_t>& record, bool read_blobs) {
  const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(field);
  if (definition.DataType != kDataTypeBlob) return sql_testing::FieldText(cursor, field, record.data());
  std::vector<uint8_t> reference(static_cast<size_t>(std::max(definition.DataSize, 16)), 0);
  bool is_blank = false;
  cursor.GetField(field, record.data(), is_blank, reference.data());
  if (is_blank) return "NULL";
  if (!read_blobs) return "blob";
  const int32_t size = cursor.OpenBlob(field, record.data(), kBlobOpenRead, false, false);
  std::string bytes(static_cast<size_t>(size), '\0');
  const int32_t got = cursor.GetBlob(field, record.data(), 0, reinterpret_cast<uint8_t*>(bytes.data()), size, false);
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  cursor.FreeBlob(field, record.data(), false, false);
  return "'" + bytes + "'";
}

// A record's logical fields as text, joined by "|".
inline std::string RecordText(TZODAVECursor& cursor, std::vector<uint8_t>& record, bool read_blobs = false) {
  std::string text;
  for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
    if (field > 1) text += "|";
    text += FieldText(cursor, field, record, read_blobs);
  }
  return text;
}

// Entry `entry` of a records buffer of a cursor, as a record of its own.
inline std::vector<uint8_t> Entry(TZODAVECursor& cursor, const std::vector<uint8_t>& records, int32_t entry) {
  const size_t size = static_cast<size_t>(cursor.RecordSize());
  const auto begin = records.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(entry) * size);
  return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

// The rows a cursor shows from its beginning in its active order, one text per row, "; "-joined.
inline std::string CursorText(TZODAVECursor& cursor, bool read_blobs = false) {
  std::string text;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    if (!text.empty()) text += "; ";
    text += RecordText(cursor, record, read_blobs);
  }
  return text;
}

// Every table of the folder as a local session reads it, in name order: its fields and indexes, its records with
// their RecordIDs and BLOB bytes in the order of each index, and each index's page dump. Encrypted tables open with
// `passwords`.
inline std::string DumpTables(const std::string& folder, const std::vector<std::string>& passwords) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  for (const std::string& password : passwords) session.AddPassword(password);
  TZODAVEDatabaseManager& database = session.OpenDatabase("Dump", folder, false);
  rtl::StringList list;
  database.ListTableNames(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  std::sort(names.begin(), names.end());
  std::string dump;
  for (const std::string& name : names) {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    dump += "table " + name + " encrypted " + std::to_string(cursor.Encrypted()) + " records " +
            std::to_string(cursor.RecordCount()) + "\n";
    for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
      const TZODAVEFieldDefinition& d = cursor.GetFieldDefinition(field);
      dump += "  field " + d.FieldName + " " + std::to_string(d.DataType) + "/" + std::to_string(d.SubType) + " " +
              std::to_string(d.DataSize) + "\n";
    }
    for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
      const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(pos);
      dump += "  index " + std::to_string(pos) + " '" + index.IndexName + "' on";
      for (const uint16_t key_field : index.KeyFields) {
        if (key_field == 0) break;
        dump += " " + std::to_string(key_field);
      }
      dump += index.KeyUnique ? " unique\n" : "\n";
      cursor.SetIndexPos(pos);
      std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) {
        dump += "    #" + std::to_string(TZODAVECursor::GetRecordID(record.data())) + " " +
                RecordText(cursor, record, /*read_blobs=*/true) + "\n";
      }
      dump += cursor.DumpIndex(pos) + "\n";
    }
    cursor.Destroy();
  }
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return dump;
}

// A statement on the side's database, freed with this holder.
class Statement {
 public:
  explicit Statement(Side& side) : statement_(TZODAVEStatementManager::Create(side.database())) {}
  ~Statement() { statement_.Destroy(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  TZODAVEStatementManager* operator->() const { return &statement_; }
  TZODAVEStatementManager& operator*() const { return statement_; }

  // Prepares sql (live result wanted when `live`) and executes it with params; the result cursor, or null.
  TZODAVECursor* Run(std::string_view sql, const TZODAVEParamSet& params = {}, bool live = false) {
    statement_.SetWantLiveResult(live);
    statement_.PrepareStatement(sql, 0, 0);
    return Execute(params);
  }
  TZODAVECursor* Execute(const TZODAVEParamSet& params = {}) {
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement_.ExecuteStatement(result, params, false, plan);
    return result;
  }

 private:
  TZODAVEStatementManager& statement_;
};

}  // namespace orvelle::db::differential
