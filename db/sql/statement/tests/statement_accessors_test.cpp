// What a prepared and executed statement handle tells: its kind, the table it works on (the first source table of
// INSERT, the target of a definition statement, none for SELECT and transactions), its result cursor and the
// result's locale, the rows affected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/events/engine_session.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using sql_testing::SessionRig;

TEST(StatementAccessors, KindAndTableNameOfEachPreparedKind) {
  struct Case {
    const char* text;
    uint8_t kind;
    const char* table;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM items", kStatementSelect, ""},
      {"INSERT INTO items VALUES (9, 'z')", kStatementInsert, "items"},
      {"CREATE TABLE fresh (a INTEGER)", kStatementCreateTable, "fresh"},
      {"CREATE INDEX ByName ON items (Name)", kStatementCreateIndex, "items"},
      {"START TRANSACTION", kStatementStartTransaction, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SessionRig rig;
    rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}});
    rig.statement->PrepareStatement(c.text, 1, 1);
    EXPECT_EQ(rig.statement->StatementType(), c.kind);
    EXPECT_EQ(rig.statement->TableName(), c.table);
    EXPECT_EQ(rig.statement->ParametersCount(), 0);
  }
}

TEST(StatementAccessors, ResultCursorLocaleAndRowsOfAnExecution) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    SessionRig rig;
    rig.CreateTable("items", {{"ID", kDataTypeInteger}});
    rig.AppendRows("items", {{1}, {2}, {3}});
    rig.statement->SetWantLiveResult(live);
    rig.statement->PrepareStatement("SELECT * FROM items WHERE ID > 1", 1, 1);
    TZODAVECursor* result = nullptr;
    std::string plan = "left over";
    EXPECT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, plan));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(plan, "");
    EXPECT_EQ(rig.statement->ResultCursor(), result);
    EXPECT_EQ(rig.statement->LocaleID(), result->LocaleID());
    EXPECT_EQ(rig.statement->RowsAffected(), 2);
    EXPECT_EQ(rig.statement->Plan()->Count(), 0);
  }
  // A statement without a result has no result cursor and locale 0.
  SessionRig rig;
  rig.statement->PrepareStatement("CREATE TABLE fresh (a INTEGER)", 1, 1);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/true, plan));
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(rig.statement->LocaleID(), 0u);
  EXPECT_NE(plan.find(">>>>> "), std::string::npos);
}

TEST(StatementAccessors, EveryExecutionReachesTheEnginesSqlTrigger) {
  struct Heard {
    uint8_t kind;
    std::string sql;
    int32_t rows;
    TZODAVEDatabaseManager* database;
    TZODAVEEngineSession* session;
  };
  SessionRig rig;
  rig.CreateTable("items", {{"ID", kDataTypeInteger}});
  std::vector<Heard> heard;
  rig.engine.OnSQLTrigger = [&heard](TZODAVEEngineSession* session, TZODAVEDatabaseManager* database,
                                     uint8_t kind, std::string_view sql, double execution_time, int32_t rows) {
    EXPECT_GE(execution_time, 0.0);
    heard.push_back({kind, std::string(sql), rows, database, session});
  };
  const auto execute = [&rig] {
    TZODAVECursor* result = nullptr;
    std::string plan;
    ASSERT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, plan));
  };
  const std::vector<std::string> texts = {"INSERT INTO items VALUES (7)", "SELECT * FROM items"};
  for (const std::string& text : texts) {
    rig.statement->PrepareStatement(text, 1, 1);
    execute();
  }
  // The prepared SELECT once more: every execution is heard, the first and the later ones alike.
  execute();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].kind, kStatementInsert);
  EXPECT_EQ(heard[0].sql, texts[0]);
  EXPECT_EQ(heard[0].rows, 1);
  for (const size_t i : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE("SELECT execution " + std::to_string(i));
    EXPECT_EQ(heard[i].kind, kStatementSelect);
    EXPECT_EQ(heard[i].sql, texts[1]);
    EXPECT_EQ(heard[i].rows, 1);
  }
  // Each execution names the statement's database and its session.
  auto* const session = dynamic_cast<TZODAVEEngineSession*>(rig.session);
  ASSERT_NE(session, nullptr);
  for (const Heard& h : heard) {
    EXPECT_EQ(h.database, &rig.statement->DatabaseManager());
    EXPECT_EQ(h.session, session);
  }
  // Preparing alone tells the trigger nothing.
  rig.statement->PrepareStatement("SELECT ID FROM items", 1, 1);
  EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
}  // namespace orvelle::db
