#include "db/engine/files/buffer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "db/engine/files/buffer_rooms.h"
#include "db/engine/files/buffered_file.h"

namespace orvelle::db {

TZODAVEBuffer::TZODAVEBuffer(TZODAVEBufferedFile& owner) : owner_(owner) { SetSize(owner.GetBufferSize()); }

TZODAVEBuffer::TZODAVEBuffer(TZODAVEBufferedFile& owner, int32_t room) : owner_(owner) { FitRoom(room); }

TZODAVEBuffer::TZODAVEBuffer(TZODAVEBufferedFile& owner, InlineRoom room)
    : owner_(owner), allocated_(std::max(room.capacity, 0)), bytes_inline_(true) {
  static_assert(kInlineOffset + sizeof(heap_) == sizeof(TZODAVEBuffer), "inline bytes start in the object's last word");
  assert(reinterpret_cast<uint8_t*>(&heap_) == InlineStart());
  std::fill_n(InlineStart(), allocated_, uint8_t{0});
  SetSize(owner.GetBufferSize());
}

// A cache holds one buffer per cached block: the object stays within six words (see the members).
static_assert(sizeof(void*) != 8 || sizeof(TZODAVEBuffer) <= 48, "a buffer object grew past six words");

TZODAVEBuffer::~TZODAVEBuffer() { DeleteHeapBytes(); }

uint8_t* TZODAVEBuffer::NewHeapBytes(int32_t bytes) {
  if (rooms_of_owner_ && TZODAVEBufferRooms::Fits(bytes)) return owner_.BufferRooms().Take(bytes);
  return new uint8_t[static_cast<size_t>(bytes)];
}

void TZODAVEBuffer::DeleteHeapBytes() noexcept {
  if (!owns_heap_) return;
  if (data_in_rooms_) {
    owner_.BufferRooms().Give(heap_, allocated_);
  } else {
    delete[] heap_;
  }
}

TZODAVEBuffer* TZODAVEBuffer::NextBuffer() const { return next_ == 0 ? nullptr : owner_.FindCachedBuffer(next_); }

TZODAVEBuffer* TZODAVEBuffer::PrevBuffer() const { return prev_ == 0 ? nullptr : owner_.FindCachedBuffer(prev_); }

void TZODAVEBuffer::TakeMarkCopy() { owner_.TakeDueMarkCopy(*this); }

void TZODAVEBuffer::KeepMarkChange(const TZODAVEMarkedChange& change) {
  if (change.number != number_) {
    TakeMarkCopy();
    return;
  }
  owner_.KeepMarkChange(change);
}

void TZODAVEBuffer::KeepMarkBytes(int32_t offset, int32_t length) { owner_.KeepMarkBytes(*this, offset, length); }

void TZODAVEBuffer::TakeBackChange(const TZODAVEMarkedChange& change) {
  // Put back with the Size the block had when the bytes were kept.
  if (change.kind != TZODAVEMarkedChange::kBytes || change.offset < 0 || change.length < 0 ||
      change.offset > size_ - change.length) {
    return;
  }
  const uint8_t* old_bytes =
      change.length > TZODAVEMarkedChange::kBytesMost ? owner_.MarkSavedBytes(change) : change.bytes;
  std::memcpy(Buffer() + change.offset, old_bytes, static_cast<size_t>(change.length));
}

bool TZODAVEBuffer::SameMemoryForm(const TZODAVEBuffer& other) const {
  return size_ == other.size_ && std::memcmp(Buffer(), other.Buffer(), static_cast<size_t>(size_)) == 0;
}

void TZODAVEBuffer::SetSizeAnnounced(int32_t value) {
  size_ = std::max(value, 0);
  if (size_ <= allocated_) return;
  // Outgrows the inline bytes or the heap allocation: the bytes move to a larger one, the rest zero-filled. A heap
  // allocation at least doubles (an index page grows entry by entry: its bytes move a logarithmic number of times).
  const int32_t capacity =
      owns_heap_ && allocated_ <= std::numeric_limits<int32_t>::max() / 2 ? std::max(size_, 2 * allocated_)
                                                                                : size_;
  // Only the bytes past the old ones are zeroed: the rest is copied over at once.
  auto* grown = NewHeapBytes(capacity);
  if (allocated_ > 0) std::copy_n(Buffer(), allocated_, grown);
  std::fill(grown + allocated_, grown + capacity, uint8_t{0});
  DeleteHeapBytes();
  heap_ = grown;
  owns_heap_ = true;
  bytes_inline_ = false;
  data_in_rooms_ = rooms_of_owner_ && TZODAVEBufferRooms::Fits(capacity);
  allocated_ = capacity;
}

void TZODAVEBuffer::FitRoom(int32_t room, int32_t filled) {
  const int32_t capacity = std::max({room, size_, 0});
  if (owns_heap_ ? capacity == allocated_ : capacity <= allocated_) return;
  // The bytes kept are copied into the new room and only those past them zeroed, but for those the caller fills.
  auto* moved = capacity > 0 ? NewHeapBytes(capacity) : nullptr;
  const int32_t kept = std::min(allocated_, capacity);
  std::copy_n(Buffer(), kept, moved);
  if (moved != nullptr) std::fill(moved + std::clamp(filled, kept, capacity), moved + capacity, uint8_t{0});
  DeleteHeapBytes();
  heap_ = moved;
  owns_heap_ = moved != nullptr;
  bytes_inline_ = false;
  data_in_rooms_ = owns_heap_ && rooms_of_owner_ && TZODAVEBufferRooms::Fits(capacity);
  allocated_ = capacity;
}

void TZODAVEBuffer::Copy(const TZODAVEBuffer& to_copy) {
  WillChange();
  is_dirty_ = to_copy.is_dirty_;
  number_ = to_copy.number_;
  std::memcpy(Buffer(), to_copy.Buffer(), static_cast<size_t>(std::min(size_, to_copy.size_)));
}

void TZODAVEBuffer::CopyBuffer(const uint8_t* buffer_to_copy) {
  WillChange();
  std::memcpy(Buffer(), buffer_to_copy, static_cast<size_t>(size_));
  is_dirty_ = true;
}

void TZODAVEBuffer::CopyToBuffer(uint8_t* buffer_to_copy_to) const {
  std::memcpy(buffer_to_copy_to, Buffer(), static_cast<size_t>(size_));
}

void TZODAVEBuffer::Initialize(int32_t /*definition_pos*/) {
  WillChange();
  std::fill_n(Buffer(), allocated_, uint8_t{0});
  write_flag_ = false;
  read_flag_ = false;
  is_dirty_ = false;
}

void TZODAVEBuffer::Read(const uint8_t* read_buffer) {
  if (use_count_ > 0 || is_dirty_ || read_flag_) {
    read_flag_ = false;
    return;
  }
  WillChange();
  DecodeFrom(read_buffer);
  is_dirty_ = false;
}

void TZODAVEBuffer::Write(uint8_t* write_buffer) {
  EncodeTo(write_buffer);
  write_flag_ = false;
  is_dirty_ = false;
}

bool TZODAVEBuffer::IsEqualTo(const TZODAVEBuffer& to_compare) const {
  return to_compare.size_ >= size_ &&
         std::memcmp(Buffer(), to_compare.Buffer(), static_cast<size_t>(size_)) == 0;
}

bool TZODAVEBuffer::IsEqualToBuffer(const uint8_t* buffer_to_compare) const {
  return std::memcmp(Buffer(), buffer_to_compare, static_cast<size_t>(size_)) == 0;
}

void TZODAVEBuffer::DecodeFrom(const uint8_t* disk_form) {
  const int32_t bytes = std::min(owner_.GetBufferSize(), size_);
  std::memcpy(Buffer(), disk_form, static_cast<size_t>(std::max(bytes, 0)));
}

void TZODAVEBuffer::EncodeTo(uint8_t* disk_form) {
  const int32_t bytes = std::max(std::min(owner_.GetBufferSize(), size_), 0);
  std::memcpy(disk_form, Buffer(), static_cast<size_t>(bytes));
  // The disk form is the whole block: the bytes past the memory form are zeros.
  const int32_t block_size = owner_.GetIOBlockSize();
  if (block_size > bytes) std::memset(disk_form + bytes, 0, static_cast<size_t>(block_size - bytes));
}

}  // namespace orvelle::db
