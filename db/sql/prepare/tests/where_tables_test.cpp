// What preparation does to the WHERE condition of a statement over one table: a comparison whose only column stands
// right is turned round, the table sets of conditions, and the join steps that leave one table alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::SessionRig;

// Two rows with distinct values in each column. The cases below look only at the prepared
// condition and never fetch these rows.
void WhereTablesMakeItems(SessionRig& rig) {
  rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}, {"Qty", kDataTypeInteger}},
                  /*key_column=*/1);
  rig.AppendRows("items", {{1, "a", 10}, {2, "b", 20}});
}

// Each text is prepared twice, once asking for a live result and once for a canned one. Both must
// give the same WHERE tree.
TEST(WhereTables, PreparationPutsTheColumnOfAComparisonLeft) {
  struct Case {
    const char* where;
    std::string prepared;  // The WHERE tree's text after preparation.
  };
  // Turning swaps the operands and mirrors the operator: 10 >= Qty becomes Qty <= 10, while = and
  // <> read the same either way. A comparison with columns on both sides, or on neither, stays as
  // typed. The last two cases show that the walk goes down through AND and NOT.
  const std::vector<Case> cases = {
      {"2 < ID", "ID > 2"},
      {"10 >= Qty", "Qty <= 10"},
      {"'b' = Name", "Name = 'b'"},
      {"ID = 2", "ID = 2"},
      {"Qty = ID", "Qty = ID"},
      {"1 = 1", "1 = 1"},
      {"2 < ID AND 'b' <> Name", "ID > 2 AND Name <> 'b'"},
      {"NOT (5 > Qty)", "NOT Qty < 5"},
  };
  for (const bool live : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.where) + (live ? " live" : " canned"));
      SessionRig rig;
      WhereTablesMakeItems(rig);
      rig.statement->SetWantLiveResult(live);
      rig.statement->PrepareStatement(std::string("SELECT * FROM items WHERE ") + c.where, 1, 1);
      const TZODAVEQueryManager& query = *rig.statement->QueryManager();
      EXPECT_EQ(ExpressionToSQLText(query.WhereExpression()), c.prepared);
      // A condition goes to the scan expression only when it spans several tables, so with one
      // table the whole WHERE stays in place.
      EXPECT_EQ(query.ScanExpression(), nullptr);
      // LinkSourceTables joins each table to the one after it, so a lone table gets no join.
      EXPECT_EQ(query.SourceTable(0).Joins().Count(), 0);
      // Join orders count from 1: RenumberJoinOrders gives index 0 the order 1.
      EXPECT_EQ(query.SourceTable(0).JoinOrder(), 1);
    }
  }
}

TEST(WhereTables, TheTableSetOfAConditionNamesItsCorrelationNames) {
  struct Case {
    const char* text;
    std::string tables;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM items WHERE ID = 1 AND Name = 'x'", "items"},
      {"SELECT * FROM items i WHERE i.ID = 1", "i"},
      {"SELECT * FROM items i WHERE Qty + ID > 3 OR UPPER(Name) = 'A'", "i"},
      {"SELECT * FROM items WHERE 1 = 1", ""},
  };
  // With an alias the set holds the alias, i, and not items. A table named by several columns
  // appears once, and a condition without columns gives an empty set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SessionRig rig;
    WhereTablesMakeItems(rig);
    rig.statement->PrepareStatement(c.text, 1, 1);
    TZODAVEQueryManager& query = *rig.statement->QueryManager();
    // The marker text makes the 1 = 1 case meaningful: it passes only if the call overwrites the
    // string with an empty one.
    std::string tables = "not set";
    // MoveWhereJoinsIn takes a true result as a condition over several tables, so one table or
    // none must give false. The cast is there because the parameter is a reference to a non-const
    // token pointer, while WhereExpression is read here as const.
    EXPECT_FALSE(query.GetReferencedTables(const_cast<TZODAVEExprToken*>(query.WhereExpression()), tables));
    EXPECT_EQ(tables, c.tables);
  }
}

}  // namespace
}  // namespace orvelle::db
