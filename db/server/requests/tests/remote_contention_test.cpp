// Two remote clients contend for a record and for a table inside a transaction as two local processes do: a record
// another session holds locked refuses a lock (an edit's start) and a delete with 10258 (ZODAVE_RECLOCKFAILED); a
// table inside another session's transaction refuses a write with 10227 (ZODAVE_WRITELOCK) once the write lock's
// time-out has passed, and takes it after the commit or the rollback. Each case runs against the real server
// program (its lock time-outs set to one second through its settings file) and against a server in this process,
// where the server's worker threads and the lock table they share run under the thread sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "remote_shop.h"
#include "requests_rig.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::LocalRows;
using request_tests::PutRow;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::RemoteUser;
using request_tests::Row;
using request_tests::RowNumber;
using session_rig::NameList;

constexpr const char* kOneSecondLocks = "TableReadLockTimeout=1\nTableWriteLockTimeout=1\nTableTransLockTimeout=1\n";

// One side of the contention: a remote session's database "Shop" and a cursor on its table "Items".
struct Side {
  TZODAVEDatabaseManager& database;
  TZODAVECursor& cursor;
};

std::vector<uint8_t> NewRow(TZODAVECursor& cursor, const Row& row) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  PutRow(cursor, record, row);
  return record;
}

// Reads record `number`, then again with its lock (the lock's read compares the record with the one read), as an
// edit starts.
std::vector<uint8_t> StartEdit(TZODAVECursor& cursor, int32_t number) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  EXPECT_TRUE(cursor.SetToRecordNumber(number));
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
  return record;
}

// The table "Items" of three rows; `folder` holds it. Mine locks record 2, theirs meets the lock.
void ContendForARecord(Side mine, Side theirs, const std::string& folder) {
  StartEdit(mine.cursor, 2);
  std::vector<uint8_t> record(static_cast<size_t>(theirs.cursor.RecordSize()), 0);
  ASSERT_TRUE(theirs.cursor.SetToRecordNumber(2));
  EXPECT_EQ(theirs.cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0) << "reading needs no lock";
  EXPECT_EQ(EngineErrorOf([&] { theirs.cursor.GetCurrentRecord(record.data(), /*lock_it=*/true); }),
            ZODAVE_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorOf([&] { theirs.cursor.DeleteRecord(record.data()); }), ZODAVE_RECLOCKFAILED);
  EXPECT_EQ(LocalRows(folder), Expected(3)) << "nothing of theirs was written";

  mine.cursor.CancelRecord();
  EXPECT_EQ(theirs.cursor.GetCurrentRecord(record.data(), /*lock_it=*/true), 0) << "free once mine ended its edit";
  std::vector<uint8_t> changed = record;
  PutRow(theirs.cursor, changed, {2, "Changed", 222});
  theirs.cursor.ModifyRecord(changed.data(), /*unlock_it=*/true);
  std::vector<Row> expected = Expected(3);
  expected[1] = {2, "Changed", 222};
  EXPECT_EQ(LocalRows(folder), expected);
}

// Mine writes inside a transaction (database-wide, or restricted to Items); theirs waits for the write lock, fails
// with 10227, and writes once mine's transaction ended (by commit, or by rollback).
void ContendForATableInATransaction(Side mine, Side theirs, const std::string& folder) {
  struct Case {
    const char* name;
    bool restricted;
    bool commit;
  };
  const Case cases[] = {{"database-wide, committed", false, true},
                        {"restricted to Items, committed", true, true},
                        {"database-wide, rolled back", false, false}};
  std::vector<Row> expected = LocalRows(folder);
  int32_t next_id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NameList items({"Items"});
    mine.database.StartTransaction(/*no_remote_call=*/false, c.restricted ? &items : nullptr);
    ASSERT_TRUE(mine.database.InTransaction());
    const Row mine_row{++next_id, "Mine", 1};
    mine.cursor.AppendRecord(NewRow(mine.cursor, mine_row).data());
    const Row their_row{++next_id, "Theirs", 2};
    EXPECT_EQ(EngineErrorOf([&] { theirs.cursor.AppendRecord(NewRow(theirs.cursor, their_row).data()); }),
              ZODAVE_WRITELOCK);
    EXPECT_EQ(LocalRows(folder), expected) << "the transaction's row is not on disk yet, theirs never";
    EXPECT_EQ(ReadForwards(theirs.cursor), expected) << "theirs reads the committed rows meanwhile";

    if (c.commit) {
      mine.database.CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
      expected.push_back(mine_row);
    } else {
      mine.database.RollbackTransaction(/*no_remote_call=*/false);
    }
    EXPECT_FALSE(mine.database.InTransaction());
    theirs.cursor.AppendRecord(NewRow(theirs.cursor, their_row).data());
    expected.push_back(their_row);
    EXPECT_EQ(LocalRows(folder), expected);
  }
}

