// The nesting bound of query managers: sub-selects nest at most kMaxQueryDepth deep; the SELECT that would go
// deeper is refused with 11949 at its own position, and one level less parses.
#include <gtest/gtest.h>

#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::StatementRig;

constexpr std::string_view kLevel = "SELECT a FROM t WHERE a IN (";

// A statement whose innermost SELECT is `depth` sub-selects deep.
std::string NestedSubSelects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += kLevel;
  text += "SELECT a FROM t";
  text.append(static_cast<std::size_t>(depth), ')');
  return text;
}

TEST(QueryNesting, SubSelectsNestUpToTheBound) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  statement.ParseStatement(NestedSubSelects(kMaxQueryDepth - 1), 1, 1);
  EXPECT_EQ(statement.StatementType(), kStatementSelect);
}

TEST(QueryNesting, TheSelectThatGoesTooDeepIsRefusedAtItsPosition) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  for (const int depth : {kMaxQueryDepth, kMaxQueryDepth + 1, 5000}) {
    SCOPED_TRACE(depth);
    const auto error = ErrorOf([&] { statement.ParseStatement(NestedSubSelects(depth), 2, 5); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_EQ(error->Context().message, "Invalid expression SELECT found  in SELECT SQL statement");
    EXPECT_EQ(error->Context().line, 2);
    EXPECT_EQ(error->Context().column, 5 + kMaxQueryDepth * static_cast<int32_t>(kLevel.size()));
  }
}

}  // namespace
}  // namespace orvelle::db
