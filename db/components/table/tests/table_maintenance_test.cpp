// The table component's maintenance against the engine: Exists, EmptyTable, CopyTable, RenameTable, OptimizeTable,
// VerifyTable, RepairTable, UpgradeTable and DeleteTable; progress and log events fire only when assigned, with the
// table as Sender; every operation holds the database only for its duration.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TTableFixture;

::testing::Environment* const table_maintenance_engine_environment = testing::RegisterEngineEnvironment();

class TableMaintenanceTest : public TTableFixture {
 protected:
  // A table "Lager" with `rows` records (Nr 1..rows, Text "t<n>"), a primary index on Nr and an index on Text.
  TZODAVETable& MakeTable(int rows, std::string_view name = "Lager") {
    TZODAVETable& table = NewTable(name);
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    table.IndexDefs().Add("ByText", "Text", {});
    CreateWithDefaults(table);
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i);
      table.FieldByName("Text").SetAsString("t" + std::to_string(i));
      table.Post();
    }
    table.Close();
    return table;
  }

  int RecordsOf(std::string_view name) {
    TZODAVETable& table = NewTable(name);
    table.Open();
    const int count = table.RecordCount();
    table.Close();
    return count;
  }
};

TEST_F(TableMaintenanceTest, OperationsOnAClosedTable) {
  struct Case {
    const char* label;
    std::function<void(TZODAVETable&)> action;
    std::string table_name_after;
    bool lager_exists;
    int records_after;  // Of the table named table_name_after; -1: not checked.
  };
  const Case cases[] = {
      {"exists", [](TZODAVETable& t) { EXPECT_TRUE(t.Exists()); }, "Lager", true, 5},
      {"empty", [](TZODAVETable& t) { t.EmptyTable(); }, "Lager", true, 0},
      {"copy with data",
       [this](TZODAVETable& t) {
         t.CopyTable("", "Kopie", /*CopyData=*/true);
         EXPECT_EQ(RecordsOf("Kopie"), 5);
       },
       "Lager", true, 5},
      {"copy without data",
       [this](TZODAVETable& t) {
         t.CopyTable("", "Leer", /*CopyData=*/false);
         EXPECT_EQ(RecordsOf("Leer"), 0);
       },
       "Lager", true, 5},
      {"rename takes the new name", [](TZODAVETable& t) { t.RenameTable("Neu"); }, "Neu", false, 5},
      {"optimize on the text index", [](TZODAVETable& t) { t.OptimizeTable("ByText", true); }, "Lager", true, 5},
      {"verify", [](TZODAVETable& t) { EXPECT_TRUE(t.VerifyTable()); }, "Lager", true, 5},
      {"repair", [](TZODAVETable& t) { EXPECT_TRUE(t.RepairTable(/*ForceIndexRebuild=*/true)); }, "Lager", true, 5},
      {"delete", [](TZODAVETable& t) { t.DeleteTable(); }, "Lager", false, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case in a database folder of its own table name space: a fresh "Lager".
    TZODAVETable& table = MakeTable(5);
    c.action(table);
    EXPECT_EQ(table.TableName(), c.table_name_after);
    EXPECT_EQ(table.DBFlags(), 0);
    EXPECT_EQ(Database().RefCount(), 0);
    EXPECT_EQ(NewTable("Lager").Exists(), c.lager_exists);
    if (c.records_after >= 0) {
      EXPECT_EQ(RecordsOf(c.table_name_after), c.records_after);
    }
    // Clean up for the next case.
    for (const char* name : {"Lager", "Neu", "Kopie", "Leer"}) {
      TZODAVETable& gone = NewTable(name);
      if (gone.Exists()) gone.DeleteTable();
    }
    ++n;
  }
  EXPECT_EQ(n, 9);
}

TEST_F(TableMaintenanceTest, OpenTableRules) {
  TZODAVETable& table = MakeTable(3);
  table.Open();
  EXPECT_TRUE(table.Exists());
  // Operations that need a closed table refuse an open one with the framework's text.
  const std::string open_text = "Operation bei geöffneter Datenmenge nicht ausführbar";
  EXPECT_EQ(DatabaseErrorOf([&] { table.DeleteTable(); }), open_text);
  EXPECT_EQ(DatabaseErrorOf([&] { table.RenameTable("X"); }), open_text);
  EXPECT_EQ(DatabaseErrorOf([&] { table.OptimizeTable(); }), open_text);
  EXPECT_EQ(DatabaseErrorOf([&] { table.VerifyTable(); }), open_text);
  EXPECT_EQ(DatabaseErrorOf([&] { CreateWithDefaults(table); }), open_text);
  EXPECT_TRUE(table.Active());
  // Copying reads what the open table shows.
  table.CopyTable("", "Kopie");
  EXPECT_EQ(RecordsOf("Kopie"), 3);
  table.Close();
  // An open exclusive table empties itself and shows no records afterwards.
  table.SetExclusive(true);
  table.Open();
  table.EmptyTable();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.RecordCount(), 0);
  table.Close();
  EXPECT_EQ(Database().RefCount(), 0);
}

