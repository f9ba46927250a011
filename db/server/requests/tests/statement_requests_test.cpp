// SQL statements of a remote session through the remote client against the real server program: a table made,
// rows written with parameters (a memo BLOB among them) whose trees the prepare reply carries, changed and deleted;
// transactions through SQL that the client's database mirrors; an intermediate commit whose rows are on disk while
// the transaction goes on, a rollback that drops the later rows, and another client's write refused meanwhile; the
// rights of a read-only user; a freed statement. Raw frames show the version gates of prepare and execute and the
// bounds of the parameter block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "requests_rig.h"

namespace orvelle::db {
namespace {

using requests_rig::Client;
using requests_rig::kAdminPassword;
using requests_rig::Int32Bytes;
using requests_rig::MakeParams;
using session_rig::EngineErrorOf;


// Prepares and executes sql on a new remote statement; its rows affected.
int32_t StatementRequestsRunSql(TZODAVEDatabaseManager& database, std::string_view sql, const TZODAVEParamSet& params = {}) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
  // The destructor frees the statement on each way out. The tests call this helper for SQL that
  // must end in an engine error, so a plain Destroy() after ExecuteStatement would be passed over
  // and the client's session would keep the statement.
  struct Free {
    TZODAVEStatementManager& statement;
    ~Free() { statement.Destroy(); }
  } free{statement};
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, params, false, plan);
  // The count is read before the guard's destructor runs, because the return value is made first
  // and the locals are destroyed afterwards.
  return statement.RowsAffected();
}

// The rows of a table of Shop as a local session reads them (ID and Name), in ID order.
std::vector<std::string> LocalRows(const std::string& folder, const std::string& table) {
  // This host opens the folder itself and does not go through the remote client. What it returns
  // is therefore what the server has written to the table, without the rows a remote transaction
  // still holds back.
  TStatementHost host("Shop", folder);
  TZODAVEStatementManager& statement = host.Statement();
  // The ORDER BY gives the rows one fixed order, so the tests can compare the list as a whole,
  // whatever order the rows were written in.
  statement.PrepareStatement("SELECT ID, Name FROM " + table + " ORDER BY ID", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, {}, false, plan);
  // A statement without a cursor gives an empty list, just as an empty table does. The callers
  // compare with lists that have rows, so both cases fail the comparison instead of crashing on a
  // null cursor.
  return result != nullptr ? sql_testing::CursorRows(*result) : std::vector<std::string>{};
}

class StatementRequests : public requests_rig::ShopServer {
 protected:
  // The tables are made anew for each test, since gtest builds a fixture object per test.
  // StatementFrames below is an alias of this class, so its raw-frame tests start from the same
  // two empty tables.
  void SetUp() override { StartServer({"Orders", "Items"}); }
};

