// The provider rows of the database-bound dataset, as one table of cases over one table component: quote character,
// the SQL questions, transactions (a rolled-back change and the reset that shows it gone), the update error of an
// engine error, and the table's parameters that set and cancel a range. The table's other rows (name, key, order,
// index definitions) are tested with the table (table_provider_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/data/provider_support.h"
#include "platform/data/variant_access.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using testing::TEngineFixture;

::testing::Environment* const provider_engine_environment = testing::RegisterEngineEnvironment();

class ProviderTest : public TEngineFixture {
 public:
  void SetUp() override {
    TEngineFixture::SetUp();
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Daten");
    database_->SetDirectory(dir_.path());
    // Kunden: ID (primary), Name, Ort; a unique index over Ort;Name and a plain one over Name.
    TZODAVETable creator;
    creator.SetDatabaseName("Daten");
    creator.SetTableName("Kunden");
    creator.FieldDefs().Add("ID", data::ftInteger, 0, /*required=*/true);
    creator.FieldDefs().Add("Name", data::ftString, 40);
    creator.FieldDefs().Add("Ort", data::ftString, 40);
    creator.IndexDefs().Add("", "ID", {data::ixPrimary, data::ixUnique});
    creator.IndexDefs().Add("OrtName", "Ort;Name", {data::ixUnique});
    creator.IndexDefs().Add("NameIdx", "Name", {});
    creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    creator.Open();
    const struct {
      int id;
      const char* name;
      const char* ort;
    } rows[] = {{1, "Albers", "Bonn"}, {2, "Brandt", "Köln"}, {3, "Albers", "Köln"}, {4, "Ceylan", "Bonn"}};
    for (const auto& row : rows) {
      creator.Append();
      creator.FieldByName("ID").SetAsInteger(row.id);
      creator.FieldByName("Name").SetAsString(row.name);
      creator.FieldByName("Ort").SetAsString(row.ort);
      creator.Post();
    }
    creator.Close();
    table_ = std::make_unique<TZODAVETable>();
    table_->SetDatabaseName("Daten");
    table_->SetTableName("Kunden");
  }
  void TearDown() override {
    table_.reset();
    database_.reset();
    TEngineFixture::TearDown();
  }
  data::IProviderSupport& Provider() const { return *table_; }
  // The IDs the table shows from its first record on, one digit each.
  std::string Ids() const {
    std::string ids;
    for (table_->First(); !table_->Eof(); table_->Next()) ids += table_->FieldByName("ID").AsString();
    return ids;
  }

  test_support::TempDir dir_{"orvelle-provider"};
  std::unique_ptr<TZODAVEDatabase> database_;
  std::unique_ptr<TZODAVETable> table_;
};

TEST_F(ProviderTest, EachProviderRowAnswersAsTheComponentsDo) {
  struct Case {
    const char* name;
    // Runs the row on the table and returns what it answered, as text.
    std::function<std::string(ProviderTest&)> run;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"quote character", [](ProviderTest& t) { return t.Provider().PSGetQuoteChar(); }, "\""},
      {"the two SQL questions",
       [](ProviderTest& t) {
         return std::to_string(t.Provider().PSIsSQLBased()) + std::to_string(t.Provider().PSIsSQLSupported());
       },
       "01"},
      {"start, in transaction, commit",
       [](ProviderTest& t) {
         std::string seen = std::to_string(t.Provider().PSInTransaction());
         t.Provider().PSStartTransaction();
         seen += std::to_string(t.Provider().PSInTransaction()) + std::to_string(t.table_->DBFlags());
         t.Provider().PSEndTransaction(true);
         return seen + std::to_string(t.Provider().PSInTransaction()) + std::to_string(t.table_->DBFlags());
       },
       "0164" "00"},
      {"a rolled back change is gone",
       [](ProviderTest& t) {
         t.table_->Open();
         t.Provider().PSStartTransaction();
         t.table_->Edit();
         t.table_->FieldByName("Name").SetAsString("Geändert");
         t.table_->Post();
         t.Provider().PSEndTransaction(false);
         t.Provider().PSReset();
         return t.table_->FieldByName("Name").AsString() + "/" + std::to_string(t.table_->DBFlags());
       },
       "Albers/1"},
      {"update error of an engine error",
       [](ProviderTest& t) {
         const data::EUpdateError previous("vorher", "", 8708, 0, nullptr);
         auto error = t.Provider().PSGetUpdateException(
             std::make_exception_ptr(EZODAVEEngineError(9729, "Schlüsselverletzung")), &previous);
         return std::to_string(error->ErrorCode()) + "/" + std::to_string(error->PreviousError()) + "/" +
                error->Context();
       },
       "9729/8708/"},
      {"parameters set a range, none cancel it",
       [](ProviderTest& t) {
         t.table_->SetIndexName("OrtName");
         data::TParams named;
         named.CreateParam(data::ftString, "Ort").SetValue(data::var::FromString("Köln"));
         t.Provider().PSSetParams(named);
         std::string seen = t.Ids();
         data::TParams unnamed;
         unnamed.CreateParam(data::ftString, "").SetValue(data::var::FromString("Bonn"));
         t.Provider().PSSetParams(unnamed);
         seen += "," + t.Ids();
         t.Provider().PSSetParams(data::TParams());
         return seen + "," + t.Ids() + "," + std::to_string(t.table_->Ranged());
       },
       "32,14,1432,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(*this), c.answer);
    table_->Close();
    table_->SetIndexName("");
    table_->SetTableName("Kunden");
  }
}

}  // namespace
}  // namespace orvelle::db
