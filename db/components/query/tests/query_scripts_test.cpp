// The query component running scripts of several statements: rows affected summed, the first statement scanned
// again afterwards, the plan of the last statement, the empty statement that ends a script, the three answers of
// OnQueryError, the rollback of a transaction the script started, a final SELECT left open, a parse error's
// position in the whole text, and the clean-up after a write failing in the middle of a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/params/params.h"
#include "db/components/query/query.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/query_fixture.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using testing::TQueryFixture;

::testing::Environment* const query_scripts_engine_environment = testing::RegisterEngineEnvironment();

class QueryScriptsTest : public TQueryFixture {};

TEST_F(QueryScriptsTest, ThreeStatementsSumTheirRowsAndStandOnTheFirstAgain) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A, B) VALUES (1, 'x');", "INSERT INTO T (A, B) VALUES (2, 'y');",
                                  "UPDATE T SET B = 'z' WHERE A > 0"});
  query.SetGeneratePlan(true);
  // The line end after the ";" belongs to the statement before it.
  EXPECT_EQ(query.Text(), "INSERT INTO T (A, B) VALUES (1, 'x')\r\n");
  int before = 0;
  int after = 0;
  query.BeforeExecute = [&](TZODAVEQuery&) { ++before; };
  query.AfterExecute = [&](TZODAVEQuery&) { ++after; };
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 4);
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(query.Text(), "INSERT INTO T (A, B) VALUES (1, 'x')\r\n");
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.DBFlags(), 0);
  EXPECT_EQ(query.StmtHandle(), nullptr);
  const std::string plan = query.Plan().Text();
  EXPECT_NE(plan.find("UPDATE"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("INSERT"), std::string::npos) << plan;
  EXPECT_EQ(Column("SELECT A, B FROM T ORDER BY A", "B"), (std::vector<std::string>{"z", "z"}));
}

TEST_F(QueryScriptsTest, AnEmptyStatementEndsTheScript) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A) VALUES (1);;INSERT INTO T (A) VALUES (2);"});
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 1);
  EXPECT_EQ(Column("SELECT A FROM T", "A"), (std::vector<std::string>{"1"}));
}

