// Indexes of a remote session end to end: added and deleted through a remote cursor against the real server program
// (dbserver on 127.0.0.1); the client's copy of the definitions must match what a local session finds in the
// server's folder, also when the client's data-lost handler stops a build.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::Index;
using request_tests::kFieldID;
using request_tests::kFieldQty;
using request_tests::PutRow;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::Row;
using request_tests::SentRequests;

// The index names of the table's positions 0 .. IndexCount and its record count, as a local session on the server's
// folder sees them.
struct LocalIndexes {
  std::vector<std::string> names;
  int32_t records = 0;
  bool operator==(const LocalIndexes&) const = default;
};

LocalIndexes ReadLocalIndexes(const std::string& folder) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("Items");
  cursor.OpenCursor();
  LocalIndexes indexes;
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    indexes.names.push_back(cursor.GetIndexDefinition(static_cast<uint8_t>(pos)).IndexName);
  }
  indexes.records = cursor.TotalRecordCount();
  cursor.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return indexes;
}

// The client's copy of the same.
std::vector<std::string> ClientIndexNames(TZODAVECursor& cursor) {
  std::vector<std::string> names;
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    names.push_back(cursor.GetIndexDefinition(static_cast<uint8_t>(pos)).IndexName);
  }
  return names;
}

TEST(RemoteIndexes, AddedAndDeletedOnTheServerWithTheClientsDefinitionsFollowing) {
  RemoteShop shop(6);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  std::vector<uint16_t> progress;
  std::vector<std::string> asked;
  bool go_on = false;
  // Opens the cursor exclusively with the test's handlers (a close drops them).
  const auto open = [&] {
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
    cursor.OnDataLost = [&](uint8_t cause, std::string_view context, bool& continue_operation, bool&) {
      asked.push_back(std::to_string(cause) + ":" + std::string(context));
      continue_operation = go_on;
    };
  };
  // What a local session finds in the server's folder: read while the exclusive cursor is closed.
  const auto local = [&] {
    cursor.CloseCursor();
    LocalIndexes found = ReadLocalIndexes(shop.folder.path());
    open();
    return found;
  };
  open();

  TZODAVEIndexDefinition by_qty = Index("ByQty", kFieldQty, /*unique=*/false);
  cursor.AddSecondaryIndex(by_qty, false, /*send_progress=*/true, false);
  EXPECT_EQ(by_qty.KeySize, 9) << "an integer key, its null byte and the RecordID suffix";
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(ClientIndexNames(cursor), (std::vector<std::string>{"", "ByName", "ByQty"}));
  cursor.SetIndexName("ByQty");
  EXPECT_EQ(ReadForwards(cursor), Expected(6)) << "the new index orders the records on the server";
  EXPECT_EQ(local(), (LocalIndexes{{"", "ByName", "ByQty"}, 6}));

  {
    SCOPED_TRACE("checked here: a secondary key of no bytes, an unknown name; nothing is sent");
    SentRequests sent(shop.rig.session);
    TZODAVEIndexDefinition empty = Index("Leer", 0, false);
    EXPECT_EQ(EngineErrorOf([&] { cursor.AddSecondaryIndex(empty, false, false, false); }), ZODAVE_INVALIDKEY);
    EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteIndex("Nirgends"); }), ZODAVE_INVALIDINDEXNAME);
    EXPECT_TRUE(sent.codes.empty());
  }

  // A duplicate of Qty 10: a unique index over Qty meets it.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  PutRow(cursor, record, {7, "Item-000", 10});
  cursor.AppendRecord(record.data());
  {
    SCOPED_TRACE("the handler stops the build: no index on either end");
    TZODAVEIndexDefinition unique_qty = Index("QtyUnique", kFieldQty, /*unique=*/true);
    cursor.AddSecondaryIndex(unique_qty, false, false, /*send_data_lost=*/true);
    EXPECT_EQ(asked, std::vector<std::string>{"1:QtyUnique"});
    EXPECT_EQ(ClientIndexNames(cursor), (std::vector<std::string>{"", "ByName", "ByQty"}));
    EXPECT_EQ(local(), (LocalIndexes{{"", "ByName", "ByQty"}, 7}));
  }
  {
    SCOPED_TRACE("the handler lets the build go on: the duplicate goes");
    asked.clear();
    go_on = true;
    TZODAVEIndexDefinition unique_qty = Index("QtyUnique", kFieldQty, /*unique=*/true);
    cursor.AddSecondaryIndex(unique_qty, false, false, /*send_data_lost=*/true);
    EXPECT_EQ(asked, std::vector<std::string>{"1:QtyUnique"});
    EXPECT_EQ(ClientIndexNames(cursor), (std::vector<std::string>{"", "ByName", "ByQty", "QtyUnique"}));
    EXPECT_EQ(cursor.RecordCount(), 6);
    EXPECT_EQ(local(), (LocalIndexes{{"", "ByName", "ByQty", "QtyUnique"}, 6}));
  }

  cursor.SetIndexName("ByName");
  cursor.DeleteIndex(" byqty ");
  EXPECT_EQ(cursor.IndexPos(), 0) << "the primary index is active afterwards";
  EXPECT_EQ(ClientIndexNames(cursor), (std::vector<std::string>{"", "ByName", "QtyUnique"}));
  cursor.SetIndexName("QtyUnique");
  std::vector<Row> by_qty_rows = ReadForwards(cursor);
  ASSERT_EQ(by_qty_rows.size(), 6u);
  EXPECT_EQ(by_qty_rows.front().qty, 10);
  EXPECT_EQ(local().names, (std::vector<std::string>{"", "ByName", "QtyUnique"}));

  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_EQ(ReadForwards(cursor).size(), 6u);
  EXPECT_EQ(local().names, std::vector<std::string>{""});

  TZODAVEIndexDefinition primary = Index("", kFieldID, /*unique=*/true);
  cursor.AddPrimaryIndex(primary, false, false, false);
  EXPECT_EQ(cursor.GetIndexDefinition(0).KeyFields[0], kFieldID);
  EXPECT_EQ(ReadForwards(cursor), Expected(6)) << "the defined primary index orders by ID again";
  cursor.CloseCursor();
  // A second remote open reads the structure from the server.
  TZODAVECursor& again = shop.Cursor();
  again.OpenCursor();
  EXPECT_EQ(again.IndexCount(), 0);
  EXPECT_EQ(again.GetIndexDefinition(0).KeyFields[0], kFieldID);
}

}  // namespace
}  // namespace orvelle::db
