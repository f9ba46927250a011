// What the request tests share: a test table of rows made through a local session in a folder, the real server
// program (dbserver on 127.0.0.1) serving that folder as the database "Shop", and remote sessions on it.
//
//   field  name  type             index
//   1      ID    INTEGER          ByID (primary, unique)
//   2      Name  VARCHAR(20)      ByName (1, not unique; names sort in the reverse order of the IDs)
//   3      Qty   INTEGER          none
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/remote/tests/dbserver_run.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::request_tests {

using server_test::Dbserver;
using server_test::kAdminPassword;
using session_rig::EngineErrorOf;
using session_rig::SessionRig;

constexpr uint16_t kFieldID = 1;
constexpr uint16_t kFieldName = 2;
constexpr uint16_t kFieldQty = 3;

// One row of the test table.
struct Row {
  int32_t id = 0;
  std::string name;
  int32_t qty = 0;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.id << ", " << row.name << ", " << row.qty << "}";
}

inline TZODAVEFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type, uint16_t length = 0) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = name;
  field.DataType = type;
  field.Length = length;
  return field;
}

inline TZODAVEIndexDefinition Index(const std::string& name, uint16_t key_field, bool unique) {
  TZODAVEIndexDefinition index;
  index.IndexName = name;
  index.KeyUnique = unique;
  index.KeyFields[0] = key_field;
  return index;
}

// Row i of a table of n: ID i, a name that sorts in the reverse order of the IDs, Qty i * 10.
inline Row RowNumber(int32_t i, int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "Item-%03d", n + 1 - i);
  return {i, name, i * 10};
}

inline void PutRow(TZODAVECursor& cursor, std::vector<uint8_t>& record, const Row& row) {
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, row.id);
  cursor.PutField(kFieldID, record.data(), bytes);
  std::vector<uint8_t> text(static_cast<size_t>(cursor.GetFieldDefinition(kFieldName).DataSize), 0);
  std::memcpy(text.data(), row.name.data(), std::min(row.name.size(), text.size() - 1));
  cursor.PutField(kFieldName, record.data(), text.data());
  PutLittleEndian<int32_t>(bytes, row.qty);
  cursor.PutField(kFieldQty, record.data(), bytes);
}

inline Row ReadRow(TZODAVECursor& cursor, const std::vector<uint8_t>& record) {
  Row row;
  std::vector<uint8_t> value(64, 0);
  bool blank = true;
  cursor.GetField(kFieldID, record.data(), blank, value.data());
  row.id = GetLittleEndian<int32_t>(value.data());
  std::fill(value.begin(), value.end(), uint8_t{0});
  cursor.GetField(kFieldName, record.data(), blank, value.data());
  row.name = reinterpret_cast<const char*>(value.data());
  cursor.GetField(kFieldQty, record.data(), blank, value.data());
  row.qty = GetLittleEndian<int32_t>(value.data());
  return row;
}

