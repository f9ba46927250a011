// TZODAVEBlobBuffer: one BLOB value a cursor holds open. Opening a BLOB field of a record buffer loads the whole value
// into a buffer, registers it in the cursor's handle table (the lowest free handle, 1 or more) and puts minus that
// handle into the field's reference; reads, writes and truncations then work on the bytes in memory, and the record
// writes store the changed buffers into chains of BLOB blocks (cursor_blob_chains.cpp).
//
// A BLOB field's slot in a record buffer (DataSize 8):
//   offset at the field  width  meaning
//   +0                   1      null indicator: 1 the value is not empty, 0 empty
//   +1                   4      reference, little-endian: above 0 the first block of the value's chain, 0 none,
//                               below 0 minus the handle of a buffer open in the cursor (in memory only: never in
//                               a record the data file stores)
//   +5                   4      BLOB signature, little-endian: the signature of the chain's first block when the
//                               value was last stored
//
// Buffer() always holds the plain value, also for a field that compresses: storing compresses into a scratch area
// (StoredForm), so what a handle shows never changes because its record was written.
//
// Ownership: the cursor owns its buffers; a buffer borrows its cursor and its field definition (the cursor's logical
// or physical definition, which outlive every open buffer). Not thread-safe: a cursor is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/base/handle_objects.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVECompression;

// The open modes of a BLOB value.
inline constexpr uint8_t kBlobOpenRead = 1;         // Read only: writes are ignored without an error.
inline constexpr uint8_t kBlobOpenReadWrite = 2;    // Read and write.
inline constexpr uint8_t kBlobOpenPrivateCopy = 3;  // A private read-only copy (never stored, never written back).

// Byte positions of a BLOB field's slot relative to the field's Offset.
inline constexpr int32_t kBlobReferenceAt = 1;
inline constexpr int32_t kBlobSignatureAt = 5;
// The largest value a BLOB holds: sizes, offsets and counts are signed 32-bit bytes.
inline constexpr int32_t kMaxBlobBytes = 0x7FFFFFFF;

class TZODAVEBlobBuffer final : public TZODAVEHandleObject {
 public:
  // An empty, clean value of field_definition. REQUIRES: both outlive the buffer.
  TZODAVEBlobBuffer(TZODAVECursor& cursor, const TZODAVEFieldDefinition& field_definition);
  // Takes its handle out of the table it was registered in.
  ~TZODAVEBlobBuffer() override;
  TZODAVEBlobBuffer(const TZODAVEBlobBuffer&) = delete;
  TZODAVEBlobBuffer& operator=(const TZODAVEBlobBuffer&) = delete;

  // Registers the buffer under the lowest free handle of handles, which then must outlive it.
  void RegisterIn(TZODAVEHandleObjects& handles);

  TZODAVECursor& Cursor() const { return cursor_; }
  // The BLOB field as opened (logical or physical): FieldNum names it, Compression is its zlib level.
  const TZODAVEFieldDefinition& FieldDefinition() const { return *field_definition_; }

  // The plain value.
  std::span<const uint8_t> Buffer() const { return buffer_; }
  uint8_t* Data() { return buffer_.data(); }
  int32_t Size() const { return static_cast<int32_t>(buffer_.size()); }
  // Resizes the value (growth zero-filled, shrinking gives memory back); dirty when the size changes.
  // REQUIRES: 0 <= value.
  void SetSize(int32_t value);
  // Replaces the whole value (not marked dirty: a value as read).
  void Assign(std::vector<uint8_t> value) { buffer_ = std::move(value); }

  // The value as opened, kept only for fields of the full-text index (SaveBuffer).
  std::span<const uint8_t> OldBuffer() const { return old_buffer_; }
  int32_t OldSize() const { return static_cast<int32_t>(old_buffer_.size()); }
  // OldBuffer := Buffer. From then on the value keeps its old copy, which follows the value each time it is stored
  // (the full-text upkeep compares the text the index holds with the new one).
  void SaveBuffer() {
    old_buffer_ = buffer_;
    keeps_old_buffer_ = true;
  }
  bool KeepsOldBuffer() const { return keeps_old_buffer_; }
  // Puts back an old copy a failed write had replaced.
  void RestoreOldBuffer(std::vector<uint8_t> value) noexcept { old_buffer_ = std::move(value); }

  // The bytes to store: the value compressed at the field's level when it compresses and is not empty, else the
  // plain value. Raises 15001 on a compression failure.
  std::vector<uint8_t> StoredForm(const TZODAVECompression& compression) const;
  // Replaces the value by the plain form of `stored` (inflated when the field compresses and `stored` is not
  // empty, at most kMaxBlobBytes bytes; 15002 otherwise). Not marked dirty.
  void LoadStoredForm(const TZODAVECompression& compression, std::vector<uint8_t> stored);

  bool IsDirty() const { return is_dirty_; }
  void SetIsDirty(bool value) { is_dirty_ = value; }
  int32_t Signature() const { return signature_; }
  void SetSignature(int32_t value) { signature_ = value; }
  int32_t BlockNumber() const { return block_number_; }
  void SetBlockNumber(int32_t value) { block_number_ = value; }
  int32_t RecordNumber() const { return record_number_; }
  void SetRecordNumber(int32_t value) { record_number_ = value; }
  uint8_t OpenMode() const { return open_mode_; }
  void SetOpenMode(uint8_t value) { open_mode_ = value; }
  // Writes are taken only in kBlobOpenReadWrite.
  bool Writable() const { return open_mode_ == kBlobOpenReadWrite; }
  uint16_t UseCount() const { return use_count_; }
  void IncUseCount() { ++use_count_; }
  // Never below 0.
  void DecUseCount() {
    if (use_count_ > 0) --use_count_;
  }
  // Opened by the engine for itself rather than by a user of the cursor.
  bool EngineAllocated() const { return engine_allocated_; }
  void SetEngineAllocated(bool value) { engine_allocated_ = value; }
  // A remote session's handle of the same value on the server.
  int32_t RemoteID() const { return remote_id_; }
  void SetRemoteID(int32_t value) { remote_id_ = value; }

 private:
  TZODAVECursor& cursor_;                            // The owning cursor (borrowed).
  TZODAVEHandleObjects* handles_ = nullptr;          // The table it is registered in (borrowed), null before.
  const TZODAVEFieldDefinition* field_definition_;   // The field as opened (borrowed, never null).
  std::vector<uint8_t> buffer_;                      // The plain value.
  std::vector<uint8_t> old_buffer_;                  // The value as last stored or opened (full-text fields).
  bool keeps_old_buffer_ = false;                    // SaveBuffer was called: old_buffer_ is kept up to date.
  bool is_dirty_ = false;                            // Changed since it was opened or stored.
  int32_t signature_ = 0;                            // The record's signature of the value.
  int32_t block_number_ = 0;                         // First block of the chain; 0 none yet.
  int32_t record_number_ = 0;                        // The record slot it was opened from.
  uint8_t open_mode_ = kBlobOpenRead;                // kBlobOpenRead .. kBlobOpenPrivateCopy.
  uint16_t use_count_ = 0;                           // Opens not yet freed.
  bool engine_allocated_ = false;                    // Opened by the engine itself.
  int32_t remote_id_ = 0;                            // The server's handle (remote only).
};

}  // namespace orvelle::db
