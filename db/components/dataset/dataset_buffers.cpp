// TZODAVEDataSet: the record buffers, their geometry (drawn in dataset.h) and the state-to-buffer map.
#include "db/components/dataset/dataset.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "db/components/dataset/key_buffer.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

namespace {
// Record information: the record number at 0, the bookmark flag at 4.
constexpr std::size_t kRecordNumberOffset = 0;
// The flag takes one byte right after the four bytes of the record number, so the two can be
// written independently.
constexpr std::size_t kBookmarkFlagOffset = 4;

// A record buffer's size stands in front of it, so that a buffer given back goes only to a later request of its own
// size, whatever the geometry did in between (a buffer made while the dataset was closed, or kept over a change of
// index). The room keeps the record's start aligned as the allocation's.
constexpr std::size_t kSizeRoom = alignof(std::max_align_t);
static_assert(kSizeRoom >= sizeof(std::size_t));

// Works only on a pointer that NewRecordBuffer handed out, since it reads the bytes in front of
// it. With a room of 16, a block at address 1000 gives a buffer at 1016, and the size is read back
// from 1000.
std::size_t SizeOfBuffer(const std::uint8_t* buffer) {
  std::size_t size = 0;
  std::memcpy(&size, buffer - kSizeRoom, sizeof size);
  return size;
}
}  // namespace

// The owner holds the record's start, not the allocation's, so the pointer is moved back by the
// room before delete[] gets it.
void TZODAVEDataSet::BufferDeleter::operator()(std::uint8_t* p) const noexcept {
  if (p != nullptr) delete[] (p - kSizeRoom);
}

// Hands out a zeroed buffer of the current geometry's size, reusing a kept one if it can. Looking
// at the last kept buffer is enough, because KeepRecordBuffer holds buffers of a single size.
TZODAVEDataSet::OwnedBuffer TZODAVEDataSet::NewRecordBuffer() const {
  const std::size_t size = geometry_.rec_buf_size;
  if (kept_buffer_count_ > 0 && SizeOfBuffer(kept_buffers_[kept_buffer_count_ - 1].get()) == size) {
    OwnedBuffer buffer = std::move(kept_buffers_[--kept_buffer_count_]);
    // A kept buffer still has its old record in it. Clearing it makes it equal to a new block,
    // which the empty parentheses below zero.
    std::memset(buffer.get(), 0, size);
    return buffer;
  }
  auto* const block = new std::uint8_t[kSizeRoom + size]();
  std::memcpy(block, &size, sizeof size);
  return OwnedBuffer(block + kSizeRoom);
}

// Takes ownership in every case: a buffer that finds no free slot is deleted when the parameter
// goes out of scope.
void TZODAVEDataSet::KeepRecordBuffer(OwnedBuffer buffer) const noexcept {
  if (buffer == nullptr) return;
  // The kept ones are of one size: a buffer of another size replaces them.
  if (kept_buffer_count_ > 0 && SizeOfBuffer(kept_buffers_[0].get()) != SizeOfBuffer(buffer.get())) {
    while (kept_buffer_count_ > 0) kept_buffers_[--kept_buffer_count_].reset();
  }
  if (kept_buffer_count_ < kKeptRecordBuffers) kept_buffers_[kept_buffer_count_++] = std::move(buffer);
}

// Without a cursor, the record and bookmark sizes count as 0 and the base class's bookmark size is
// left as it was. Buffers already handed out are not resized, while the accessors below use the
// new offsets at once.
void TZODAVEDataSet::ComputeGeometry() {
  TZODAVECursor* cursor = Handle();
  const std::size_t record_size = cursor != nullptr ? static_cast<std::size_t>(cursor->RecordSize()) : 0;
  const std::size_t bookmark_size = cursor != nullptr ? static_cast<std::size_t>(cursor->BookmarkSize()) : 0;
  if (cursor != nullptr) SetBookmarkSize(cursor->BookmarkSize());
  geometry_ = TRecordBufferGeometry::Of(record_size, static_cast<std::size_t>(CalcFieldsSize()), bookmark_size);
}

