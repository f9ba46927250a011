// A table file with nothing of a table behind it, for tests of what the buffered file does by itself: blocks of a
// given size, a header of a given size that it never reads or writes, no buffers of its own, no changes to see.
#pragma once

#include <cstdint>
#include <memory>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"

namespace orvelle::db::engine_testing {

class TInertBufferedFile final : public TZODAVEBufferedFile {
 public:
  TInertBufferedFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, int32_t block_size,
                     int64_t header_size)
      : TZODAVEBufferedFile(engine, owner), block_size_(block_size), header_size_(header_size) {}

  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override { return nullptr; }
  [[noreturn]] void RaiseBufferCorrupt() override { RaiseTableError(ZODAVE_FILECORRUPT); }
  void CheckAppendSize() override {}
  void IncIOBlocksUsed() override {}
  int32_t GetMaxBuffers() const override { return 1; }
  int32_t GetReadAheadBufferCount() const override { return 1; }
  int32_t GetIOBlockSize() const override { return block_size_; }
  int32_t GetBufferSize() const override { return block_size_; }
  int64_t GetHeaderSize() const override { return header_size_; }
  int32_t GetIOBlocksUsed() const override { return 0; }
  int32_t GetLastUpdateStamp() const override { return 0; }
  int32_t GetMRUBuffers() const override { return 1; }
  int32_t GetBufferExpand() const override { return 1; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  bool CheckForChanges() override { return false; }
  void SaveHeaderImage() override {}
  void RestoreHeaderImage() noexcept override {}

 private:
  int32_t block_size_;
  int64_t header_size_;
};

}  // namespace orvelle::db::engine_testing
