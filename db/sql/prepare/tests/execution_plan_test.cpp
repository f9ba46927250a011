// The plan text of executed SELECTs over one table, as golden text with the seconds masked: a temporary ORDER BY
// index listing its columns, an ORDER BY an index serves (live, and canned with TOP), and a condition no index
// answers in a canned result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

using sql_testing::SessionRig;

// The plan of text executed on rig, the seconds in the footer masked.
std::string ExecutedPlan(SessionRig& rig, const std::string& text, bool live) {
  // The live wish is set before preparing, because the prepared statement already carries its live
  // or canned flag.
  rig.statement->SetWantLiveResult(live);
  rig.statement->PrepareStatement(text, 1, 1);
  TZODAVECursor* result = nullptr;
  std::string plan;
  rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/true, plan);
  // The character class takes digits, either decimal separator and an exponent, so "in 0,002
  // seconds" and "in 1.5E-5 seconds" both become "in # seconds". The rest of the plan is compared
  // byte for byte.
  return test_support::ReplacePattern(plan, "in [0-9,.E+-]+ seconds", "in # seconds");
}

// The table line is fixed text: it fits only a statement that names items without an alias, opens
// it shared and finds two rows in it.
std::string Header(const std::string& text) {
  const std::string equals(80, '=');
  return equals + "\r\nSQL statement (Executed with 4.51 Build 1)\r\n" + equals + "\r\n\r\n" + text +
         "\r\n\r\nTables Involved\r\n---------------\r\n\r\nitems (items) table opened shared, has 2 rows\r\n\r\n"
         "Result Set Generation\r\n---------------------\r\n\r\n";
}

// rows counts the rows of the result, not of the table: the TOP 1 case passes 1 although items
// holds 2. The "#" matches what ExecutedPlan puts in place of the seconds.
std::string Footer(int rows) {
  const std::string equals(80, '=');
  return equals + "\r\n>>>>> " + std::to_string(rows) + " rows affected in # seconds\r\n" + equals + "\r\n";
}

// The first sentence is 81 characters long, one too many, so it is broken after the blank behind
// "JOIN". That blank stays at the end of the line and must be kept here.
const std::string kWhereJoinLines =
    "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause\r\n"
    "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\n"
    "optimizer to leave the joins in the WHERE clause so that they are evaluated \r\n"
    "after the JOIN clause expressions\r\n\r\n";

TEST(ExecutionPlan, ResultGenerationOfOrderedAndFilteredSelects) {
  struct Case {
    const char* text;
    bool live;
    std::string generation;  // Between the header and the footer.
    int rows;
  };
  // A live wish is not enough for a live result: the two-column order needs a temporary index and
  // TOP 1 cuts the result, so both are canned. In the last case each row passes through one side
  // of the OR: row 1 because 10 + 1 = 11, row 2 because its name is "b".
  const std::vector<Case> cases = {
      {"SELECT * FROM items ORDER BY Qty DESC, Name", true,
       "Result set will be canned\r\n\r\nResult set will consist of one or more rows\r\n\r\n"
       "Result set will be ordered by the following column(s) using a case-sensitive \r\ntemporary index:\r\n\r\n"
       "Qty DESC\r\nName ASC\r\n\r\n",
       2},
      {"SELECT * FROM items ORDER BY Qty", true,
       "Result set will be live\r\n\r\nResult set will consist of one or more rows\r\n\r\n"
       "Result set will be ordered by the secondary index ByQty for the table items\r\n\r\n",
       2},
      {"SELECT * FROM items ORDER BY Qty TOP 1", true,
       "Result set will be canned\r\n\r\nResult set will consist of one or more rows\r\n\r\n"
       "Result set will be ordered by the secondary index ByQty for the table items\r\n\r\n",
       1},
      {"SELECT ID FROM items WHERE Qty + 1 = 11 OR Name LIKE 'b%'", false,
       "Result set will be canned\r\n\r\nResult set will consist of one or more rows\r\n\r\n"
       "WHERE Clause Execution (Optimized Only)\r\n---------------------------------------\r\n\r\n" + kWhereJoinLines +
           "WHERE Clause Execution (Optimized and Un-Optimized)\r\n"
           "---------------------------------------------------\r\n\r\n" +
           kWhereJoinLines +
           "The expression:\r\n\r\nQty + 1 = 11 OR Name LIKE 'b%'\r\n\r\n"
           "is UN-OPTIMIZED and will be applied to each candidate row in the items table \r\n"
           "(items) as the result set is generated\r\n\r\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A rig for each case keeps the table at two rows and shared, as Header expects. Secondary
    // index columns are numbered from 1, so {3} indexes Qty, the index the plan calls ByQty.
    SessionRig rig;
    rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}, {"Qty", kDataTypeInteger}},
                    /*key_column=*/1, /*secondary=*/{3});
    rig.AppendRows("items", {{1, "a", 10}, {2, "b", 20}});
    EXPECT_EQ(ExecutedPlan(rig, c.text, c.live), Header(c.text) + c.generation + Footer(c.rows));
  }
}

}  // namespace
}  // namespace orvelle::db
