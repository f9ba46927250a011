#include "db/components/params.h"

#include "platform/data/db_errors.h"

namespace orvelle::db {

void TZODAVEParams::ReadData(std::string_view bytes) {
  Clear();
  if (!bytes.empty()) data::DatabaseError("Ungültige Parameterdaten");
}

}  // namespace orvelle::db
