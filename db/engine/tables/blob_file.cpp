/*
 * Keeps the 512-byte header of a table's BLOB file in memory and answers the block cache's
 * questions about block size, count and limits. Reading fills header_ from disk, changes to it set
 * IsDirty, and WriteHeader packs, enciphers if needed and stores it. Each header write raises the
 * update stamp, which CheckForChanges compares with the one in memory. NextEndingBlock bounds the
 * valid block numbers, so the repair settles it before judging the head of the free chain.
 */
#include "db/engine/tables/blob_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

constexpr int32_t kBlobHeaderSize = 512;

TZODAVEBlobHeader UnpackBlobHeader(const std::array<uint8_t, kBlobHeaderSize>& bytes) {
  // The stored dirty byte is not read: a header fresh from disk has no unsaved change, whatever
  // the byte says.
  return {UnpackFilePrefix(bytes.data()), GetLittleEndian<int32_t>(bytes.data() + 25),
          GetLittleEndian<int32_t>(bytes.data() + 29), false};
}

}  // namespace

std::array<uint8_t, kBlobHeaderBytes> PackBlobHeader(const TZODAVEBlobHeader& header) {
  std::array<uint8_t, kBlobHeaderBytes> bytes{};
  PackFilePrefix(header.Prefix, bytes.data());
  PutLittleEndian<int32_t>(bytes.data() + 25, header.NextFreeBlock);
  PutLittleEndian<int32_t>(bytes.data() + 29, header.NextEndingBlock);
  bytes[33] = header.IsDirty ? 1 : 0;
  return bytes;
}

TZODAVEBlobFile::TZODAVEBlobFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, int32_t block_size,
                                 bool encrypted)
    : TZODAVEBufferedFile(engine, owner), block_size_(block_size), encrypted_(encrypted) {}

// Closing here, while the object is still a TZODAVEBlobFile, lets virtual calls made during the
// close reach its overrides; from the base destructor they no longer would.
TZODAVEBlobFile::~TZODAVEBlobFile() { CloseFile(); }

void TZODAVEBlobFile::OpenFile() {
  // Smaller blocks leave no room for their header, larger ones cannot be addressed: the table is damaged.
  if (block_size_ < kMinBlobBlockSize || block_size_ > kMaxBlobBlockSize) RaiseTableError(ZODAVE_HEADERCORRUPT);
  TZODAVEBufferedFile::OpenFile();
  header_ = {};
  ReadHeader();
  // The prefix is checked before the cache is sized, so a file of an unknown version or signature
  // gets no buffers from this open.
  if (const uint16_t error = CheckFilePrefix(header_.Prefix, Engine())) RaiseTableError(error);
  InitializeBuffers();
}

void TZODAVEBlobFile::CreateFile() {
  TZODAVEBufferedFile::CreateFile();
  header_ = {};
  header_.Prefix = NewFilePrefix(Engine());
  header_.NextEndingBlock = 1;
  header_.IsDirty = true;
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBlobFile::CreateBuffer() { return std::make_unique<TZODAVEBlock>(*this); }

void TZODAVEBlobFile::RaiseBufferCorrupt() { RaiseTableError(ZODAVE_MEMOCORRUPT); }

void TZODAVEBlobFile::CheckAppendSize() {
  // The engine's limit comes with its lock layout; 0 means none is set yet.
  const int64_t max_size = Engine().MaximumFileSize();
  if (max_size > 0 && FileSize() > max_size) RaiseTableError(ZODAVE_TABLEFULL);
}

void TZODAVEBlobFile::IncIOBlocksUsed() {
  ++header_.NextEndingBlock;
  header_.IsDirty = true;
}

int32_t TZODAVEBlobFile::GetMaxBuffers() const {
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(settings.MaxBlobBufferCount, INT32_MAX));
  if (GetBufferSize() <= 0) return count;
  // With 512-byte blocks a buffer is 494 bytes, so a budget of 100,000 bytes gives 202 buffers; a
  // budget below one buffer gives 0, which is raised to 1 below.
  const int32_t by_size = static_cast<int32_t>(settings.MaxBlobBufferSize / static_cast<uint32_t>(GetBufferSize()));
  return std::max(1, std::min(by_size, count));
}

int32_t TZODAVEBlobFile::GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t /*direction*/) {
  if (cursor == nullptr) return 1;
  return std::min(cursor->GetBlobReadAheadCount(ReadAheadBuffers()), ReadAheadBuffers());
}

void TZODAVEBlobFile::UnpackStaticTableInfo(const std::array<uint8_t, kBlobHeaderSize>& header) {
  header_ = UnpackBlobHeader(header);
}