// The third statement fails once: OnGetParams gives its parameter a key that is already stored; the handler gives
// it a free one and answers. With ParamCheck the parameters are created anew for each statement, keeping the values
// (and bound flags) of the names they had, so a retried statement keeps the handler's value.
TEST_F(QueryScriptsTest, TheErrorHandlersAnswerDecidesHowTheScriptGoesOn) {
  struct Case {
    const char* name;
    TAbortAction action;
    bool aborted;                        // ExecSQL ends with the silent abort.
    std::vector<std::string> rows_of_t;  // T afterwards.
  };
  const std::vector<Case> cases = {
      {"continue skips the statement", aaContinue, false, {"1", "3"}},
      {"retry runs it again", aaRetry, false, {"1", "2", "3"}},
      {"abort rolls back the script's transaction", aaAbort, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DROP TABLE IF EXISTS T");
    MakeTableT();
    TZODAVEQuery& query = NewQuery({"START TRANSACTION;", "INSERT INTO T (A) VALUES (1);",
                                    "INSERT INTO T (A) VALUES (:a);", "INSERT INTO T (A) VALUES (3);", "COMMIT"});
    query.OnGetParams = [](TZODAVEQuery& sender) {
      if (TZODAVEParam* a = sender.Params().FindParam("a"); a != nullptr && !a->Bound()) a->SetAsInteger(1);
    };
    int calls = 0;
    std::string message;
    query.OnQueryError = [&](TZODAVEQuery& sender, const std::exception& e, TAbortAction& action) {
      ++calls;
      message = e.what();
      sender.ParamByName("a").SetAsInteger(2);
      action = calls == 1 ? c.action : aaAbort;
    };
    if (c.aborted) {
      EXPECT_THROW(query.ExecSQL(), rtl::EAbort);
    } else {
      query.ExecSQL();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_NE(message.find("ZODAVE Engine Error"), std::string::npos) << message;
    EXPECT_FALSE(Database().InTransaction());
    EXPECT_EQ(query.DBFlags(), 0);
    EXPECT_EQ(Column("SELECT A FROM T ORDER BY A", "A"), c.rows_of_t);
    EXPECT_EQ(query.Text(), "START TRANSACTION\r\n");
  }
}

// Without a handler the error reaches the caller; a transaction the script started and has not ended is rolled
// back first, one it committed stays.
TEST_F(QueryScriptsTest, AnUnhandledErrorRollsBackOnlyAnOpenTransactionOfTheScript) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<std::string> rows_after;
  };
  const std::vector<Case> cases = {
      {"inside the transaction",
       {"START TRANSACTION;", "INSERT INTO T (A) VALUES (1);", "INSERT INTO Missing (A) VALUES (2);", "COMMIT"},
       {}},
      {"after the commit",
       {"START TRANSACTION;", "INSERT INTO T (A) VALUES (1);", "COMMIT;", "INSERT INTO Missing (A) VALUES (2)"},
       {"1"}},
      {"no transaction", {"INSERT INTO T (A) VALUES (1);", "INSERT INTO Missing (A) VALUES (2)"}, {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DROP TABLE IF EXISTS T");
    MakeTableT();
    TZODAVEQuery& query = NewQuery();
    query.SQL().BeginUpdate();
    for (const char* line : c.lines) query.SQL().Add(line);
    query.SQL().EndUpdate();
    bool rolled_back = false;
    Database().OnRollback = [&](TZODAVEDatabase&) { rolled_back = true; };
    try {
      query.ExecSQL();
      ADD_FAILURE() << "the missing table raised nothing";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
    }
    Database().OnRollback = nullptr;
    EXPECT_EQ(rolled_back, c.rows_after.empty());
    EXPECT_FALSE(Database().InTransaction());
    EXPECT_EQ(query.DBFlags(), 0);
    EXPECT_EQ(query.StmtHandle(), nullptr);
    // A second session sees what was committed and nothing else.
    TZODAVESession other_session;
    other_session.SetSessionName("Zweite");
    TZODAVEDatabase other;
    other.SetSessionName("Zweite");
    other.SetDatabaseName("Andere");
    other.SetDirectory(Dir().path());
    other.Open();
    TZODAVEQuery reader;
    reader.SetSessionName("Zweite");
    reader.SetDatabaseName("Andere");
    reader.SetSQL("SELECT A FROM T");
    reader.Open();
    std::vector<std::string> rows;
    for (reader.First(); !reader.Eof(); reader.Next()) rows.push_back(reader.FieldByName("A").AsString());
    reader.Close();
    EXPECT_EQ(rows, c.rows_after);
  }
}

TEST_F(QueryScriptsTest, AScriptEndingInASelectLeavesTheQueryOpenOnItsResult) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A, B) VALUES (1, 'eins');", "INSERT INTO T (A, B) VALUES (2, 'zwei');",
                                  "SELECT A, B FROM T WHERE A = 2"});
  query.ExecSQL();
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(query.RowsAffected(), 3);
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName("B").AsString(), "zwei");
  EXPECT_EQ(query.SQLStatementType(), stSelect);
  query.Close();
  EXPECT_EQ(query.DBFlags(), 0);
  EXPECT_EQ(query.StmtHandle(), nullptr);
  // Open runs the whole script as well.
  Run("DELETE FROM T");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  query.Close();
  // A script whose last statement gives no result cannot be opened.
  SetLines(query, {"DELETE FROM T"});
  EXPECT_THROW(query.Open(), data::EDatabaseError);
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.DBFlags(), 0);
}

