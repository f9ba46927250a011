/*
 * Takes SQL text through parsing and preparation for one handle of a database and keeps the facts
 * about the result. A new local text clears the parameter list and the result fields, gets a new
 * query manager and reuses the parser and verifier. The query manager parses the text; a second
 * step prepares it and copies out the flags, table name and parameter count. The parameter list
 * borrows nodes from the query manager's trees, so it must not be read once they are gone. On a
 * remote database the text goes to PrepareStatementRemote instead.
 */
#include "db/sql/statement/statement_manager.h"

#include <string>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// The error context while the first keyword is read.
constexpr std::string_view kStatementErrorContext = "SQL statement";

}  // namespace

// The database takes ownership, so the caller holds a plain reference and ends the handle with
// Destroy, not with delete.
TZODAVEStatementManager& TZODAVEStatementManager::Create(TZODAVEDatabaseManager& owner) {
  auto statement = std::make_unique<TZODAVEStatementManager>(owner);
  return static_cast<TZODAVEStatementManager&>(owner.AddStatementManager(std::move(statement)));
}

TZODAVEStatementManager::TZODAVEStatementManager(TZODAVEDatabaseManager& owner)
    : FDatabaseManager(owner), FConstantParameters(std::make_unique<TZODAVEObjectList>(/*owns_objects=*/false)) {
  if (IsRemote()) {
    CreateRemote();
  } else {
    CreateLocalObjects();
  }
}

void TZODAVEStatementManager::Destroy() {
  // The database hands the handle back; it is freed when `self` goes (null while the database frees its lists).
  std::unique_ptr<TZODAVEDatabaseStatement> self = FDatabaseManager.RemoveStatementManager(*this);
}

// Reset asks the database whether it is remote, so the database must still be alive when a handle
// is destroyed.
TZODAVEStatementManager::~TZODAVEStatementManager() { Reset(); }

void TZODAVEStatementManager::Reset() {
  if (IsRemote()) {
    ResetRemote();
  } else {
    ResetLocal();
  }
  FConstantParameters->Clear();
  FParametersCount = 0;
}

void TZODAVEStatementManager::ResetLocal() {
  // The parameter list names nodes of the query manager's trees: it is emptied before they go.
  FConstantParameters->Clear();
  FQueryManager.reset();
  FExpressionParser.reset();
  FExpressionVerifier.reset();
  FPlan.reset();
}

// Creates just what is missing. The constructor thus gets the full set, while a later parse, which
// has dropped the query manager alone, keeps its parser, verifier and plan.
void TZODAVEStatementManager::CreateLocalObjects() {
  if (!FExpressionParser) FExpressionParser = std::make_unique<TZODAVEExprParser>(this);
  if (!FExpressionVerifier) FExpressionVerifier = std::make_unique<TZODAVEExprVerifier>(this);
  if (!FPlan) FPlan = std::make_unique<rtl::StringList>();
  if (!FQueryManager) FQueryManager = std::make_unique<TZODAVEQueryManager>(*this);
}

// The five handlers are replaced together, so one left empty in the argument removes the one set
// earlier.
void TZODAVEStatementManager::SetEventHandlers(const TZODAVEStatementEventHandlers& handlers) {
  OnSteppedProgress = handlers.stepped_progress;
  OnLog = handlers.log;
  OnProgress = handlers.progress;
  OnDataLost = handlers.data_lost;
  OnAbortProgress = handlers.abort_progress;
}

TZODAVESessionManager* TZODAVEStatementManager::SessionManager() const { return FDatabaseManager.SessionManager(); }

std::string TZODAVEStatementManager::ProperDatabaseName() const { return FDatabaseManager.ProperDatabaseName(); }

bool TZODAVEStatementManager::IsRemote() const { return FDatabaseManager.IsRemote(); }

// The value is stored as well as passed on, because each local parse makes a new query manager and
// hands it the stored limit.
void TZODAVEStatementManager::SetMaxNumOfRows(int32_t value) {
  FMaxNumOfRows = value;
  if (FQueryManager) FQueryManager->SetMaxNumOfRows(value);
}

// The new manager belongs to the caller; FQueryManager is left as it is.
std::unique_ptr<TZODAVEBaseObject> TZODAVEStatementManager::CreateQueryManager() {
  return std::make_unique<TZODAVEQueryManager>(*this);
}

void TZODAVEStatementManager::PrepareStatement(std::string_view sql_text, int32_t line_offset,
                                               int32_t column_offset) {
  ParseStatement(sql_text, line_offset, column_offset);
  // ParseStatement has already handed the text to the remote side, and the steps below need the
  // local query manager, which the constructor makes only for a local database.
  if (IsRemote()) return;
  // The kind shows only once preparation has succeeded.
  const uint8_t parsed_type = FStatementType;
  // If preparation throws, this value stays; the parsed kind travels as an argument meanwhile.
  FStatementType = kStatementNone;
  PrepareParsedStatement(parsed_type);
  FStatementType = parsed_type;
}

