// errno values to engine codes; process and machine identity; memory buffers.
#include "db/lib/os/error_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "db/lib/os/system_info.h"

namespace orvelle::db {
namespace {

// Checks the errno translation and the helpers for machine identity, process identity and memory
// buffers. The mapping is tested in two steps: a table of direct conversions, then the per-thread
// last error that OSErrorToEngineCode reads without an argument. The buffer tests pass one pointer
// and its size through successive ResizeBuffer calls, so each step depends on the state the step
// before it left.
TEST(ErrorMapping, ErrnoTable) {
  struct Case { int error; uint16_t code; };
  // Several errno values share one code, and 11047 is the catch-all: 0, -1 and plain failures such
  // as ENOSPC end there, so a code of 11047 does not prove that an error was set.
  const Case cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EROFS, 11013},   {EEXIST, 11013}, {EBUSY, 11013},  {EBADF, 11014},
      {ENOMEM, 11016}, {ENODEV, 11023},  {ENXIO, 11023},  {EXDEV, 11025},  {0, 11047},
      {EIO, 11047},    {EAGAIN, 11047},  {EINVAL, 11047}, {ENOSPC, 11047}, {-1, 11047},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrnoToEngineCode(c.error), c.code) << c.error;
}

TEST(ErrorMapping, LastErrorIsPerThread) {
  SetLastOSError(ENOENT);
  int other = -1;
  // The join comes before the checks, so `other` is fully written when this thread reads it.
  std::thread([&] {
    SetLastOSError(EBADF);
    other = LastOSError();
  }).join();
  EXPECT_EQ(other, EBADF);
  EXPECT_EQ(LastOSError(), ENOENT);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSENOENT);
}

TEST(SystemInfo, IdentityAndDirectories) {
  const std::string name = ComputerName();
  EXPECT_LE(name.size(), 15u);
  EXPECT_FALSE(name.empty());
  for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
  EXPECT_EQ(CurrentProcessID(), static_cast<uint32_t>(getpid()));
  EXPECT_NE(CurrentThreadID(), 0u);
  EXPECT_EQ(TempDirectory().back(), '/');
  EXPECT_EQ(CurrentDirectory().front(), '/');
  const std::string guid = NewGUIDString();
  // An assertion, because guid[9] below needs the length: 38 is 36 characters plus two braces, and
  // index 9 follows the brace and eight digits.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid[9], '-');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_NE(guid, NewGUIDString());
  EXPECT_GT(CurrentUTCDateTime(), 46000.0);  // After 2025-12-08.
}

TEST(SystemInfo, Buffers) {
  uint8_t* buffer = nullptr;
  int64_t size = 0;
  ResizeBuffer(10, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0);
  std::memset(buffer, 7, 10);
  ResizeBuffer(20, buffer, size, false);
  EXPECT_EQ(size, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[i], i < 10 ? 7 : 0) << i;
  // Without the last flag a smaller request leaves the block alone, so size stays 20; with it the
  // block shrinks to 10 and keeps its first bytes.
  ResizeBuffer(10, buffer, size, false);
  EXPECT_EQ(size, 20);
  ResizeBuffer(10, buffer, size, true);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(buffer[9], 7);
  // Zero frees the block even without the shrink flag.
  ResizeBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
  ResizeBuffer(5, buffer, size, false);
  FreeMemAndNil(buffer);
  EXPECT_EQ(buffer, nullptr);
  FreeMemAndNil(buffer);

  EXPECT_EQ(RoundUpToMultiple(4096, 4096), 4096);
  EXPECT_EQ(RoundUpToMultiple(4097, 4096), 8192);
  EXPECT_EQ(RoundUpToMultiple(0, 512), 0);
  static_assert(RoundUpToMultiple(1, 8) == 8);
}

// A new block is zeroed whatever the allocator hands back: small blocks come from its cache of freed ones (here
// the block just filled and freed), large ones from its bins or the system.
TEST(SystemInfo, NewBuffersAreZeroedAfterDirtyFrees) {
  for (const int64_t bytes : {int64_t{1}, int64_t{100}, int64_t{1024}, int64_t{4096}, int64_t{4097},
                              int64_t{1} << 20}) {
    // The second and third rounds may get back the block that the round before filled with 0xA5.
    for (int round = 0; round < 3; ++round) {
      uint8_t* buffer = nullptr;
      int64_t size = 0;
      ResizeBuffer(bytes, buffer, size, false);
      ASSERT_NE(buffer, nullptr);
      ASSERT_EQ(size, bytes);
      int64_t nonzero = 0;
      for (int64_t i = 0; i < bytes; ++i) nonzero += buffer[i] != 0 ? 1 : 0;
      EXPECT_EQ(nonzero, 0) << bytes << " bytes, round " << round;
      std::memset(buffer, 0xA5, static_cast<size_t>(bytes));
      FreeMemAndNil(buffer);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
