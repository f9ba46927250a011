// The statement handle's life cycle on a database (registration, Reset, Destroy), its prepare set-up (error code,
// context, database name and the caller's offsets), the statement kind names, the query manager's initial state,
// the source tables' name rules and the duplicate correlation name check.
#include "db/sql/statement/statement_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::StatementRig;

TEST(StatementKinds, NamesOfEveryKindAndUnknownOtherwise) {
  // The kinds are held as int so that a failure trace prints a number and not a character. 0 and
  // 23 lie just outside the named range, and 255 is the largest value a uint8_t can carry.
  const std::vector<std::pair<int, std::string_view>> cases = {
      {0, "UNKNOWN"},          {1, "SELECT"},        {2, "INSERT"},         {3, "UPDATE"},
      {4, "DELETE"},           {5, "CREATE TABLE"},  {6, "ALTER TABLE"},    {7, "EMPTY TABLE"},
      {8, "OPTIMIZE TABLE"},   {9, "EXPORT TABLE"},  {10, "IMPORT TABLE"},  {11, "VERIFY TABLE"},
      {12, "REPAIR TABLE"},    {13, "UPGRADE TABLE"}, {14, "DROP TABLE"},   {15, "RENAME TABLE"},
      {16, "CREATE INDEX"},    {17, "DROP INDEX"},   {18, "START TRANSACTION"}, {19, "ROLLBACK"},
      {20, "COMMIT"},          {21, "BACKUP"},       {22, "RESTORE"},       {23, "UNKNOWN"},
      {255, "UNKNOWN"}};
  for (const auto& [kind, name] : cases) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(StatementTypeText(static_cast<uint8_t>(kind)), name);
  }
}

// Create returns a reference to a handle that the database keeps registered. Destroy ends the
// handle's life, so the checks after it go through the rig and no longer touch the reference.
TEST(StatementManager, CreateRegistersWithTheDatabaseAndDestroyTakesItOut) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  EXPECT_EQ(rig.database->StatementManagerCount(), 1);
  EXPECT_EQ(&statement.DatabaseManager(), rig.database.get());
  EXPECT_EQ(statement.StatementType(), 0);
  EXPECT_EQ(statement.MaxNumOfRows(), -1);
  EXPECT_EQ(statement.ParametersCount(), 0);
  EXPECT_FALSE(statement.IsRemote());
  ASSERT_NE(statement.ExpressionParser(), nullptr);
  ASSERT_NE(statement.ExpressionVerifier(), nullptr);
  ASSERT_NE(statement.QueryManager(), nullptr);
  ASSERT_NE(statement.Plan(), nullptr);
  statement.Destroy();
  EXPECT_EQ(rig.database->StatementManagerCount(), 0);
  // The session is told of the removal as well, and exactly once.
  EXPECT_EQ(rig.session.members_removed, 1);
}

// The returned references are dropped on purpose: registration alone must be enough for the
// database to free the handles when it goes.
TEST(StatementManager, TheDatabaseFreesHandlesStillRegistered) {
  auto rig = std::make_unique<StatementRig>();
  TZODAVEStatementManager::Create(*rig->database);
  TZODAVEStatementManager::Create(*rig->database);
  EXPECT_EQ(rig->database->StatementManagerCount(), 2);
  rig->database.reset();  // Frees both handles (ASan reports a leak or a double free otherwise).
}

// Reset leaves the handle usable but without its parser, query manager and plan, so a pointer
// taken from these accessors earlier must not be used afterwards.
TEST(StatementManager, ResetFreesTheLocalObjectsAndAPrepareMakesThemAgain) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  statement.Reset();
  EXPECT_EQ(statement.ExpressionParser(), nullptr);
  EXPECT_EQ(statement.QueryManager(), nullptr);
  EXPECT_EQ(statement.Plan(), nullptr);
  // A prepare after Reset works on new objects (whatever the parse itself answers).
  (void)ErrorOf([&] { statement.PrepareStatement("SELECT a FROM t", 1, 1); });
  // These hold whether the prepare succeeded or raised, since the objects are made before the
  // outcome of the parse is known.
  EXPECT_NE(statement.ExpressionParser(), nullptr);
  EXPECT_NE(statement.QueryManager(), nullptr);
}

TEST(StatementManager, MaxNumOfRowsReachesTheQueryManager) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  // Create has already made the query manager, so the setter must pass the value on to it and not
  // merely store it in the handle.
  statement.SetMaxNumOfRows(25);
  EXPECT_EQ(statement.QueryManager()->MaxNumOfRows(), 25);
}

TEST(StatementManager, ARemoteSessionIsRefusedUntilTheClientExists) {
  StatementRig rig;
  // The flag is set before Create because Create itself refuses a remote session. The count of 0
  // at the end shows that a refused handle does not stay registered.
  rig.session.is_remote = true;
  const auto error = ErrorOf([&] { TZODAVEStatementManager::Create(*rig.database); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), ZODAVE_REMOTECONNECT);
  EXPECT_EQ(rig.database->StatementManagerCount(), 0);
}

