/*
 * Turns one record of a delta dataset into a parameterised statement run. The SQL is scanned only
 * to learn its parameter names and types; the scanner's rewritten text is dropped. A framework
 * parameter list is built from that scan, filled from the delta's fields, and passed on together
 * with the SQL as it came in. The affected row count then decides between success and an error.
 */
#include "db/components/query/provider_update_statement.h"

#include <string>

#include "db/components/dataset/db_dataset.h"
#include "db/components/params/params.h"
#include "db/components/params/sql_param_scanner.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kOldPrefix = "OLD_";

// Folds only a to z, so "old_id" and "Old_id" match while "OLD" is too short.
bool HasOldPrefix(std::string_view name) {
  if (name.size() < kOldPrefix.size()) return false;
  for (size_t i = 0; i < kOldPrefix.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kOldPrefix[i]) return false;
  }
  return true;
}

}  // namespace

void ExecuteUpdateStatement(TZODAVEDBDataSet& dataset, std::string_view sql, data::TDataSet& delta) {
  data::TParams params;
  {
    TZODAVEParams scanned;
    TSQLScanPosition position;
    int32_t last_line = 1;
    int32_t last_column = 1;
    ScanSQLStatement(sql, position, last_line, last_column, scanned, /*create_params=*/true);
    for (int i = 0; i < scanned.Count(); ++i) {
      const TZODAVEParam& source = *scanned.Items(i);
      // A name the list already holds keeps its one parameter.
      if (params.FindParam(source.Name()) != nullptr) continue;
      source.AssignTo(params.CreateParam(source.DataType(), source.Name()));
    }
  }
  for (int i = 0; i < params.Count(); ++i) {
    data::TParam& param = params.Items(i);
    const std::string& name = param.Name();
    if (HasOldPrefix(name)) {
      if (const data::TField* field = delta.FindField(std::string_view(name).substr(kOldPrefix.size()));
          field != nullptr) {
        param.AssignFieldValue(*field, field->OldValue());
      }
      // A prefixed name is never looked up whole: OLD_ID only tries the field ID.
      continue;
    }
    if (const data::TField* field = delta.FindField(name); field != nullptr) {
      data::Variant value = field->NewValue();
      if (value.IsEmpty()) value = field->OldValue();
      param.AssignFieldValue(*field, value);
    }
  }
  if (dataset.PSExecuteStatement(sql, &params) == 0) data::DatabaseError(data::msg::kRecordChanged);
}

}  // namespace orvelle::db
