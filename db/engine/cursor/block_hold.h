// BlockHold: a block lent by the BLOB file's cache, given back on every path (also after the cache dropped it);
// BlocksFor: the read-ahead a chain walk asks for. Shared by the chain reads and writes and by the repair's chain
// check.
//
// Not thread-safe: a hold belongs to one cursor on its caller's thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "db/engine/cursor/cursor.h"
#include "db/engine/tables/blob_block.h"

namespace orvelle::db {

class BlockHold {
 public:
  explicit BlockHold(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~BlockHold() { Release(); }
  BlockHold(const BlockHold&) = delete;
  BlockHold& operator=(const BlockHold&) = delete;
  TZODAVEBlock* operator->() const { return block_; }
  TZODAVEBlock* Get() const { return block_; }
  TZODAVEBlock*& Slot() { return block_; }
  void Release() {
    if (block_ == nullptr) return;
    TZODAVEBlock* block = block_;
    block_ = nullptr;
    cursor_.PutBlock(block);
  }
  // Gives back the block held and takes over other's.
  void TakeFrom(BlockHold& other) {
    Release();
    block_ = other.block_;
    other.block_ = nullptr;
  }

 private:
  TZODAVECursor& cursor_;          // The reading or writing cursor (borrowed).
  TZODAVEBlock* block_ = nullptr;  // The block held, null for none.
};

// Blocks a walk still expects for `rest` bytes: the read-ahead it asks for, at least 1.
inline int32_t BlocksFor(int64_t rest, int32_t capacity) {
  if (rest <= 0 || capacity <= 0) return 1;
  return static_cast<int32_t>(std::clamp<int64_t>((rest + capacity - 1) / capacity, 1, INT32_MAX));
}

}  // namespace orvelle::db
