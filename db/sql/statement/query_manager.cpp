/*
 * Shared base of the query manager: its tear-down, its hold on nested queries and source tables,
 * and small checks that the parsing code calls. Parser and verifier belong to the statement
 * handle, so nested queries advance one common token position, and errors here are placed at that
 * token or at a table's recorded position. The parent links set while parsing give the nesting
 * depth. The destructor depends on its order, because lists, joins and cursors borrow objects from
 * one another.
 */
#include "db/sql/statement/query_manager.h"

#include <array>
#include <charconv>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/session/session_manager.h"
#include "db/sql/aggregate/held_row_hashes.h"
#include "db/sql/execute/source_field_plan.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The names of the statement kinds 1 to 22, in kind order.
constexpr std::array<std::string_view, 22> kStatementTypeNames = {
    "SELECT",         "INSERT",        "UPDATE",       "DELETE",        "CREATE TABLE",      "ALTER TABLE",
    "EMPTY TABLE",    "OPTIMIZE TABLE", "EXPORT TABLE", "IMPORT TABLE",  "VERIFY TABLE",      "REPAIR TABLE",
    "UPGRADE TABLE",  "DROP TABLE",    "RENAME TABLE", "CREATE INDEX",  "DROP INDEX",        "START TRANSACTION",
    "ROLLBACK",       "COMMIT",        "BACKUP",       "RESTORE"};

}  // namespace

std::string_view StatementTypeText(uint8_t statement_type) {
  // Kinds count from 1 and the array from 0, so 0 must be refused before the subtraction. Kind 22
  // reads element 21, "RESTORE"; 23 is already "UNKNOWN".
  if (statement_type == 0 || statement_type > kStatementTypeNames.size()) return "UNKNOWN";
  return kStatementTypeNames[statement_type - 1];
}

TZODAVEQueryManager::TZODAVEQueryManager(TZODAVEStatementManager& owner) : FStatementManager(owner) {}

