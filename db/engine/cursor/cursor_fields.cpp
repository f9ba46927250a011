// Bookmark size, field values in record buffers, field and index definition look-ups, and computed fields.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

int32_t TZODAVECursor::GetBookmarkSize() const { RaiseNotBuilt("GetBookmarkSize"); }
void TZODAVECursor::ClearBookmark(uint8_t* /*bookmark_buffer*/) const { RaiseNotBuilt("ClearBookmark"); }
void TZODAVECursor::ReadFieldValue(const TZODAVEFieldDefinition& /*definition*/, const uint8_t* /*record_buffer*/,
                                   bool& /*is_blank*/, uint8_t* /*field_buffer*/) const {
  RaiseNotBuilt("ReadFieldValue");
}
void TZODAVECursor::WriteFieldValue(const TZODAVEFieldDefinition& /*definition*/, uint8_t* /*record_buffer*/,
                                    const uint8_t* /*field_buffer*/, bool /*write_to_expressions*/,
                                    bool /*blob_empty*/) {
  RaiseNotBuilt("WriteFieldValue");
}
void TZODAVECursor::GetField(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/, bool& /*is_blank*/,
                             uint8_t* /*field_buffer*/) {
  RaiseNotBuilt("GetField");
}
void TZODAVECursor::PutField(uint16_t /*field_num*/, uint8_t* /*record_buffer*/, const uint8_t* /*field_buffer*/,
                             bool /*write_to_expressions*/, bool /*blob_empty*/) {
  RaiseNotBuilt("PutField");
}
void TZODAVECursor::GetPhysicalField(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/, bool& /*is_blank*/,
                                     uint8_t* /*field_buffer*/) {
  RaiseNotBuilt("GetPhysicalField");
}
void TZODAVECursor::PutPhysicalField(uint16_t /*field_num*/, uint8_t* /*record_buffer*/,
                                     const uint8_t* /*field_buffer*/, bool /*blob_empty*/) {
  RaiseNotBuilt("PutPhysicalField");
}
TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinition(uint16_t /*field_num*/) {
  RaiseNotBuilt("GetFieldDefinition");
}
TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinition(uint16_t field_num) {
  return altering_structure_ ? GetPhysicalFieldDefinitionByNumber(field_num)
                             : GetPhysicalFieldDefinitionByPos(field_num);
}
TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinitionByNumber(uint16_t /*field_num*/) {
  RaiseNotBuilt("GetFieldDefinitionByNumber");
}
TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinitionByPos(uint16_t /*field_index*/) {
  RaiseNotBuilt("GetFieldDefinitionByPos");
}
TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinitionByName(std::string_view /*name_of_field*/) {
  RaiseNotBuilt("GetFieldDefinitionByName");
}
bool TZODAVECursor::FieldExists(std::string_view /*name_of_field*/) const { RaiseNotBuilt("FieldExists"); }
void TZODAVECursor::UpdateFieldDefinitionByPos(uint16_t /*field_index*/, const TZODAVEFieldDefinition& /*buffer*/) {
  RaiseNotBuilt("UpdateFieldDefinitionByPos");
}
TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinitionByNumber(uint16_t field_num) {
  TZODAVEFieldDefinition* definition = table_manager_->GetFieldDefinitionByNumber(field_num);
  if (definition == nullptr) RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(field_num)});
  return *definition;
}
TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinitionByPos(uint16_t field_index) {
  // The table's list answers the hidden fields' positions 65535 and 65534 as well.
  TZODAVEFieldDefinition* definition = table_manager_->GetFieldDefinitionByPos(field_index);
  if (definition == nullptr) RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(field_index)});
  return *definition;
}
TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinitionByName(std::string_view /*name_of_field*/) {
  RaiseNotBuilt("GetPhysicalFieldDefinitionByName");
}
uint16_t TZODAVECursor::GetPhysicalFieldNumber(std::string_view /*name_of_field*/) {
  RaiseNotBuilt("GetPhysicalFieldNumber");
}
void TZODAVECursor::UpdatePhysicalFieldDefinitionByPos(uint16_t /*field_index*/,
                                                       const TZODAVEFieldDefinition& /*buffer*/) {
  RaiseNotBuilt("UpdatePhysicalFieldDefinitionByPos");
}
TZODAVEFieldDefinition* TZODAVECursor::GetPhysicalFieldDefinitionForFieldName(std::string_view /*name_of_field*/) {
  RaiseNotBuilt("GetPhysicalFieldDefinitionForFieldName");
}
const TZODAVEIndexDefinition& TZODAVECursor::GetIndexDefinition(uint8_t cur_index_pos) const {
  return table_manager_->GetIndexDefinition(cur_index_pos);
}
void TZODAVECursor::CalculateExpressionFields(uint8_t* /*record_buffer*/) {
  RaiseNotBuilt("CalculateExpressionFields");
}
void TZODAVECursor::EvaluateFieldValue(const uint8_t* /*record_buffer*/, TZODAVEExprToken& /*field_token*/) {
  RaiseNotBuilt("EvaluateFieldValue");
}

}  // namespace orvelle::db