// Two administrator sessions on a dbserver whose table locks wait one second; theirs retries a record lock once.
struct TwoClients {
  TwoClients() : shop(3, kOneSecondLocks) {
    if (shop.server.main_port() == 0) return;
    second = std::make_unique<RemoteUser>(shop, "Admin", 0);
    second->rig.session.SetLockRetries(1);
    second->rig.session.SetLockWait(1);
    mine = &shop.Cursor();
    mine->OpenCursor();
    theirs = &second->Cursor();
    theirs->OpenCursor();
  }
  Side Mine() { return {*shop.database, *mine}; }
  Side Theirs() { return {*second->database, *theirs}; }

  RemoteShop shop;
  std::unique_ptr<RemoteUser> second;
  TZODAVECursor* mine = nullptr;    // Borrowed from shop's database.
  TZODAVECursor* theirs = nullptr;  // Borrowed from second's database.
};

TEST(RemoteContention, ARecordAnotherClientHoldsLockedIsRefusedAsBetweenTwoProcesses) {
  TwoClients clients;
  ORVELLE_REQUIRE_SERVER(clients.shop.server);
  ContendForARecord(clients.Mine(), clients.Theirs(), clients.shop.folder.path());
}

TEST(RemoteContention, ATableInsideAnotherClientsTransactionRefusesWritesAsBetweenTwoProcesses) {
  TwoClients clients;
  ORVELLE_REQUIRE_SERVER(clients.shop.server);
  ContendForATableInATransaction(clients.Mine(), clients.Theirs(), clients.shop.folder.path());
}

// The same cases on a server in this process (lock waits of one second), two sessions of Anna.
class InProcessContention : public requests_rig::InProcessShopServer {
 protected:
  void SetUp() override {
    request_tests::MakeTable(shop_.path(), "Items", 3);
    StartServer({});
    for (Session* session : {&mine_, &theirs_}) {
      session->client = std::make_unique<requests_rig::Client>(Port(), "Anna", "a", kTrafficPassword);
      session->database = &session->client->session.OpenDatabase("Shop", "", false);
      session->cursor = &TZODAVECursor::Create(*session->database);
      session->cursor->SetTableName("Items");
      session->cursor->OpenCursor();
    }
    theirs_.client->session.SetLockRetries(1);
    theirs_.client->session.SetLockWait(1);
  }
  void TearDown() override {
    for (Session* session : {&mine_, &theirs_}) {
      if (session->client) session->client->session.Logout();
      session->client.reset();
    }
    InProcessShopServer::TearDown();
  }

  struct Session {
    std::unique_ptr<requests_rig::Client> client;
    TZODAVEDatabaseManager* database = nullptr;  // Borrowed from the client's session.
    TZODAVECursor* cursor = nullptr;             // Borrowed from the database.
    Side side() { return {*database, *cursor}; }
  };
  Session mine_;
  Session theirs_;
};

TEST_F(InProcessContention, ARecordAnotherClientHoldsLockedIsRefused) {
  ContendForARecord(mine_.side(), theirs_.side(), shop_.path());
}

TEST_F(InProcessContention, ATableInsideAnotherClientsTransactionRefusesWrites) {
  ContendForATableInATransaction(mine_.side(), theirs_.side(), shop_.path());
}

}  // namespace
}  // namespace orvelle::db
