// TZODAVEMemoryFile: a file held in memory, of which the tables of the in-memory database consist.
//
// Layout: the contents lie in blocks of kMemoryFileBlockSize (64 KiB) bytes that never move once made; byte n of
// the file lies in block n / 65,536 at offset n % 65,536. Growing a file appends zero-filled blocks and never
// copies contents. A truncation keeps its blocks (zeroing the bytes past the new end, so a later gap reads as
// zeros); a truncation to 0 frees them all.
//
// Failures: a block that cannot be allocated makes the write fail with -ZODAVE_OSENOMEM (-11016), the file as it
// was; a write at a negative position (see file.h) gives -1. Never aborts. Thread safety as for TZODAVEFile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/engine/files/file.h"

namespace orvelle::db {

inline constexpr int64_t kMemoryFileBlockSize = 65536;

class TZODAVEMemoryFile final : public TZODAVEFile {
 public:
  explicit TZODAVEMemoryFile(TZODAVEEngineManager& owner);

  int32_t CreateNew() override;
  int32_t Read(int32_t file_handle, void* buffer, int32_t num_bytes) override;
  int32_t Write(int32_t file_handle, const void* buffer, int32_t num_bytes) override;

  // The bytes the blocks cover, a multiple of kMemoryFileBlockSize.
  int64_t FileBufferSize();

 private:
  using Block = std::array<uint8_t, kMemoryFileBlockSize>;

  // Makes the blocks cover at least new_size bytes (new_size <= 0 frees them all); false when memory runs out
  // (the blocks then as they were).
  bool ResizeFileBuffer(int64_t new_size);
  // Zeroes [from, to) within the blocks.
  void ZeroRange(int64_t from, int64_t to);
  void CopyOut(int64_t offset, uint8_t* buffer, int64_t count) const;
  void CopyIn(int64_t offset, const uint8_t* buffer, int64_t count);

  std::vector<std::unique_ptr<Block>> blocks_;  // The contents; block i holds bytes [i * 64 KiB, (i + 1) * 64 KiB).
};

}  // namespace orvelle::db
