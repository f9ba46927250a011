// Export of delimited text: the records of the active order written as value texts, one line each.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int32_t TZODAVECursor::ExportTable(std::string_view /*export_to_file*/, char /*delimiter*/, uint16_t /*number_of_fields*/,
                                   std::span<const TZODAVEFieldDefinition* const> /*field_definitions*/,
                                   std::string_view /*date_format*/, std::string_view /*time_format*/,
                                   char /*dec_separator*/, bool /*write_headers*/, bool /*send_progress*/) {
  RaiseNotBuilt("ExportTable");
}

}  // namespace orvelle::db
