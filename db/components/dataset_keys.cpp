// TZODAVEDataSet: the current index's key description, the key buffers of dsSetKey, ranges and index switching.
// (Key buffer allocation and the set-key state are complete; the rest follows.)
#include "db/components/dataset.h"

#include <algorithm>

#include "db/components/key_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/field.h"

namespace orvelle::db {

void TZODAVEDataSet::GetIndexInfo() {
  index_field_map_.fill(0);
  index_field_count_ = 0;
  case_ins_index_ = false;
  key_size_ = 0;
}
data::TField* TZODAVEDataSet::GetIndexField(int) const { return nullptr; }
void TZODAVEDataSet::SetIndexField(int, const data::Variant&) {}
// The count is kept in the selected key buffer itself, so it follows the buffer when SetKeyBuffer
// selects another one. With no buffer selected it reads 0, and SetKeyFieldCount does nothing.
int TZODAVEDataSet::KeyFieldCount() const { return key_buffer_ ? KeyBufferFieldCount(key_buffer_) : 0; }
void TZODAVEDataSet::SetKeyFieldCount(int value) {
  if (key_buffer_) SetKeyBufferFieldCount(key_buffer_, value);
}
// An empty vector means the buffers are not allocated, and the result is null. The const_cast lets
// this const getter serve callers that write into the buffer.
uint8_t* TZODAVEDataSet::GetKeyBuffer(TKeyIndex index) const {
  auto& buffer = key_buffers_[static_cast<std::size_t>(index)];
  return buffer.empty() ? nullptr : const_cast<uint8_t*>(buffer.data());
}
// Field numbers of 0 or less are refused before the cast to uint16_t, which would turn -1 into
// 65535. Only the first index_field_count_ entries are searched, so unused slots cannot match.
bool TZODAVEDataSet::GetIsIndexField(const data::TField& field) const {
  if (field.FieldNo() <= 0) return false;
  const auto end = index_field_map_.begin() + index_field_count_;
  return std::find(index_field_map_.begin(), end, static_cast<uint16_t>(field.FieldNo())) != end;
}

uint8_t* TZODAVEDataSet::InitKeyBuffer(uint8_t* key_buffer) {
  std::fill_n(key_buffer, KeyBufferSize(geometry_.record_size), uint8_t{0});
  // Must follow the zero fill, which would otherwise wipe what ClearRecord writes. Without an open
  // cursor the buffer stays all zeros.
  if (Handle() != nullptr) Handle()->ClearRecord(KeyBufferRecord(key_buffer));
  return key_buffer;
}

void TZODAVEDataSet::AllocKeyBuffers() {
  try {
    for (int i = 0; i < kKeyBufferCount; ++i) {
      key_buffers_[i].assign(KeyBufferSize(geometry_.record_size), 0);
      InitKeyBuffer(key_buffers_[i].data());
      save_key_buffers_[i].assign(KeyBufferSize(geometry_.record_size), 0);
      InitKeyBuffer(save_key_buffers_[i].data());
    }
  } catch (...) {
    // A failed allocation part way through releases the buffers made so far, so callers find
    // either all of them or none.
    FreeKeyBuffers();
    throw;
  }
}

void TZODAVEDataSet::FreeKeyBuffers() {
  for (int i = 0; i < kKeyBufferCount; ++i) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(key_buffers_[i]);
    std::vector<uint8_t>().swap(save_key_buffers_[i]);
  }
  // It points into one of the vectors just released and would dangle.
  key_buffer_ = nullptr;
}

void TZODAVEDataSet::SaveKeyBuffers() {}
void TZODAVEDataSet::RestoreKeyBuffers() {}

void TZODAVEDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  key_buffer_ = GetKeyBuffer(index);
  // Saved before the optional clear, so that PostKeyBuffer(false) can bring back the key as it was
  // before this call.
  std::copy_n(key_buffer_, KeyBufferSize(geometry_.record_size), GetKeyBuffer(kiSave));
  if (clear) InitKeyBuffer(key_buffer_);
  SetState(data::dsSetKey);
  SetModifiedFlag(KeyBufferModified(key_buffer_));
  DataEvent(data::deDataSetChange, 0);
}

void TZODAVEDataSet::PostKeyBuffer(bool commit) {
  // Sent before Modified() is read, so a change that a listener makes during this event still
  // counts when committing.
  DataEvent(data::deCheckBrowseMode, 0);
  if (commit) {
    SetKeyBufferModified(key_buffer_, Modified());
  } else {
    std::copy_n(GetKeyBuffer(kiSave), KeyBufferSize(geometry_.record_size), key_buffer_);
  }
  SetState(data::dsBrowse);
  DataEvent(data::deDataSetChange, 0);
}

void TZODAVEDataSet::SetKeyFields(TKeyIndex, std::span<const data::Variant>) {}
void TZODAVEDataSet::SetLinkRanges(const std::vector<data::TField*>&) {}
bool TZODAVEDataSet::SetCursorRange() { return false; }
bool TZODAVEDataSet::ResetCursorRange() { return false; }
void TZODAVEDataSet::SwitchToIndex(std::string_view) {}

}  // namespace orvelle::db
