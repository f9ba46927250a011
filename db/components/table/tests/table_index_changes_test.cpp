// Index changes on an open table: switching the index by name, adding an index, and dropping another index or
// the current one (the table then stays on the primary index); the order read back each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "platform/data/field.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const table_index_changes_engine_environment = testing::RegisterEngineEnvironment();

class TableIndexChangesTest : public TTableFixture {
 protected:
  // "Lager": Nr 1..rows (primary), Text in the opposite order (index ByText).
  TZODAVETable& MakeTable(int rows) {
    TZODAVETable& table = NewTable("Lager");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    table.IndexDefs().Add("ByText", "Text", {});
    CreateWithDefaults(table);
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i);
      table.FieldByName("Text").SetAsString(std::string(1, static_cast<char>('a' + rows - i)));
      table.Post();
    }
    table.Close();
    return table;
  }

  static std::vector<int> Numbers(TZODAVETable& table) {
    std::vector<int> numbers;
    for (table.First(); !table.Eof(); table.Next()) numbers.push_back(table.FieldByName("Nr").AsInteger());
    return numbers;
  }
};

TEST_F(TableIndexChangesTest, AnOpenTableFollowsItsIndexThroughChanges) {
  TZODAVETable& table = MakeTable(4);
  table.SetExclusive(true);
  table.SetIndexName("ByText");
  table.Open();
  EXPECT_EQ(Numbers(table), (std::vector<int>{4, 3, 2, 1}));
  // Switching while open reorders at once; a new index serves at once.
  table.SetIndexName("");
  EXPECT_EQ(Numbers(table), (std::vector<int>{1, 2, 3, 4}));
  table.AddIndex("ByTextDesc", "Text", {data::ixDescending});
  EXPECT_EQ(Numbers(table), (std::vector<int>{1, 2, 3, 4})) << "the table stays on its index";
  table.SetIndexName("ByTextDesc");
  EXPECT_EQ(Numbers(table), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(table.IndexDefs().Find("ByTextDesc").DescFields(), "Text");
  // Dropping another index keeps the current one; dropping the current one leaves the table on the primary index.
  table.DeleteIndex("ByText");
  EXPECT_EQ(table.IndexName(), "ByTextDesc");
  EXPECT_EQ(Numbers(table), (std::vector<int>{1, 2, 3, 4}));
  table.SetIndexName("ByTextDesc");
  table.DeleteIndex("bytextdesc");
  EXPECT_EQ(table.IndexName(), "");
  EXPECT_EQ(Numbers(table), (std::vector<int>{1, 2, 3, 4}));
  std::vector<std::string> names;
  rtl::StringList list;
  table.GetIndexNames(list);
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  EXPECT_EQ(names, (std::vector<std::string>{""}));
  table.Close();
  EXPECT_EQ(Database().RefCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
