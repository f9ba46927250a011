// A database "Orvelle" on a temporary folder of the process's engine, and table components on it, for the table
// component's tests. The engine is reset before and after each test (TEngineFixture).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::testing {

class TTableFixture : public TEngineFixture {
 protected:
  static constexpr std::string_view kDatabaseName = "Orvelle";

  void SetUp() override {
    TEngineFixture::SetUp();
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName(kDatabaseName);
    database_->SetDirectory(dir_.path());
  }
  void TearDown() override {
    tables_.clear();
    database_.reset();
    TEngineFixture::TearDown();
  }

  // A closed table component on the database (owned by the fixture).
  TZODAVETable& NewTable(std::string_view table_name, std::string_view database_name = kDatabaseName) {
    tables_.push_back(std::make_unique<TZODAVETable>());
    TZODAVETable& table = *tables_.back();
    table.SetDatabaseName(database_name);
    table.SetTableName(table_name);
    return table;
  }

  // CreateTable with the engine's defaults and the given user major version.
  static void CreateWithDefaults(TZODAVETable& table, uint16_t user_major_version = 1) {
    table.CreateTable(0, user_major_version, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  }

  TZODAVEDatabase& Database() const { return *database_; }
  const test_support::TempDir& Dir() const { return dir_; }

 private:
  test_support::TempDir dir_{"orvelle-table"};
  std::unique_ptr<TZODAVEDatabase> database_;
  std::vector<std::unique_ptr<TZODAVETable>> tables_;
};

}  // namespace orvelle::db::testing
