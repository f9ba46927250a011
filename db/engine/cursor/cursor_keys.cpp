// The active index's state, index keys, their comparison and completion, and re-reading the current record.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::LoadIndexDefinition() { RaiseNotBuilt("LoadIndexDefinition"); }
void TZODAVECursor::InternalSetIndexPos(uint8_t /*value*/) { RaiseNotBuilt("InternalSetIndexPos"); }
void TZODAVECursor::GetKeyValues(const uint8_t* /*record_buffer*/, uint8_t* /*key_buffer*/) {
  RaiseNotBuilt("GetKeyValues");
}
int32_t TZODAVECursor::CompareKeys(const uint8_t* /*key_a*/, const uint8_t* /*key_b*/,
                                   int32_t /*compare_length*/) const {
  RaiseNotBuilt("CompareKeys");
}
bool TZODAVECursor::CompareCurrentRecordToKey(const uint8_t* /*key_buffer*/, int32_t /*compare_length*/) {
  RaiseNotBuilt("CompareCurrentRecordToKey");
}
const uint8_t* TZODAVECursor::GetCurrentKey() const { RaiseNotBuilt("GetCurrentKey"); }
void TZODAVECursor::SetMinimumKey(uint8_t* /*key*/) const { RaiseNotBuilt("SetMinimumKey"); }
void TZODAVECursor::SetMaximumKey(uint8_t* /*key*/) const { RaiseNotBuilt("SetMaximumKey"); }
void TZODAVECursor::FillMinimumKey(uint8_t* /*key*/, int32_t /*from*/) const { RaiseNotBuilt("FillMinimumKey"); }
void TZODAVECursor::FillMaximumKey(uint8_t* /*key*/, int32_t /*from*/) const { RaiseNotBuilt("FillMaximumKey"); }
bool TZODAVECursor::IndexIsUnique(uint8_t /*index_pos*/) const { RaiseNotBuilt("IndexIsUnique"); }
bool TZODAVECursor::IndexExists(std::string_view /*new_name*/) const { RaiseNotBuilt("IndexExists"); }
void TZODAVECursor::SetIndexDefinition(uint8_t /*index_pos*/, const TZODAVEIndexDefinition& /*definition*/) {
  RaiseNotBuilt("SetIndexDefinition");
}
void TZODAVECursor::UpdateIndexDefinition(uint8_t /*index_pos*/, const TZODAVEIndexDefinition& /*definition*/) {
  RaiseNotBuilt("UpdateIndexDefinition");
}
void TZODAVECursor::RefreshCurrentRecord(uint8_t /*direction*/) { RaiseNotBuilt("RefreshCurrentRecord"); }
void TZODAVECursor::SetCurrentRecord(int32_t /*rec_number*/) { RaiseNotBuilt("SetCurrentRecord"); }

}  // namespace orvelle::db
