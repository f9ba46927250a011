// CREATE TABLE, CREATE INDEX, ALTER TABLE and the pieces they share: column definitions and options, option
// values, index keys, primary key items, table options and IF [NOT] EXISTS.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::ParseCreateTable() { NotBuilt("CREATE TABLE"); }

void TZODAVEQueryManager::ParseCreateIndex() { NotBuilt("CREATE INDEX"); }

void TZODAVEQueryManager::ParseAlterTable() { NotBuilt("ALTER TABLE"); }

bool TZODAVEQueryManager::ParseIfExists() { NotBuilt("IF EXISTS"); }

bool TZODAVEQueryManager::ParseIfNotExists() { NotBuilt("IF NOT EXISTS"); }

std::unique_ptr<TZODAVECreateField> TZODAVEQueryManager::ParseColumnDefinition(bool /*type_required*/) {
  NotBuilt("Column definition");
}

void TZODAVEQueryManager::ParseColumnOptions(TZODAVECreateField& /*field*/) { NotBuilt("Column options"); }

std::string TZODAVEQueryManager::ParseOptionValue(std::string_view what) { NotBuilt(what); }

void TZODAVEQueryManager::ParseIndexKey(TZODAVECreateIndex& /*index*/) { NotBuilt("Index key"); }

std::unique_ptr<TZODAVECreateIndex> TZODAVEQueryManager::ParsePrimaryKeyItem() { NotBuilt("PRIMARY KEY"); }

void TZODAVEQueryManager::ParseTableOptions(bool /*allow_no_backup*/) { NotBuilt("Table options"); }

}  // namespace orvelle::db
