// TZODAVEDatabase::Execute: SQL on the database through a query component.
#include <memory>

#include "db/components/session/database.h"
#include "db/components/params/params.h"
#include "db/components/query/query.h"

namespace orvelle::db {

int32_t TZODAVEDatabase::Execute(std::string_view SQL, const TZODAVEParams* Params, TZODAVEQuery* Query) {
  // Connecting comes first, so a failure raises before the caller's Query is closed or changed.
  Open();
  std::unique_ptr<TZODAVEQuery> own_query;
  TZODAVEQuery* query = Query;
  if (query == nullptr) {
    own_query = std::make_unique<TZODAVEQuery>();
    query = own_query.get();
  }
  query->Close();
  query->SetSessionName(SessionName());
  query->SetDatabaseName(DatabaseName());
  query->SetSQL(SQL);
  // Values are matched by name, so the statement has to be set before them. A caller's Query keeps
  // its new binding and SQL afterwards.
  if (Params != nullptr) query->Params().AssignValues(*Params);
  query->ExecSQL();
  return query->RowsAffected();
}

}  // namespace orvelle::db
