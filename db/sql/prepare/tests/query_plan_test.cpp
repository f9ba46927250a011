// The plan text: line wrapping at 80 characters (break characters, UTF-8 characters counted whole, quotes and
// existing breaks), and the sections a statement over one table writes, as golden text: header, "Tables Involved",
// the live "Result Set Generation", the WHERE headers with their notes, "Scan Expression Execution" and the footer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/expr/expr_token.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using sql_testing::RigColumn;
using sql_testing::RigValue;
using sql_testing::SessionRig;

// The plan of rig's statement as one text, each entry followed by CR LF.
std::string PlanText(SessionRig& rig) { return rig.statement->Plan()->Text(); }

TEST(QueryPlan, LinesWrapAt80CharactersAtBlanksCommasAndHyphens) {
  const std::string a70(70, 'a');
  const std::string b20(20, 'b');
  // These 80 characters take 84 bytes, as each umlaut has two. Counting bytes would break this
  // line.
  const std::string umlauts = std::string(75, 'x') + " \xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4";  // 80 characters.
  struct Case {
    const char* name;
    std::string line;
    std::string entry;
  };
  // The break character stays on the line it ends. In the comma case the second comma is character
  // 80 (70 + 1 + 8 + 1) and the break follows it. In the case ending in " end", the blank is
  // character 81 and still ends the first line; the earlier blank at 76 is not used. In the last
  // case 70 + 1 + 9 = 80 fits only because the text before the existing break is not counted.
  const std::vector<Case> cases = {
      {"a short line stays", "Tables Involved", "Tables Involved"},
      {"an empty line", "", ""},
      {"80 characters stay", std::string(80, 'z'), std::string(80, 'z')},
      {"a break at the last blank", a70 + " cc dd " + b20, a70 + " cc dd \r\n" + b20},
      {"a break after a comma", a70 + ",cccccccc," + b20, a70 + ",cccccccc,\r\n" + b20},
      {"a break after a hyphen", a70 + "-" + b20, a70 + "-\r\n" + b20},
      {"UTF-8 characters count once", umlauts, umlauts},
      {"UTF-8 characters move whole", umlauts + " end", umlauts + " \r\nend"},
      {"no break character: no break", std::string(100, 'q'), std::string(100, 'q')},
      {"a line break in the text stays and the count starts again", "first\r\n" + a70 + " " + std::string(9, 'b'),
       "first\r\n" + a70 + " " + std::string(9, 'b')},
  };
  SessionRig rig;
  // The statement is parsed first, as the query manager used below is the one of the parsed
  // statement. Its text plays no part in the wrapping.
  rig.statement->ParseStatement("SELECT * FROM t", 1, 1);
  rig.statement->SetGeneratePlan(true);
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing makes entry 0 the line of this case. A wrapped line is still one entry with CR LF
    // inside it, which is why the count stays 1 even for lines that break.
    rig.statement->Plan()->Clear();
    query.AddPlanLine(c.line);
    ASSERT_EQ(rig.statement->Plan()->Count(), 1);
    EXPECT_EQ((*rig.statement->Plan())[0], c.entry);
  }
  // Without GeneratePlan nothing is written.
  rig.statement->SetGeneratePlan(false);
  query.AddPlanLine("ignored");
  // The one entry left is that of the last case: switching the plan off stops new lines but does
  // not clear those already written.
  EXPECT_EQ(rig.statement->Plan()->Count(), 1);
}

