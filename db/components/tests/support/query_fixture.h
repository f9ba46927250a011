// Query components on the database "Orvelle" of a temporary folder (TTableFixture), with helpers for SQL scripts
// given as lines and for reading a table's rows back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/query/query.h"
#include "db/components/tests/support/table_fixture.h"
#include "platform/data/field.h"

namespace orvelle::db::testing {

class TQueryFixture : public TTableFixture {
 protected:
  void TearDown() override {
    queries_.clear();
    TTableFixture::TearDown();
  }

  // A query on the database with `lines` as its SQL (owned by the fixture).
  TZODAVEQuery& NewQuery(std::initializer_list<std::string_view> lines = {}) {
    queries_.push_back(std::make_unique<TZODAVEQuery>());
    TZODAVEQuery& query = *queries_.back();
    query.SetDatabaseName(kDatabaseName);
    SetLines(query, lines);
    return query;
  }
  static void SetLines(TZODAVEQuery& query, std::initializer_list<std::string_view> lines) {
    query.SQL().BeginUpdate();
    query.SQL().Clear();
    for (std::string_view line : lines) query.SQL().Add(line);
    query.SQL().EndUpdate();
  }

  // Runs one statement (or script) through a query of its own.
  void Run(std::string_view sql) {
    TZODAVEQuery& query = NewQuery({sql});
    query.ExecSQL();
    query.Close();
  }

  // The values of `field` of every row `select` returns, as strings in result order.
  std::vector<std::string> Column(std::string_view select, std::string_view field) {
    TZODAVEQuery& query = NewQuery({select});
    query.Open();
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next()) values.push_back(query.FieldByName(field).AsString());
    query.Close();
    return values;
  }

  // A table T (A INTEGER primary key, B CHAR(10)) with no rows.
  void MakeTableT() { Run("CREATE TABLE T (A INTEGER, B CHAR(10), UNIQUE PRIMARY KEY (A))"); }

 private:
  std::vector<std::unique_ptr<TZODAVEQuery>> queries_;
};

}  // namespace orvelle::db::testing
