/*
 * Builds a statement's index items, joins and source tables piece by piece and takes them apart
 * again. Conditions arrive as raw expression pointers and are merged into the tree a join or table
 * already holds, so each ends up with a single condition. A table's given name is split into a
 * table and a database name, which fixes what its cursor is later opened on; with the cursor open,
 * the name setters do nothing. Teardown frees the joins before the cursor, since a join's
 * destructor still reaches into its target table.
 */
#include "db/sql/statement/statement_objects.h"

#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/os/path_routines.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

// ----- Statement parts -----

void TZODAVEResultField::SetFieldName(std::string_view value) {
  FFieldName = std::string(value);
  if (FFieldName == "*" && FResultName.empty()) FResultName = "*";
}

TZODAVECreateIndex::TZODAVECreateIndex(TZODAVEQueryManager& owner)
    : TZODAVEStatementPart(owner), FFieldsList(/*owns_objects=*/true) {}

TZODAVECreateIndexField& TZODAVECreateIndex::Field(int32_t index) const {
  return ListItem<TZODAVECreateIndexField>(FFieldsList, index);
}

TZODAVECreateIndexField& TZODAVECreateIndex::AddField() {
  auto field = std::make_unique<TZODAVECreateIndexField>(QueryManager());
  TZODAVECreateIndexField& added = *field;
  // The reference is taken before release(), which empties the unique_ptr; from here the list owns
  // the object.
  FFieldsList.Add(field.release());
  return added;
}

TZODAVEJoinExpression::TZODAVEJoinExpression(TZODAVEQueryManager& owner, TZODAVESourceTable* target_table,
                                             TZODAVEExprToken* join_tokens, TZODAVEJoinType join_type)
    : TZODAVEStatementPart(owner), FJoinType(join_type), FTargetTable(target_table), FJoinTokens(join_tokens) {}

// ----- Joins -----

TZODAVEJoin::TZODAVEJoin(TZODAVESourceTable& owner, TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token,
                         TZODAVESourceTable* target_table)
    : FSourceTable(&owner), FJoinType(join_type), FTargetTable(target_table), FJoinTokens(next_join_token) {}

TZODAVEJoin::~TZODAVEJoin() { ResetJoinFilter(); }

void TZODAVEJoin::AddJoinTokens(TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token) {
  // Returns before the type is touched: joining again without a condition leaves both the old type
  // and the old condition.
  if (next_join_token == nullptr) return;
  FJoinType = join_type;
  // The tree leaves the holder while it grows, because its root may change; resetting a holder
  // that still had the old root would free nodes the combined tree uses.
  TZODAVEExprToken* condition = FJoinTokens.release();
  AppendAndCondition(condition, next_join_token);
  FJoinTokens.reset(condition);
}

// ----- Source tables -----

TZODAVESourceTable::TZODAVESourceTable(TZODAVEQueryManager& owner) : FQueryManager(&owner) {}

TZODAVESourceTable::~TZODAVESourceTable() {
  FJoinScanTokens.reset();
  FJoins.Clear();
  CloseCursorAndDatabase();
}

bool TZODAVESourceTable::CursorOpen() const { return FCursor != nullptr && FCursor->IsOpen(); }

TZODAVEJoin& TZODAVESourceTable::Join(int32_t index) const { return ListItem<TZODAVEJoin>(FJoins, index); }

TZODAVEJoin& TZODAVESourceTable::AddJoin(TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token,
                                         TZODAVESourceTable* target_table) {
  // A join to a table this one already joins takes the new condition (and with it the new type).
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    TZODAVEJoin& existing = Join(i);
    // Only the target is compared, not the type. An inner join to a table already joined by a left
    // outer one turns that join into an inner one if it brings a condition; with null it stays
    // left outer.
    if (existing.FTargetTable != target_table) continue;
    existing.AddJoinTokens(join_type, next_join_token);
    return existing;
  }
  auto join = std::make_unique<TZODAVEJoin>(*this, join_type, next_join_token, target_table);
  TZODAVEJoin& added = *join;
  FJoins.Add(join.release());
  return added;
}

TZODAVEJoin* TZODAVESourceTable::GetJoin(TZODAVEJoinType join_type, const TZODAVESourceTable* target_table) const {
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    TZODAVEJoin& join = Join(i);
    // Both must match, so after AddJoin has changed a join's type, a search by the old type
    // returns null.
    if (join.FJoinType == join_type && join.FTargetTable == target_table) return &join;
  }
  return nullptr;
}

void TZODAVESourceTable::AddJoinScanTokens(TZODAVEExprToken* next_join_token) {
  TZODAVEExprToken* condition = FJoinScanTokens.release();
  AppendAndCondition(condition, next_join_token);
  FJoinScanTokens.reset(condition);
}

void TZODAVESourceTable::SetTableName(std::string_view value) {
  if (CursorOpen() || value == FTableName) return;
  TZODAVEDatabaseManager& database = FQueryManager->StatementManager().DatabaseManager();
  const std::string extension = database.Engine().DataExtension();
  // Delimiters are unified before the path test, so "sales\orders" becomes "sales/orders" and is
  // split into database "sales" and table "orders".
  const std::string name = NormalizePathDelimiters(value);
  if (IsDirectoryPath(name)) {
    SetNameFromPath(name, extension);
  } else {
    SetNameInStatementDatabase(name, extension);
  }
  // Only an empty alias is filled, so a second SetTableName keeps the alias from the first.
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TZODAVESourceTable::SetAliasName(std::string_view value) {
  if (CursorOpen() || value == FAliasName) return;
  FAliasName = std::string(value);
}

void TZODAVESourceTable::SetNameFromPath(std::string_view path, std::string_view extension) {
  FTableName = ExtractFileBaseName(path, extension);
  // Relies on the caller's path test: without a delimiter, rfind gives npos and folder would be
  // the whole path.
  const std::string_view folder = path.substr(0, path.rfind(kPathDelimiter));
  TZODAVEDatabaseManager& database = FQueryManager->StatementManager().DatabaseManager();
  // Tested first, so on a server session a folder that names the in-memory database still counts
  // as a server database name.
  if (database.Session().IsServer()) {
    FDatabaseName = TrimPathDelimiters(folder);
  } else if (IsInMemoryDatabaseName(folder)) {
    FDatabaseName = std::string(kInMemoryDatabaseName);
  } else {
    FDatabaseName = RemoveTrailingPathDelimiters(folder);
  }
}

void TZODAVESourceTable::SetNameInStatementDatabase(std::string_view name, std::string_view extension) {
  FTableName = RemoveFileExtension(name, extension);
  TZODAVEDatabaseManager& database = FQueryManager->StatementManager().DatabaseManager();
  if (database.Session().IsServer()) {
    FDatabaseName = database.Name();
  } else if (database.InMemory()) {
    FDatabaseName = std::string(kInMemoryDatabaseName);
  } else {
    FDatabaseName = database.Directory();
  }
}

}  // namespace orvelle::db