// Makes table `table` with rows 1 .. rows in `folder` through a local session, closed again afterwards.
// password: not empty, the table is encrypted with it.
inline void MakeTable(const std::string& folder, const std::string& table, int32_t rows,
                      const std::string& password = "") {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(table);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kFieldID, "ID", kDataTypeInteger),
                                             Field(kFieldName, "Name", kDataTypeString, 20),
                                             Field(kFieldQty, "Qty", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", kFieldID, /*unique=*/true);
  indexes[1] = Index("ByName", kFieldName, /*unique=*/false);
  creator.CreateTable(0, 1, 0, /*new_encrypted=*/!password.empty(), password, "", 1024, 512, 0, nullptr, {}, {},
                      false, fields, 1, indexes, /*leave_open=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(creator.RecordSize()), 0);
  for (int32_t i = 1; i <= rows; ++i) {
    creator.InitRecord(record.data());
    PutRow(creator, record, RowNumber(i, rows));
    creator.AppendRecord(record.data());
  }
  creator.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
}

// The rows a cursor shows from its beginning, forwards.
inline std::vector<Row> ReadForwards(TZODAVECursor& cursor) {
  std::vector<Row> rows;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) rows.push_back(ReadRow(cursor, record));
  return rows;
}

inline std::vector<Row> ReadBackwards(TZODAVECursor& cursor) {
  std::vector<Row> rows;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToEnd();
  while (cursor.GetPriorRecord(record.data()) == 0) rows.push_back(ReadRow(cursor, record));
  return rows;
}

inline std::vector<Row> Expected(int32_t n) {
  std::vector<Row> rows;
  for (int32_t i = 1; i <= n; ++i) rows.push_back(RowNumber(i, n));
  return rows;
}

// The requests a session sent, by code, from its trace records.
struct SentRequests {
  explicit SentRequests(TZODAVESessionManager& session) : session_(session) {
    session.RemoteConnection().Tracing = true;
    session.OnTrace = [this](const TZODAVETraceRecord& record) {
      if (record.EventType == 3) codes.push_back(record.RemoteRequestID);
    };
  }
  ~SentRequests() {
    session_.RemoteConnection().Tracing = false;
    session_.OnTrace = nullptr;
  }
  SentRequests(const SentRequests&) = delete;
  SentRequests& operator=(const SentRequests&) = delete;
  int Count(uint16_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
  std::vector<uint16_t> codes;

 private:
  TZODAVESessionManager& session_;  // Borrowed; outlives this.
};

// A dbserver with the database "Shop" over a folder holding the table "Items" of `rows` rows, and a remote
// session logged in as the administrator with "Shop" open. server_settings: further lines of the server's [Server]
// section.
struct RemoteShop {
  explicit RemoteShop(int32_t rows, const std::string& server_settings = {})
      : server(server_settings),
        admin(server.admin_port(), "Admin", kAdminPassword),
        rig(server.main_port(), "Admin", kAdminPassword) {
    MakeTable(folder.path(), "Items", rows);
    if (server.main_port() == 0) return;
    admin.session.SetIsEncrypted(true);  // The administration port takes enciphered connections only.
    admin.Open();
    Administration().AddRemoteDatabase("Shop", {.ServerPath = folder.path()});
    rig.Open();
    database = &rig.session.OpenDatabase("Shop", "", false);
  }
  RemoteShop(const RemoteShop&) = delete;
  RemoteShop& operator=(const RemoteShop&) = delete;
  ~RemoteShop() {
    if (database != nullptr) {
      database->Reset(/*reset_cursors=*/true);
      rig.session.CloseDatabase(*database);
    }
    rig.session.Logout();
    admin.session.Logout();
  }

  TZODAVECursor& Cursor(const std::string& table = "Items") {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    return cursor;
  }
  // The server's administration through the administration port.
  TZODAVERemoteAdministration& Administration() { return admin.session.RemoteAdministration(); }

  test_support::TempDir folder{"orvelle-remote-shop"};
  Dbserver server;
  SessionRig admin;  // On the administration port.
  SessionRig rig;    // On the main port.
  TZODAVEDatabaseManager* database = nullptr;
};

// The rows of table `table` in `folder` as a local session reads them (a shared open beside the server's).
inline std::vector<Row> LocalRows(const std::string& folder, const std::string& table = "Items") {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  std::vector<Row> rows = ReadForwards(cursor);
  cursor.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return rows;
}

// A further remote session on the shop's server with "Shop" open: the administrator, or a user the administrator
// adds with the given rights on "Shop" (a bit mask of the database rights).
struct RemoteUser {
  RemoteUser(RemoteShop& shop, const std::string& user, uint32_t rights)
      : rig(shop.server.main_port(), user, user == "Admin" ? kAdminPassword : user + "-pw") {
    if (user != "Admin") {
      TZODAVERemoteAdministration& admin = shop.Administration();
      admin.AddRemoteUser(user, {.UserPassword = user + "-pw", .MaxConnections = 10});
      admin.AddRemoteDatabaseUser("Shop", user, rights);
    }
    rig.Open();
    database = &rig.session.OpenDatabase("Shop", "", false);
  }
  ~RemoteUser() {
    database->Reset(/*reset_cursors=*/true);
    rig.session.CloseDatabase(*database);
    rig.session.Logout();
  }
  RemoteUser(const RemoteUser&) = delete;
  RemoteUser& operator=(const RemoteUser&) = delete;

  TZODAVECursor& Cursor(const std::string& table = "Items") {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    return cursor;
  }

  SessionRig rig;
  TZODAVEDatabaseManager* database = nullptr;
};

}  // namespace orvelle::db::request_tests
