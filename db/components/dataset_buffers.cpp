// TZODAVEDataSet: the record buffers, their geometry and the state-to-buffer map.
#include "db/components/dataset.h"

#include <cstring>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// Creates and frees the dataset's record buffers, zero-filled byte arrays of
// geometry_.rec_buf_size bytes. Inside the class an OwnedBuffer owns such an array; the framework
// gets a bare pointer from AllocRecordBuffer() and returns it through FreeRecordBuffer(). Both
// ways end in this deleter, so new[] is matched by delete[].
void TZODAVEDataSet::BufferDeleter::operator()(std::uint8_t* p) const noexcept { delete[] p; }

TZODAVEDataSet::OwnedBuffer TZODAVEDataSet::NewRecordBuffer() const {
  // The trailing parentheses zero the array; without them its bytes would be indeterminate.
  return OwnedBuffer(new std::uint8_t[geometry_.rec_buf_size]());
}

data::TRecordBuffer TZODAVEDataSet::GetActiveRecBuf() const { return nullptr; }
data::TRecordBuffer TZODAVEDataSet::CalcFieldsBuffer() const { return CalcBuffer(); }
bool TZODAVEDataSet::StateBufferIsCursorRecord() const { return false; }
void TZODAVEDataSet::ComputeGeometry() {}

// release() passes ownership to the caller, so the buffer leaks unless it comes back through
// FreeRecordBuffer().
data::TRecordBuffer TZODAVEDataSet::AllocRecordBuffer() { return NewRecordBuffer().release(); }
// Nulls the caller's pointer, so a repeated call is harmless: delete[] ignores null.
void TZODAVEDataSet::FreeRecordBuffer(data::TRecordBuffer& buffer) {
  BufferDeleter{}(buffer);
  buffer = nullptr;
}
int TZODAVEDataSet::GetRecordSize() const { return static_cast<int>(geometry_.record_size); }
void TZODAVEDataSet::InternalInitRecord(data::TRecordBuffer) {}
void TZODAVEDataSet::InitRecord(data::TRecordBuffer buffer) { data::TDataSet::InitRecord(buffer); }
void TZODAVEDataSet::ClearCalcFields(data::TRecordBuffer) {}
data::TBookmarkFlag TZODAVEDataSet::GetBookmarkFlag(data::TRecordBuffer) const { return data::TBookmarkFlag::bfCurrent; }
void TZODAVEDataSet::SetBookmarkFlag(data::TRecordBuffer, data::TBookmarkFlag) {}
void TZODAVEDataSet::GetBookmarkData(data::TRecordBuffer, std::uint8_t*) const {}
void TZODAVEDataSet::SetBookmarkData(data::TRecordBuffer, const std::uint8_t*) {}
int32_t TZODAVEDataSet::RecordNumberOf(data::TRecordBuffer) const { return 0; }
void TZODAVEDataSet::SetRecordNumberOf(data::TRecordBuffer, int32_t) {}

}  // namespace orvelle::db