// Errors of a prepare carry 11949, the database's proper name, a message ending in the context and the position
// of the offending token counted from the caller's offsets.
TEST(StatementManager, PrepareErrorsCarryTheCodeContextDatabaseAndOffsetPosition) {
  struct Case {
    const char* name;
    const char* text;
    int32_t line_offset;
    int32_t column_offset;
    int32_t line;
    int32_t column;
  };
  // The caller's column offset counts only on the first line. Three leading blanks move the token
  // from column 7 to 7 + 3 = 10. After a line break the line becomes 3 + 1 = 4 and columns restart
  // at 1, so two blanks put the token at column 3.
  const std::vector<Case> cases = {
      {"first token at the offsets", "FROBNICATE t", 3, 7, 3, 7},
      {"leading blanks move the column", "   FROBNICATE t", 3, 7, 3, 10},
      {"a new line starts at column 1", "\n  FROBNICATE t", 3, 7, 4, 3},
  };
  StatementRig rig;
  // One handle serves all cases, so the later ones also show that a failed prepare does not spoil
  // the next.
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = ErrorOf([&] { statement.PrepareStatement(c.text, c.line_offset, c.column_offset); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_EQ(error->Context().database_name, rig.database->ProperDatabaseName());
    EXPECT_EQ(error->Context().line, c.line);
    EXPECT_EQ(error->Context().column, c.column);
    const std::string& message = error->Context().message;
    // The first word names no known statement, so the context is plain "SQL statement" with no
    // kind in front of it.
    EXPECT_TRUE(message.ends_with(" in SQL statement")) << message;
    // A failed prepare leaves no trace of the text in the handle: the kind is 0 and no constant
    // parameters remain.
    EXPECT_EQ(statement.StatementType(), 0);
    EXPECT_EQ(statement.ConstantParameters().Count(), 0);
  }
}

TEST(QueryManager, StartsWithTheInitialValuesOfAnUnparsedQuery) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  const TZODAVEQueryManager& query = *statement.QueryManager();
  EXPECT_EQ(query.QueryType(), 0);
  EXPECT_EQ(query.ParentQuery(), nullptr);
  EXPECT_EQ(query.SubSelectType(), TZODAVESubSelectType::stNone);
  EXPECT_EQ(query.MergeType(), TZODAVEMergeType::mtNone);
  EXPECT_EQ(query.MaxNumOfRows(), -1);
  // Live results are wanted unless someone says otherwise; sub-selects turn this off explicitly,
  // as the next test does.
  EXPECT_TRUE(query.WantLiveResult());
  EXPECT_FALSE(query.IsOpen());
  EXPECT_EQ(query.Depth(), 0);
  EXPECT_EQ(query.SourceTables().Count(), 0);
}

// The parser's view of the handle: new query managers of sub-selects, registered with AddSubQuery.
TEST(QueryManager, SubQueriesAndMergedQueriesBelongToTheirQuery) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  TZODAVEQueryManager& query = *statement.QueryManager();
  std::unique_ptr<TZODAVEBaseObject> sub = statement.CreateQueryManager();
  // The settings are made through the services interface of the same object. The cast pointer owns
  // nothing, and it is used only before the move below gives the object to the query.
  auto* services = dynamic_cast<TZODAVEQueryServices*>(sub.get());
  ASSERT_NE(services, nullptr);
  services->SetSubSelectType(TZODAVESubSelectType::stSubSelect);
  services->SetWantLiveResult(false);
  query.AddSubQuery(std::move(sub));
  query.AddMergeQuery(std::make_unique<TZODAVEQueryManager>(statement));
  ASSERT_EQ(query.SubQueries().Count(), 1);
  ASSERT_EQ(query.MergeQueries().Count(), 1);
  // Reading the item back from the list shows that values set through the interface arrive in the
  // query manager itself. List indexes start at 0.
  const auto& added = ListItem<TZODAVEQueryManager>(query.SubQueries(), 0);
  EXPECT_EQ(added.SubSelectType(), TZODAVESubSelectType::stSubSelect);
  EXPECT_FALSE(added.WantLiveResult());
}

