// TZODAVEUpdateSQL: the statement of one kind of change run for the served dataset's current record.
//
//   1. the statement's lines joined with CR LF, its first statement scanned: ":name" becomes "?", one parameter
//      per occurrence (the reference parameters share one value per name)
//   2. each parameter takes the value of the dataset's field of its name, or with the prefix "OLD_" the field's
//      value before the change (while editing; otherwise its value), its type from the field; a name that is no
//      field raises the framework's field-not-found error
//   3. the parameters in the engine format, a statement handle on the dataset's open database prepared with the
//      text (positions of errors as in the whole text) and executed; the handle is freed on every path
#include "db/components/cached/update_object.h"

#include <string>

#include "db/components/dataset/db_dataset.h"
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/params/sql_param_scanner.h"
#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kOldPrefix = "OLD_";

bool HasOldPrefix(std::string_view name) {
  return name.size() > kOldPrefix.size() && rtl::SameText(name.substr(0, kOldPrefix.size()), kOldPrefix);
}

// Frees a statement handle on every path.
class StatementScope {
 public:
  explicit StatementScope(TZODAVEDatabaseManager& database) : statement_(TZODAVEStatementManager::Create(database)) {}
  ~StatementScope() { statement_.Destroy(); }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;
  TZODAVEStatementManager* operator->() const { return &statement_; }

 private:
  TZODAVEStatementManager& statement_;  // Owned by its database until Destroy.
};

}  // namespace

TZODAVEUpdateSQL::TZODAVEUpdateSQL(rtl::Component* owner) : TZODAVEDataSetUpdateObject(owner) {}

TZODAVEUpdateSQL::~TZODAVEUpdateSQL() {
  if (data_set_ != nullptr && data_set_->UpdateObject() == this) data_set_->SetUpdateObject(nullptr);
}

int32_t TZODAVEUpdateSQL::Apply(data::TUpdateKind UpdateKind) {
  auto* dataset = dynamic_cast<TZODAVEDBDataSet*>(data_set_);
  if (dataset == nullptr || dataset->DBHandle() == nullptr) data::DatabaseError(kNoUpdateDataSetText);
  const std::string sql = SQL(UpdateKind).Text();
  if (rtl::Trim(sql).empty()) data::DatabaseError(kNoUpdateStatementText);

  TZODAVEParams params;
  TSQLScanPosition position;
  int32_t line = 1;
  int32_t column = 1;
  const std::string text = ScanSQLStatement(sql, position, line, column, params, /*create_params=*/true);
  // Outside an edit the record has no other old values than its values.
  const bool editing = dataset->State() == data::dsEdit;
  for (int i = 0; i < params.Count(); ++i) {
    TZODAVEParam& param = *params.Items(i);
    const std::string& name = param.Name();
    if (HasOldPrefix(name)) {
      const data::TField& field = dataset->FieldByName(std::string_view(name).substr(kOldPrefix.size()));
      param.AssignFieldValue(field, editing ? field.OldValue() : field.Value());
    } else {
      const data::TField& field = dataset->FieldByName(name);
      param.AssignFieldValue(field, field.Value());
    }
  }
  TZODAVEParamSet set;
  BuildParamDefinitions(params, set);

  StatementScope statement(*dataset->DBHandle());
  statement->PrepareStatement(text, line - 1, column - 1);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement->ExecuteStatement(result, set, /*gen_plan=*/false, plan);
  return statement->RowsAffected();
}

}  // namespace orvelle::db
