// Transaction and SQL triggers through the engine's hooks, and the component objects the bridges hand over for
// engine sessions and databases that no component of the program stands behind (made on first need, kept on the
// engine objects, gone with them).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/bridges/callback_objects.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const engine_callbacks_engine_environment = testing::RegisterEngineEnvironment();

class EngineCallbacksTest : public TTableFixture {
 protected:
  void TearDown() override {
    Instance().SetStartTransactionTrigger(nullptr);
    Instance().SetCommitTrigger(nullptr);
    Instance().SetRollbackTrigger(nullptr);
    Instance().SetSQLTrigger(nullptr);
    TTableFixture::TearDown();
  }

  void MakeTable() {
    TZODAVETable& table = NewTable("Kunden");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
  }
};

// Start, commit and rollback reach their events with the program's session and database; a restricted start
// passes its table list. A handler's plain exception becomes 11315 naming the database and carrying the message
// (the transaction does not start), an engine error keeps its code.
TEST_F(EngineCallbacksTest, TransactionTriggersReceiveTheTableListAndFailAsTheEnginesError) {
  MakeTable();
  Database().Open();
  std::vector<std::string> calls;
  std::function<void()> fail_start;
  Instance().SetStartTransactionTrigger([&](rtl::Object* sender, TZODAVESession* session, TZODAVEDatabase* database,
                                            const rtl::StringList* tables) {
    EXPECT_EQ(sender, &Instance());
    EXPECT_EQ(session, GetDefaultSession());
    EXPECT_EQ(database, &Database());
    calls.push_back("start " + (tables != nullptr ? tables->CommaText() : std::string("<alle>")));
    if (fail_start) fail_start();
  });
  Instance().SetCommitTrigger([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase* database) {
    EXPECT_EQ(database, &Database());
    calls.push_back("commit");
  });
  Instance().SetRollbackTrigger([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase* database) {
    EXPECT_EQ(database, &Database());
    calls.push_back("rollback");
  });

  rtl::StringList tables;
  tables.Add("Kunden");
  struct Case {
    const char* name;
    const rtl::StringList* tables;
    bool commit;
    std::function<void()> fail_start;
    uint16_t error_code;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"whole database, commit", nullptr, true, nullptr, 0, {"start <alle>", "commit"}},
      {"one table, rollback", &tables, false, nullptr, 0, {"start Kunden", "rollback"}},
      {"plain exception", nullptr, true, [] { throw rtl::Exception("keine Transaktion"); }, 11315, {"start <alle>"}},
      {"engine error", nullptr, true, [] { throw EZODAVEEngineError(10258, "eigen", {}); }, 10258, {"start <alle>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    fail_start = c.fail_start;
    uint16_t code = 0;
    try {
      Database().StartTransaction(c.tables);
      if (c.commit) {
        Database().Commit();
      } else {
        Database().Rollback();
      }
    } catch (const EZODAVEEngineError& e) {
      code = e.ErrorCode();
      if (code == 11315) {
        EXPECT_NE(std::string(e.what()).find("keine Transaktion"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(Database().Handle()->ProperDatabaseName()), std::string::npos)
            << e.what();
      }
    }
    EXPECT_EQ(code, c.error_code);
    EXPECT_EQ(calls, c.expected);
    EXPECT_FALSE(Database().InTransaction());
  }
}

// The SQL hook, as the statement handle fires it after an INSERT: SQLTrigger receives stInsert, the text, the time
// and the rows affected; a plain exception becomes 11316, an unknown kind stUnknown.
TEST_F(EngineCallbacksTest, SQLTriggerReceivesTheStatementKindAndRowsAffected) {
  MakeTable();
  Database().Open();
  TZODAVEDatabaseManager& engine_database = *Database().Handle();
  auto* engine_session = dynamic_cast<TZODAVEEngineSession*>(&engine_database.Session());
  ASSERT_NE(engine_session, nullptr);
  struct Seen {
    TZODAVEDatabase* database;
    TSQLStatementType type;
    std::string sql;
    double time;
    int32_t rows;
  };
  std::vector<Seen> seen;
  bool fail = false;
  Instance().SetSQLTrigger([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database,
                               TSQLStatementType type, const std::string& sql, double time, int32_t rows) {
    EXPECT_EQ(session, GetDefaultSession());
    seen.push_back({database, type, sql, time, rows});
    if (fail) throw rtl::Exception("protokolliert nicht");
  });
  struct Case {
    const char* name;
    uint8_t kind;
    bool fail;
    TSQLStatementType type;
    uint16_t error_code;
  };
  const Case cases[] = {
      {"insert", 2, false, stInsert, 0},
      {"select", 1, false, stSelect, 0},
      {"unknown kind", 99, false, stUnknown, 0},
      {"failing handler", 2, true, stInsert, 11316},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    fail = c.fail;
    uint16_t code = 0;
    try {
      Instance().Handle().SQLTrigger(engine_session, &engine_database, c.kind, "INSERT INTO Kunden VALUES (1)", 0.25,
                                     3);
    } catch (const EZODAVEEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, c.error_code);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].database, &Database());
    EXPECT_EQ(seen[0].type, c.type);
    EXPECT_EQ(seen[0].sql, "INSERT INTO Kunden VALUES (1)");
    EXPECT_DOUBLE_EQ(seen[0].time, 0.25);
    EXPECT_EQ(seen[0].rows, 3);
  }
}

// An engine session and database that no component stands behind (as a server worker's) get a session and a
// database made for them and kept on them: the same objects on the next call, the database listed with that
// session and holding the engine's database. Closing the database frees its object, which leaves the session's
// list; closing the session frees the session object (ASan and LSan watch both).
TEST_F(EngineCallbacksTest, CallbackObjectsAreMadeOnceAndGoWithTheirEngineObjects) {
  Instance().SetActive(true);
  TZODAVESessionManager& engine_session = Instance().Handle().StartSession();
  engine_session.SetName("Arbeiter");
  TZODAVEDatabaseManager& engine_database =
      engine_session.OpenDatabase("Ordner", Dir().path(), /*keep_shared_tables_open=*/false);
  std::vector<std::pair<TZODAVESession*, TZODAVEDatabase*>> seen;
  Instance().SetCommitTrigger([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database) {
    seen.emplace_back(session, database);
  });
  for (int i = 0; i < 2; ++i) {
    Instance().Handle().TransactionTrigger(1, &engine_session, &engine_database, nullptr);
  }
  ASSERT_EQ(seen.size(), 2u);
  TZODAVESession* session = seen[0].first;
  TZODAVEDatabase* database = seen[0].second;
  ASSERT_NE(session, nullptr);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_NE(session, GetDefaultSession());
  EXPECT_EQ(session->EngineSession(), &engine_session);
  EXPECT_TRUE(session->AcquiredHandle());
  EXPECT_EQ(engine_session.CallbackSessionObject(), session);
  EXPECT_EQ(database->Handle(), &engine_database);
  EXPECT_TRUE(database->AcquiredHandle());
  EXPECT_EQ(database->Session(), session);
  ASSERT_EQ(session->DatabaseCount(), 1);
  EXPECT_EQ(&session->Databases(0), database);

  engine_session.CloseDatabase(engine_database);
  EXPECT_EQ(session->DatabaseCount(), 0);
  Instance().Handle().CloseSession(engine_session);
  EXPECT_EQ(Instance().FindSession("Arbeiter"), nullptr);
}

}  // namespace
}  // namespace orvelle::db
