// TZODAVEBlock: a cached block of a BLOB file (blob_file.h). On disk a block is BlobBlockSize bytes:
//
//   offset  width  field        meaning
//   0       4      PrevNumber   previous block of the chain, 0 in the first
//   4       4      NextNumber   next block of the chain (of the free chain for a free block), 0 in the last
//   8       2      Length       data bytes used in this block (0 .. capacity)
//   10      4      Signature    first block: the value's BLOB signature, as the record's field stores it; else 0
//   14      4      TotalLength  first block: bytes of the whole stored value; else 0
//   18      ...    data         capacity = BlobBlockSize - 18 bytes
//
// A BLOB value is the used data of its chain's blocks in chain order, read up to TotalLength bytes. When the table
// is encrypted, each block is one cipher unit, header and data together.
//
// The data area keeps its full capacity for the block's whole life. A stored Length above the capacity (a damaged
// block) is kept for the repair to see but never moves a byte past the data area.
#pragma once

#include <cstdint>

#include "db/engine/files/buffer.h"

namespace orvelle::db {

class TZODAVEBlobFile;

inline constexpr int32_t kBlockHeaderSize = 18;

class TZODAVEBlock final : public TZODAVEBuffer {
 public:
  // REQUIRES: file outlives the block.
  explicit TZODAVEBlock(TZODAVEBlobFile& file);

  // Zeroes the data and the block header; flags cleared.
  void Initialize(int32_t definition_pos) override;
  // The inherited copy and the other block's header.
  void Copy(const TZODAVEBuffer& to_copy) override;

  // The block header; each setter makes the block dirty only when the value changes. SetLength also sets the
  // buffer's used size (at most the capacity).
  uint16_t Length() const { return length_; }
  void SetLength(uint16_t value);
  int32_t TotalLength() const { return total_length_; }
  void SetTotalLength(int32_t value);
  int32_t Signature() const { return signature_; }
  void SetSignature(int32_t value);
  int32_t PrevNumber() const { return prev_number_; }
  void SetPrevNumber(int32_t value);
  int32_t NextNumber() const { return next_number_; }
  void SetNextNumber(int32_t value);

  // The data capacity of the block.
  int32_t Capacity() const;
  // Copies min(length_to_get, the used bytes after offset) data bytes from `offset` into blob_buffer: the count.
  // Raises 10029 when offset + length_to_get exceeds the capacity.
  uint16_t GetBlockData(uint16_t offset, uint16_t length_to_get, uint8_t* blob_buffer);
  // Writes length_to_set bytes at `offset`; Length := offset + length_to_set; dirty. Raises 10029 when
  // offset + length_to_set exceeds the capacity.
  uint16_t PutBlockData(uint16_t offset, uint16_t length_to_set, const uint8_t* blob_buffer);
  // Length := offset and the data after it zeroed; dirty. Raises 10029 when offset is at or above the capacity.
  void TruncateBlockData(uint16_t offset);

 protected:
  void DecodeFrom(const uint8_t* disk_form) override;
  void EncodeTo(uint8_t* disk_form) override;

 private:
  template <typename T>
  void SetHeaderField(T& field, T value) {
    if (field != value) {
      field = value;
      SetIsDirty(true);
    }
  }

  TZODAVEBlobFile& file_;     // The BLOB file (borrowed).
  int32_t prev_number_ = 0;   // Previous block of the chain.
  int32_t next_number_ = 0;   // Next block of the chain.
  uint16_t length_ = 0;       // Used data bytes as stored (may exceed the capacity in a damaged block).
  int32_t signature_ = 0;     // BLOB signature (first block).
  int32_t total_length_ = 0;  // Length of the whole value (first block).
};

}  // namespace orvelle::db
