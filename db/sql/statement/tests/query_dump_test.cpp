// The dump of a query manager: the initial state writes the kind alone; fields that differ from their initial
// values, lists as indented blocks, joins by their target, sub-queries and merged queries nested; control bytes
// escaped. The parser's tests compare whole dumps of parsed statements.
#include "db/sql/statement/query_dump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::StatementRig;

// A fresh query has kind 0, which prints as UNKNOWN, and nothing else differs from its initial
// value. The comparison is exact, so a field that begins to print at its initial value fails here.
TEST(QueryDump, AnUnparsedQueryWritesItsKindAlone) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  EXPECT_EQ(DumpQueryManager(*statement.QueryManager()), "QueryType=UNKNOWN\n");
}

TEST(QueryDump, ListsAndNestedQueriesAreIndentedBlocks) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  // The limit is set on the statement but shows up in the dump of its top query. The nested
  // queries added below keep the initial -1, so their blocks have no MaxNumOfRows line.
  statement.SetMaxNumOfRows(10);
  TZODAVEQueryManager& query = *statement.QueryManager();
  TZODAVESourceTable& orders = query.AddSourceTable();
  orders.SetTableName("orders");
  orders.SetPosition(1, 15);
  TZODAVESourceTable& lines = query.AddSourceTable();
  // The correlation name goes in before the table name, so SetTableName leaves "l" in place. The
  // other table gets none and takes its own name, "orders". The ".dat" extension is dropped from
  // the dumped name.
  lines.SetAliasName("l");
  lines.SetTableName("lines.dat");
  // The join is dumped as its target's output order and correlation name, "2 l", not as a nested
  // copy of the table.
  orders.AddJoin(TZODAVEJoinType::jtInner, nullptr, &lines);

  // The pointer owns the object under its base type, so it is cast to reach the setters. All
  // settings are made before the move below hands the object to the query.
  std::unique_ptr<TZODAVEBaseObject> sub_object = statement.CreateQueryManager();
  auto& sub = static_cast<TZODAVEQueryManager&>(*sub_object);
  sub.SetSubSelectType(TZODAVESubSelectType::stSubSelect);
  sub.SetWantLiveResult(false);
  TZODAVESourceTable& items = sub.AddSourceTable();
  items.SetTableName("items");
  items.SetExclusive(true);
  query.AddSubQuery(std::move(sub_object));
  // Added after the sub-query yet dumped before it: the order of the blocks is fixed by the dump,
  // not by the order of the calls.
  auto merged = std::make_unique<TZODAVEQueryManager>(statement);
  merged->SetMergeType(TZODAVEMergeType::mtUnionAll);
  query.AddMergeQuery(std::move(merged));

  // Each level indents by two blanks, and list items count from [1]. OutputOrder starts again at 1
  // in the sub-query because each query numbers its own tables. Only "orders" was given a
  // position, so only its block has Line and Column.
  EXPECT_EQ(DumpQueryManager(query),
            "QueryType=UNKNOWN\n"
            "MaxNumOfRows=10\n"
            "SourceTables\n"
            "  [1]\n"
            "    OutputOrder=1\n"
            "    DatabaseName=Memory\n"
            "    TableName=orders\n"
            "    AliasName=orders\n"
            "    Joins\n"
            "      [1]\n"
            "        JoinType=jtInner\n"
            "        TargetTable=2 l\n"
            "    Line=1\n"
            "    Column=15\n"
            "  [2]\n"
            "    OutputOrder=2\n"
            "    DatabaseName=Memory\n"
            "    TableName=lines\n"
            "    AliasName=l\n"
            "MergeQueries\n"
            "  [1]\n"
            "    QueryType=UNKNOWN\n"
            "    MergeType=mtUnionAll\n"
            "SubQueries\n"
            "  [1]\n"
            "    QueryType=UNKNOWN\n"
            "    SubSelectType=stSubSelect\n"
            "    WantLiveResult=False\n"
            "    SourceTables\n"
            "      [1]\n"
            "        OutputOrder=1\n"
            "        DatabaseName=Memory\n"
            "        TableName=items\n"
            "        AliasName=items\n"
            "        Exclusive=True\n");
}

TEST(QueryDump, ControlBytesAreEscaped) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  TZODAVEQueryManager& query = *statement.QueryManager();
  // Tab and 0x7F come out as the four characters \x09 and \x7F, while the two bytes of the UTF-8
  // letter pass unchanged. The correlation name is derived from the table name and is escaped the
  // same way.
  query.AddSourceTable().SetTableName("a\tb\x7f\xc3\xa4");
  EXPECT_EQ(DumpQueryManager(query),
            "QueryType=UNKNOWN\n"
            "SourceTables\n"
            "  [1]\n"
            "    OutputOrder=1\n"
            "    DatabaseName=Memory\n"
            "    TableName=a\\x09b\\x7F\xc3\xa4\n"
            "    AliasName=a\\x09b\\x7F\xc3\xa4\n");
}

}  // namespace
}  // namespace orvelle::db
