// Alter table's comparisons of stored and new definitions, and the renumbering of a restructured table.
//
// A new field definition names, through FieldNum, the stored field whose values it takes over; the key fields of
// new index definitions name those same FieldNum values. Stored fields are numbered by position, so a field that
// keeps its place keeps its number and nothing has to be rewritten for it.
#include <algorithm>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

bool TZODAVECursor::FieldDefinitionChanged(const TZODAVEFieldDefinition& stored,
                                           const TZODAVEFieldDefinition& changed) const {
  if (stored.FieldNum != changed.FieldNum) return true;
  if (stored.DataType != changed.DataType) return true;
  // A plain integer that becomes an autoincrement field needs its values; the reverse keeps them as they are.
  if (changed.SubType == kSubTypeAutoInc && stored.SubType == kSubTypeNone) return true;
  if (stored.DataSize != changed.DataSize || stored.DataDecimals != changed.DataDecimals ||
      stored.Required != changed.Required || stored.CharCase != changed.CharCase ||
      stored.Compression != changed.Compression) {
    return true;
  }
  return !rtl::SameText(stored.Default, changed.Default) || !rtl::SameText(stored.Minimum, changed.Minimum) ||
         !rtl::SameText(stored.Maximum, changed.Maximum);
}

bool TZODAVECursor::IndexDefinitionChanged(const TZODAVEIndexDefinition& stored,
                                           const TZODAVEIndexDefinition& changed, uint16_t number_of_fields,
                                           std::span<const TZODAVEFieldDefinition> field_definitions) {
  // KeyDescending (the whole index) is not compared: the order of the keys does not depend on it.
  if (stored.KeySize != changed.KeySize || stored.KeyFieldCount != changed.KeyFieldCount ||
      stored.KeyCaseInsensitive != changed.KeyCaseInsensitive || stored.KeyUnique != changed.KeyUnique ||
      stored.KeyCompressionType != changed.KeyCompressionType || stored.NoKeyStatistics != changed.NoKeyStatistics) {
    return true;
  }
  const auto fields = field_definitions.first(std::min<std::size_t>(number_of_fields, field_definitions.size()));
  for (int32_t i = 0; i < kMaxKeyFields && changed.KeyFields[i] != 0; ++i) {
    const uint16_t number = changed.KeyFields[i];
    if (number != stored.KeyFields[i] || stored.KeyDescendingFields[i] != changed.KeyDescendingFields[i]) return true;
    if (number == kRecordIDFieldNum || number == kRecordHashFieldNum) continue;  // It stands in for itself.
    const TZODAVEFieldDefinition& stored_field = GetPhysicalFieldDefinitionByPos(stored.KeyFields[i]);
    const auto successor = std::find_if(fields.begin(), fields.end(),
                                        [&](const TZODAVEFieldDefinition& f) { return f.FieldNum == number; });
    if (successor == fields.end()) RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(number)});
    if (FieldDefinitionChanged(stored_field, *successor)) return true;
  }
  return false;
}

void TZODAVECursor::RenumberFieldDefinitions() {
  const auto renumber_index = [&](uint8_t pos) {
    TZODAVEIndexDefinition definition = GetIndexDefinition(pos);
    MapIndexKeyFields(definition);
    UpdateIndexDefinition(pos, definition);
  };
  for (int32_t pos = 0; pos <= IndexCount(); ++pos) renumber_index(static_cast<uint8_t>(pos));
  renumber_index(static_cast<uint8_t>(kTextIndexPos));
  for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
    TZODAVEFieldDefinition definition = GetPhysicalFieldDefinitionByPos(pos);
    definition.FieldNum = pos;
    UpdatePhysicalFieldDefinitionByPos(pos, definition);
  }
}

void TZODAVECursor::MapIndexKeyFields(TZODAVEIndexDefinition& index_definition) {
  const uint16_t count = PhysicalFieldCount();
  for (int32_t i = 0; i < kMaxKeyFields && index_definition.KeyFields[i] != 0; ++i) {
    for (uint16_t pos = 1; pos <= count; ++pos) {
      if (GetPhysicalFieldDefinitionByPos(pos).FieldNum == index_definition.KeyFields[i]) {
        index_definition.KeyFields[i] = pos;
        break;
      }
    }
  }
}

}  // namespace orvelle::db
