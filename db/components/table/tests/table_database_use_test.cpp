// The database-use flags seen through the table: information, definitions and index changes of a closed table
// open its database for the call and close it again, also when the engine call fails; open tables count users.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/db_dataset.h"
#include "db/components/session/session.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TEngineFixture;

::testing::Environment* const table_database_use_engine_environment = testing::RegisterEngineEnvironment();

// Counts connects and disconnects of a database to see how long a table keeps it open. SetUp
// creates the table "Kunden" through the engine, closes everything and then turns KeepConnection
// off, so that the connection ends with its last user. Tables reach the database by its name
// "Daten". The tests compare the two counters with RefCount, DBFlags and Connected after
// operations on closed tables and while two tables are open.
class TableDatabaseUseTest : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Daten");
    database_->SetDirectory(dir_.path());
    database_->Open();
    TZODAVEDatabaseManager& manager = *database_->Handle();
    TZODAVETableManager& table =
        manager.CreateTable("Kunden", {}, engine_testing::TestFields(/*with_blob=*/false), 0,
                            engine_testing::TestIndexes(), /*is_temporary=*/false, /*use_temporary_flag=*/false,
                            /*is_result_set=*/false);
    manager.CloseTable(table, false, false, false, false);
    database_->Close();
    // Set after the table has been created and the database closed again, as are the handlers
    // below, so the connection made by the setup is not counted.
    database_->SetKeepConnection(false);
    database_->AfterConnect = [this](data::TCustomConnection&) { ++connects_; };
    database_->AfterDisconnect = [this](data::TCustomConnection&) { ++disconnects_; };
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of SetUp, where the base comes first.
    database_.reset();
    TEngineFixture::TearDown();
  }

  // Declared before database_, so it is destroyed after it and the directory outlives the database
  // that uses it.
  test_support::TempDir dir_{"orvelle-table-database-use"};
  std::unique_ptr<TZODAVEDatabase> database_;
  int connects_ = 0;
  int disconnects_ = 0;
};

TEST_F(TableDatabaseUseTest, AnOperationOnAClosedTableOpensTheDatabaseForItsDurationAlsoWhenItFails) {
  struct Case {
    const char* name;
    const char* table;
    std::function<void(TZODAVETable&)> call;
    bool fails;
  };
  // The rows share one stored table and depend on their order: the index definitions row expects
  // one index and has to run before the row that adds "NameIdx". Asking whether a missing table
  // exists is an answer and not an error, so that row does not fail.
  const std::vector<Case> cases = {
      {"table information", "Kunden", [](TZODAVETable& t) { EXPECT_EQ(t.UserMajorVersion(), 0); }, false},
      {"table information of a missing table", "Fehlt", [](TZODAVETable& t) { (void)t.UserMajorVersion(); }, true},
      {"field definitions", "Kunden",
       [](TZODAVETable& t) {
         t.FieldDefs().Update();
         EXPECT_EQ(t.FieldDefs().Count(), 2);
       },
       false},
      {"field definitions of a missing table", "Fehlt", [](TZODAVETable& t) { t.FieldDefs().Update(); }, true},
      {"index definitions", "Kunden",
       [](TZODAVETable& t) {
         t.UpdateIndexDefs();
         EXPECT_EQ(t.IndexDefs().Count(), 1);
       },
       false},
      {"index definitions of a missing table", "Fehlt", [](TZODAVETable& t) { t.UpdateIndexDefs(); }, true},
      {"adding an index", "Kunden", [](TZODAVETable& t) { t.AddIndex("NameIdx", "Name", {}); }, false},
      {"dropping an index that is not there", "Kunden", [](TZODAVETable& t) { t.DeleteIndex("Keiner"); }, true},
      {"asking whether a missing table exists", "Fehlt", [](TZODAVETable& t) { EXPECT_FALSE(t.Exists()); }, false},
      {"emptying a missing table", "Fehlt", [](TZODAVETable& t) { t.EmptyTable(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table object for each row, so no flag or database reference is carried over from the
    // previous call.
    TZODAVETable table;
    table.SetDatabaseName("Daten");
    table.SetTableName(c.table);
    connects_ = disconnects_ = 0;
    const std::string error = DatabaseErrorOf([&] { c.call(table); });
    EXPECT_EQ(!error.empty(), c.fails) << error;
    // Exactly one of each, also on failure: 0 disconnects would mean the database stayed open
    // after an error, and 2 connects that one operation opened it twice.
    EXPECT_EQ(connects_, 1);
    EXPECT_EQ(disconnects_, 1);
    // The table has to let go as well: no flag set and no pointer to the database left.
    EXPECT_EQ(table.DBFlags(), 0);
    EXPECT_EQ(table.Database(), nullptr);
    EXPECT_EQ(database_->RefCount(), 0);
    EXPECT_FALSE(database_->Connected());
  }
}

// With two tables open the count is 2, but there is one connection, made by the first and ended by
// the last to close.
TEST_F(TableDatabaseUseTest, OpenTablesCountOneUserEachAndReadingInformationAddsNone) {
  TZODAVETable first;
  TZODAVETable second;
  for (TZODAVETable* table : {&first, &second}) {
    table->SetDatabaseName("Daten");
    table->SetTableName("Kunden");
    table->Open();
  }
  EXPECT_EQ(database_->RefCount(), 2);
  EXPECT_EQ(first.Database(), second.Database());
  EXPECT_EQ(first.FullTableName(), dir_.path() + "/Kunden");
  // Information of an open table uses its own cursor; its flag is held for the call only.
  EXPECT_EQ(first.UserMajorVersion(), 0);
  // Just the bit for the open table remains, so the flag taken for reading the information was
  // cleared again.
  EXPECT_EQ(first.DBFlags(), 1U << kDBFlagOpen);
  EXPECT_EQ(database_->RefCount(), 2);
  first.Close();
  // One user is left, which keeps the connection up even with KeepConnection off.
  EXPECT_EQ(database_->RefCount(), 1);
  EXPECT_TRUE(database_->Connected());
  second.Close();
  EXPECT_EQ(database_->RefCount(), 0);
  EXPECT_FALSE(database_->Connected());
  EXPECT_EQ(connects_, 1);
  EXPECT_EQ(disconnects_, 1);
  // The full name is available while the table is open; once it is closed the call raises an
  // error.
  EXPECT_EQ(DatabaseErrorOf([&] { (void)first.FullTableName(); }),
            "Operation bei geschlossener Datenmenge nicht ausführbar");
}

}  // namespace
}  // namespace orvelle::db
