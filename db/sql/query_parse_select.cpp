// Statement dispatch, SELECT, table names and lists, joins, LOCALE and the end of a statement.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::ParseQuery(TZODAVEBaseObject* calling_query) {
  FParentQuery = dynamic_cast<TZODAVEQueryManager*>(calling_query);
  CheckQueryDepth();
  NotBuilt("SQL statement parsing");
}

void TZODAVEQueryManager::ParseSelect() { NotBuilt("SELECT"); }

std::string TZODAVEQueryManager::ParseTableName() { NotBuilt("Table name"); }

void TZODAVEQueryManager::ParseTableList(std::initializer_list<std::string_view> /*stop_words*/,
                                         TZODAVESourceTable* /*first_table*/) {
  NotBuilt("Table list");
}

void TZODAVEQueryManager::ParseJoins(int32_t /*open_parentheses*/) { NotBuilt("JOIN"); }

void TZODAVEQueryManager::ParseLocale() { NotBuilt("LOCALE"); }

void TZODAVEQueryManager::ParseEndOfStatement() { NotBuilt("End of statement"); }

}  // namespace orvelle::db