TEST_F(TableMaintenanceTest, EventsFireOnlyWhenAssignedWithTheTableAsSender) {
  struct Seen {
    int progress = 0;
    int log = 0;
    TZODAVEDataSet* sender = nullptr;
  };
  struct Case {
    const char* label;
    bool assign_progress;
    bool assign_log;
  };
  const Case cases[] = {{"both", true, true}, {"progress only", true, false}, {"log only", false, true},
                        {"none", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = MakeTable(40);
    Seen verify;
    Seen repair;
    Seen optimize;
    if (c.assign_progress) {
      table.OnVerifyProgress = [&](TZODAVEDataSet& s, const std::string&, uint16_t) { ++verify.progress; verify.sender = &s; };
      table.OnRepairProgress = [&](TZODAVEDataSet& s, const std::string&, uint16_t) { ++repair.progress; repair.sender = &s; };
      table.OnOptimizeProgress = [&](TZODAVEDataSet& s, uint16_t) { ++optimize.progress; optimize.sender = &s; };
    }
    if (c.assign_log) {
      table.OnVerifyLog = [&](TZODAVEDataSet& s, const std::string&) { ++verify.log; verify.sender = &s; };
      table.OnRepairLog = [&](TZODAVEDataSet& s, const std::string&) { ++repair.log; repair.sender = &s; };
    }
    EXPECT_TRUE(table.VerifyTable());
    EXPECT_TRUE(table.RepairTable(/*ForceIndexRebuild=*/true));
    table.OptimizeTable();
    EXPECT_EQ(verify.progress > 0, c.assign_progress);
    EXPECT_EQ(repair.progress > 0, c.assign_progress);
    EXPECT_EQ(optimize.progress > 0, c.assign_progress);
    EXPECT_EQ(verify.log > 0, c.assign_log);
    EXPECT_EQ(repair.log > 0, c.assign_log);
    for (const Seen* seen : {&verify, &repair, &optimize}) {
      if (seen->sender != nullptr) {
        EXPECT_EQ(seen->sender, &table);
      }
    }
    table.DeleteTable();
  }
}

TEST_F(TableMaintenanceTest, VerifyAndRepairAnswerTheEnginesBoolean) {
  TZODAVETable& table = MakeTable(5);
  // A wrong record count in the data file's header (offset 41, int32).
  {
    std::fstream file(Dir() / "Lager.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    const char wrong[4] = {99, 0, 0, 0};
    file.seekp(41);
    file.write(wrong, sizeof wrong);
  }
  std::vector<std::string> log;
  table.OnVerifyLog = [&](TZODAVEDataSet&, const std::string& line) { log.push_back(line); };
  EXPECT_FALSE(table.VerifyTable());
  const std::size_t verify_lines = log.size();
  EXPECT_GT(verify_lines, 2u) << "started, a finding, completed";
  EXPECT_FALSE(table.RepairTable()) << "something was wrong, and it was fixed";
  EXPECT_TRUE(table.VerifyTable());
  EXPECT_EQ(RecordsOf("Lager"), 5);
  EXPECT_EQ(Database().RefCount(), 0);
}

TEST_F(TableMaintenanceTest, UpgradeGoesToTheEngineWithTheClosedTableRules) {
  TZODAVETable& table = MakeTable(2);
  table.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { table.UpgradeTable(); }), "Operation bei geöffneter Datenmenge nicht ausführbar");
  table.Close();
  // A table of the present format needs no upgrade: the engine says so in its one log line, which reaches the
  // table's event with the table as Sender, and leaves the records; the table and the database are given back.
  std::vector<std::string> log;
  const TZODAVEDataSet* sender = nullptr;
  table.OnUpgradeLog = [&](TZODAVEDataSet& s, const std::string& line) {
    log.push_back(line);
    sender = &s;
  };
  EXPECT_EQ(DatabaseErrorOf([&] { table.UpgradeTable(); }), "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("is already at the highest table version of"), std::string::npos) << log[0];
  EXPECT_EQ(sender, &table);
  EXPECT_EQ(table.DBFlags(), 0);
  EXPECT_EQ(RecordsOf("Lager"), 2);
  EXPECT_EQ(Database().RefCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
