// Opening the source and extra tables of a statement, and the extra tables the verifier registers.
#include <memory>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

// Opens a statement's tables in two groups: the sources, numbered from 1 in list order, with the
// first lending its locale if none was set, and the extra tables, which AddExtraSourceTable only
// queues until OpenExtraTables runs.
void TZODAVEQueryManager::OpenSourceTables(bool want_live) {
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    TZODAVESourceTable& table = SourceTable(i);
    table.Open(this, want_live);
    table.SetJoinOrder(static_cast<uint16_t>(i + 1));
  }
  if (!FLocaleIDSet && FSourceTables.Count() > 0 && SourceTable(0).Cursor() != nullptr) {
    FLocaleID = static_cast<int32_t>(SourceTable(0).Cursor()->LocaleID());
  }
}

void TZODAVEQueryManager::OpenExtraTables() {
  for (int32_t i = 0; i < FExtraTables.Count(); ++i) {
    auto& table = ListItem<TZODAVESourceTable>(FExtraTables, i);
    // Tables that already have a cursor are skipped, so a repeated call opens just those added
    // since.
    if (table.Cursor() == nullptr) table.Open(this, /*want_live=*/false);
  }
}

TZODAVEBaseObject* TZODAVEQueryManager::AddExtraSourceTable(const std::string& table_name) {
  auto table = std::make_unique<TZODAVESourceTable>(*this);
  table->SetTableName(table_name);
  // Taken before release() empties the pointer; the list then holds the table.
  TZODAVESourceTable& added = *table;
  FExtraTables.Add(table.release());
  return &added.EvaluatorServices();
}

}  // namespace orvelle::db
