// The database requests through the remote client against the real server program: a configured database and the
// in-memory one opened, their tables listed and looked for, a closed handle refused; the rights of a read-only user
// and of a user the database does not know; backup, backup information and restore with the log callback only when
// asked for, and a backup file outside the server's file folders; an intermediate commit that keeps the transaction
// on both ends. Raw frames then show which items travel at the version gates, and that bad counts and handles are
// answered with an error while the connection stays usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "platform/rtl/string_list.h"
#include "requests_rig.h"

namespace orvelle::db {
namespace {

using requests_rig::Client;
using requests_rig::kAdminPassword;
using session_rig::EngineErrorOf;
using session_rig::NameList;
using session_rig::Strings;

// Outside the server's file folders.
constexpr uint16_t kPathRefused = 11013;

// GoogleTest runs SetUp before each test, so every test here starts its own server with fresh
// Orders and Items tables, and nothing one test leaves behind reaches the next.
class DatabaseRequests : public requests_rig::ShopServer {
 protected:
  void SetUp() override { StartServer({"Orders", "Items"}); }
};

TEST_F(DatabaseRequests, OpensConfiguredAndMemoryDatabasesAndServesTheirTables) {
  Client admin(Port(), "Admin", kAdminPassword);
  TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
  EXPECT_NE(shop.RemoteID(), 0);
  EXPECT_FALSE(shop.ReadOnly());
  rtl::StringList names;
  shop.ListTableNames(names);
  std::vector<std::string> listed = Strings(names);
  // Sorted first, so that the comparison does not depend on the order in which the server lists
  // its tables.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Items", "Orders"}));
  // The table is called Orders; the lower-case name shows that the lookup ignores case, as the odd
  // spelling of the memory database's name does below.
  EXPECT_TRUE(shop.TableExists("orders", false, false));
  EXPECT_FALSE(shop.TableExists("Nope", false, false));

  TZODAVEDatabaseManager& memory = admin.session.OpenDatabase("mEmOrY", "", false);
  EXPECT_NE(memory.RemoteID(), shop.RemoteID());
  names.Clear();
  memory.ListTableNames(names);
  EXPECT_EQ(names.Count(), 0) << "the session's own in-memory database, not the shop's folder";
  EXPECT_EQ(EngineErrorOf([&] { admin.session.OpenDatabase("Nowhere", "", false); }), ZODAVE_REMOTENODB);

  // Read before the close, because the raw request below needs the number once the client has
  // given up the database.
  const int32_t closed = shop.RemoteID();
  admin.session.CloseDatabase(shop);
  // Sent as a raw frame, so that the closed handle really reaches the server and the refusal is
  // the server's own.
  EXPECT_EQ(admin.Raw(REQUEST_TABLEEXISTS,
                      [&](TZODAVEFrameWriter& params) {
                        params.PackValue<int32_t>(closed);
                        params.PackString("Orders");
                      }),
            ZODAVE_REMOTEINVREQUEST)
      << "a closed database's handle names nothing";
  EXPECT_FALSE(memory.TableExists("Orders", false, false)) << "the connection stays usable";
  admin.session.Logout();
}

// The user may open and read Shop, while the three operations that work with backup files are each
// refused with the same authorization error.
TEST_F(DatabaseRequests, RightsDecideWhatAUserMayOpenBackUpAndRestore) {
  Client rita(Port(), "Rita", "rita-1");
  // The code is the one a name unknown to the server gets in the test above, so the reply does not
  // tell a user that the database exists.
  EXPECT_EQ(EngineErrorOf([&] { rita.session.OpenDatabase("Other", "", false); }), ZODAVE_REMOTENODB)
      << "a database the user is not configured for";
  TZODAVEDatabaseManager& shop = rita.session.OpenDatabase("Shop", "", false);
  EXPECT_TRUE(shop.TableExists("Orders", false, false)) << "reading is allowed";
  const std::string backup = files_ / "rita.bak";
  std::string description;
  double when = 0;
  rtl::StringList tables;
  EXPECT_EQ(EngineErrorOf([&] { shop.Backup(backup, "", 0, NameList({"Orders"}), false, false); }),
            ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { shop.BackupInfo(backup, description, when, tables); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { shop.Restore(backup, NameList({"Orders"}), false, false); }), ZODAVE_REMOTENOTAUTH);
  // The refusal has to come before the file is created, not after part of it has been written.
  EXPECT_FALSE(std::filesystem::exists(backup)) << "nothing was written";
  TZODAVEDatabaseManager& memory = rita.session.OpenDatabase("Memory", "", false);
  EXPECT_FALSE(memory.TableExists("Orders", false, false)) << "the in-memory database needs no configuration";
  rita.session.Logout();
}

TEST_F(DatabaseRequests, BackupInfoAndRestoreCallBackOnlyWhenAsked) {
  Client admin(Port(), "Admin", kAdminPassword);
  TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
  std::vector<std::string> log;
  // The handler stays set for the backup and the restore alike, so the empty log after the restore
  // is due to the flag and not to a missing handler. Each line is copied into a string, because
  // the view need not outlive the call.
  shop.OnLog = [&](std::string_view line) { log.emplace_back(line); };
  const std::string backup = files_ / "nightly.bak";

  EXPECT_TRUE(shop.Backup(backup, "Nacht", 0, NameList({"Orders"}), /*send_progress=*/false, /*send_log=*/true));
  EXPECT_FALSE(log.empty()) << "SendLog asks for the log callbacks";
  std::string description;
  double when = 0;
  rtl::StringList tables;
  EXPECT_TRUE(shop.BackupInfo(backup, description, when, tables));
  EXPECT_EQ(description, "Nacht");
  EXPECT_GT(when, 0);
  EXPECT_EQ(Strings(tables), (std::vector<std::string>{"Orders"}));

  // Without this the backup's lines would still be in the log and the check after the restore
  // would fail.
  log.clear();
  // Progress is asked for although this test sets no progress handler; the restore has to succeed
  // all the same.
  EXPECT_TRUE(shop.Restore(backup, NameList({"Orders"}), /*send_progress=*/true, /*send_log=*/false));
  EXPECT_TRUE(log.empty()) << "without SendLog no log callback";
  EXPECT_TRUE(shop.TableExists("Orders", false, false));

  // A path outside the file folders raises an error, while a missing file inside them, below, only
  // makes BackupInfo return false.
  EXPECT_EQ(EngineErrorOf([&] { shop.Backup(outside_ / "x.bak", "", 0, NameList({"Orders"}), false, false); }),
            kPathRefused);
  EXPECT_FALSE(shop.BackupInfo(files_ / "missing.bak", description, when, tables)) << "reported, not raised";
  admin.session.Logout();
}

// Two client sessions share one server here, which is what the test needs to see a lock held by
// one of them from the other.
class Transactions : public requests_rig::InProcessShopServer {
 protected:
  void SetUp() override { StartServer({"Orders"}); }
};

// An intermediate commit (ReleaseLocks 0) writes and keeps the transaction going on the server as on the client:
// another session cannot start one on the database until the first ends its own.
TEST_F(Transactions, AnIntermediateCommitKeepsTheTransactionOnBothEnds) {
  // Both sessions log in as the same user, so what keeps them apart below is the session and not
  // the user's name.
  Client first(Port(), "Anna", "a", kTrafficPassword);
  Client second(Port(), "Anna", "a", kTrafficPassword);
  // Few retries with a short wait let the refused StartTransaction below come back soon.
  second.session.SetLockRetries(2);
  second.session.SetLockWait(20);
  TZODAVEDatabaseManager& mine = first.session.OpenDatabase("Shop", "", false);
  TZODAVEDatabaseManager& theirs = second.session.OpenDatabase("Shop", "", false);

  mine.StartTransaction(false, nullptr);
  // release_locks false is what makes this commit an intermediate one; the commits further down
  // pass true and end their transactions.
  mine.CommitTransaction(/*force_flush=*/true, /*release_locks=*/false, false);
  EXPECT_TRUE(mine.InTransaction()) << "the client keeps its transaction";
  EXPECT_NE(EngineErrorOf([&] { theirs.StartTransaction(false, nullptr); }), 0)
      << "the server kept it too: the database stays locked";
  EXPECT_FALSE(theirs.InTransaction());

  // Nothing was written since the commit, so the rollback has nothing to undo and serves to end
  // the transaction and free the database.
  mine.RollbackTransaction(false);
  EXPECT_FALSE(mine.InTransaction());
  theirs.StartTransaction(false, nullptr);
  EXPECT_TRUE(theirs.InTransaction()) << "free once the first transaction ended";
  theirs.CommitTransaction(false, true, false);
  EXPECT_FALSE(theirs.InTransaction());

  // StartTransaction takes a pointer to the list, so the list is a named object that lives past
  // the call.
  const NameList orders({"Orders"});
  mine.StartTransaction(false, &orders);
  EXPECT_TRUE(mine.RestrictedTransaction());
  mine.CommitTransaction(false, true, false);
  EXPECT_FALSE(mine.InTransaction());
  first.session.Logout();
  second.session.Logout();
}

using DatabaseFrames = DatabaseRequests;

TEST_F(DatabaseFrames, VersionGatesDecideWhichItemsAreRead) {
  struct Row {
    const char* what;
    int64_t version;
    uint16_t code;
    // The handle is a parameter because each row opens its own session and the number is not known
    // when the table of rows is built.
    std::function<void(TZODAVEFrameWriter&, int32_t handle)> pack;
    uint16_t result;
  };
  // Rows come in pairs with the same payload on both sides of a gate. At 4.05 a start with just a
  // handle is complete; at 4.06 the server looks for a table list as well, finds the request at
  // its end and answers ZODAVE_UNCOMPRESS.
  const Row rows[] = {
      {"4.16 open: no KeepSharedTablesOpen", 41600, REQUEST_OPENDATADIR,
       [](TZODAVEFrameWriter& p, int32_t) { p.PackString("Shop"); }, 0},
      {"4.17 open: KeepSharedTablesOpen expected", 41700, REQUEST_OPENDATADIR,
       [](TZODAVEFrameWriter& p, int32_t) { p.PackString("Shop"); }, ZODAVE_UNCOMPRESS},
      {"4.05 start: no table list", 40500, REQUEST_STARTTRANS,
       [](TZODAVEFrameWriter& p, int32_t handle) { p.PackValue<int32_t>(handle); }, 0},
      {"4.06 start: a table list expected", 40600, REQUEST_STARTTRANS,
       [](TZODAVEFrameWriter& p, int32_t handle) { p.PackValue<int32_t>(handle); }, ZODAVE_UNCOMPRESS},
      {"4.06 start with a list", 40600, REQUEST_STARTTRANS,
       [](TZODAVEFrameWriter& p, int32_t handle) {
         // The list travels as a count followed by that many names, after the handle.
         p.PackValue<int32_t>(handle);
         p.PackValue<int32_t>(1);
         p.PackString("Orders");
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new connection for each row, since the version is given when the session opens the shop.
    const auto raw = RawClient();
    wire_test::SessionClient& client = *raw;
    const int32_t handle = OpenShop(client, row.version);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(client.Call(row.code, [&](TZODAVEFrameWriter& p) { row.pack(p, handle); }), row.result);
    // Only a start that succeeded has a transaction to end; after a refused one the rollback would
    // itself fail.
    if (row.code == REQUEST_STARTTRANS && row.result == 0) {
      // The next row's session starts its own.
      EXPECT_EQ(client.Call(REQUEST_ROLLBACKTRANS, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(handle); }), 0);
    }
  }
}

TEST_F(DatabaseFrames, BadHandlesAndCountsGetAnErrorAndTheConnectionStays) {
  const auto raw = RawClient();
  wire_test::SessionClient& client = *raw;
  // One session serves all rows of this test, so any damage a bad request did to the connection
  // would show in the rows after it.
  const int32_t handle = OpenShop(client, 45100);
  ASSERT_NE(handle, 0);
  struct Row {
    const char* what;
    uint16_t code;
    std::function<void(TZODAVEFrameWriter&)> pack;
    uint16_t result;
  };
  const Row rows[] = {
      {"unknown database handle", REQUEST_GETTABLENAMES, [](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(4711); },
       ZODAVE_REMOTEINVREQUEST},
      {"handle 0", REQUEST_ROLLBACKTRANS, [](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(0); },
       ZODAVE_REMOTEINVREQUEST},
      {"negative table count", REQUEST_STARTTRANS,
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<int32_t>(handle);
         p.PackValue<int32_t>(-1);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"more tables than the request holds", REQUEST_STARTTRANS,
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<int32_t>(handle);
         // The count is refused as such, with ZODAVE_REMOTEINVREQUEST. Reading names until the
         // request ran out would end in ZODAVE_UNCOMPRESS, as a missing item does in the version
         // rows.
         p.PackValue<int32_t>(100000000);
         p.PackString("Orders");
       },
       ZODAVE_REMOTEINVREQUEST},
      {"backup list longer than the request", REQUEST_BACKUP,
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<int32_t>(handle);
         p.PackString("x.bak");
         p.PackString("");
         p.PackValue<uint8_t>(0);
         // The same mismatch further inside a request: 1000 names announced behind the path, the
         // description and a one-byte value, and one name sent.
         p.PackValue<int32_t>(1000);
         p.PackString("Orders");
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a handle longer than its 4 bytes", REQUEST_GETTABLENAMES,
       [](TZODAVEFrameWriter& p) { p.PackValue<int64_t>(1); },
       ZODAVE_UNCOMPRESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(client.Call(row.code, row.pack), row.result);
    // A good request after each bad one shows that the two ends still agree on where a frame
    // begins.
    EXPECT_EQ(client.Call(REQUEST_TABLEEXISTS,
                          [&](TZODAVEFrameWriter& p) {
                            p.PackValue<int32_t>(handle);
                            p.PackString("Orders");
                          }),
              0)
        << "the connection and the database stay usable";
    // The reply's single byte says that Orders exists, so the answer belongs to this request and
    // not to the bad one before it.
    EXPECT_EQ(client.Reply().UnpackValue<uint8_t>(), 1);
  }
  EXPECT_EQ(client.Call(REQUEST_CLOSEDATADIR, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(handle); }), 0);
  // The handle worked in every row above, so the refusal now is due to the close alone.
  EXPECT_EQ(client.Call(REQUEST_GETTABLENAMES, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(handle); }),
            ZODAVE_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace orvelle::db
