// One open BLOB value: its bytes, the copy kept for the full-text upkeep, and the stored form it is written and read
// as (blob_buffer.h).
#include "db/engine/cursor/blob_buffer.h"

#include <cassert>
#include <utility>

#include "db/engine/codec/compression.h"

namespace orvelle::db {

// Holds a BLOB value plain in memory and converts it only at the edges: StoredForm gives the bytes
// to store and LoadStoredForm reverses it, so both must make the same test of level and emptiness.
TZODAVEBlobBuffer::TZODAVEBlobBuffer(TZODAVECursor& cursor, const TZODAVEFieldDefinition& field_definition)
    : cursor_(cursor), field_definition_(&field_definition) {}

TZODAVEBlobBuffer::~TZODAVEBlobBuffer() {
  if (handles_ != nullptr) handles_->RemoveObject(this, /*release_lock=*/false);
}

void TZODAVEBlobBuffer::RegisterIn(TZODAVEHandleObjects& handles) {
  assert(handles_ == nullptr);
  handles.AddObject(this, /*acquire_lock=*/false);
  // Set only after AddObject has returned, so a registration that raises leaves the destructor
  // nothing to remove.
  handles_ = &handles;
}

void TZODAVEBlobBuffer::SetSize(int32_t value) {
  assert(value >= 0);
  if (value == Size()) return;
  buffer_.resize(static_cast<std::size_t>(value), 0);
  buffer_.shrink_to_fit();
  is_dirty_ = true;
}

std::vector<uint8_t> TZODAVEBlobBuffer::StoredForm(const TZODAVECompression& compression) const {
  // An empty value is stored as zero bytes, not as a compressed stream of nothing.
  if (field_definition_->Compression == 0 || buffer_.empty()) return buffer_;
  return compression.Compress(buffer_.data(), static_cast<uint32_t>(buffer_.size()), field_definition_->Compression);
}

void TZODAVEBlobBuffer::LoadStoredForm(const TZODAVECompression& compression, std::vector<uint8_t> stored) {
  if (field_definition_->Compression == 0 || stored.empty()) {
    buffer_ = std::move(stored);
    return;
  }
  // The limit keeps Size()'s cast to int32_t from turning negative; buffer_ changes only once
  // Decompress has returned, so a raise keeps the old value.
  buffer_ = compression.Decompress(stored.data(), static_cast<uint32_t>(stored.size()),
                                   static_cast<uint32_t>(kMaxBlobBytes));
}

}  // namespace orvelle::db