TEST_F(StatementRequests, StatementsWithParametersRunOnTheServer) {
  {
    // The inner block ends the client before LocalRows opens the same folder, so the check at the
    // end reads the tables with no remote session left on them.
    Client admin(Port(), "Admin", kAdminPassword);
    TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
    TZODAVEStatementManager& create = TZODAVEStatementManager::Create(shop);
    // The handle is there straight after Create, before anything is prepared: the server has
    // already made its own statement for this one.
    EXPECT_NE(create.RemoteID(), 0);
    create.PrepareStatement("CREATE TABLE Notes (ID INTEGER, Name VARCHAR(20), Memo MEMO)", 0, 0);
    EXPECT_EQ(create.StatementType(), kStatementCreateTable);
    EXPECT_EQ(create.TableName(), "Notes");
    TZODAVECursor* result = nullptr;
    std::string plan;
    create.ExecuteStatement(result, {}, false, plan);
    // CREATE TABLE has no result set, so the cursor pointer stays null. The same variable is
    // passed on to the inserts below.
    EXPECT_EQ(result, nullptr);
    create.Destroy();

    TZODAVEStatementManager& insert = TZODAVEStatementManager::Create(shop);
    insert.PrepareStatement("INSERT INTO Notes VALUES (?, ?, ?)", 0, 0);
    EXPECT_EQ(insert.StatementType(), kStatementInsert);
    EXPECT_EQ(insert.ParametersCount(), 3);
    EXPECT_EQ(insert.ConstantParameters().Count(), 3) << "the prepare reply carries each parameter's tree";
    // At 3,000 bytes the memo is far longer than the four-letter "kurz" of the second row. That
    // lets the UPDATE below pick out row 7 by comparing the whole value.
    const std::string memo(3000, 'm');
    insert.ExecuteStatement(result, MakeParams({{kDataTypeInteger, 4, Int32Bytes(7)},
                                             {kDataTypeString, 21, "Sieben"},
                                             {kDataTypeBlob, 8, memo}}),
                            /*gen_plan=*/true, plan);
    EXPECT_EQ(insert.RowsAffected(), 1);
    // The second run uses the statement as it was prepared, with new values only. The count is 1
    // again and not 2, because RowsAffected tells about the last execution and does not add up.
    insert.ExecuteStatement(result, MakeParams({{kDataTypeInteger, 4, Int32Bytes(8)},
                                             {kDataTypeString, 21, "Acht"},
                                             {kDataTypeBlob, 8, "kurz"}}),
                            false, plan);
    EXPECT_EQ(insert.RowsAffected(), 1);
    // The value of the WHERE clause is the same 3,000-byte memo. One lost or changed byte would
    // make the comparison fail and the count 0; row 8 holds "kurz" and cannot match.
    EXPECT_EQ(StatementRequestsRunSql(shop, "UPDATE Notes SET Name = 'lang' WHERE Memo = ?", MakeParams({{kDataTypeBlob, 8, memo}})), 1)
        << "the memo arrived whole";
    // Parameters are bound in the order of the question marks, here first the SET value and then
    // the WHERE value. ID > 7 leaves row 8 alone, hence one row.
    EXPECT_EQ(StatementRequestsRunSql(shop, "UPDATE Notes SET Name = ? WHERE ID > ?",
                  MakeParams({{kDataTypeString, 21, "viel"}, {kDataTypeInteger, 4, Int32Bytes(7)}})),
              1);
    // A DELETE that finds nothing is a success with a count of 0, not an error.
    EXPECT_EQ(StatementRequestsRunSql(shop, "DELETE FROM Notes WHERE ID = 99"), 0);
    admin.session.Logout();
  }
  EXPECT_EQ(LocalRows(shop_.path(), "Notes"), (std::vector<std::string>{"7|lang", "8|viel"}));
}

class SqlTransactions : public requests_rig::InProcessShopServer {
 protected:
  void SetUp() override { StartServer({"Orders"}); }
};

TEST_F(SqlTransactions, AreMirroredAndAnIntermediateCommitKeepsThem) {
  // Both clients log in as the same user, so what blocks the second one later is the other
  // session's transaction and not a difference in rights.
  Client first(Port(), "Anna", "a", kTrafficPassword);
  Client second(Port(), "Anna", "a", kTrafficPassword);
  // The refused insert below waits for the lock before it fails. Two retries with a wait of 20
  // keep that wait short.
  second.session.SetLockRetries(2);
  second.session.SetLockWait(20);
  TZODAVEDatabaseManager& mine = first.session.OpenDatabase("Shop", "", false);
  TZODAVEDatabaseManager& theirs = second.session.OpenDatabase("Shop", "", false);

  StatementRequestsRunSql(mine, "START TRANSACTION");
  EXPECT_TRUE(mine.InTransaction()) << "the client's database mirrors the server's transaction";
  StatementRequestsRunSql(mine, "INSERT INTO Orders VALUES (1, 'eins')");
  // With release_locks false this commit writes row 1 but does not end the transaction: the
  // mirrored flag stays true and the write lock is kept, which the other client's refused insert
  // shows.
  mine.CommitTransaction(/*force_flush=*/true, /*release_locks=*/false, false);
  EXPECT_TRUE(mine.InTransaction());
  EXPECT_EQ(LocalRows(shop_.path(), "Orders"), (std::vector<std::string>{"1|eins"})) << "written at once";
  // Row 2 comes after the intermediate commit, so it belongs to the part of the transaction that
  // the ROLLBACK can still undo. Row 1 no longer does.
  StatementRequestsRunSql(mine, "INSERT INTO Orders VALUES (2, 'zwei')");
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(theirs, "INSERT INTO Orders VALUES (3, 'drei')"); }), ZODAVE_WRITELOCK)
      << "another client's write waits, then fails";
  StatementRequestsRunSql(mine, "ROLLBACK");
  EXPECT_FALSE(mine.InTransaction());
  EXPECT_EQ(LocalRows(shop_.path(), "Orders"), (std::vector<std::string>{"1|eins"})) << "the later row is gone";
  // The very insert that was refused a moment ago now goes through, which shows that the rollback
  // gave up the lock.
  StatementRequestsRunSql(theirs, "INSERT INTO Orders VALUES (3, 'drei')");

  // An empty transaction ended by SQL: COMMIT, like ROLLBACK, must also clear the flag in the
  // client's database, although no client method for ending a transaction was called.
  StatementRequestsRunSql(mine, "START TRANSACTION");
  StatementRequestsRunSql(mine, "COMMIT");
  EXPECT_FALSE(mine.InTransaction());
  first.session.Logout();
  second.session.Logout();
  EXPECT_EQ(LocalRows(shop_.path(), "Orders"), (std::vector<std::string>{"1|eins", "3|drei"}));
}

