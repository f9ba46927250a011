/*
 * Moves a BLOB block between its on-disk bytes and the cached header fields and data area, and
 * serves reads, writes and truncation of that data. DecodeFrom fills the fields and the buffer,
 * the accessors work on them in plain form, and EncodeTo lays them out again at the same offsets.
 * The stored length and the buffer's size are kept apart, so a length above the capacity survives
 * a load and a save unchanged.
 */
#include "db/engine/tables/blob_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/blob_file.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

TZODAVEBlock::TZODAVEBlock(TZODAVEBlobFile& file) : TZODAVEBuffer(file), file_(file) {}

int32_t TZODAVEBlock::Capacity() const { return std::max(file_.GetBufferSize(), 0); }

void TZODAVEBlock::Initialize(int32_t definition_pos) {
  TZODAVEBuffer::Initialize(definition_pos);
  prev_number_ = next_number_ = signature_ = total_length_ = 0;
  length_ = 0;
}

void TZODAVEBlock::Copy(const TZODAVEBuffer& to_copy) {
  TZODAVEBuffer::Copy(to_copy);
  // For a source of another buffer type, only the inherited part is copied and this block's header
  // stays as it was.
  if (const auto* other = dynamic_cast<const TZODAVEBlock*>(&to_copy)) {
    prev_number_ = other->prev_number_;
    next_number_ = other->next_number_;
    length_ = other->length_;
    signature_ = other->signature_;
    total_length_ = other->total_length_;
  }
}

void TZODAVEBlock::SetLength(uint16_t value) {
  SetHeaderField(length_, value);
  SetSize(std::min<int32_t>(value, Capacity()));
}

void TZODAVEBlock::SetTotalLength(int32_t value) { SetHeaderField(total_length_, value); }
void TZODAVEBlock::SetSignature(int32_t value) { SetHeaderField(signature_, value); }
void TZODAVEBlock::SetPrevNumber(int32_t value) { SetHeaderField(prev_number_, value); }
void TZODAVEBlock::SetNextNumber(int32_t value) { SetHeaderField(next_number_, value); }

uint16_t TZODAVEBlock::GetBlockData(uint16_t offset, uint16_t length_to_get, uint8_t* blob_buffer) {
  if (int32_t{offset} + length_to_get > Capacity()) file_.RaiseTableError(ZODAVE_INVALIDBLOBLEN);
  const int32_t used = std::min<int32_t>(length_, Capacity());
  // With a capacity of 494 and 100 bytes used, asking for 50 at offset 80 gives 20; at offset 120
  // the difference is -20 and the clamp makes it 0.
  const int32_t count = std::clamp<int32_t>(used - offset, 0, length_to_get);
  std::memcpy(blob_buffer, Buffer() + offset, static_cast<size_t>(count));
  return static_cast<uint16_t>(count);
}

uint16_t TZODAVEBlock::PutBlockData(uint16_t offset, uint16_t length_to_set, const uint8_t* blob_buffer) {
  if (int32_t{offset} + length_to_set > Capacity()) file_.RaiseTableError(ZODAVE_INVALIDBLOBLEN);
  SetLength(static_cast<uint16_t>(offset + length_to_set));
  std::memcpy(Buffer() + offset, blob_buffer, length_to_set);
  // Needed besides SetLength, which marks nothing when new bytes replace old ones of the same
  // length.
  SetIsDirty(true);
  return length_to_set;
}

void TZODAVEBlock::TruncateBlockData(uint16_t offset) {
  if (offset >= Capacity()) file_.RaiseTableError(ZODAVE_INVALIDBLOBLEN);
  SetLength(offset);
  // EncodeTo writes the whole capacity, not just the used bytes, so the cut data would otherwise
  // still reach the disk.
  std::memset(Buffer() + offset, 0, static_cast<size_t>(Capacity() - offset));
  SetIsDirty(true);
}

void TZODAVEBlock::DecodeFrom(const uint8_t* disk_form) {
  const int32_t block_size = file_.GetIOBlockSize();
  // Decrypt works in place and disk_form is const, hence the copy.
  std::vector<uint8_t> plain(disk_form, disk_form + block_size);
  if (file_.TableEncrypted()) file_.Owner().Decrypt(plain.data(), block_size);
  // The fields are assigned directly because the setters would mark a freshly loaded block dirty.
  prev_number_ = GetLittleEndian<int32_t>(plain.data());
  next_number_ = GetLittleEndian<int32_t>(plain.data() + 4);
  length_ = GetLittleEndian<uint16_t>(plain.data() + 8);
  signature_ = GetLittleEndian<int32_t>(plain.data() + 10);
  total_length_ = GetLittleEndian<int32_t>(plain.data() + 14);
  // The allocation always holds the capacity; Size follows the used length as far as the capacity allows.
  std::memcpy(Buffer(), plain.data() + kBlockHeaderSize, static_cast<size_t>(Capacity()));
  SetSize(std::min<int32_t>(length_, Capacity()));
}

void TZODAVEBlock::EncodeTo(uint8_t* disk_form) {
  const int32_t block_size = file_.GetIOBlockSize();
  PutLittleEndian<int32_t>(disk_form, prev_number_);
  PutLittleEndian<int32_t>(disk_form + 4, next_number_);
  PutLittleEndian<uint16_t>(disk_form + 8, length_);
  PutLittleEndian<int32_t>(disk_form + 10, signature_);
  PutLittleEndian<int32_t>(disk_form + 14, total_length_);
  std::memcpy(disk_form + kBlockHeaderSize, Buffer(), static_cast<size_t>(Capacity()));
  // Encryption comes last, over the finished header and data in disk_form; the cached buffer stays
  // plain.
  if (file_.TableEncrypted()) file_.Owner().Encrypt(disk_form, block_size);
}

}  // namespace orvelle::db