void TZODAVEStatementManager::ParseStatement(std::string_view sql_text, int32_t line_offset,
                                             int32_t column_offset) {
  FStatementType = kStatementNone;
  if (IsRemote()) {
    PrepareStatementRemote(sql_text, line_offset, column_offset);
    return;
  }
  ParseStatementLocal(sql_text, line_offset, column_offset);
}

void TZODAVEStatementManager::ParseStatementLocal(std::string_view sql_text, int32_t line_offset,
                                                  int32_t column_offset) {
  // A new statement replaces the parsed one; the parameter list names the old trees' nodes, so it goes first.
  FConstantParameters->Clear();
  FParametersCount = 0;
  FIsLiveResult = false;
  FInplaceResult = false;
  FSelectAllColumns = false;
  FTableName.clear();
  FSQLText.assign(sql_text);
  // CreateLocalObjects skips objects that exist, so without this reset the new text would be
  // parsed into the old query manager.
  FQueryManager.reset();
  CreateLocalObjects();
  FQueryManager->SetMaxNumOfRows(FMaxNumOfRows);

  TZODAVEExprParser& parser = *FExpressionParser;
  parser.SetErrorCode(ZODAVE_SQLPARSE);
  parser.SetErrorDBName(ProperDatabaseName());
  parser.SetErrorTableName("");
  parser.SetErrorContext(std::string(kStatementErrorContext));
  // The parser outlives the query manager, so its raw pointer has to be renewed on every parse.
  parser.SetObjectContext(FQueryManager.get());
  parser.SetExpression(sql_text, line_offset, column_offset);
  // Comes after the error settings and the text, since it already reads from that text; ParseQuery
  // then starts with the first token loaded.
  parser.NextToken();

  TZODAVEExprVerifier& verifier = *FExpressionVerifier;
  verifier.SetErrorCode(ZODAVE_SQLPARSE);
  verifier.SetErrorDBName(ProperDatabaseName());
  verifier.SetErrorTableName("");
  verifier.SetErrorContext(std::string(kStatementErrorContext));

  try {
    FQueryManager->ParseQuery(nullptr);
  } catch (...) {
    // A failed parse has freed its partial trees: the list may name freed nodes.
    FConstantParameters->Clear();
    throw;
  }
  // Reached only after a successful parse; after a throw the kind remains kStatementNone, as
  // ParseStatement set it.
  FStatementType = FQueryManager->QueryType();
}

void TZODAVEStatementManager::PrepareParsedStatement(uint8_t statement_type) {
  TZODAVEQueryManager& query = *FQueryManager;
  // Only a SELECT follows the caller's live-result wish and row limit. With FMaxNumOfRows at 10, a
  // SELECT gets 10 and an UPDATE gets -1.
  if (statement_type == kStatementSelect) {
    query.SetWantLiveResult(FWantLiveResult);
    query.SetMaxNumOfRows(FMaxNumOfRows);
  } else {
    query.SetWantLiveResult(true);
    query.SetMaxNumOfRows(-1);
  }
  query.PrepareQuery();
  // Runs before the fields below are filled, so an error raised here leaves them as
  // ParseStatementLocal cleared them.
  CheckParameterSlots();
  FIsLiveResult = query.IsLiveResult();
  FInplaceResult = query.InPlaceResult();
  FSelectAllColumns = query.SelectAllColumns();
  FParametersCount = FConstantParameters->Count();
  if (statement_type == kStatementInsert || statement_type == kStatementUpdate ||
      statement_type == kStatementDelete) {
    FTableName = query.SourceTables().Count() > 0 ? query.SourceTable(0).TableName() : std::string();
  } else if (statement_type >= kStatementCreateTable && statement_type <= kStatementDropIndex) {
    // The range test above rests on the numeric order of the kinds: any kind numbered between its
    // two ends takes its name from the result cursor. Kinds outside both branches, SELECT among
    // them, keep the empty name set at parsing.
    const TZODAVECursor* target = query.ResultCursor();
    FTableName = target != nullptr ? target->TableName() : std::string();
  }
}

void TZODAVEStatementManager::CheckParameterSlots() const {
  // Every parameter's slot (a flag byte and its value) must fit the exchange format's value buffer and count.
  int64_t total = 0;
  for (int32_t i = 0; i < FConstantParameters->Count(); ++i) {
    const auto& token = static_cast<const TZODAVEExprToken&>(*FConstantParameters->GetObject(i));
    // Parameters of 4 and 10 bytes bring the total to 5 and then to 16.
    total += 1 + token.GetParamDataSize();
    // The index starts at 0, so exactly kMaxEngineParams parameters pass, and the error points at
    // the first one beyond them.
    if (i >= kMaxEngineParams) {
      FExpressionVerifier->GeneralError(token.Line(), token.Column(),
                                        "Maximum number of parameters (" + std::to_string(kMaxEngineParams) +
                                            ") exceeded");
    }
    // A total equal to the limit still fits; the position reported is that of the parameter that
    // crosses it.
    if (total > kMaxParamValuesSize) {
      FExpressionVerifier->GeneralError(token.Line(), token.Column(),
                                        "Maximum size of parameter values (" + std::to_string(kMaxParamValuesSize) +
                                            " bytes) exceeded");
    }
  }
}

}  // namespace orvelle::db
