// A remote cursor's changed BLOB values against the real server program: a record write stores the cursor's
// changed values, so values changed on several record buffers of one cursor at once (new records, opened, written
// and only then appended one after another) are refused with 8963 before anything is sent, and the table read back
// through the server holds each record's own value once each is opened, appended and freed before the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/server/tests/support/load_admin.h"
#include "db/server/tests/support/load_driver.h"
#include "platform/testing/temp_dir.h"
#include "dbserver_run.h"
#include "session_rig.h"

namespace orvelle::db {
namespace {

using server_test::Dbserver;
using server_test::kAdminPassword;
using session_rig::EngineErrorOf;
using session_rig::SessionRig;
using RemoteBlobRecord = std::vector<uint8_t>;

enum : uint16_t { kRemoteBlobID = 1, kRemoteBlobBody = 4 };

// Data bytes of a block of LoadItems (512-byte blocks less the 18-byte block header).
constexpr int32_t kRemoteBlobCapacity = 512 - 18;

std::string RemoteBlobText(size_t size, char seed) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return text;
}

RemoteBlobRecord NewRemoteBlobItem(TZODAVECursor& cursor, int32_t id) {
  RemoteBlobRecord record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, id);
  cursor.PutField(kRemoteBlobID, record.data(), bytes);
  return record;
}

// Replaces Body of the record buffer; the value stays open until FreeBlob.
void PutRemoteBlobBody(TZODAVECursor& cursor, RemoteBlobRecord& record, const std::string& body) {
  cursor.OpenBlob(kRemoteBlobBody, record.data(), kBlobOpenReadWrite, false, false);
  cursor.PutBlob(kRemoteBlobBody, record.data(), 0, reinterpret_cast<const uint8_t*>(body.data()),
                 static_cast<int32_t>(body.size()), false);
  cursor.TruncateBlob(kRemoteBlobBody, record.data(), static_cast<int32_t>(body.size()), false);
}

// Every row's ID and Body in the order of the primary index, read through a cursor of its own.
std::vector<std::pair<int32_t, std::string>> ReadRemoteBlobItems(TZODAVEDatabaseManager& database) {
  std::vector<std::pair<int32_t, std::string>> rows;
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(load::kLoadItems);
  cursor.OpenCursor();
  cursor.SetToBegin();
  RemoteBlobRecord record(static_cast<size_t>(cursor.RecordSize()), 0);
  while (cursor.GetNextRecord(record.data()) == 0) {
    uint8_t id[8] = {};
    bool blank = true;
    cursor.GetField(kRemoteBlobID, record.data(), blank, id);
    const int32_t size = cursor.OpenBlob(kRemoteBlobBody, record.data(), kBlobOpenRead, false, false);
    std::string body(static_cast<size_t>(size), '\0');
    const int32_t got = cursor.GetBlob(kRemoteBlobBody, record.data(), 0, reinterpret_cast<uint8_t*>(body.data()),
                                       size, false);
    body.resize(static_cast<size_t>(got));
    cursor.FreeBlob(kRemoteBlobBody, record.data(), false, false);
    rows.emplace_back(GetLittleEndian<int32_t>(id), body);
  }
  cursor.Destroy();
  return rows;
}

TEST(RemoteBlobValues, ChangedValuesOfSeveralRecordBuffersAreRefusedAndEachRecordStoresItsOwn) {
  struct RemoteBlobCase {
    const char* name;
    std::vector<std::string> bodies;  // One new record each.
  };
  const RemoteBlobCase cases[] = {
      {"two new records, the second longer than a block", {"kurz", RemoteBlobText(2 * kRemoteBlobCapacity + 7, 'a')}},
      {"three new records, one emptied",
       {RemoteBlobText(kRemoteBlobCapacity + 1, 'k'), "", RemoteBlobText(40, 'q')}},
  };
  test_support::TempDir data("orvelle-remote-blobs");
  load::MakeLoadTables(data.path(), 1);
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  const load::LoadTarget target{.port = server.main_port(), .user = "Admin", .password = kAdminPassword};
  load::ServeLoadDatabase(server.admin_port(), kAdminPassword, data.path(), target, 2);
  SessionRig rig(server.main_port(), "Admin", kAdminPassword);
  rig.Open();
  TZODAVEDatabaseManager& database = rig.session.OpenDatabase(target.database, "", false);
  TZODAVECursor& items = TZODAVECursor::Create(database);
  items.SetTableName(load::kLoadItems);
  items.OpenCursor();
  std::vector<std::pair<int32_t, std::string>> expected;
  int32_t next_id = 1;
  for (const RemoteBlobCase& test : cases) {
    SCOPED_TRACE(test.name);
    const int32_t first_id = next_id;
    std::vector<RemoteBlobRecord> records;
    for (const std::string& body : test.bodies) {
      records.push_back(NewRemoteBlobItem(items, next_id++));
      PutRemoteBlobBody(items, records.back(), body);
    }
    for (RemoteBlobRecord& record : records) {
      EXPECT_EQ(EngineErrorOf([&] { items.AppendRecord(record.data()); }), ZODAVE_MEMOCORRUPT);
    }
    for (RemoteBlobRecord& record : records) items.FreeBlob(kRemoteBlobBody, record.data(), false, false);
    EXPECT_EQ(ReadRemoteBlobItems(database), expected) << "nothing of the refused appends stored";
    // The sound sequence: each record's value opened, the record appended, the value freed, then the next.
    for (size_t i = 0; i < test.bodies.size(); ++i) {
      RemoteBlobRecord record = NewRemoteBlobItem(items, first_id + static_cast<int32_t>(i));
      PutRemoteBlobBody(items, record, test.bodies[i]);
      items.AppendRecord(record.data());
      items.FreeBlob(kRemoteBlobBody, record.data(), false, false);
      expected.emplace_back(first_id + static_cast<int32_t>(i), test.bodies[i]);
    }
    EXPECT_EQ(ReadRemoteBlobItems(database), expected);
  }
  items.Destroy();
  rig.session.CloseDatabase(database);
  rig.session.Logout();
}

}  // namespace
}  // namespace orvelle::db
