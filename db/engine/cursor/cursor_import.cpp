// Import of delimited text: the file read in chunks, cut into values and appended record by record.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int32_t TZODAVECursor::ImportTable(std::string_view /*file_to_import*/, char /*delimiter*/, uint16_t /*number_of_fields*/,
                                   std::span<const TZODAVEFieldDefinition* const> /*field_definitions*/,
                                   std::string_view /*date_format*/, std::string_view /*time_format*/,
                                   char /*dec_separator*/, bool /*read_headers*/, bool /*send_progress*/) {
  RaiseNotBuilt("ImportTable");
}

}  // namespace orvelle::db
