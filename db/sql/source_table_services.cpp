// What the expression evaluator reaches through a source table: its name and its cursor's auto-increment value
// and record count (LASTAUTOINC, IDENT_CURRENT).
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/lib/expr_eval_services.h"
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"
#include "db/sql/statement_objects.h"

namespace orvelle::db {

namespace {

// The cursor services over the table's cursor (borrowed from the table, which outlives this object).
class TSourceCursorServices final : public TZODAVECursorServices {
 public:
  explicit TSourceCursorServices(TZODAVESourceTable& table) : table_(table) {}

  bool TextSearch(uint16_t /*field_num*/, const std::string& /*field_name*/, std::string_view /*search*/,
                  std::string_view /*value*/) override {
    table_.QueryManager().StatementManager().ExecuteError("TEXTSEARCH is not built");
  }
  int32_t TextOccurs(uint16_t /*field_num*/, const std::string& /*field_name*/, std::string_view /*search*/,
                     std::string_view /*value*/) override {
    table_.QueryManager().StatementManager().ExecuteError("TEXTOCCURS is not built");
  }
  int32_t GetLastAutoIncID() override { return Cursor().LastAutoIncID(); }
  int64_t GetRecordCount() override { return Cursor().RecordCount(); }
  std::string TableName() const override { return table_.TableName(); }

 private:
  TZODAVECursor& Cursor() const {
    TZODAVECursor* cursor = table_.Cursor();
    if (cursor == nullptr || !cursor->IsOpen()) {
      table_.QueryManager().StatementManager().ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    }
    return *cursor;
  }

  TZODAVESourceTable& table_;
};

// The source table's services: its name and, while it is open, its cursor's services.
class TSourceTableServices final : public TZODAVEBaseObject, public TZODAVESourceTableServices {
 public:
  explicit TSourceTableServices(TZODAVESourceTable& table) : table_(table), cursor_(table) {}

  TZODAVECursorServices* Cursor() override { return table_.Cursor() != nullptr ? &cursor_ : nullptr; }
  std::string TableName() const override { return table_.TableName(); }

 private:
  TZODAVESourceTable& table_;
  TSourceCursorServices cursor_;
};

}  // namespace

TZODAVEBaseObject& TZODAVESourceTable::EvaluatorServices() {
  if (!FEvaluatorServices) FEvaluatorServices = std::make_unique<TSourceTableServices>(*this);
  return *FEvaluatorServices;
}

}  // namespace orvelle::db