data::TRecordBuffer TZODAVEDataSet::CalcFieldsBuffer() const {
  return lookup_calc_buffer_ != nullptr ? lookup_calc_buffer_ : CalcBuffer();
}

// Maps the dataset's state to the buffer that field access should use. Callers must expect null:
// for an empty dataset while browsing, and for states that have no buffer here.
data::TRecordBuffer TZODAVEDataSet::GetActiveRecBuf() const {
  switch (State()) {
    case data::dsInactive:
    case data::dsBrowse:
    case data::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case data::dsEdit:
    case data::dsInsert:
    case data::dsNewValue:
      return ActiveBuffer();
    case data::dsSetKey:
      return key_buffer_ != nullptr ? KeyBufferRecord(key_buffer_) : nullptr;
    case data::dsCalcFields:
      return CalcFieldsBuffer();
    case data::dsFilter:
      return filter_buffer_;
    case data::dsOldValue:
      return old_record_buffer_.get();
    case data::dsCurValue:
    case data::dsInternalCalc:
    case data::dsOpening:
      return nullptr;
  }
  return nullptr;
}

bool TZODAVEDataSet::StateBufferIsCursorRecord() const {
  return State() == data::dsFilter && filter_buffer_is_cursor_record_;
}

// Ownership passes to the caller as a raw pointer, which has to come back through FreeRecordBuffer
// because a plain delete[] would miss the block's start.
data::TRecordBuffer TZODAVEDataSet::AllocRecordBuffer() { return NewRecordBuffer().release(); }

void TZODAVEDataSet::FreeRecordBuffer(data::TRecordBuffer& buffer) {
  KeepRecordBuffer(OwnedBuffer(buffer));
  buffer = nullptr;
}

int TZODAVEDataSet::GetRecordSize() const { return static_cast<int>(geometry_.record_size); }

void TZODAVEDataSet::InternalInitRecord(data::TRecordBuffer buffer) { Handle()->InitRecord(buffer); }

void TZODAVEDataSet::InitRecord(data::TRecordBuffer buffer) {
  data::TDataSet::InitRecord(buffer);
  SetBookmarkFlag(buffer, data::TBookmarkFlag::bfInserted);
  SetRecordNumberOf(buffer, 0);
}

void TZODAVEDataSet::ClearCalcFields(data::TRecordBuffer buffer) {
  // Calculated fields directly follow the record: with a record of 120 bytes and 16 bytes of
  // calculated fields, bytes 120 to 135 are cleared and the record itself stays untouched.
  std::memset(buffer + geometry_.record_size, 0, geometry_.calc_fields_size);
}

data::TBookmarkFlag TZODAVEDataSet::GetBookmarkFlag(data::TRecordBuffer buffer) const {
  return static_cast<data::TBookmarkFlag>(buffer[geometry_.rec_info_ofs + kBookmarkFlagOffset]);
}

void TZODAVEDataSet::SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) {
  buffer[geometry_.rec_info_ofs + kBookmarkFlagOffset] = static_cast<std::uint8_t>(flag);
}

// The caller's data must have room for bookmark_size bytes, as no length is passed.
void TZODAVEDataSet::GetBookmarkData(data::TRecordBuffer buffer, std::uint8_t* data) const {
  std::memcpy(data, buffer + geometry_.bookmark_ofs, geometry_.bookmark_size);
}

void TZODAVEDataSet::SetBookmarkData(data::TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + geometry_.bookmark_ofs, data, geometry_.bookmark_size);
}

int32_t TZODAVEDataSet::RecordNumberOf(data::TRecordBuffer buffer) const {
  int32_t number = 0;
  // Copied bytewise, so the record information needs no particular alignment within the buffer.
  std::memcpy(&number, buffer + geometry_.rec_info_ofs + kRecordNumberOffset, sizeof number);
  return number;
}

void TZODAVEDataSet::SetRecordNumberOf(data::TRecordBuffer buffer, int32_t record_number) {
  std::memcpy(buffer + geometry_.rec_info_ofs + kRecordNumberOffset, &record_number, sizeof record_number);
}

}  // namespace orvelle::db
