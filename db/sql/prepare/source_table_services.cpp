// What the expression evaluator reaches through a source table: its name and, while it is open, its cursor's
// services (LASTAUTOINC, IDENT_CURRENT).
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/lib/eval/expr_eval_services.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::db {

namespace {

// The source table's services: its name and, while it is open, its cursor's services.
class TSourceTableServices final : public TZODAVEBaseObject, public TZODAVESourceTableServices {
 public:
  explicit TSourceTableServices(TZODAVESourceTable& table) : table_(table) {}

  // The open cursor's own evaluator services (TEXTSEARCH, TEXTOCCURS, its auto-increment value and record count).
  TZODAVECursorServices* Cursor() override {
    TZODAVECursor* cursor = table_.Cursor();
    return cursor != nullptr && cursor->IsOpen() ? &cursor->EvaluatorServices() : nullptr;
  }
  std::string TableName() const override { return table_.TableName(); }

 private:
  TZODAVESourceTable& table_;  // The table (borrowed; it owns this object).
};

}  // namespace

TZODAVEBaseObject& TZODAVESourceTable::EvaluatorServices() {
  if (!FEvaluatorServices) FEvaluatorServices = std::make_unique<TSourceTableServices>(*this);
  return *FEvaluatorServices;
}

}  // namespace orvelle::db
