// A block's memory form when its room changes: grown through SetSize or refitted through FitRoom, from inline bytes
// or a heap allocation, it keeps the bytes it held up to the new room and holds zeros past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {
namespace {

constexpr int32_t kRoomBlockSize = 32;

// A file that only sizes its blocks: nothing here reads or writes it.
class RoomFile final : public TZODAVEBufferedFile {
 public:
  RoomFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner) : TZODAVEBufferedFile(engine, owner) {}

  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override { return nullptr; }
  [[noreturn]] void RaiseBufferCorrupt() override { RaiseTableError(ZODAVE_FILECORRUPT); }
  void CheckAppendSize() override {}
  void IncIOBlocksUsed() override {}
  int32_t GetMaxBuffers() const override { return 1; }
  int32_t GetReadAheadBufferCount() const override { return 1; }
  int32_t GetIOBlockSize() const override { return kRoomBlockSize; }
  int32_t GetBufferSize() const override { return kRoomBlockSize; }
  int64_t GetHeaderSize() const override { return 0; }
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
};

// A buffer with inline bytes (or none) whose room the test changes.
class RoomBuffer final : public TZODAVEBuffer {
 public:
  RoomBuffer(TZODAVEBufferedFile& owner, int32_t inline_capacity)
      : TZODAVEBuffer(owner, inline_bytes_, inline_capacity) {}
  using TZODAVEBuffer::FitRoom;

 private:
  uint8_t inline_bytes_[64];  // Zero-filled by the base's constructor.
};

struct RoomStep {
  bool fit;       // FitRoom(bytes), else SetSize(bytes).
  int32_t bytes;
};

struct RoomCase {
  const char* name;
  int32_t inline_capacity;
  std::vector<RoomStep> steps;
};

TEST(BufferRoomTest, ARoomThatChangesKeepsTheBytesHeldAndZeroesThoseBeyond) {
  const RoomCase cases[] = {
      {"heap, grown by sizes", 0, {{false, 40}, {false, 41}, {false, 200}, {false, 1000}}},
      {"heap, refitted up and down", 0, {{true, 300}, {false, 100}, {true, 120}, {true, 100}, {true, 4096}}},
      {"heap, refitted below its size keeps its size", 0, {{false, 300}, {true, 10}, {false, 500}}},
      {"inline, outgrown", 64, {{false, 60}, {false, 65}, {false, 70}, {true, 400}}},
      {"inline, refitted within and beyond", 64, {{true, 48}, {true, 64}, {true, 129}, {false, 129}, {true, 130}}},
  };
  TZODAVEPosixOSLayer os;
  TZODAVEEngineManager engine{os};
  engine_testing::TFakeTableOwner owner{"room", "db"};
  RoomFile file(engine, owner);
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    RoomBuffer buffer(file, c.inline_capacity);
    ASSERT_EQ(buffer.Size(), kRoomBlockSize);
    int step_number = 0;
    for (const RoomStep& step : c.steps) {
      SCOPED_TRACE(step_number++);
      // Every byte of the room carries a value of its own before the room changes.
      const int32_t before = buffer.Room();
      for (int32_t i = 0; i < before; ++i) buffer.Buffer()[i] = static_cast<uint8_t>(0x80 | (i * 7 + step_number));
      const int32_t size_before = buffer.Size();
      if (step.fit) {
        buffer.FitRoom(step.bytes);
        EXPECT_EQ(buffer.Size(), size_before);
        EXPECT_GE(buffer.Room(), std::max(step.bytes, size_before));
      } else {
        buffer.SetSize(step.bytes);
        EXPECT_EQ(buffer.Size(), step.bytes);
        EXPECT_GE(buffer.Room(), step.bytes);
      }
      const int32_t after = buffer.Room();
      for (int32_t i = 0; i < after; ++i) {
        const uint8_t expected = i < before ? static_cast<uint8_t>(0x80 | (i * 7 + step_number)) : uint8_t{0};
        ASSERT_EQ(buffer.Buffer()[i], expected) << "byte " << i << " of " << after << ", room before " << before;
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
