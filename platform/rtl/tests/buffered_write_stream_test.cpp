#include "platform/rtl/buffered_write_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// A memory stream that records the size of every write it receives, and can be told to refuse them.
class RecordingStream : public MemoryStream {
 public:
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    writes.push_back(count);
    return refuse ? 0 : MemoryStream::Write(buffer, count);
  }
  std::vector<std::int64_t> writes;  // Size of each write, in order.
  bool refuse = false;               // Writes nothing (a full medium).
};

// Pieces of every size reach the target in blocks: one write per block of at least the block size, then the rest
// at Flush, and the bytes in their order.
TEST(BufferedWriteStream, WritesWholeBlocks) {
  const struct {
    const char* name;
    std::size_t block;
    std::vector<std::size_t> pieces;
    std::vector<std::int64_t> writes;  // What the target receives, Flush included.
  } cases[] = {
      {"nothing written", 16, {}, {}},
      {"less than a block waits for Flush", 16, {5, 10}, {15}},
      {"a block is handed on when it fills", 16, {10, 6, 3}, {16, 3}},
      {"an overfull block goes as one", 16, {10, 10, 10, 10}, {20, 20}},
      {"a piece larger than a block goes at once", 16, {40, 1}, {40, 1}},
      {"empty pieces are nothing", 16, {0, 16, 0}, {16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStream target;
    target.WriteBytes("head:");
    target.writes.clear();
    std::string expected = "head:";
    BufferedWriteStream out(target, c.block);
    char next = 'a';
    for (std::size_t piece : c.pieces) {
      const std::string bytes(piece, next);
      next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      out.WriteBytes(bytes);
      expected += bytes;
      EXPECT_EQ(out.Position(), static_cast<std::int64_t>(expected.size()));
    }
    out.Flush();
    EXPECT_EQ(out.Pending(), 0u);
    EXPECT_EQ(target.writes, c.writes);
    EXPECT_EQ(target.Bytes(), expected);
  }
}

// Seeking, sizing and reading first hand on what is gathered, so they see every byte written.
TEST(BufferedWriteStream, OtherOperationsFlushFirst) {
  RecordingStream target;
  BufferedWriteStream out(target, 1024);
  out.WriteBytes("abcdef");
  EXPECT_EQ(out.Size(), 6);
  EXPECT_EQ(target.writes.size(), 1u);
  out.WriteBytes("gh");
  EXPECT_EQ(out.Seek(2, SeekOrigin::Beginning), 2);
  out.WriteBytes("XY");
  out.Flush();
  EXPECT_EQ(target.Bytes(), "abXYefgh");
  out.WriteBytes("Z");
  out.SetSize(3);
  EXPECT_EQ(target.Bytes(), "abX");
  out.SetPosition(0);
  EXPECT_EQ(out.ReadBytes(3), "abX");
}

// A target that refuses the bytes fails the call that hands them on; what was gathered is gone either way.
TEST(BufferedWriteStream, TargetFailurePropagates) {
  RecordingStream target;
  target.refuse = true;
  BufferedWriteStream out(target, 8);
  out.WriteBytes("1234");
  EXPECT_THROW(out.WriteBytes("56789"), EWriteError);
  EXPECT_EQ(out.Pending(), 0u);
  out.WriteBytes("ab");
  EXPECT_THROW(out.Flush(), EWriteError);
  EXPECT_EQ(out.Pending(), 0u);
  target.refuse = false;
  out.Flush();  // Nothing left to hand on.
  EXPECT_EQ(target.writes.size(), 2u);
  EXPECT_EQ(target.Size(), 0);
}

}  // namespace
}  // namespace orvelle::rtl
