// TZODAVEBlobFile: the file that holds the values of a table's BLOB fields, as chains of blocks (blob_block.h)
// behind a 512-byte header, cached by the block cache (files/buffered_file.h). Block N lies at
// 512 + (N - 1) x BlobBlockSize; the block size is the table's (its data header's BlobBlockSize).
//
// Header, little-endian (one cipher unit of 512 bytes when the table is encrypted):
//
//   offset  width  field            meaning
//   0       25     prefix           tables/file_prefix.h (update stamp, version 6, signature digest)
//   25      4      NextFreeBlock    head of the free-block chain, 0 when empty
//   29      4      NextEndingBlock  number the next appended block gets: blocks in the file + 1
//   33      1      IsDirty          1 when a change caused the write; read back as 0
//   34      478    (zero)
//
// A new chain takes the head of the free chain, else appends a block. Only ClearHeader and the repair reset the
// free chain's head.
//
// Errors carry the table's and the database's names: 8963 for a block number below 1 or a block the disk did not
// deliver, 9479 table full, 10029 for data beyond a block's capacity, 12035/12036 version and signature, 8961
// from the header check and for a block size outside 64 .. 65,536.
//
// Thread safety: used under the table's locks; the header is read and written inside the shared file's section.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "db/engine/files/buffered_file.h"
#include "db/engine/tables/file_prefix.h"

namespace orvelle::db {

inline constexpr int32_t kMinBlobBlockSize = 64;
inline constexpr int32_t kMaxBlobBlockSize = 65536;

struct TZODAVEBlobHeader {
  TZODAVEFilePrefix Prefix{};
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;
};

inline constexpr int32_t kBlobHeaderBytes = 512;

// The header's 512 bytes (layout above), plain. The upgrade of old tables writes a new BLOB file with it.
std::array<uint8_t, kBlobHeaderBytes> PackBlobHeader(const TZODAVEBlobHeader& header);

class TZODAVEBlobFile : public TZODAVEBufferedFile {
 public:
  // block_size: the table's BLOB block size; encrypted: whether the table is. REQUIRES: engine and owner outlive
  // the file.
  TZODAVEBlobFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, int32_t block_size,
                  bool encrypted);
  ~TZODAVEBlobFile() override;

  // Raises 8961 for a block size outside 64 .. 65,536, then opens, reads and checks the header (version and
  // signature) and sizes the cache.
  void OpenFile() override;
  // Creates the file with a new header (version 6, the engine's signature, NextEndingBlock 1, dirty).
  void CreateFile() override;

  // --- The block cache's answers ---
  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBufferCorrupt() override;
  void CheckAppendSize() override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() const override;
  int32_t GetReadAheadBufferCount() const override { return 1; }
  int32_t GetIOBlockSize() const override { return block_size_; }
  int32_t GetBufferSize() const override { return block_size_ - 18; }
  int64_t GetHeaderSize() const override { return 512; }
  int32_t GetIOBlocksUsed() const override { return BlocksCounted(header_.NextEndingBlock); }
  int32_t GetLastUpdateStamp() const override { return header_.Prefix.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return 4; }
  int32_t GetBufferExpand() const override { return 32; }
  // The smaller of the cursor's read-ahead block count and ReadAheadBuffers.
  int32_t GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t direction) override;

  // --- Header ---
  void ReadHeader() override;
  bool WriteHeader(bool force_header) override;
  void UpdateHeaderStamp() override;
  // Cuts the file after its header; stamp 0, version 6, no blocks, empty free chain, dirty.
  void ClearHeader() override;
  bool CheckForChanges() override;
  // The write mark's copy of the header (buffered_file.h); the restore swaps it back without allocating.
  void SaveHeaderImage() override { header_image_ = header_; }
  void RestoreHeaderImage() noexcept override { std::swap(header_, header_image_); }
  // Raises 8961 when the free-block pointer is no valid block number.
  void CheckHeader();
  // Cuts a partial block off, corrects the block count and the free pointer, logging each finding through the
  // cursor (when given); unless verify_only, version 6 and dirty in every case. True when nothing was found.
  bool RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only);
  const TZODAVEBlobHeader& Header() const { return header_; }
  // A remote table's header as its server sends it.
  void UnpackStaticTableInfo(const std::array<uint8_t, 512>& header);
  // 0, or 1 .. NextEndingBlock - 1.
  bool ValidBlockNumber(int32_t number) const;
  // The head of the free chain, else NextEndingBlock: the block a chain receives next.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);
  bool TableEncrypted() const { return encrypted_; }

 private:
  TZODAVEBlobHeader header_;        // The header in memory.
  TZODAVEBlobHeader header_image_;  // The write mark's copy of header_.
  int32_t block_size_;              // The table's BLOB block size.
  bool encrypted_;                  // Header and blocks are cipher units.
};

}  // namespace orvelle::db