TEST_F(StatementRequests, AReadOnlyUserMayReadButNotWriteAndAFreedStatementIsGone) {
  Client rita(Port(), "Rita", "rita-1");
  TZODAVEDatabaseManager& shop = rita.session.OpenDatabase("Shop", "", false);
  // The helper prepares and executes, so these four checks do not fix which of the two steps
  // refuses; they only demand the rights error for each kind of writing statement.
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(shop, "INSERT INTO Orders VALUES (1, 'x')"); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(shop, "CREATE TABLE Mine (ID INTEGER)"); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(shop, "DELETE FROM Orders"); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(shop, "UPDATE Orders SET Name = 'y'"); }), ZODAVE_REMOTENOTAUTH);

  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(shop);
  // The handle is copied before Destroy, since the object must not be used afterwards. The raw
  // request then tries to free the same number again, and the server has to answer that it does
  // not know it.
  const int32_t handle = statement.RemoteID();
  statement.Destroy();
  EXPECT_EQ(rita.Raw(REQUEST_FREESTMT, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(handle); }),
            ZODAVE_REMOTEINVREQUEST)
      << "the destroyed handle freed the server's statement";
  EXPECT_EQ(EngineErrorOf([&] { StatementRequestsRunSql(shop, "SELEC nonsense"); }), ZODAVE_SQLPARSE) << "the server's parse error";
  rita.session.Logout();
}

// A SELECT's result set on the client is a remote cursor over the server's result: read row by row, read again
// after the statement ran again, canned and live.
TEST_F(StatementRequests, ASelectsResultIsARemoteCursor) {
  Client admin(Port(), "Admin", kAdminPassword);
  TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
  // The rows go in as 2, then 1, so that the order tells the two kinds of result apart: the canned
  // query sorts them to 1, 2, while the live one shows them as they were inserted.
  StatementRequestsRunSql(shop, "INSERT INTO Orders VALUES (2, 'zwei')");
  StatementRequestsRunSql(shop, "INSERT INTO Orders VALUES (1, 'eins')");
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TZODAVEStatementManager& select = TZODAVEStatementManager::Create(shop);
    // The wish for a live result is set before the prepare, because IsLiveResult is already
    // checked between prepare and execute.
    select.SetWantLiveResult(live);
    select.PrepareStatement(live ? "SELECT * FROM Orders" : "SELECT Name, ID FROM Orders WHERE ID > ? ORDER BY ID",
                            0, 0);
    EXPECT_EQ(select.StatementType(), kStatementSelect);
    EXPECT_EQ(select.IsLiveResult(), live);
    TZODAVECursor* result = nullptr;
    std::string plan;
    // The bound 0 lies below both IDs, so ID > 0 keeps each row and the canned result has as many
    // rows as the live one.
    const TZODAVEParamSet params = live ? TZODAVEParamSet{} : MakeParams({{kDataTypeInteger, 4, Int32Bytes(0)}});
    select.ExecuteStatement(result, params, false, plan);
    ASSERT_NE(result, nullptr);
    // The cursor handed out is the statement's own. The test therefore destroys only the statement
    // and never the cursor.
    EXPECT_EQ(result, select.ResultCursor());
    const std::vector<std::string> first = sql_testing::CursorRows(*result);
    EXPECT_EQ(first, live ? (std::vector<std::string>{"2|zwei", "1|eins"}) : (std::vector<std::string>{"eins|1",
                                                                                                        "zwei|2"}));
    // Row 3 is added while the result of the first execution is still open. Running the statement
    // again, without a new prepare, must show 3 rows in place of 2.
    StatementRequestsRunSql(shop, "INSERT INTO Orders VALUES (3, 'drei')");
    select.ExecuteStatement(result, params, false, plan);
    EXPECT_EQ(sql_testing::CursorRows(*result).size(), 3u) << "the state of the new execution";
    // Taking row 3 out again brings the table back to two rows, which the live pass of the loop
    // expects.
    StatementRequestsRunSql(shop, "DELETE FROM Orders WHERE ID = 3");
    select.Destroy();
  }
  admin.session.Logout();
}

