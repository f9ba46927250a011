// The record buffer: clearing, defaults, validity checks, automatic values, the record hash and the table's record
// sizes.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::ClearRecord(uint8_t* /*record_buffer*/) const { RaiseNotBuilt("ClearRecord"); }

void TZODAVECursor::InitRecord(uint8_t* /*record_buffer*/) { RaiseNotBuilt("InitRecord"); }

void TZODAVECursor::CheckRecordValidity(const uint8_t* /*record_buffer*/) { RaiseNotBuilt("CheckRecordValidity"); }

bool TZODAVECursor::CheckFieldValueRange(std::string_view /*text*/, uint8_t /*kind*/, uint8_t /*data_type*/,
                                         const uint8_t* /*value*/) {
  RaiseNotBuilt("CheckFieldValueRange");
}

void TZODAVECursor::SetAutoIncFields(uint8_t* /*record_buffer*/, bool /*increment*/) { RaiseNotBuilt("SetAutoIncFields"); }

void TZODAVECursor::SetRecordID(uint8_t* /*record_buffer*/, bool /*increment*/) { RaiseNotBuilt("SetRecordID"); }

TMD5Digest TZODAVECursor::CalcRecordHash(const uint8_t* /*record_buffer*/) { RaiseNotBuilt("CalcRecordHash"); }

int32_t TZODAVECursor::PhysicalRecordSize() const { RaiseNotBuilt("PhysicalRecordSize"); }

uint16_t TZODAVECursor::PhysicalFieldCount() const { RaiseNotBuilt("PhysicalFieldCount"); }

uint16_t TZODAVECursor::BlobFieldCount() const { RaiseNotBuilt("BlobFieldCount"); }

}  // namespace orvelle::db