TZODAVEQueryManager::~TZODAVEQueryManager() {
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.reset();
  // No join may refer to a freed table: every table's joins go before any table.
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) SourceTable(i).ClearJoins();
  for (int32_t i = 0; i < FExtraTables.Count(); ++i) ListItem<TZODAVESourceTable>(FExtraTables, i).ClearJoins();
  FSourceTables.Clear();
  FExtraTables.Clear();
  FLastSmallestTables.Clear();
  FJoinExpressions.Clear();
  // An in-place result is the first source table's own cursor, and that table went with the list
  // above, so the pointer is only cleared, never closed or destroyed here.
  if (FResultCursor != nullptr && !FInPlaceResult) {
    try {
      // A temporary result table goes with its files.
      FResultCursor->CloseCursor(/*free_if_temporary=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never raises; an explicit close reports.
    }
    // Outside the try block, so the cursor is freed even when closing it raised.
    FResultCursor->Destroy();
  }
  FResultCursor = nullptr;
  if (FResultDatabaseManager != nullptr) {
    // OpenResultTarget opened it through the session, which counts the opens.
    if (TZODAVESessionManager* session = FStatementManager.SessionManager()) {
      try {
        session->CloseDatabase(*FResultDatabaseManager);
      } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never raises.
      }
    }
  }
  FResultDatabaseManager = nullptr;
  // Hidden fields the resolution of the select list has not taken over yet (a statement that failed before it).
  for (int32_t i = 0; i < FHiddenResultFields.Count(); ++i) {
    // The hidden list only borrows, while FResultFields owns its items. The test must run before
    // FResultFields is cleared: afterwards Find would miss the fields already freed there, and
    // they would be deleted twice.
    TZODAVEBaseObject* hidden = FHiddenResultFields.GetObject(i);
    if (FResultFields.Find(hidden) < 0) delete hidden;
  }
  FResultFields.Clear();
  FHiddenResultFields.Clear();
  FUpdateFields.Clear();
  FUpdateValues.Clear();
  FCreateFields.Clear();
  FCreateIndexes.Clear();
  FCreateTextIndex.reset();
  FOrderByFields.Clear();
  FGroupByFields.Clear();
  FWhereExpressionTokens.reset();
  FHavingExpressionTokens.reset();
  FScanExpressionTokens.reset();
  FTempScanExpressionTokens.reset();
  // Nested queries go after the condition trees, since an IN node's sub-select refers to its
  // sub-query as source object.
  FSubQueries.Clear();
  FMergeQueries.Clear();
}

void TZODAVEQueryManager::AddSubQuery(std::unique_ptr<TZODAVEBaseObject> new_sub_query) {
  FSubQueries.Add(new_sub_query.release());
}

void TZODAVEQueryManager::AddMergeQuery(std::unique_ptr<TZODAVEQueryManager> new_merge_query) {
  FMergeQueries.Add(new_merge_query.release());
}

TZODAVEExprParser& TZODAVEQueryManager::Parser() const { return *FStatementManager.ExpressionParser(); }

TZODAVEExprVerifier& TZODAVEQueryManager::Verifier() const { return *FStatementManager.ExpressionVerifier(); }

// Asks the cursor itself; the FIsOpen field plays no part.
bool TZODAVEQueryManager::IsOpen() const { return FResultCursor != nullptr && FResultCursor->IsOpen(); }

int32_t TZODAVEQueryManager::Depth() const {
  int32_t depth = 0;
  // Follows the parent links, so a sub-select within a sub-select of the statement gives 2. A
  // query whose parent is not yet recorded counts as 0.
  for (const TZODAVEQueryManager* query = FParentQuery; query != nullptr; query = query->FParentQuery) ++depth;
  return depth;
}

TZODAVESourceTable& TZODAVEQueryManager::AddSourceTable() {
  auto table = std::make_unique<TZODAVESourceTable>(*this);
  // Numbered before the table joins the list: the first gets 1, the number that marks the changed
  // table of UPDATE and DELETE.
  table->SetOutputOrder(static_cast<uint16_t>(FSourceTables.Count() + 1));
  TZODAVESourceTable& added = *table;
  FSourceTables.Add(table.release());
  return added;
}

void TZODAVEQueryManager::CheckDuplicateCorrelationName(std::string_view name,
                                                        const TZODAVESourceTable& table) const {
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    const TZODAVESourceTable& other = SourceTable(i);
    // The table is told apart by address, so it may already be in the list when its name is
    // checked.
    if (&other == &table || !rtl::SameText(other.AliasName(), name)) continue;
    Verifier().GeneralError(other.Line(), other.Column(),
                            "Duplicate table or table correlation name " + std::string(name));
  }
}

int64_t TZODAVEQueryManager::ParseIntegerToken(int64_t min, int64_t max) {
  TZODAVEExprParser& parser = Parser();
  if (!parser.CheckToken(static_cast<char>(TZODAVEExprParser::kTokenInteger))) {
    parser.ExpectedExpressionError("Integer", /*saved=*/false);
  }
  const std::string text = parser.TokenLiteralString();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses overflow, leftover characters and values outside the bounds alike. With bounds 0 to
  // 255, "300" converts without error but fails against max.
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    parser.ExpectedExpressionError("Integer", /*saved=*/false);
  }
  // Moves on only after the value is accepted, so an error still points at the integer itself.
  parser.NextToken();
  return value;
}

void TZODAVEQueryManager::CheckQueryDepth() const {
  // The statement's own query has depth 0, so depth 127 is the last accepted, which makes 128
  // managers in a chain.
  if (Depth() >= kMaxQueryDepth) Parser().InvalidExpressionError(/*saved=*/false);
}

void TZODAVEQueryManager::NotBuilt(std::string_view what) const {
  const TZODAVEExprParser& parser = Parser();
  // GeneralError has to raise here, as the method is declared noreturn.
  Verifier().GeneralError(parser.CurLine(), parser.CurColumn(), std::string(what) + " is not built");
}

}  // namespace orvelle::db
