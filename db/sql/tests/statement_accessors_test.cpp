// What a prepared and executed statement handle tells: its kind, the table it works on (the first source table of
// INSERT, the target of a definition statement, none for SELECT and transactions), its result cursor and the
// result's locale, the rows affected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"
#include "db/sql/tests/session_rig.h"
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

}  // namespace
}  // namespace orvelle::db
