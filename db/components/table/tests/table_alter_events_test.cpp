// AlterTable's events: the data-loss question reaches OnDataLost with the table as Sender and the handler's answer
// decides whether the change goes on; progress reaches OnAlterProgress only while it is assigned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const table_alter_events_engine_environment = testing::RegisterEngineEnvironment();

// Builds a small table with a text field, turns that field into an integer through AlterTable and
// looks at what the events report and what is stored afterwards. MakeTable returns the table
// closed, AlterMengeToInteger changes it, and MengeType reads the result back. The handlers are
// assigned between the first two steps, or left out to see the change run unasked.
class TableAlterEventsTest : public TTableFixture {
 protected:
  // "Posten": Nr (primary) and Menge as text, one value a number and one not.
  TZODAVETable& MakeTable() {
    TZODAVETable& table = NewTable("Posten");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Menge", data::ftString, 10);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    // "12" can become an integer and "abc" cannot, so the conversion has something to lose in one
    // of the two records.
    const char* values[] = {"12", "abc"};
    for (int i = 0; i < 2; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i + 1);
      table.FieldByName("Menge").SetAsString(values[i]);
      table.Post();
    }
    table.Close();
    return table;
  }

  // Menge becomes an integer field.
  static void AlterMengeToInteger(TZODAVETable& table) {
    // Both lists are read from the stored table first, so the new type is the one difference
    // between the old and the new structure.
    table.FieldDefs().Update();
    table.IndexDefs().Update();
    table.FieldDefs().Find("Menge").SetDataType(data::ftInteger);
    table.AlterTable(0, 2, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", /*SuppressBackups=*/true);
  }

  // Uses a second table object on purpose: the altered one already holds ftInteger in its own
  // definitions, even when the change was stopped.
  data::TFieldType MengeType() {
    TZODAVETable& read = NewTable("Posten");
    read.FieldDefs().Update();
    return read.FieldDefs().Find("Menge").DataType();
  }
};

TEST_F(TableAlterEventsTest, TheDataLossAnswerDecides) {
  struct Case {
    const char* label;
    bool answer_continue;
    data::TFieldType menge_after;
  };
  const Case cases[] = {
      {"stop: the table stays as it was", false, data::ftString},
      {"go on: the field is converted", true, data::ftInteger},
  };
  // Each row creates "Posten" anew and deletes it at the end, because the name has to be free for
  // the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = MakeTable();
    std::vector<TDataLossCause> causes;
    std::vector<std::string> contexts;
    int progress = 0;
    table.OnDataLost = [&](TZODAVEDataSet& sender, TDataLossCause cause, const std::string& context,
                           bool& continue_operation, bool&) {
      EXPECT_EQ(&sender, &table);
      causes.push_back(cause);
      contexts.push_back(context);
      // The answer goes back through the reference parameter; the last parameter is left as it
      // came.
      continue_operation = c.answer_continue;
    };
    table.OnAlterProgress = [&](TZODAVEDataSet& sender, uint16_t) {
      EXPECT_EQ(&sender, &table);
      ++progress;
    };
    AlterMengeToInteger(table);
    // One question is expected for two records. The assertion also guards the element access that
    // follows.
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes[0], TDataLossCause::dlFieldConversion);
    EXPECT_EQ(contexts[0], "Menge");
    EXPECT_EQ(MengeType(), c.menge_after);
    if (c.answer_continue) {
      EXPECT_GT(progress, 0);
    }
    // Neither a stopped nor a completed change may leave a use of the database behind.
    EXPECT_EQ(Database().RefCount(), 0);
    table.DeleteTable();
  }
}

TEST_F(TableAlterEventsTest, WithoutHandlersNothingIsAskedAndTheChangeGoesOn) {
  TZODAVETable& table = MakeTable();
  AlterMengeToInteger(table);
  EXPECT_EQ(MengeType(), data::ftInteger);
  TZODAVETable& read = NewTable("Posten");
  read.Open();
  // The table opens on its first record, where "12" has to have survived as the number 12.
  EXPECT_EQ(read.FieldByName("Menge").AsInteger(), 12);
  read.Close();
}

}  // namespace
}  // namespace orvelle::db
