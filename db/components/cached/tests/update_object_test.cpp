// The update object that holds SQL statements: linking to one dataset at a time, and Apply running the statement
// of a kind of change with the fields' new and "OLD_" values of the dataset's current record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/components/cached/update_object.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TTableFixture;

::testing::Environment* const update_object_engine_environment = testing::RegisterEngineEnvironment();

struct StockRow {
  int nr;
  std::string text;
  bool operator==(const StockRow&) const = default;
};

void PrintTo(const StockRow& row, std::ostream* os) { *os << "{" << row.nr << ", \"" << row.text << "\"}"; }

class UpdateObjectTest : public TTableFixture {
 protected:
  // `name` (default "Lager"): Nr (primary), Text string of 20; rows 1 "eins", 2 "zwei", 3 "drei"; returned open.
  TZODAVETable& OpenLager(std::string_view name = "Lager") {
    TZODAVETable& table = NewTable(name);
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    for (const StockRow& row : std::vector<StockRow>{{1, "eins"}, {2, "zwei"}, {3, "drei"}}) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(row.nr);
      table.FieldByName("Text").SetAsString(row.text);
      table.Post();
    }
    return table;
  }

  static std::vector<StockRow> Rows(TZODAVETable& table) {
    table.Refresh();
    std::vector<StockRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back({table.FieldByName("Nr").AsInteger(), table.FieldByName("Text").AsString()});
    }
    return rows;
  }
};

TEST_F(UpdateObjectTest, AnUpdateObjectServesOneDatasetAtATime) {
  TZODAVETable& first = OpenLager();
  TZODAVETable& second = NewTable("Lager");
  auto update = std::make_unique<TZODAVEUpdateSQL>();
  first.SetUpdateObject(update.get());
  EXPECT_EQ(update->GetDataSet(), &first);
  second.SetUpdateObject(update.get());
  EXPECT_EQ(update->GetDataSet(), &second);
  EXPECT_EQ(first.UpdateObject(), nullptr);
  EXPECT_EQ(second.UpdateObject(), update.get());
  // Freed first, it unlinks itself.
  update.reset();
  EXPECT_EQ(second.UpdateObject(), nullptr);

  auto again = std::make_unique<TZODAVEUpdateSQL>();
  first.SetUpdateObject(again.get());
  first.SetUpdateObject(nullptr);
  EXPECT_EQ(again->GetDataSet(), nullptr);
  // A dataset freed first unlinks the object.
  {
    TZODAVETable short_lived;
    short_lived.SetUpdateObject(again.get());
    EXPECT_EQ(again->GetDataSet(), &short_lived);
  }
  EXPECT_EQ(again->GetDataSet(), nullptr);
}

TEST_F(UpdateObjectTest, ApplyRunsTheStatementOfTheKindWithNewAndOldValues) {
  struct Case {
    const char* label;
    std::function<void(TZODAVETable&)> prepare;  // Puts the table into the state the statement reads.
    data::TUpdateKind kind;
    int rows_affected;
    std::vector<StockRow> stored;
  };
  const Case cases[] = {
      {"modify with the key's old value",
       [](TZODAVETable& t) {
         ASSERT_TRUE(t.Locate("Nr", data::Variant(2), {}));
         t.Edit();
         t.FieldByName("Nr").SetAsInteger(20);
         t.FieldByName("Text").SetAsString("zwanzig");
       },
       data::ukModify, 1, {{1, "eins"}, {3, "drei"}, {20, "zwanzig"}}},
      {"insert of the new values",
       [](TZODAVETable& t) {
         t.Append();
         t.FieldByName("Nr").SetAsInteger(4);
         t.FieldByName("Text").SetAsString("vier, \"neu\"");
       },
       data::ukInsert, 1, {{1, "eins"}, {2, "zwei"}, {3, "drei"}, {4, "vier, \"neu\""}}},
      {"delete outside an edit: the old values are the values",
       [](TZODAVETable& t) { ASSERT_TRUE(t.Locate("Nr", data::Variant(3), {})); }, data::ukDelete, 1,
       {{1, "eins"}, {2, "zwei"}}},
      {"a modify that finds no record changes nothing",
       [](TZODAVETable& t) {
         // Outside an edit OLD_Nr is the new record's own key, which no stored record has.
         t.Append();
         t.FieldByName("Nr").SetAsInteger(99);
         t.FieldByName("Text").SetAsString("neunundneunzig");
       },
       data::ukModify, 0, {{1, "eins"}, {2, "zwei"}, {3, "drei"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The statements change "Lager"; the values come from "Eingabe", as they come from the changes of a provider
    // (an edit of "Lager" itself would hold the record lock the statement needs).
    TZODAVETable& lager = OpenLager();
    TZODAVETable& table = OpenLager("Eingabe");
    TZODAVEUpdateSQL update;
    update.ModifySQL().Add("UPDATE Lager");
    update.ModifySQL().Add("SET Nr = :Nr, Text = :Text");
    update.ModifySQL().Add("WHERE Nr = :OLD_Nr");
    update.InsertSQL().Add("INSERT INTO Lager (Nr, Text) VALUES (:Nr, :Text)");
    update.DeleteSQL().Add("DELETE FROM Lager WHERE Nr = :old_nr");  // The prefix in any case.
    table.SetUpdateObject(&update);
    c.prepare(table);
    EXPECT_EQ(update.Apply(c.kind), c.rows_affected);
    table.Cancel();
    EXPECT_EQ(Rows(lager), c.stored);
    table.SetUpdateObject(nullptr);
    for (TZODAVETable* t : {&lager, &table}) {
      t->Close();
      t->DeleteTable();
    }
  }
}

TEST_F(UpdateObjectTest, ApplyRefusesWhatItCannotRun) {
  TZODAVETable& table = OpenLager();
  TZODAVEUpdateSQL update;
  struct Case {
    const char* label;
    std::function<void()> setup;
    data::TUpdateKind kind;
    std::string message;  // Starts the error's text.
  };
  const Case cases[] = {
      {"no dataset", [&] { table.SetUpdateObject(nullptr); }, data::ukModify, std::string(kNoUpdateDataSetText)},
      {"empty statement",
       [&] {
         table.SetUpdateObject(&update);
         update.ModifySQL().Add("   ");
       },
       data::ukModify, std::string(kNoUpdateStatementText)},
      {"a parameter that names no field",
       [&] {
         table.SetUpdateObject(&update);
         update.DeleteSQL().Add("DELETE FROM Lager WHERE Nr = :Fehlt");
       },
       data::ukDelete, "Das Feld 'Fehlt'"},
      {"a statement the engine refuses",
       [&] {
         table.SetUpdateObject(&update);
         update.InsertSQL().Add("INSERT INTO Fehlt (Nr) VALUES (:Nr)");
       },
       data::ukInsert, "ZODAVE Engine Error #"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    const std::string message = DatabaseErrorOf([&] { update.Apply(c.kind); });
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
  table.SetUpdateObject(nullptr);
  EXPECT_EQ(Rows(table), (std::vector<StockRow>{{1, "eins"}, {2, "zwei"}, {3, "drei"}}));
}

}  // namespace
}  // namespace orvelle::db
