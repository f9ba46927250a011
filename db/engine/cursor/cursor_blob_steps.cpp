// The BLOB steps of the record writes (record_write_steps.h) as the cursor carries them out, and their installation
// when a table with BLOB fields is opened.
//
// Besides forwarding, the steps hold the line that a negative reference (minus the handle of an open value) lives in
// memory only: once the open values' block numbers are written into the record image that the data file stores, no
// BLOB field of it may still name a handle. An image that does (a handle of a private copy, or of a value freed
// meanwhile) fails the write with 10030.
#include <memory>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

class CursorBlobSteps final : public TZODAVERecordBlobSteps {
 public:
  explicit CursorBlobSteps(TZODAVECursor& cursor) : cursor_(cursor) {}

  void CopyBlobBlocks(const uint8_t* source_record_buffer, uint8_t* dest_record_buffer,
                      bool use_physical_fields) override {
    cursor_.CopyBlobBlocks(source_record_buffer, dest_record_buffer, use_physical_fields);
  }
  void UpdateBlobBlocks(uint8_t* record_buffer, bool reuse_block_numbers, bool use_physical_fields) override {
    cursor_.UpdateBlobBlocks(record_buffer, reuse_block_numbers, use_physical_fields);
    if (reuse_block_numbers) return;
    // The image goes to the data file next.
    for (uint16_t pos = 1; pos <= cursor_.PhysicalFieldCount(); ++pos) {
      const TZODAVEFieldDefinition& field = cursor_.GetPhysicalFieldDefinitionByPos(pos);
      if (field.DataType != kDataTypeBlob) continue;
      bool is_blank = false;
      uint8_t reference[sizeof(int32_t)] = {};
      cursor_.ReadFieldValue(field, record_buffer, is_blank, reference);
      if (GetLittleEndian<int32_t>(reference) < 0) {
        cursor_.RaiseCursorError(ZODAVE_INVALIDBLOBHANDLE, {.field_name = field.FieldName});
      }
    }
  }
  void UpdateBlobSignatures(uint8_t* record_buffer, bool use_physical_fields) override {
    cursor_.UpdateBlobSignatures(record_buffer, use_physical_fields);
  }
  bool WriteAllBlobs() override { return cursor_.WriteAllBlobs(); }
  void FreeAllBlobs(bool force_free, bool no_remote_call) override { cursor_.FreeAllBlobs(force_free, no_remote_call); }
  void DeleteAllBlobs(uint8_t* record_buffer) override { cursor_.DeleteAllBlobs(record_buffer); }
  void ReleaseRecordBlobs(uint8_t* record_buffer, bool use_physical_fields) override {
    cursor_.ReleaseRecordBlobs(record_buffer, use_physical_fields);
  }

 private:
  TZODAVECursor& cursor_;  // The cursor the steps act on (borrowed; it owns this object).
};

}  // namespace

void TZODAVECursor::InstallBlobSteps() {
  if (!table_manager_->HasBlobFields()) return;
  own_blob_steps_ = std::make_unique<CursorBlobSteps>(*this);
  blob_steps_ = own_blob_steps_.get();
}

void TZODAVECursor::UninstallBlobSteps() {
  blob_buffers_.clear();
  if (blob_steps_ == own_blob_steps_.get()) blob_steps_ = nullptr;
  own_blob_steps_.reset();
}

}  // namespace orvelle::db
