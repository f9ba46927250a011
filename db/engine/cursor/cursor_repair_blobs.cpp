// Verifying and repairing BLOB data: a record's BLOB fields and the walk over one block chain.
//
// Every block a run meets is entered in the cursor's block bitmap, so each block is visited once over the whole
// run: a chain that runs into a block another chain (or itself) already holds is cut there. Repairing cuts a chain
// at its first bad pointer, puts the lengths the stored total asks for into its blocks and corrects the total when
// the chain holds less; the blocks left behind a cut stay unused. Verifying only reports.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/cursor/block_hold.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/repair_run.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/repair_log.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

// The findings of a chain check, each followed by the record's identity.
constexpr std::string_view kChainOffset = "Invalid BLOB offset in BLOB file for physical record # ";
constexpr std::string_view kChainSize = "Invalid block size in BLOB file for physical record # ";
constexpr std::string_view kChainPointer = "Invalid intra-block pointer in BLOB file for physical record # ";
constexpr std::string_view kChainRecursion = "Recursive intra-block pointer in BLOB file for physical record # ";
constexpr std::string_view kChainMismatch = "BLOB size mismatch in BLOB file for physical record # ";

// A block of the chain into hold; 8963 when the cache refuses it twice.
void ReadChainBlock(TZODAVECursor& cursor, int32_t block_number, bool read_ahead, int32_t count, BlockHold& hold) {
  hold.Release();
  if (!cursor.GetBlock(block_number, read_ahead, count, hold.Slot()) &&
      !cursor.GetBlock(block_number, read_ahead, count, hold.Slot())) {
    cursor.RaiseCursorError(ZODAVE_MEMOCORRUPT);
  }
}

}  // namespace

bool TZODAVECursor::RepairRecordBlobs(RepairRun& run, uint8_t* record_buffer, int32_t record_number,
                                      int32_t record_id) {
  bool dirty = false;
  const std::string identity = std::to_string(record_number);
  const std::string id_text = std::to_string(record_id);
  // The reference's finding; note the repaired form's missing blank before its parenthesis.
  const auto bad_reference = [&] {
    if (run.verify_only) {
      DoLog("Invalid BLOB offset into BLOB file for physical record # " + identity + " (logical record ID of " +
            id_text + ")");
    } else {
      DoLog("Invalid BLOB offset into BLOB file for physical record # " + identity + "(logical record ID of " +
            id_text + "), " + "error fixed");
    }
    run.result = false;
  };
  for (TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/true)) {
    uint8_t* slot = record_buffer + field->Offset;
    const int32_t reference = BlobReference(*field, record_buffer);
    int32_t first_block = reference;
    if (reference != 0 && (reference > PhysicalBlocksUsed() || reference < 0)) {
      bad_reference();
      first_block = 0;
    } else if (reference != 0) {
      if (!CheckBlobChain(run.verify_only, first_block, run.fix_blob_signatures, record_id, record_number,
                          BlobSignature(*field, record_buffer))) {
        run.result = false;
      }
    } else if (slot[0] != 0) {
      bad_reference();
      if (run.Repair()) {
        slot[0] = 0;
        dirty = true;
      }
    }
    if (run.Repair() && reference != 0 && first_block != reference) {
      PutLittleEndian<int32_t>(slot + kBlobReferenceAt, first_block);
      if (first_block == 0) slot[0] = 0;
      dirty = true;
    }
  }
  return dirty;
}

bool TZODAVECursor::CheckBlobChain(bool verify_only, int32_t& first_block, bool fix_blob_signatures,
                                   int32_t record_id, int32_t physical_record_number, int32_t signature) {
  if (first_block == 0) return true;
  TZODAVERepairLog log(this, verify_only);
  const std::string identity = RecordIdentity(physical_record_number, record_id);
  const auto finding = [&](std::string_view text) { log.Line(std::string(text) + identity); };
  const bool repair = !verify_only;

  BlockHold first(*this);
  ReadChainBlock(*this, first_block, /*read_ahead=*/false, 1, first);
  if (first->Signature() != signature) {
    if (!fix_blob_signatures) {
      finding(kChainOffset);
      if (repair) first_block = 0;
      return false;
    }
    if (repair) first->SetSignature(signature);
  }
  const int32_t total = first->TotalLength();
  if (block_offset_bitmap_->BitSet(first_block)) {
    // Another chain holds this block: it is not touched.
    finding(kChainOffset);
    if (repair) first_block = 0;
    return false;
  }
  block_offset_bitmap_->SetBit(first_block);
  if (repair) first->SetPrevNumber(0);

  const int32_t capacity = BlobBlockBufferSize();
  const int32_t blocks_in_file = PhysicalBlocksUsed();
  int64_t done = 0;
  BlockHold held(*this);  // The current block when it is not the first.
  TZODAVEBlock* current = first.Get();
  while (done < total) {
    const int64_t expected = std::min<int64_t>(capacity, total - done);
    if (current->Length() != expected) {
      finding(kChainSize);
      if (repair) current->SetLength(static_cast<uint16_t>(std::max<int64_t>(expected, 0)));
    }
    const int32_t next_number = current->NextNumber();
    if (next_number == 0) break;
    if (next_number > blocks_in_file || next_number <= 0) {
      finding(kChainPointer);
      if (repair) current->SetNextNumber(0);
      break;
    }
    if (block_offset_bitmap_->BitSet(next_number)) {
      finding(kChainRecursion);
      if (repair) current->SetNextNumber(0);
      break;
    }
    block_offset_bitmap_->SetBit(next_number);
    BlockHold next(*this);
    ReadChainBlock(*this, next_number, /*read_ahead=*/true, BlocksFor(total - done - current->Length(), capacity),
                   next);
    if (next->UseCount() > 1) {
      finding(kChainRecursion);
      if (repair) current->SetNextNumber(0);
      break;
    }
    done += current->Length();
    if (repair) next->SetPrevNumber(current->Number());
    held.TakeFrom(next);
    current = held.Get();
  }
  if (done < total) done += current->Length();
  if (done != total) {
    finding(kChainMismatch);
    if (repair) first->SetTotalLength(static_cast<int32_t>(std::max<int64_t>(done, 0)));
  }
  return !log.Found();
}

}  // namespace orvelle::db