TEST_F(QueryScriptsTest, APreparedScriptIsPreparedAgainFromItsFirstStatement) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A) VALUES (:a);", "UPDATE T SET B = 'p' WHERE A = :a"});
  query.Prepare();
  EXPECT_TRUE(query.Prepared());
  EXPECT_EQ(query.SQLStatementType(), stInsert);
  for (int a = 1; a <= 2; ++a) {
    query.ParamByName("a").SetAsInteger(a);
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 2);
    EXPECT_EQ(query.Text(), "INSERT INTO T (A) VALUES (?)\r\n");
  }
  EXPECT_EQ(Column("SELECT A, B FROM T ORDER BY A", "B"), (std::vector<std::string>{"p", "p"}));
  query.UnPrepare();
  EXPECT_EQ(query.DBFlags(), 0);
}

TEST_F(QueryScriptsTest, AParseErrorInTheSecondStatementReportsThePositionInTheWholeText) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A)", "  VALUES (1); INSERT INTO T (A)", "  VALUEZ (2)"});
  try {
    query.ExecSQL();
    ADD_FAILURE() << "the parse error raised nothing";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 3);
  }
  EXPECT_EQ(Column("SELECT A FROM T", "A"), (std::vector<std::string>{"1"}));
}

// A write failing in the middle of a script (armed just before the statement with parameters runs): the error
// reaches the caller, a transaction the script started is rolled back, the statement handle, its parameter buffers
// and the database are let go (LSan and the flags check the rest), and the same script runs once writes succeed.
TEST_F(QueryScriptsTest, AWriteFailureInTheMiddleOfAScriptCleansUp) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    int executed;                   // Statements that ran before the failing one.
    std::vector<std::string> rows;  // T after the failure.
  };
  const std::vector<Case> cases = {
      {"the second statement, without a transaction",
       {"INSERT INTO T (A) VALUES (1);", "INSERT INTO T (A, B) VALUES (:a, :b);", "INSERT INTO T (A) VALUES (3)"},
       1,
       {"1"}},
      // Inside the transaction the rows reach the files at COMMIT, which fails.
      {"the commit of the script's transaction",
       {"START TRANSACTION;", "INSERT INTO T (A) VALUES (1);", "INSERT INTO T (A, B) VALUES (:a, :b);", "COMMIT"},
       3,
       {}},
  };
  // The fault layer serves the database from its first open on (its locks are its own).
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  Instance().Handle().SetOSLayer(fault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DROP TABLE IF EXISTS T");
    MakeTableT();
    TZODAVEQuery& query = NewQuery();
    for (const char* line : c.lines) query.SQL().Add(line);
    // The parameters exist while their statement is the current one.
    bool fail = true;
    query.OnGetParams = [&](TZODAVEQuery& sender) {
      sender.ParamByName("a").SetAsInteger(7);
      sender.ParamByName("b").SetAsString("sieben");
      if (fail) fault.FailWriteAt(1);
    };
    int executed = 0;
    query.AfterExecute = [&](TZODAVEQuery&) { ++executed; };
    EXPECT_THROW(query.ExecSQL(), EZODAVEEngineError);
    fail = false;
    fault.FailWriteAt(0);
    EXPECT_EQ(executed, c.executed);
    EXPECT_FALSE(Database().InTransaction());
    EXPECT_EQ(query.DBFlags(), 0);
    EXPECT_EQ(query.StmtHandle(), nullptr);
    EXPECT_EQ(query.Text(), std::string(c.lines[0]).substr(0, std::string(c.lines[0]).size() - 1) + "\r\n");
    EXPECT_EQ(Column("SELECT A FROM T ORDER BY A", "A"), c.rows);
    if (c.rows.empty()) {
      query.ExecSQL();
      EXPECT_EQ(Column("SELECT A FROM T ORDER BY A", "A"), (std::vector<std::string>{"1", "7"}));
    }
  }
  Database().Close();
  Instance().Handle().SetOSLayer(DefaultOSLayer());
}

}  // namespace
}  // namespace orvelle::db
