#include "db/engine/files/buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/engine/files/buffered_file.h"

namespace orvelle::db {

TZODAVEBuffer::TZODAVEBuffer(TZODAVEBufferedFile& owner) : owner_(owner) { SetSize(owner.GetBufferSize()); }

TZODAVEBuffer::TZODAVEBuffer(TZODAVEBufferedFile& owner, uint8_t* inline_bytes, int32_t inline_capacity)
    : owner_(owner), data_(inline_bytes), allocated_(std::max(inline_capacity, 0)) {
  std::fill_n(data_, allocated_, uint8_t{0});
  SetSize(owner.GetBufferSize());
}

TZODAVEBuffer::~TZODAVEBuffer() = default;

void TZODAVEBuffer::SetSize(int32_t value) {
  size_ = std::max(value, 0);
  if (size_ <= allocated_) return;
  if (data_ == heap_.data()) {
    heap_.resize(static_cast<size_t>(size_), 0);
  } else {
    // Outgrows the inline bytes: they move to the heap, the rest zero-filled.
    std::vector<uint8_t> grown(static_cast<size_t>(size_), 0);
    std::copy_n(data_, allocated_, grown.begin());
    heap_ = std::move(grown);
  }
  data_ = heap_.data();
  allocated_ = size_;
}

void TZODAVEBuffer::Copy(const TZODAVEBuffer& to_copy) {
  is_dirty_ = to_copy.is_dirty_;
  number_ = to_copy.number_;
  std::memcpy(data_, to_copy.data_, static_cast<size_t>(std::min(size_, to_copy.size_)));
}

void TZODAVEBuffer::CopyBuffer(const uint8_t* buffer_to_copy) {
  std::memcpy(data_, buffer_to_copy, static_cast<size_t>(size_));
  is_dirty_ = true;
}

void TZODAVEBuffer::CopyToBuffer(uint8_t* buffer_to_copy_to) const {
  std::memcpy(buffer_to_copy_to, data_, static_cast<size_t>(size_));
}

void TZODAVEBuffer::Initialize(int32_t /*definition_pos*/) {
  std::fill_n(data_, allocated_, uint8_t{0});
  write_flag_ = false;
  read_flag_ = false;
  is_dirty_ = false;
}

void TZODAVEBuffer::Read(const uint8_t* read_buffer) {
  if (use_count_ > 0 || is_dirty_ || read_flag_) {
    read_flag_ = false;
    return;
  }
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
         std::memcmp(data_, to_compare.data_, static_cast<size_t>(size_)) == 0;
}

bool TZODAVEBuffer::IsEqualToBuffer(const uint8_t* buffer_to_compare) const {
  return std::memcmp(data_, buffer_to_compare, static_cast<size_t>(size_)) == 0;
}

void TZODAVEBuffer::DecodeFrom(const uint8_t* disk_form) {
  const int32_t bytes = std::min(owner_.GetBufferSize(), size_);
  std::memcpy(data_, disk_form, static_cast<size_t>(std::max(bytes, 0)));
}

void TZODAVEBuffer::EncodeTo(uint8_t* disk_form) {
  const int32_t bytes = std::min(owner_.GetBufferSize(), size_);
  std::memcpy(disk_form, data_, static_cast<size_t>(std::max(bytes, 0)));
}

}  // namespace orvelle::db
