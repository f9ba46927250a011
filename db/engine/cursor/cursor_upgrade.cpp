// UpgradeTable: a table of an old format version converted into the current one.
#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::UpgradeTable(bool /*send_progress*/, bool /*send_log*/) { RaiseNotBuilt("UpgradeTable"); }

std::string TZODAVECursor::ConvertOldValueText(std::string_view text, uint8_t /*data_type*/) const {
  return std::string(text);
}

}  // namespace orvelle::db
