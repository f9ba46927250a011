// Alter table's comparisons of stored and new definitions, and the renumbering of a restructured table.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::FieldDefinitionChanged(const TZODAVEFieldDefinition& /*stored*/,
                                           const TZODAVEFieldDefinition& /*changed*/) const {
  RaiseNotBuilt("FieldDefinitionChanged");
}

bool TZODAVECursor::IndexDefinitionChanged(const TZODAVEIndexDefinition& /*stored*/,
                                           const TZODAVEIndexDefinition& /*changed*/, uint16_t /*number_of_fields*/,
                                           std::span<const TZODAVEFieldDefinition> /*field_definitions*/) {
  RaiseNotBuilt("IndexDefinitionChanged");
}

void TZODAVECursor::RenumberFieldDefinitions() { RaiseNotBuilt("RenumberFieldDefinitions"); }

void TZODAVECursor::MapIndexKeyFields(TZODAVEIndexDefinition& /*index_definition*/) {
  RaiseNotBuilt("MapIndexKeyFields");
}

}  // namespace orvelle::db
