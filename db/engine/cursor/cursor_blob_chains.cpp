// BLOB access: the chains of BLOB blocks an open value is read from and stored into, and the exchanges of block
// numbers and signatures between open values and records that the record writes make.
//
// A stored value is a chain of blocks (block layout: tables/blob_block.h) whose first block carries the value's
// signature and its stored length (TotalLength, after compression); every used block but the last is full. Blocks
// beyond the stored length stay linked behind the last used one and carry no data; the next longer value of the
// same record slot reuses them.
//
// The BLOB file is outside input: every walk checks each block number against the file, remembers the blocks it has
// visited (a block met twice is 8963, so a looping chain neither hangs a read nor makes a write overwrite its own
// earlier blocks), and a stored length above what the file can hold is 8963 before anything is allocated.
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/engine/codec/compression.h"
#include "db/engine/cursor/block_hold.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_record.h"

namespace orvelle::db {

// ----- Reading -----

bool TZODAVECursor::ReadBlobBlocks(TZODAVEBlobBuffer& buffer) {
  buffer.SetIsDirty(false);
  if (buffer.BlockNumber() == 0) {
    buffer.Assign({});
    return false;
  }
  const int32_t capacity = BlobBlockBufferSize();
  const int32_t blocks_in_file = table_manager_->PhysicalBlocksUsed();
  if (buffer.BlockNumber() < 0 || buffer.BlockNumber() > blocks_in_file || capacity <= 0) {
    RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
  BlockHold block(*this);
  if (!GetBlock(buffer.BlockNumber(), /*read_ahead=*/false, 1, block.Slot())) return true;
  if (block->Signature() != buffer.Signature()) {
    // Another record's value now: the table may have changed under a cached block, which the read lock brings to
    // light before the record is read again.
    block.Release();
    ReadLockTableNoSync();
    return true;
  }
  const int32_t total = block->TotalLength();
  if (total < 0 || static_cast<int64_t>(total) > static_cast<int64_t>(blocks_in_file) * capacity) {
    RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
  std::vector<uint8_t> stored(static_cast<std::size_t>(total));
  std::unordered_set<int32_t> visited{buffer.BlockNumber()};
  int32_t done = 0;
  while (done < total) {
    const int32_t n = std::min(capacity, total - done);
    if (block->GetBlockData(0, static_cast<uint16_t>(n), stored.data() + done) < n) break;
    done += n;
    if (done == total || block->NextNumber() == 0) break;
    const int32_t next = block->NextNumber();
    if (next < 0 || next > blocks_in_file || !visited.insert(next).second) RaiseCursorError(ZODAVE_MEMOCORRUPT);
    BlockHold following(*this);
    if (!GetBlock(next, /*read_ahead=*/true, BlocksFor(total - done, capacity), following.Slot())) return true;
    block.TakeFrom(following);
  }
  if (done != total) RaiseCursorError(ZODAVE_ENDOFBLOB);
  block.Release();
  buffer.LoadStoredForm(database_manager_.Engine().Compression(), std::move(stored));
  return false;
}

void TZODAVECursor::LoadBlobValue(TZODAVEBlobBuffer& buffer, const uint8_t* record_buffer, uint8_t* update_record) {
  if (!ReadBlobBlocks(buffer)) return;
  // The chain belongs to another value now: the record as stored says where its value went, unless it is gone.
  const TZODAVEFieldDefinition& definition = buffer.FieldDefinition();
  const int32_t number = buffer.RecordNumber();
  std::vector<uint8_t> stored(static_cast<std::size_t>(record_size_), 0);
  if (number < 1 || number > table_manager_->PhysicalRecordsUsed() ||
      !ReadRecord(number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, stored.data()) ||
      GetRecordStatus(stored.data()) == kRecordDeleted || GetRecordID(stored.data()) != GetRecordID(record_buffer)) {
    RaiseCursorError(ZODAVE_KEYORRECDELETED);
  }
  buffer.SetBlockNumber(BlobReference(definition, stored.data()));
  buffer.SetSignature(BlobSignature(definition, stored.data()));
  if (update_record != nullptr) PutBlobSignature(definition, update_record, buffer.Signature());
  if (ReadBlobBlocks(buffer)) RaiseCursorError(ZODAVE_MEMOCORRUPT);
}

// ----- Writing -----

void TZODAVECursor::WriteBlobBlocks(TZODAVEBlobBuffer& buffer) {
  // The stored form goes to a scratch area: the open value keeps its plain bytes.
  const std::vector<uint8_t> stored = buffer.StoredForm(database_manager_.Engine().Compression());
  if (stored.size() > static_cast<std::size_t>(kMaxBlobBytes)) RaiseCursorError(ZODAVE_INVALIDBLOBLEN);
  const auto size = static_cast<int32_t>(stored.size());
  const int32_t capacity = BlobBlockBufferSize();
  // Under the write lock a block is refused only when the cache cannot produce it.
  const auto get_block = [&](int32_t number, bool read_ahead, int32_t count, BlockHold& hold) {
    if (number < 1 || number > table_manager_->PhysicalBlocksUsed()) RaiseCursorError(ZODAVE_MEMOCORRUPT);
    if (!GetBlock(number, read_ahead, count, hold.Slot()) && !GetBlock(number, read_ahead, count, hold.Slot())) {
      RaiseCursorError(ZODAVE_MEMOCORRUPT);
    }
  };
  // A block from the allocation starts empty (one taken from the free chain still holds its old header and data).
  const auto new_block = [&](BlockHold& hold) {
    hold.Release();
    hold.Slot() = AllocateBlock();
    hold->SetPrevNumber(0);
    hold->SetNextNumber(0);
    hold->SetSignature(0);
    hold->SetTotalLength(0);
    hold->SetLength(0);
  };
  BlockHold block(*this);
  int64_t old_size = 0;
  if (buffer.BlockNumber() != 0) {
    get_block(buffer.BlockNumber(), /*read_ahead=*/false, 1, block);
    old_size = std::max(block->TotalLength(), 0);
  } else {
    new_block(block);
    buffer.SetBlockNumber(block->Number());
  }
  block->SetSignature(buffer.Signature());
  block->SetTotalLength(size);
  std::unordered_set<int32_t> visited{block->Number()};
  int32_t done = 0;
  while (done < size) {
    const int32_t n = std::min(capacity, size - done);
    if (block->PutBlockData(0, static_cast<uint16_t>(n), stored.data() + done) < n) break;
    done += n;
    if (done == size) break;
    BlockHold next(*this);
    const int32_t next_number = block->NextNumber();
    if (next_number != 0) {
      if (!visited.insert(next_number).second) RaiseCursorError(ZODAVE_MEMOCORRUPT);
      const int32_t count = old_size == 0 || done >= old_size ? 1 : BlocksFor(old_size - done, capacity);
      get_block(next_number, /*read_ahead=*/true, count, next);
    } else {
      new_block(next);
      visited.insert(next->Number());
    }
    block->SetNextNumber(next->Number());
    next->SetPrevNumber(block->Number());
    next->SetSignature(0);
    next->SetTotalLength(0);
    block.TakeFrom(next);
  }
  if (done != size) RaiseCursorError(ZODAVE_ENDOFBLOB);
  buffer.SetIsDirty(false);
}

void TZODAVECursor::ClearBlobBlocks(TZODAVEBlobBuffer& buffer) {
  // The emptied value keeps its chain. It is stored now, like a written one: left changed, it would take part in
  // every later write of any record (and fail those that store values of their own).
  buffer.SetIsDirty(false);
  if (buffer.BlockNumber() == 0) return;
  if (buffer.BlockNumber() < 1 || buffer.BlockNumber() > table_manager_->PhysicalBlocksUsed()) {
    RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
  BlockHold block(*this);
  if (!GetBlock(buffer.BlockNumber(), /*read_ahead=*/false, 1, block.Slot()) &&
      !GetBlock(buffer.BlockNumber(), /*read_ahead=*/false, 1, block.Slot())) {
    RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
  block->SetTotalLength(0);
  block->SetSignature(buffer.Signature());
}

// The changed values a write stores (not the private copies), in handle order; 8963 when they come from different
// record slots.
std::vector<TZODAVEBlobBuffer*> TZODAVECursor::ChangedBlobBuffers() {
  std::vector<TZODAVEBlobBuffer*> changed;
  for (const std::unique_ptr<TZODAVEBlobBuffer>& buffer : blob_buffers_) {
    if (buffer->IsDirty() && buffer->OpenMode() != kBlobOpenPrivateCopy) changed.push_back(buffer.get());
  }
  std::sort(changed.begin(), changed.end(),
            [](const TZODAVEBlobBuffer* a, const TZODAVEBlobBuffer* b) { return a->Handle() < b->Handle(); });
  for (const TZODAVEBlobBuffer* buffer : changed) {
    if (buffer->RecordNumber() != changed.front()->RecordNumber()) RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
  return changed;
}

bool TZODAVECursor::WriteAllBlobs() {
  CheckLocalBlobs();
  const std::vector<TZODAVEBlobBuffer*> changed = ChangedBlobBuffers();
  for (TZODAVEBlobBuffer* buffer : changed) {
    if (buffer->Size() <= 0) {
      ClearBlobBlocks(*buffer);
    } else {
      WriteBlobBlocks(*buffer);
    }
    // The full-text keys were brought up to this value before it was stored.
    if (buffer->KeepsOldBuffer()) buffer->SaveBuffer();
  }
  return !changed.empty();
}

// ----- Exchanges with records -----

void TZODAVECursor::DeleteAllBlobs(uint8_t* record_buffer) {
  CheckLocalBlobs();
  for (TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/true)) {
    OpenBlobValue(*field, record_buffer, kBlobOpenReadWrite, /*system_blob=*/true);
    TZODAVEBlobBuffer& buffer = FindBlobBuffer(-BlobReference(*field, record_buffer));
    buffer.SetIsDirty(true);
    buffer.SetSize(0);
    PutBlobReference(*field, record_buffer, -buffer.Handle(), /*blob_empty=*/true);
  }
}

void TZODAVECursor::CopyBlobBlocks(const uint8_t* source_record_buffer, uint8_t* dest_record_buffer,
                                   bool use_physical_fields) {
  for (TZODAVEFieldDefinition* field : BlobFields(use_physical_fields)) {
    PutBlobReference(*field, dest_record_buffer, BlobReference(*field, source_record_buffer),
                     /*blob_empty=*/source_record_buffer[field->Offset] == 0);
    PutBlobSignature(*field, dest_record_buffer, BlobSignature(*field, source_record_buffer));
  }
}

void TZODAVECursor::UpdateBlobBlocks(uint8_t* record_buffer, bool reuse_block_numbers, bool use_physical_fields) {
  for (const std::unique_ptr<TZODAVEBlobBuffer>& buffer : blob_buffers_) {
    if (!BlobBelongsToRecord(*buffer, record_buffer)) continue;
    TZODAVEFieldDefinition* field = FieldOfBlobBuffer(*buffer, use_physical_fields);
    if (field == nullptr) continue;
    if (reuse_block_numbers && (buffer->IsDirty() || buffer->BlockNumber() == 0)) {
      // A new record stores its values in the chains its slot owns, never in a chain its buffer was opened from.
      buffer->SetBlockNumber(std::max(BlobReference(*field, record_buffer), 0));
    } else {
      PutBlobReference(*field, record_buffer, buffer->BlockNumber(), /*blob_empty=*/buffer->Size() == 0);
    }
  }
}

void TZODAVECursor::UpdateBlobSignatures(uint8_t* record_buffer, bool use_physical_fields) {
  for (TZODAVEBlobBuffer* buffer : ChangedBlobBuffers()) {
    buffer->SetSignature(NextBlobSignature());
    // From now on the value is the one of this record slot.
    buffer->SetRecordNumber(GetRecordNo(record_buffer));
    TZODAVEFieldDefinition* field = FieldOfBlobBuffer(*buffer, use_physical_fields);
    if (field != nullptr) PutBlobSignature(*field, record_buffer, buffer->Signature());
  }
}

}  // namespace orvelle::db
