// The bridges under SQL run through the statement handle: the SQL trigger after data changes (kind, text, rows
// affected, with the program's session and database), and a declared custom function answered inside a SELECT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/functions.h"
#include "db/components/params/params.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const sql_bridges_engine_environment = testing::RegisterEngineEnvironment();

// Keeps every statement a test creates until TearDown, so a cursor returned by Run can be read for
// the rest of the test.
class SqlBridgesTest : public TTableFixture {
 protected:
  void TearDown() override {
    // Statements belong to the open database, so they are destroyed before the base fixture takes
    // it down.
    for (TZODAVEStatementManager* statement : statements_) statement->Destroy();
    statements_.clear();
    // The handlers capture locals of the test body, which are gone by now, so both are removed
    // before the base teardown can cause another call.
    Instance().SetSQLTrigger(nullptr);
    Instance().SetOnCustomFunction(nullptr);
    TTableFixture::TearDown();
  }

  // "Werte" with Nr 1 .. 5, open through the database component.
  void MakeTable() {
    TZODAVETable& table = NewTable("Werte");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    for (int i = 1; i <= 5; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i);
      table.Post();
    }
    // The rows are posted and the component is closed before any SQL works on the table.
    table.Close();
  }

  // Prepares and executes `sql` on the database component's open database; returns the result cursor, if any.
  TZODAVECursor* Run(const std::string& sql) {
    // Needs an open database, since its handle is dereferenced. The statement is listed before it
    // is prepared, so TearDown destroys it even if preparing or executing throws.
    statements_.push_back(&TZODAVEStatementManager::Create(*Database().Handle()));
    TZODAVEStatementManager& statement = *statements_.back();
    statement.PrepareStatement(sql, 0, 0);
    // Stays null when the statement yields no rows to read, as with INSERT.
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    return result;
  }

 private:
  std::vector<TZODAVEStatementManager*> statements_;
};

TEST_F(SqlBridgesTest, TheSQLTriggerFollowsEachDataChange) {
  MakeTable();
  Database().Open();
  struct Seen {
    TZODAVESession* session;
    TZODAVEDatabase* database;
    TSQLStatementType type;
    std::string sql;
    int32_t rows;
  };
  std::vector<Seen> seen;
  Instance().SetSQLTrigger([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database,
                               TSQLStatementType type, const std::string& sql, double time, int32_t rows) {
    EXPECT_GE(time, 0.0);
    seen.push_back({session, database, type, sql, rows});
  });
  struct Case {
    std::string sql;
    TSQLStatementType type;
    int32_t rows;
  };
  // The cases build on each other. The insert makes Nr 1 to 6, the update moves 4, 5 and 6 to 104
  // to 106 (three rows), and the delete removes 1 and 2 (two rows).
  const Case cases[] = {
      {"INSERT INTO Werte (Nr) VALUES (6)", stInsert, 1},
      {"UPDATE Werte SET Nr = Nr + 100 WHERE Nr > 3", stUpdate, 3},
      {"DELETE FROM Werte WHERE Nr < 3", stDelete, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Emptied for each statement, so a size of 1 means exactly one trigger call for it.
    seen.clear();
    Run(c.sql);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].session, GetDefaultSession());
    EXPECT_EQ(seen[0].database, &Database());
    EXPECT_EQ(seen[0].type, c.type);
    EXPECT_EQ(seen[0].sql, c.sql);
    EXPECT_EQ(seen[0].rows, c.rows);
  }
}

TEST_F(SqlBridgesTest, ADeclaredFunctionAnswersInASelect) {
  Instance().Functions().CreateFunction(data::ftInteger, "Grenze");
  MakeTable();
  Database().Open();
  // Captured by reference: each case changes the answer without assigning a new handler.
  int32_t limit = 0;
  Instance().SetOnCustomFunction([&](rtl::Object*, const std::string& name, TZODAVEParams&, rtl::Variant& result) {
    // Declared and called as "Grenze", the name reaches the handler in upper case.
    EXPECT_EQ(name, "GRENZE");
    result = rtl::Variant(limit);
  });
  struct Case {
    int32_t limit;
    int32_t count;
  };
  // With Nr 1 to 5 stored, a limit of 2 leaves 3, 4 and 5, a limit of 4 leaves only 5, and 5
  // leaves none.
  const Case cases[] = {{2, 3}, {4, 1}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    limit = c.limit;
    TZODAVECursor* result = Run("SELECT Nr FROM Werte WHERE Nr > Grenze()");
    // Holds for the last case too: a SELECT without matches still gives a cursor, with a record
    // count of 0.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetRecordCount(), c.count);
  }
}

}  // namespace
}  // namespace orvelle::db
