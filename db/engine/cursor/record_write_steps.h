// The steps a record write hands to a table's BLOB values and to its full-text index. A cursor borrows one object
// of each kind (TZODAVECursor::SetBlobSteps / SetTextSteps); null means the table has no BLOB fields, respectively
// no text-indexed fields, and the write skips those steps. The objects that implement them live with the BLOB and
// full-text code and act on the cursor they were made for.
//
// Record buffers are the cursor's record layout (RecordSize bytes). All steps run inside the write, under the
// table's write lock (or the transaction's exclusive access); an exception fails the write like any other step.
#pragma once

#include <cstdint>

namespace orvelle::db {

// The BLOB steps of the writes, in the order the writes call them:
//   append:  CopyBlobBlocks (slot -> new image), UpdateBlobBlocks (slot, reuse), UpdateBlobSignatures (slot),
//            WriteAllBlobs, UpdateBlobBlocks (slot, no reuse), FreeAllBlobs (not forced)
//   modify:  UpdateBlobSignatures (slot), WriteAllBlobs, UpdateBlobBlocks (slot, no reuse), FreeAllBlobs;
//            at the end, in every case unless triggers are suppressed, ReleaseRecordBlobs (the edit's last record)
//   delete:  DeleteAllBlobs (slot), then (after the full-text removal; physical fields) UpdateBlobSignatures,
//            WriteAllBlobs, UpdateBlobBlocks (no reuse), FreeAllBlobs; at the end ReleaseRecordBlobs as for modify
// use_physical_fields: the table's fields, else the cursor's logical ones.
class TZODAVERecordBlobSteps {
 public:
  virtual ~TZODAVERecordBlobSteps() = default;
  // Copies the BLOB references and signatures of every BLOB field of source into dest.
  virtual void CopyBlobBlocks(const uint8_t* source_record_buffer, uint8_t* dest_record_buffer,
                              bool use_physical_fields) = 0;
  // Exchanges block numbers between the open BLOB values and the record.
  virtual void UpdateBlobBlocks(uint8_t* record_buffer, bool reuse_block_numbers, bool use_physical_fields) = 0;
  // Gives every changed value a new signature, also in the record.
  virtual void UpdateBlobSignatures(uint8_t* record_buffer, bool use_physical_fields) = 0;
  // Writes every changed value; true when at least one was written (the write then forces the BLOB header).
  virtual bool WriteAllBlobs() = 0;
  // Frees the values the engine opened (every value with force_free).
  virtual void FreeAllBlobs(bool force_free, bool no_remote_call) = 0;
  // Empties every BLOB value of a record being deleted.
  virtual void DeleteAllBlobs(uint8_t* record_buffer) = 0;
  // Resolves BLOB handles an edit left open in record_buffer (the references written back).
  virtual void ReleaseRecordBlobs(uint8_t* record_buffer, bool use_physical_fields) = 0;
};

// The full-text steps of the writes: append AddRecordTextKeys (after the keys of every index), modify
// UpdateRecordTextKeys (after the changed keys), delete DeleteRecordTextKeys (after DeleteAllBlobs).
class TZODAVERecordTextSteps {
 public:
  virtual ~TZODAVERecordTextSteps() = default;
  // Indexes the words of a new record (its slot number and RecordID are set).
  virtual void AddRecordTextKeys(const uint8_t* record_buffer) = 0;
  // Re-indexes a changed record; true when any key was deleted or inserted (the write then forces the index
  // header).
  virtual bool UpdateRecordTextKeys(const uint8_t* new_record_buffer, const uint8_t* old_record_buffer) = 0;
  // Removes the words of a record being deleted or dropped.
  virtual void DeleteRecordTextKeys(const uint8_t* record_buffer) = 0;
};

}  // namespace orvelle::db