void TZODAVEBlobFile::ReadHeader() {
  std::array<uint8_t, kBlobHeaderSize> bytes{};
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(0, kSeekFromBeginning);
    Read(bytes.data(), kBlobHeaderSize, false);
  }
  if (encrypted_) Owner().Decrypt(bytes.data(), kBlobHeaderSize);
  header_ = UnpackBlobHeader(bytes);
}

bool TZODAVEBlobFile::WriteHeader(bool force_header) {
  if (!force_header && !header_.IsDirty) return false;
  // The stamp rises before packing so that the stored bytes carry the new value. IsDirty is
  // cleared last, so a write that throws leaves it as it was.
  ++header_.Prefix.UpdateStamp;
  std::array<uint8_t, kBlobHeaderSize> bytes = PackBlobHeader(header_);
  if (encrypted_) Owner().Encrypt(bytes.data(), kBlobHeaderSize);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(0, kSeekFromBeginning);
    Write(bytes.data(), kBlobHeaderSize);
  }
  Owner().SetWrittenTo(true);
  header_.IsDirty = false;
  return true;
}

void TZODAVEBlobFile::UpdateHeaderStamp() {
  ++header_.Prefix.UpdateStamp;
  header_.IsDirty = true;
  Owner().SetWrittenTo(true);
}

void TZODAVEBlobFile::ClearHeader() {
  TZODAVEBufferedFile::ClearHeader();
  header_.Prefix.VersionNum = kTableFileVersion;
  header_.Prefix.UpdateStamp = 0;
  header_.NextEndingBlock = 1;
  header_.NextFreeBlock = 0;
  header_.IsDirty = true;
}

bool TZODAVEBlobFile::CheckForChanges() {
  const int32_t stamp = header_.Prefix.UpdateStamp;
  // Replaces header_ as a whole: unsaved header changes are lost, and an unwritten stamp step
  // counts as a change, so 8 in memory against 7 on disk gives true.
  ReadHeader();
  return header_.Prefix.UpdateStamp != stamp;
}

bool TZODAVEBlobFile::ValidBlockNumber(int32_t number) const {
  return number == 0 || (number >= 1 && number < header_.NextEndingBlock);
}

void TZODAVEBlobFile::CheckHeader() {
  if (!ValidBlockNumber(header_.NextFreeBlock)) RaiseTableError(ZODAVE_HEADERCORRUPT);
}

bool TZODAVEBlobFile::RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only) {
  bool result = true;
  const auto log = [&](const std::string& text) {
    result = false;
    if (cursor != nullptr) cursor->DoLog(verify_only ? text : text + ", error fixed");
  };
  int64_t size = GetSize();
  // With 512-byte blocks, a file of 1,636 bytes has 1,124 behind the header, 100 of them beyond
  // the second block, so the cut is at 1,536. The size is read again after the cut for the count
  // below.
  if (size > kBlobHeaderSize && (size - kBlobHeaderSize) % block_size_ != 0) {
    log("BLOB blocks not aligned on even block size boundaries");
    if (!verify_only) {
      const int64_t excess = (size - kBlobHeaderSize) % block_size_;
      {
        TZODAVEFileSectionGuard section(*this);
        Seek(size - excess, kSeekFromBeginning);
        Write(nullptr, 0);
      }
      if (Owner().ForceBufferFlush()) Flush();
      size = GetSize();
    }
  }
  // A file shorter than its header can give 0 or less here; the clamp turns that into 1, which
  // means no blocks.
  const int64_t expected = (size - kBlobHeaderSize) / block_size_ + 1;
  if (header_.NextEndingBlock != expected) {
    log("Physical BLOB block count not correct");
    if (!verify_only) header_.NextEndingBlock = static_cast<int32_t>(std::clamp<int64_t>(expected, 1, INT32_MAX));
  }
  // Judged after the count: with NextEndingBlock 3, heads 0, 1 and 2 pass and 3 does not. Zeroing
  // a bad head makes the next new block an appended one.
  if (!ValidBlockNumber(header_.NextFreeBlock)) {
    log("Invalid free BLOB block pointer in header");
    if (!verify_only) header_.NextFreeBlock = 0;
  }
  if (!verify_only) {
    header_.Prefix.VersionNum = kTableFileVersion;
    header_.IsDirty = true;
  }
  return result;
}

int32_t TZODAVEBlobFile::GetNextFreeBlockNumber() const {
  // Takes nothing from the chain; the head stays until SetNextFreeBlockNumber stores another.
  return header_.NextFreeBlock != 0 ? header_.NextFreeBlock : header_.NextEndingBlock;
}

void TZODAVEBlobFile::SetNextFreeBlockNumber(int32_t value) {
  if (header_.NextFreeBlock != value) {
    header_.NextFreeBlock = value;
    header_.IsDirty = true;
  }
}

}  // namespace orvelle::db