// Nothing is executed here: the test calls the section writers itself, in the order in which the
// sections stand in the plan, so each can be checked without the passes that normally call them.
TEST(QueryPlan, SectionsOfALiveSelectOverOneTable) {
  SessionRig rig;
  rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}}, /*key_column=*/1);
  rig.AppendRows("items", {{1, "a"}, {2, "b"}, {3, "c"}});
  // The text sets up several expectations at once: its inner line breaks are kept in the header
  // while the three trailing blanks are dropped, the alias shows as "items (i)", and the NOT
  // brings the NOTE into both WHERE headers.
  rig.statement->ParseStatement("SELECT *\r\nFROM items i\r\nWHERE NOT (ID = 2)   ", 1, 1);
  rig.statement->SetGeneratePlan(true);
  // All figures in this plan are single digits, so no decimal or thousands separator shows in the
  // expected text.
  rig.statement->SetPlanFormatSettings(rtl::FormatSettings::GermanPreset());
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  // The table must be open before the sections are written: its line reports the open mode and the
  // row count, and the result section names the index that orders the rows.
  query.OpenSourceTables(/*want_live=*/true);
  // The literal is the text the plan prints for the expression, the boolean is the value a
  // constant token evaluates to. The test does not delete the token after passing it to
  // AddScanExpression.
  auto* scan = new TZODAVEExprToken();
  scan->SetTokenType(TZODAVEExprTokenType::etCONST);
  scan->SetTokenLiteral("TRUE");
  scan->SetBooleanValue(true);
  query.AddScanExpression(scan);

  query.WritePlanHeader();
  query.WriteTablesInvolved();
  query.WriteLiveResultPlan();
  // The flag selects the title: true gives "Optimized Only", false "Optimized and Un-Optimized".
  // The notes below the title are the same for both passes.
  query.WriteWhereHeader(/*first_pass=*/true);
  query.WriteWhereHeader(/*first_pass=*/false);
  query.WriteScanExpressionPlan();
  // The footer reports 0 rows although the table has 3, because no row has been put into a result.
  query.WritePlanFooter();
  // Lines broken at a blank keep it before the CR LF, while the NOTE line breaks after the hyphen
  // of "partially-", its character 77, and so ends without a blank. Editors that strip trailing
  // blanks would break these strings.
  const std::string equals(80, '=');
  const std::string expected =
      equals + "\r\n"
      "SQL statement (Executed with 4.51 Build 1)\r\n" +
      equals + "\r\n"
      "\r\n"
      "SELECT *\r\nFROM items i\r\nWHERE NOT (ID = 2)\r\n"
      "\r\n"
      "Tables Involved\r\n"
      "---------------\r\n"
      "\r\n"
      "items (i) table opened shared, has 3 rows\r\n"
      "\r\n"
      "Result Set Generation\r\n"
      "---------------------\r\n"
      "\r\n"
      "Result set will be live\r\n"
      "\r\n"
      "Result set will consist of one or more rows\r\n"
      "\r\n"
      "Result set will be ordered by the primary index for the table items\r\n"
      "\r\n"
      "WHERE Clause Execution (Optimized Only)\r\n"
      "---------------------------------------\r\n"
      "\r\n"
      "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause\r\n"
      "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\n"
      "optimizer to leave the joins in the WHERE clause so that they are evaluated \r\n"
      "after the JOIN clause expressions\r\n"
      "\r\n"
      "NOTE: Using a NOT operator will force an optimized condition to be partially-\r\n"
      "optimized due to the need for an additional record scan to remove deleted \r\n"
      "records\r\n"
      "\r\n"
      "WHERE Clause Execution (Optimized and Un-Optimized)\r\n"
      "---------------------------------------------------\r\n"
      "\r\n"
      "Optimizer will attempt to move any joins in the WHERE clause into the JOIN \r\nclause\r\n"
      "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\n"
      "optimizer to leave the joins in the WHERE clause so that they are evaluated \r\n"
      "after the JOIN clause expressions\r\n"
      "\r\n"
      "NOTE: Using a NOT operator will force an optimized condition to be partially-\r\n"
      "optimized due to the need for an additional record scan to remove deleted \r\n"
      "records\r\n"
      "\r\n"
      "Scan Expression Execution\r\n"
      "-------------------------\r\n"
      "\r\n"
      "The expression:\r\n"
      "\r\n"
      "TRUE\r\n"
      "\r\n"
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \r\n"
      "the result set is generated\r\n"
      "\r\n" +
      equals + "\r\n"
      ">>>>> 0 rows affected in 0 seconds\r\n" +
      equals + "\r\n";
  EXPECT_EQ(PlanText(rig), expected);
}

TEST(QueryPlan, WhereHeaderWithoutJoinNotesAndExclusiveTables) {
  SessionRig rig;
  rig.CreateTable("items", {{"ID", kDataTypeInteger}});
  // NOWHEREJOINS takes away the lines about moving joins, and without a NOT there is no NOTE
  // either, so only the title, its rule and a blank line remain of the WHERE header. With no alias
  // given, the table name stands in the parentheses too.
  rig.statement->ParseStatement("SELECT * FROM items EXCLUSIVE WHERE ID = 1 NOWHEREJOINS", 1, 1);
  rig.statement->SetGeneratePlan(true);
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  query.OpenSourceTables(/*want_live=*/true);
  query.WriteTablesInvolved();
  query.WriteWhereHeader(/*first_pass=*/false);
  // PlanText ends every entry with CR LF, the last one included, so the expected text ends with
  // the empty entry that closes the section.
  EXPECT_EQ(PlanText(rig),
            "Tables Involved\r\n"
            "---------------\r\n"
            "\r\n"
            "items (items) table opened exclusive, has 0 rows\r\n"
            "\r\n"
            "WHERE Clause Execution (Optimized and Un-Optimized)\r\n"
            "---------------------------------------------------\r\n"
            "\r\n");
  // A statement without WHERE writes no WHERE header.
  rig.statement->Plan()->Clear();
  // The query manager is asked for again after this second parse; the reference taken above
  // belongs to the earlier statement and is not used any more.
  rig.statement->ParseStatement("SELECT * FROM items", 1, 1);
  rig.statement->QueryManager()->WriteWhereHeader(/*first_pass=*/false);
  EXPECT_EQ(rig.statement->Plan()->Count(), 0);
}

}  // namespace
}  // namespace orvelle::db
