// The cursor's service objects (cursor_services.h) and their life on the cursor.
#include "db/engine/cursor/cursor_services.h"

#include <memory>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

// ----- The evaluator's services -----

bool TZODAVECursorEvaluatorServices::TextSearch(uint16_t field_num, const std::string& field_name,
                                                std::string_view search, std::string_view value) {
  return cursor_.TextSearch(field_num, field_name, search, value);
}

int32_t TZODAVECursorEvaluatorServices::TextOccurs(uint16_t field_num, const std::string& field_name,
                                                   std::string_view search, std::string_view value) {
  return cursor_.TextOccurs(field_num, field_name, search, value);
}

int32_t TZODAVECursorEvaluatorServices::GetLastAutoIncID() { return cursor_.LastAutoIncID(); }

int64_t TZODAVECursorEvaluatorServices::GetRecordCount() { return cursor_.RecordCount(); }

std::string TZODAVECursorEvaluatorServices::TableName() const { return cursor_.TableName(); }

// The object is built on the first call and kept in evaluator_services_, so later calls return the
// same one. The test and the assignment take no lock, so two threads calling at once could each
// build one.
TZODAVECursorEvaluatorServices& TZODAVECursor::EvaluatorServices() {
  if (!evaluator_services_) evaluator_services_ = std::make_unique<TZODAVECursorEvaluatorServices>(*this);
  return *evaluator_services_;
}

// ----- The full-text steps of the writes -----

void TZODAVECursorTextSteps::AddRecordTextKeys(const uint8_t* record_buffer) {
  cursor_.AddRecordTextKeys(record_buffer);
}

// The new image comes first and the old one second; both are plain byte pointers, so swapped
// arguments would still compile.
bool TZODAVECursorTextSteps::UpdateRecordTextKeys(const uint8_t* new_record_buffer,
                                                  const uint8_t* old_record_buffer) {
  return cursor_.UpdateRecordTextKeys(new_record_buffer, old_record_buffer);
}

void TZODAVECursorTextSteps::DeleteRecordTextKeys(const uint8_t* record_buffer) {
  cursor_.DeleteRecordTextKeys(record_buffer);
}

void TZODAVECursor::InstallTextSteps() {
  // A first key field of 0 means there is no full-text index; text_steps_ then keeps whatever
  // value it had.
  if (GetIndexDefinition(static_cast<uint8_t>(kTextIndexPos)).KeyFields[0] == 0) return;
  // An object left from an earlier install is used again, as RemoveTextSteps does not destroy it.
  if (!own_text_steps_) own_text_steps_ = std::make_unique<TZODAVECursorTextSteps>(*this);
  text_steps_ = own_text_steps_.get();
}

// Detaches only the cursor's own steps: a text_steps_ that points to another object stays in
// place.
void TZODAVECursor::RemoveTextSteps() {
  if (text_steps_ != nullptr && text_steps_ == own_text_steps_.get()) text_steps_ = nullptr;
}

}  // namespace orvelle::db
