// The table's own answers to the provider interface: table name and command text, key fields, default order and
// index definitions by kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const table_provider_engine_environment = testing::RegisterEngineEnvironment();

// Fixture that stores a Lager table before each test, with an unnamed primary index on Nr, a plain
// one on Text and a unique one on Code. The expected keys, orders and counts below all follow from
// this mix.
class TableProviderTest : public TTableFixture {
 protected:
  void SetUp() override {
    TTableFixture::SetUp();
    TZODAVETable& table = NewTable("Lager");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.FieldDefs().Add("Code", data::ftString, 8);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    table.IndexDefs().Add("ByText", "Text", {});
    table.IndexDefs().Add("ByCode", "Code", {data::ixUnique});
    CreateWithDefaults(table);
  }
};

TEST_F(TableProviderTest, TableNameAndCommandText) {
  TZODAVETable& table = NewTable("Lager");
  data::IProviderSupport& provider = table;
  EXPECT_EQ(provider.PSGetTableName(), "Lager");
  // An empty command text leaves the table name as it was; a non-empty one replaces it.
  provider.PSSetCommandText("");
  EXPECT_EQ(table.TableName(), "Lager");
  provider.PSSetCommandText("Kunden");
  EXPECT_EQ(table.TableName(), "Kunden");
  EXPECT_EQ(provider.PSGetKeyFields(), "") << "a table that does not exist has no key";
}

TEST_F(TableProviderTest, KeyFieldsDefaultOrderAndIndexDefinitions) {
  struct Case {
    const char* label;
    const char* index_name;
    const char* index_field_names;
    const char* default_order_fields;
  };
  const Case cases[] = {
      {"primary by default", "", "", "Nr"},
      {"chosen by name", "ByText", "", "Text"},
      {"chosen by fields", "", "Code", "Code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = NewTable("Lager");
    // Each property is set only when the case supplies it, so the first case opens with neither
    // touched and must fall back to the primary index.
    if (*c.index_name != '\0') table.SetIndexName(c.index_name);
    if (*c.index_field_names != '\0') table.SetIndexFieldNames(c.index_field_names);
    table.Open();
    const data::IProviderSupport& provider = table;
    // The key stays Nr in the three cases, even when the unique index on Code is the one selected:
    // the chosen order does not move the key.
    EXPECT_EQ(provider.PSGetKeyFields(), "Nr") << "the first unique index whose fields exist";
    const std::unique_ptr<data::TIndexDef> order = provider.PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Fields(), c.default_order_fields);
    table.Close();
  }

  TZODAVETable& table = NewTable("Lager");
  table.Open();
  // Flagging Code as a key field overrides the Nr that the primary index would give.
  table.FieldByName("Code").SetProviderFlags({data::pfInKey});
  EXPECT_EQ(static_cast<const data::IProviderSupport&>(table).PSGetKeyFields(), "Code") << "the fields' own flags first";
  const struct {
    data::TIndexOptions kinds;
    int count;
  } kinds[] = {{{}, 3}, {{data::ixPrimary}, 1}, {{data::ixUnique}, 2}, {{data::ixDescending}, 0}};
  // An empty set filters nothing and yields all three. ixUnique matches two, the primary and
  // ByCode, since the primary carries both options. A kind without a match gives an empty list,
  // not null.
  for (const auto& k : kinds) {
    const std::unique_ptr<data::TIndexDefs> defs = table.PSGetIndexDefs(k.kinds);
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(defs->Count(), k.count) << k.kinds.Bits();
  }
  table.Close();
  EXPECT_EQ(Database().RefCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
