// In-memory files: contents in 64 KiB blocks.
#include "db/engine/files/memory_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "db/engine/errors/error_codes.h"
#include "db/lib/os/system_info.h"

namespace orvelle::db {

// Keeps a file's bytes in fixed-size heap blocks. CreateNew, Read, Write and FileBufferSize take
// file_section_, and the helpers rely on it being held. Write makes its changes to the blocks
// first and then passes to TZODAVEFile::Write, so a failed allocation returns before the base
// class hears of the write. Read lets AdvanceRead settle how much is read and from where, then
// copies that range out.
TZODAVEMemoryFile::TZODAVEMemoryFile(TZODAVEEngineManager& owner) : TZODAVEFile(owner) {}

int64_t TZODAVEMemoryFile::FileBufferSize() {
  TZODAVECriticalSectionGuard guard(file_section_);
  return static_cast<int64_t>(blocks_.size()) * kMemoryFileBlockSize;
}

bool TZODAVEMemoryFile::ResizeFileBuffer(int64_t new_size) {
  if (new_size <= 0) {
    blocks_.clear();
    return true;
  }
  // Rounds up to whole blocks: 65,536 bytes need 1 block, 65,537 need 2.
  const int64_t needed = RoundUpToMultiple(new_size, kMemoryFileBlockSize) / kMemoryFileBlockSize;
  // A smaller size above 0 drops no block here.
  if (needed <= static_cast<int64_t>(blocks_.size())) return true;
  const size_t kept = blocks_.size();
  try {
    blocks_.reserve(static_cast<size_t>(needed));
    while (static_cast<int64_t>(blocks_.size()) < needed) {
      std::unique_ptr<Block> block(new (std::nothrow) Block());  // Value-initialised: zero-filled.
      if (!block) throw std::bad_alloc();
      blocks_.push_back(std::move(block));
    }
  } catch (const std::exception&) {  // bad_alloc, or a count beyond what a vector can hold.
    // Drops just the blocks appended by this call; if reserve threw, the count is still `kept` and
    // nothing changes.
    blocks_.resize(kept);
    return false;
  }
  return true;
}

void TZODAVEMemoryFile::ZeroRange(int64_t from, int64_t to) {
  // Cutting the range at the last block's end keeps the index below inside blocks_.
  to = std::min(to, static_cast<int64_t>(blocks_.size()) * kMemoryFileBlockSize);
  while (from < to) {
    const int64_t in_block = from % kMemoryFileBlockSize;
    // Each step stops at a block boundary: from 65,530 to 65,546 it clears 6 bytes in block 0,
    // then 10 in block 1.
    const int64_t n = std::min(kMemoryFileBlockSize - in_block, to - from);
    std::memset(blocks_[static_cast<size_t>(from / kMemoryFileBlockSize)]->data() + in_block, 0,
                static_cast<size_t>(n));
    from += n;
  }
}

// Checks no bounds: the caller must keep [offset, offset + count) within the blocks. A count of 0
// copies nothing.
void TZODAVEMemoryFile::CopyOut(int64_t offset, uint8_t* buffer, int64_t count) const {
  while (count > 0) {
    const int64_t in_block = offset % kMemoryFileBlockSize;
    const int64_t n = std::min(kMemoryFileBlockSize - in_block, count);
    std::memcpy(buffer, blocks_[static_cast<size_t>(offset / kMemoryFileBlockSize)]->data() + in_block,
                static_cast<size_t>(n));
    buffer += n;
    offset += n;
    count -= n;
  }
}

void TZODAVEMemoryFile::CopyIn(int64_t offset, const uint8_t* buffer, int64_t count) {
  while (count > 0) {
    const int64_t in_block = offset % kMemoryFileBlockSize;
    const int64_t n = std::min(kMemoryFileBlockSize - in_block, count);
    std::memcpy(blocks_[static_cast<size_t>(offset / kMemoryFileBlockSize)]->data() + in_block, buffer,
                static_cast<size_t>(n));
    buffer += n;
    offset += n;
    count -= n;
  }
}

int32_t TZODAVEMemoryFile::CreateNew() {
  TZODAVECriticalSectionGuard guard(file_section_);
  blocks_.clear();
  return TZODAVEFile::CreateNew();
}

int32_t TZODAVEMemoryFile::Read(int32_t file_handle, void* buffer, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  int64_t end = 0;
  const int32_t count = AdvanceRead(file_handle, num_bytes, end);
  // `end` lies just past the bytes read, so end - count is where they start: 50 bytes ending at
  // 150 are copied from 100.
  CopyOut(end - count, static_cast<uint8_t*>(buffer), count);
  return count;
}

int32_t TZODAVEMemoryFile::Write(int32_t file_handle, const void* buffer, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  HandleEntry* entry = FindHandle(file_handle);
  if (entry == nullptr) return 0;
  const int64_t position = entry->position;
  if (position < 0 || num_bytes < 0) return -1;
  int64_t end = 0;
  // Both operands are non-negative here, so the sum can only overflow upwards; it is refused
  // before any block is touched.
  if (__builtin_add_overflow(position, int64_t{num_bytes}, &end)) return -ZODAVE_OSENOMEM;
  if (num_bytes == 0) {
    // A truncation (or extension) to the position: a truncation to 0 gives every block back.
    if (position == 0) {
      blocks_.clear();
    } else if (position < file_size_) {
      // Needs the old file_size_, so it must run before the base class's Write below.
      ZeroRange(position, file_size_);
    } else if (!ResizeFileBuffer(position)) {
      return -ZODAVE_OSENOMEM;
    }
    return TZODAVEFile::Write(file_handle, buffer, 0);
  }
  // Growth is needed only past the present end: 5 bytes at 65,534 end at 65,539 and need a second
  // block.
  if (end > file_size_ && !ResizeFileBuffer(end)) return -ZODAVE_OSENOMEM;
  CopyIn(position, static_cast<const uint8_t*>(buffer), num_bytes);
  return TZODAVEFile::Write(file_handle, buffer, num_bytes);
}

}  // namespace orvelle::db