using StatementFrames = StatementRequests;

// A statement made on Shop by a raw client; its handle.
int32_t CreateStatement(wire_test::SessionClient& client, int32_t database) {
  // The check does not stop the caller, as an ASSERT cannot be used in a function that returns a
  // value. After a failure the handle read here means nothing.
  EXPECT_EQ(client.Call(REQUEST_CREATESTMT, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(database); }), 0);
  return client.Reply().UnpackValue<int32_t>();
}

uint16_t Prepare(wire_test::SessionClient& client, int32_t statement, std::string_view sql, bool offsets) {
  return client.Call(REQUEST_PREPARESTMT, [&](TZODAVEFrameWriter& p) {
    p.PackValue<int32_t>(statement);
    // The length goes ahead of the text as an item of its own. The two trailing integers depend on
    // the client's version, and the caller decides: the version test sends them from 40900 on.
    p.PackValue<int32_t>(static_cast<int32_t>(sql.size()));
    p.PackString(sql);
    p.PackValue<uint8_t>(0);
    p.PackValue<int32_t>(-1);
    if (offsets) {
      p.PackValue<int32_t>(0);
      p.PackValue<int32_t>(0);
    }
  });
}

TEST_F(StatementFrames, VersionGatesOfPrepareAndExecute) {
  struct Row {
    int64_t version;
    int items_after_flags;  // The prepare reply's items between the four flags and the table name.
    bool plan;              // The execute request sends GenPlan and the reply carries the plan.
  };
  // The last row traced: 4.51 gets the parameter count, the tree count and two trees of two items
  // each, 1 + 1 + 2 * 2 = 6. At 4.46 only the count is left, and at 4.03 not even that.
  const Row rows[] = {{40300, 0, false}, {40800, 1, false}, {41000, 1, false}, {44600, 1, true}, {45100, 6, true}};
  // 4.03: no count; 4.08: no offsets sent; 4.10: no plan; 4.46: the count without trees.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    const auto raw = RawClient();
    const int32_t database = OpenShop(*raw, row.version);
    const int32_t statement = CreateStatement(*raw, database);
    ASSERT_EQ(Prepare(*raw, statement, "UPDATE Orders SET Name = ? WHERE ID = ?", row.version >= 40900), 0);
    TZODAVEFrameReader& reply = raw->Reply();
    EXPECT_EQ(reply.UnpackValue<uint8_t>(), kStatementUpdate);
    // The statement type just read is the first of the four flags; these are the other three. What
    // remains is the variable part and the table name.
    for (int i = 0; i < 3; ++i) reply.SkipUnpack();
    int items = 0;
    std::string last;
    // Each remaining item is read as a string, whatever its type, because only the number of items
    // and the last one matter. The last is the table name, so it is taken off the count below.
    while (reply.Remaining() > 0) {
      reply.UnpackString(last);
      ++items;
    }
    EXPECT_EQ(items - 1, row.items_after_flags) << "count, then from 4.47 a tree count and two trees of two items";
    EXPECT_EQ(last, "Orders");
    const uint16_t executed = raw->Call(REQUEST_EXECUTESTMT, [&](TZODAVEFrameWriter& p) {
      p.PackValue<int32_t>(statement);
      p.PackValue<uint16_t>(0);
      // The plan byte must be left out for a client older than 4.11, or the server would take it
      // for the next flag and each later item would be one off.
      if (row.version >= 41100) p.PackValue<uint8_t>(1);
      p.PackValue<uint8_t>(0);
      p.PackValue<uint8_t>(0);
      p.PackValue<uint8_t>(0);
    });
    EXPECT_EQ(executed, 0);
    int reply_items = 0;
    while (raw->Reply().Remaining() > 0) {
      raw->Reply().SkipUnpack();
      ++reply_items;
    }
    // The items are the execution time and the row count, plus two for the plan where the client's
    // version asks for it.
    EXPECT_EQ(reply_items, row.plan ? 4 : 2) << "time, rows, [plan length, plan]";
  }
}