// Table names: (database kind, name written) -> table, database and correlation name.
TEST(SourceTable, TableNamesSplitIntoDatabaseTableAndCorrelationName) {
  struct Case {
    const char* name;
    bool in_memory;
    bool is_server;
    const char* written;
    const char* table;
    const char* database;  // "<dir>": the statement database's folder.
  };
  // The last part of a written name is the table, less a ".dat" ending in either case; what
  // precedes it selects the database. On disk "/data/shop/orders.dat" gives folder "/data/shop"
  // and table "orders", and doubled delimiters collapse to one. On a server "/other/orders" gives
  // the bare database name "other" instead of a folder.
  const std::vector<Case> cases = {
      {"a bare name in the in-memory database", true, false, "orders", "orders", "Memory"},
      {"the data extension goes", true, false, "orders.dat", "orders", "Memory"},
      {"the extension compares without case", true, false, "orders.DAT", "orders", "Memory"},
      {"another extension stays", true, false, "orders.txt", "orders.txt", "Memory"},
      {"a bare name on disk is in the statement's folder", false, false, "orders", "orders", "<dir>"},
      {"db\\table names the in-memory database", false, false, "memory\\orders", "orders", "Memory"},
      {"the in-memory name ignores delimiters", false, false, "/Memory/\\orders.dat", "orders", "Memory"},
      {"a path keeps its folder", false, false, "/data/shop/orders.dat", "orders", "/data/shop"},
      {"a backslash path reads as slashes", false, false, "\\data\\shop\\\\orders", "orders", "/data/shop"},
      {"on a server a bare name is in the statement database", false, true, "orders", "orders", "shop"},
      {"on a server a path names a database", false, true, "/other/orders", "orders", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind of database is fixed when the rig is built, so each case needs its own. A new query
    // also makes the table its first, which the output order of 1 relies on.
    StatementRig rig(c.in_memory, c.is_server);
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
    TZODAVESourceTable& table = statement.QueryManager()->AddSourceTable();
    table.SetTableName(c.written);
    EXPECT_EQ(table.TableName(), c.table);
    // The folder is known only at run time, so the table of cases holds a marker that is replaced
    // here.
    const std::string expected_database =
        std::string(c.database) == "<dir>" ? rig.database->Directory() : std::string(c.database);
    EXPECT_EQ(table.DatabaseName(), expected_database);
    // No correlation name was given beforehand, so the table name takes its place, already without
    // folder and extension.
    EXPECT_EQ(table.AliasName(), c.table);
    EXPECT_EQ(table.OutputOrder(), 1);
  }
}

TEST(SourceTable, AGivenCorrelationNameStays) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  TZODAVESourceTable& table = statement.QueryManager()->AddSourceTable();
  // The order matters: the name is set first, so that SetTableName finds one present and does not
  // put "orders" over it.
  table.SetAliasName("o");
  table.SetTableName("orders");
  EXPECT_EQ(table.TableName(), "orders");
  EXPECT_EQ(table.AliasName(), "o");
}

TEST(SourceTable, JoinsAreFoundByTypeAndTargetAndFreedBeforeTheTables) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  TZODAVEQueryManager& query = *statement.QueryManager();
  TZODAVESourceTable& a = query.AddSourceTable();
  TZODAVESourceTable& b = query.AddSourceTable();
  EXPECT_EQ(b.OutputOrder(), 2);
  // The join is held by a and only points at b; the reference returned is the object that the
  // look-up below must find.
  TZODAVEJoin& join = a.AddJoin(TZODAVEJoinType::jtInner, nullptr, &b);
  b.AddJoin(TZODAVEJoinType::jtLeftOuter, nullptr, &a);  // A cycle: the query frees both joins before the tables.
  EXPECT_EQ(a.GetJoin(TZODAVEJoinType::jtInner, &b), &join);
  EXPECT_TRUE(a.IsJoinedTo(TZODAVEJoinType::jtInner, &b));
  // Type and target must both match, and direction counts. Table a joins b only as inner, and b
  // joins a only as left outer, so either question asked with the other's type is answered with
  // false.
  EXPECT_FALSE(a.IsJoinedTo(TZODAVEJoinType::jtLeftOuter, &b));
  EXPECT_FALSE(b.IsJoinedTo(TZODAVEJoinType::jtInner, &a));
  EXPECT_EQ(join.FJoinFilterHandle, 0);
  EXPECT_EQ(join.JoinTokens(), nullptr);
}

TEST(QueryManager, ADuplicateCorrelationNameIsReportedAtTheOtherTable) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  // No prepare has run here, so the code and context that one would supply are set by hand. The
  // check reports through the verifier, which is why the expected message ends in this context.
  statement.ExpressionVerifier()->SetErrorCode(ZODAVE_SQLPARSE);
  statement.ExpressionVerifier()->SetErrorContext("SELECT SQL statement");
  TZODAVEQueryManager& query = *statement.QueryManager();
  TZODAVESourceTable& first = query.AddSourceTable();
  first.SetTableName("orders");
  first.SetPosition(2, 9);
  TZODAVESourceTable& second = query.AddSourceTable();
  second.SetTableName("items");
  second.SetPosition(3, 4);
  // The table passed in is left out of the comparison. Otherwise each table would clash with its
  // own name.
  query.CheckDuplicateCorrelationName("items", second);  // Only itself: nothing raised.
  // "ORDERS" matches "orders" because case is ignored, and the message keeps the spelling passed
  // in. The position is 2, 9, where the first table stands, not 3, 4 of the table being checked.
  const auto error = ErrorOf([&] { query.CheckDuplicateCorrelationName("ORDERS", second); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
  EXPECT_EQ(error->Context().message, "Duplicate table or table correlation name ORDERS in SELECT SQL statement");
  EXPECT_EQ(error->Context().line, 2);
  EXPECT_EQ(error->Context().column, 9);
}

}  // namespace
}  // namespace orvelle::db
