// A database module on temporary folders for the module's tests: HOME, XDG_DATA_HOME and TMPDIR point into a
// folder of the test's own, the clock is fixed, the formats are the German preset, and the database components
// are initialised and finalised around each test as the program's start and end do.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/database/dm_database.h"
#include "app/tests/support/recording_seams.h"
#include "db/components/session/database.h"
#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "db/components/engine/unit_globals.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::testing {

class DMDBFixture : public ::testing::Test {
 protected:
  // 2024-05-03 14:05:09, the fixed "now" of every test.
  static rtl::TDateTime TestNow() { return rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0); }

  void SetUp() override {
    for (const char* folder : {"home", "data", "tmp"}) std::filesystem::create_directories(dir_ / folder);
    env_.push_back(std::make_unique<test_support::ScopedEnv>("HOME", (dir_ / "home").c_str()));
    env_.push_back(std::make_unique<test_support::ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").c_str()));
    env_.push_back(std::make_unique<test_support::ScopedEnv>("TMPDIR", (dir_ / "tmp").c_str()));
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
    rtl::SetTestClock(TestNow());
    db::InitializeDatabaseComponents();
  }

  void TearDown() override {
    queries_.clear();
    module_.reset();
    db::FinalizeDatabaseComponents();
    rtl::ClearTestClock();
    env_.clear();
  }

  // The data folder of the database.
  std::string DataFolder() const { return dir_ / "data"; }
  std::string TempFolder() const { return dir_ / "tmp"; }

  // A new module (the previous one freed first).
  TDMDB& NewModule() {
    module_.reset();
    module_ = std::make_unique<TDMDB>(seams_.dialogs, seams_.cursor, TempFolder());
    return *module_;
  }

  // The start-up of the database as the main window runs it, in two halves so that a test can prepare tables in
  // between: Connect makes the module and connects the database; Check runs the checks and opens the tables and
  // returns what CheckTableVersionTooNew answered.
  bool StartUp() {
    Connect();
    return Check();
  }
  void Connect() {
    TDMDB& module = NewModule();
    module.Database().SetDirectory(DataFolder());
    module.Database().Open();
  }
  bool Check() {
    TDMDB& module = Module();
    module.CheckAndCreateTables();
    module.ReorgDB();
    const bool too_new = module.CheckTableVersionTooNew();
    module.CreateTransactionTables();
    module.OpenTables();
    return too_new;
  }

  TDMDB& Module() { return *module_; }

  // An unopened query with `sql` on the module's database (owned by the fixture).
  db::TZODAVEQuery& Query(const std::string& sql) {
    queries_.push_back(std::make_unique<db::TZODAVEQuery>());
    db::TZODAVEQuery& query = *queries_.back();
    query.SetDatabaseName(kDatabaseName);
    query.SQL().Add(sql);
    return query;
  }
  void Run(const std::string& sql) {
    db::TZODAVEQuery& query = Query(sql);
    query.ExecSQL();
    query.Close();
  }
  // Every row of `select` as its fields' texts joined with "|".
  std::vector<std::string> Rows(const std::string& select) {
    db::TZODAVEQuery& query = Query(select);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.Fields().Count(); ++i) {
        if (i > 0) row += "|";
        row += query.Fields()[i].IsNull() ? "<null>" : query.Fields()[i].AsString();
      }
      rows.push_back(row);
    }
    query.Close();
    return rows;
  }

  test_support::TempDir dir_{"orvelle-dmdb"};
  RecordingSeams seams_;

 private:
  std::vector<std::unique_ptr<test_support::ScopedEnv>> env_;
  std::unique_ptr<TDMDB> module_;
  std::vector<std::unique_ptr<db::TZODAVEQuery>> queries_;
};

}  // namespace orvelle::app::testing
