// A block's memory form when its room changes: grown through SetSize or refitted through FitRoom, from inline bytes
// or a heap allocation, it keeps the bytes it held up to the new room and holds zeros past them (past the bytes a
// refit leaves to its caller to fill, where it is given them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/inert_buffered_file.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {
namespace {

constexpr int32_t kRoomBlockSize = 32;

// A buffer with inline bytes (or none) whose room the test changes, allocated with room for kMostInline of them.
class RoomBuffer final : public TZODAVEBuffer {
 public:
  static constexpr int32_t kMostInline = 64;
  static std::unique_ptr<RoomBuffer> Make(TZODAVEBufferedFile& owner, int32_t inline_capacity) {
    void* room = ::operator new(InlineObjectBytes(sizeof(RoomBuffer), kMostInline));
    return std::unique_ptr<RoomBuffer>(::new (room) RoomBuffer(owner, inline_capacity));
  }
  static void operator delete(void* pointer) { ::operator delete(pointer); }
  using TZODAVEBuffer::FitRoom;
  // Where the inline bytes start (they are zero-filled by the base's constructor).
  const uint8_t* InlineAt() const { return reinterpret_cast<const uint8_t*>(this) + kInlineOffset; }

 private:
  RoomBuffer(TZODAVEBufferedFile& owner, int32_t inline_capacity) : TZODAVEBuffer(owner, InlineRoom{inline_capacity}) {}
};

struct RoomStep {
  bool fit;       // FitRoom(bytes, filled), else SetSize(bytes).
  int32_t bytes;
  int32_t filled = 0;  // The bytes up to which a refit leaves the new ones to the caller.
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
      {"heap, refitted with bytes the caller fills", 0,
       {{true, 300, 200}, {true, 600, 600}, {true, 1000, 4000}, {true, 1200, 10}, {false, 1500}, {true, 3000, 2000}}},
      {"inline, outgrown into bytes the caller fills", 64, {{true, 48, 48}, {true, 256, 100}, {false, 300}}},
  };
  TZODAVEPosixOSLayer os;
  TZODAVEEngineManager engine{os};
  engine_testing::TFakeTableOwner owner{"room", "db"};
  // A file that only sizes its blocks: nothing here reads or writes it.
  engine_testing::TInertBufferedFile file(engine, owner, kRoomBlockSize, 0);
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = RoomBuffer::Make(file, c.inline_capacity);
    RoomBuffer& buffer = *made;
    ASSERT_EQ(buffer.Size(), kRoomBlockSize);
    // The memory form stays in the inline bytes until it needs more of them than there are, then lives elsewhere.
    bool in_line = kRoomBlockSize <= c.inline_capacity;
    ASSERT_EQ(buffer.Buffer() == buffer.InlineAt(), in_line);
    int step_number = 0;
    for (const RoomStep& step : c.steps) {
      SCOPED_TRACE(step_number++);
      // Every byte of the room carries a value of its own before the room changes.
      const int32_t before = buffer.Room();
      for (int32_t i = 0; i < before; ++i) buffer.Buffer()[i] = static_cast<uint8_t>(0x80 | (i * 7 + step_number));
      const int32_t size_before = buffer.Size();
      if (step.fit) {
        buffer.FitRoom(step.bytes, step.filled);
        EXPECT_EQ(buffer.Size(), size_before);
        EXPECT_GE(buffer.Room(), std::max(step.bytes, size_before));
      } else {
        buffer.SetSize(step.bytes);
        EXPECT_EQ(buffer.Size(), step.bytes);
        EXPECT_GE(buffer.Room(), step.bytes);
      }
      in_line = in_line && (step.fit ? std::max(step.bytes, size_before) : step.bytes) <= c.inline_capacity;
      EXPECT_EQ(buffer.Buffer() == buffer.InlineAt(), in_line);
      const int32_t after = buffer.Room();
      for (int32_t i = 0; i < after; ++i) {
        // The caller's bytes: any value.
        if (step.fit && i >= before && i < step.filled) continue;
        const uint8_t expected = i < before ? static_cast<uint8_t>(0x80 | (i * 7 + step_number)) : uint8_t{0};
        ASSERT_EQ(buffer.Buffer()[i], expected) << "byte " << i << " of " << after << ", room before " << before;
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
