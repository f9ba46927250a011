// The database's Execute and the SQL rows of the provider support: a statement with and without parameters, a
// statement whose result set the caller receives, and the one-record update through a statement with "OLD_"
// parameters, whose missing row raises the framework's record-changed text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/db_dataset.h"
#include "db/components/params/params.h"
#include "db/components/query/provider_update_statement.h"
#include "db/components/query/query.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/query_fixture.h"
#include "db/components/cached/update_object.h"
#include "platform/data/db_consts.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/data/params.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TQueryFixture;

::testing::Environment* const database_execute_engine_environment = testing::RegisterEngineEnvironment();

class DatabaseExecuteTest : public TQueryFixture {};

TEST_F(DatabaseExecuteTest, ExecuteRunsStatementsWithParametersAndThroughAGivenQuery) {
  EXPECT_FALSE(Database().Connected());
  EXPECT_EQ(Database().Execute("CREATE TABLE T (A INTEGER, B CHAR(10), UNIQUE PRIMARY KEY (A))"), 0);
  EXPECT_TRUE(Database().Connected());
  TZODAVEParams params;
  params.CreateParam(data::ftInteger, "A").SetAsInteger(1);
  params.CreateParam(data::ftString, "B").SetAsString("eins");
  params.CreateParam(data::ftString, "Unused").SetAsString("x");
  EXPECT_EQ(Database().Execute("INSERT INTO T (A, B) VALUES (:A, :B)", &params), 1);
  params.ParamByName("A").SetAsInteger(2);
  EXPECT_EQ(Database().Execute("INSERT INTO T (A, B) VALUES (:A, :B)", &params), 1);
  EXPECT_EQ(Database().Execute("UPDATE T SET B = 'zwei' WHERE A = 2; DELETE FROM T WHERE A = 1"), 2);
  // A query of the caller stays open on a final SELECT.
  TZODAVEQuery& query = NewQuery();
  // A SELECT's rows affected are its result's rows.
  EXPECT_EQ(Database().Execute("SELECT A, B FROM T", nullptr, &query), 1);
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(query.FieldByName("B").AsString(), "zwei");
  query.Close();
  EXPECT_EQ(query.DBFlags(), 0);
}

TEST_F(DatabaseExecuteTest, TheProviderExecutesStatementsAndHandsOverAResultSet) {
  MakeTableT();
  TZODAVEDBDataSet dataset;
  dataset.SetDatabaseName(kDatabaseName);
  data::TParams params;
  params.CreateParam(data::ftInteger, "A").SetAsInteger(5);
  params.CreateParam(data::ftString, "B").SetAsString("fünf");
  EXPECT_EQ(dataset.PSExecuteStatement("INSERT INTO T (A, B) VALUES (:A, :B)", &params), 1);
  EXPECT_EQ(dataset.DBFlags(), 0);
  std::unique_ptr<data::TDataSet> result;
  EXPECT_EQ(dataset.PSExecuteStatement("SELECT A, B FROM T WHERE A = :A", &params, &result), 1);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->Active());
  EXPECT_EQ(result->FieldByName("B").AsString(), "fünf");
  EXPECT_EQ(dataset.DBFlags(), 0);
  result.reset();
  EXPECT_EQ(Database().RefCount(), 0);
}

// The delta holds record (1, "alt") being edited to "neu"; each statement runs for it in turn.
TEST_F(DatabaseExecuteTest, TheOneRecordUpdateTakesOldAndNewValuesAndRefusesAMissingRow) {
  MakeTableT();
  Run("INSERT INTO T (A, B) VALUES (1, 'alt')");
  TZODAVEDBDataSet dataset;
  dataset.SetDatabaseName(kDatabaseName);
  data::TMemDataSet delta;
  delta.FieldDefs().Add("A", data::ftInteger, 0);
  delta.FieldDefs().Add("B", data::ftString, 10);
  delta.Open();
  delta.Append();
  delta.FieldByName("A").SetAsInteger(1);
  delta.FieldByName("B").SetAsString("alt");
  delta.Post();
  delta.Edit();
  delta.FieldByName("B").SetAsString("neu");

  struct Case {
    const char* sql;
    std::string error;                // "" when the record is done.
    std::vector<std::string> b_after;  // T's B values afterwards.
  };
  const std::vector<Case> cases = {
      {"UPDATE T SET B = :B WHERE A = :OLD_A AND B = :old_b", "", {"neu"}},
      // The row no longer holds the old value: another user changed it.
      {"UPDATE T SET B = :B WHERE A = :OLD_A AND B = :OLD_B", data::msg::kRecordChanged, {"neu"}},
      {"UPDATE T SET B = 'x' WHERE A = :OLD_Missing", data::msg::kRecordChanged, {"neu"}},
      {"DELETE FROM T WHERE A = :OLD_A", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(DatabaseErrorOf([&] { ExecuteUpdateStatement(dataset, c.sql, delta); }), c.error);
    EXPECT_EQ(dataset.DBFlags(), 0);
    EXPECT_EQ(Column("SELECT B FROM T", "B"), c.b_after);
  }
  delta.Cancel();
  delta.Close();
}

// An update object that holds SQL gives the provider its statement of each kind; an empty one leaves the record
// not done, OnUpdateRecord answering uaApplied comes first.
TEST_F(DatabaseExecuteTest, TheProviderUpdatesARecordThroughTheUpdateObjectsStatements) {
  MakeTableT();
  Run("INSERT INTO T (A, B) VALUES (1, 'alt')");
  TZODAVEDBDataSet dataset;
  dataset.SetDatabaseName(kDatabaseName);
  TZODAVEUpdateSQL update;
  update.ModifySQL().Add("UPDATE T SET B = :B");
  update.ModifySQL().Add("WHERE A = :OLD_A AND B = :OLD_B");
  update.DeleteSQL().Add("DELETE FROM T WHERE A = :OLD_A");
  dataset.SetUpdateObject(&update);
  data::TMemDataSet delta;
  delta.FieldDefs().Add("A", data::ftInteger, 0);
  delta.FieldDefs().Add("B", data::ftString, 10);
  delta.Open();
  delta.Append();
  delta.FieldByName("A").SetAsInteger(1);
  delta.FieldByName("B").SetAsString("alt");
  delta.Post();
  delta.Edit();
  delta.FieldByName("B").SetAsString("neu");
  EXPECT_FALSE(dataset.PSUpdateRecord(data::ukInsert, delta));
  EXPECT_TRUE(dataset.PSUpdateRecord(data::ukModify, delta));
  EXPECT_EQ(Column("SELECT B FROM T", "B"), (std::vector<std::string>{"neu"}));
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.PSUpdateRecord(data::ukModify, delta); }), data::msg::kRecordChanged);
  int asked = 0;
  dataset.OnUpdateRecord = [&](data::TDataSet&, data::TUpdateKind, data::TUpdateAction& action) {
    ++asked;
    action = data::uaApplied;
  };
  EXPECT_TRUE(dataset.PSUpdateRecord(data::ukDelete, delta));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Column("SELECT B FROM T", "B"), (std::vector<std::string>{"neu"}));
  dataset.OnUpdateRecord = nullptr;
  EXPECT_TRUE(dataset.PSUpdateRecord(data::ukDelete, delta));
  EXPECT_TRUE(Column("SELECT B FROM T", "B").empty());
  EXPECT_EQ(dataset.DBFlags(), 0);
  dataset.SetUpdateObject(nullptr);
  delta.Cancel();
  delta.Close();
}

}  // namespace
}  // namespace orvelle::db