TEST_F(StatementFrames, ParameterBlocksOutOfBoundsGetAnErrorAndTheStatementStaysUsable) {
  const auto raw = RawClient();
  const int32_t database = OpenShop(*raw, 45100);
  const int32_t statement = CreateStatement(*raw, database);
  ASSERT_EQ(Prepare(*raw, statement, "INSERT INTO Orders VALUES (?, 'x')", true), 0);
  // The block writes the parameter count and the parameters. The four zero bytes after it are what
  // a 4.51 client sends: the plan flag and the three flags behind it.
  const auto execute = [&](const std::function<void(TZODAVEFrameWriter&)>& block) {
    return raw->Call(REQUEST_EXECUTESTMT, [&](TZODAVEFrameWriter& p) {
      p.PackValue<int32_t>(statement);
      block(p);
      for (int i = 0; i < 4; ++i) p.PackValue<uint8_t>(0);
    });
  };
  // The count alone is enough to be refused: no parameter follows it.
  EXPECT_EQ(execute([](TZODAVEFrameWriter& p) { p.PackValue<uint16_t>(1025); }), ZODAVE_REMOTEINVREQUEST);
  EXPECT_EQ(raw->Call(REQUEST_EXECUTESTMT, [&](TZODAVEFrameWriter& p) { p.PackValue<int32_t>(statement + 100); }),
            ZODAVE_REMOTEINVREQUEST)
      << "a statement the session does not have";
  // One good parameter block on the same handle: the count, the packed field definition, then the
  // value bytes. It shows that the refusals before it did no harm to the prepared statement.
  const TZODAVEParamSet one = MakeParams({{kDataTypeInteger, 4, Int32Bytes(5)}});
  const TZODAVEFieldDefinition& definition = one.definitions[0];
  EXPECT_EQ(execute([&](TZODAVEFrameWriter& p) {
              p.PackValue<uint16_t>(1);
              const TZODAVEDefinitionRecord record = PackFieldDefinition(definition);
              p.Pack(record.data(), static_cast<int32_t>(record.size()));
              p.Pack(one.values.data(), static_cast<int32_t>(one.values.size()));
            }),
            0)
      << "the statement still runs";
  // The execution time comes first in the reply and has to be read before the row count can be.
  raw->Reply().UnpackDouble();
  EXPECT_EQ(raw->Reply().UnpackValue<int32_t>(), 1);
}

// A canned SELECT saved into a table: a new one needs the create right; replacing one that exists the drop right
// too, and a refused replace leaves the table as it was.
TEST_F(StatementFrames, ReplacingATableBySavingAResultNeedsTheDropRight) {
  struct Row {
    const char* user;
    const char* password;
    const char* table;
    uint16_t result;
  };
  // The order matters. Copy does not exist when Carl saves into it, so creating is all he needs;
  // Items exists, so his second save would replace it. The administrator's replace comes last,
  // after both refusals.
  const Row rows[] = {{"Carl", "carl-1", "Copy", 0},
                      {"Carl", "carl-1", "Items", ZODAVE_REMOTENOTAUTH},
                      {"Rita", "rita-1", "Copy2", ZODAVE_REMOTENOTAUTH},
                      {"Admin", kAdminPassword, "Items", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + " saves into " + row.table);
    const auto raw = RawClient();
    const int32_t database = OpenShop(*raw, 45100, row.user, row.password);
    const int32_t statement = CreateStatement(*raw, database);
    ASSERT_EQ(Prepare(*raw, statement, "SELECT ID, Name FROM Orders", true), 0);
    TZODAVEFrameReader& prepared = raw->Reply();
    EXPECT_EQ(prepared.UnpackValue<uint8_t>(), kStatementSelect);
    EXPECT_EQ(prepared.UnpackValue<uint8_t>(), 0) << "a canned result";
    // Only an executed statement has a result to save, so the execute must come between the
    // prepare and SAVERESULT.
    ASSERT_EQ(raw->Call(REQUEST_EXECUTESTMT,
                        [&](TZODAVEFrameWriter& p) {
                          p.PackValue<int32_t>(statement);
                          p.PackValue<uint16_t>(0);
                          for (int i = 0; i < 4; ++i) p.PackValue<uint8_t>(0);
                        }),
              0);
    EXPECT_EQ(raw->Call(REQUEST_SAVERESULT,
                        [&](TZODAVEFrameWriter& p) {
                          p.PackValue<int32_t>(statement);
                          p.PackString("Shop");
                          p.PackString(row.table);
                          p.PackValue<uint8_t>(0);
                        }),
              row.result);
    // This is asked after each row: a refused save must not have removed Items on the way, and the
    // administrator's replace must leave a table of that name behind.
    EXPECT_EQ(raw->Call(REQUEST_TABLEEXISTS,
                        [&](TZODAVEFrameWriter& p) {
                          p.PackValue<int32_t>(database);
                          p.PackString("Items");
                        }),
              0);
    EXPECT_EQ(raw->Reply().UnpackValue<uint8_t>(), 1) << "Items is still there";
  }
}

}  // namespace
}  // namespace orvelle::db
