// Byte-range locks and sharing between processes (fork) and between handles of one process.
#include "db/lib/file_locks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "db/lib/error_mapping.h"
#include "db/lib/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// The value is 2^63 - 2, one below the largest signed 64-bit number. A one-byte lock here is
// granted below, while one that starts a byte higher is refused.
constexpr uint64_t kTopOffset = (uint64_t{1} << 63) - 2;

// Each test gets a ten-byte file of its own. A test with a second process calls Child, then
// ReadAnswers, then Reap: the answers on the pipe prove that the child has finished its opens and
// locks. child_pipe_ holds one descriptor, so ReadAnswers has to drain and close it before the
// next Child call overwrites it.
class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "table.dat";
    std::ofstream(path_) << "0123456789";
  }

  // Runs `body` in a child process with a layer of its own. The child reports each answer as one byte ('1' true,
  // '0' false) on a pipe, then waits for the parent to read them unless `linger` is false. Returns the child's id.
  pid_t Child(const std::function<std::string(TZODAVEPosixOSLayer&)>& body, bool linger) {
    int to_parent[2];
    EXPECT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(to_parent[0]);
      TZODAVEPosixOSLayer layer;
      const std::string answers = body(layer);
      // The child leaves through _exit and does not return: that would run the rest of the test a
      // second time and destroy the child's copy of dir_, removing the folder the parent still
      // uses.
      if (write(to_parent[1], answers.data(), answers.size()) < 0) _exit(2);
      close(to_parent[1]);
      if (linger) for (;;) pause();
      _exit(0);
    }
    // With the parent's copy of the write end still open, read would never report end of file, and
    // ReadAnswers would hang on a child that died early.
    close(to_parent[1]);
    child_pipe_ = to_parent[0];
    return pid;
  }

  std::string ReadAnswers(size_t n) {
    std::string answers(n, '?');
    size_t done = 0;
    while (done < n) {
      const ssize_t r = read(child_pipe_, answers.data() + done, n - done);
      // A pipe may deliver fewer bytes than asked, so the loop goes on from done; end of file (0)
      // or an error (-1) ends it early.
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    close(child_pipe_);
    return answers;
  }

  static void Reap(pid_t pid, bool kill_it) {
    if (kill_it) kill(pid, SIGKILL);
    int status = 0;
    // Once this returns the child has ended and the kernel has closed its descriptors, so a lock
    // attempt that follows does not race with its exit. A lingering child must be killed first, or
    // the wait never ends.
    waitpid(pid, &status, 0);
  }

  test_support::TempDir dir_{"orvelle-file-locks"};  // A private folder per test, removed after it.
  std::string path_;
  int child_pipe_ = -1;
};

TEST_F(FileLocksTest, HandlesOfOneProcessContend) {
  TZODAVEPosixOSLayer layer;
  const auto a = layer.OpenDiskFile(path_, false, false, false, false);
  const auto b = layer.OpenDiskFile(path_, false, false, false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);

  struct Step { TZODAVEFileHandle handle; bool lock; uint64_t offset, length; bool expected; const char* what; };
  // The rows run in order and build on the locks left by earlier ones. With 100..109 held,
  // 105..114 overlaps and is refused, but 110..114 and 90..99 merely touch it and are granted.
  // Unlocking needs the same handle, offset and length as the lock.
  const Step steps[] = {
      {a, true, 100, 10, true, "first lock"},
      {b, true, 105, 10, false, "overlap through another handle"},
      {a, true, 105, 2, false, "second lock through the same handle"},
      {a, true, 100, 10, false, "the same range again through the same handle"},
      {a, true, 110, 5, true, "adjacent range after"},
      {b, true, 90, 10, true, "adjacent range before, other handle"},
      {a, false, 100, 5, false, "unlock of a range never locked as such"},
      {b, false, 100, 10, false, "unlock of another handle's range"},
      {a, false, 100, 10, true, "unlock exactly"},
      {b, true, 100, 10, true, "now free for the other handle"},
      {a, true, kTopOffset, 1, true, "the last lockable byte"},
      {b, true, kTopOffset, 1, false, "the last lockable byte is held"},
      {a, true, kTopOffset + 1, 1, false, "the sharing byte is no range"},
      {a, true, 0, 0, false, "empty range"},
      {a, true, 1000, UINT64_MAX, false, "range beyond the end"},
  };
  for (const Step& s : steps) {
    const bool ok = s.lock ? layer.LockFileRegion(s.handle, s.offset, s.length)
                           : layer.UnlockFileRegion(s.handle, s.offset, s.length);
    EXPECT_EQ(ok, s.expected) << s.what;
  }
  // At this point a still holds 110..114 and the top byte; b can take both below only because this
  // close drops them.
  EXPECT_TRUE(layer.CloseDiskFile(a));
  EXPECT_TRUE(layer.LockFileRegion(b, 110, 5)) << "closing releases the handle's locks";
  EXPECT_TRUE(layer.LockFileRegion(b, kTopOffset, 1));
  EXPECT_TRUE(layer.CloseDiskFile(b));
  EXPECT_FALSE(layer.LockFileRegion(b, 0, 1));
  EXPECT_EQ(LastOSError(), EBADF);
}

TEST_F(FileLocksTest, LocksBetweenProcesses) {
  // The child locks [0, 10) and the top byte, answers whether it can lock [20, 5) after the parent did, and waits.
  TZODAVEPosixOSLayer layer;
  const auto mine = layer.OpenDiskFile(path_, false, false, false, false);
  ASSERT_NE(mine, kInvalidFileHandle);
  ASSERT_TRUE(layer.LockFileRegion(mine, 20, 5));
  const pid_t pid = Child(
      [&](TZODAVEPosixOSLayer& child) {
        const auto h = child.OpenDiskFile(path_, false, false, false, false);
        std::string answers;
        answers += h != kInvalidFileHandle ? '1' : '0';
        answers += child.LockFileRegion(h, 0, 10) ? '1' : '0';
        answers += child.LockFileRegion(h, kTopOffset, 1) ? '1' : '0';
        answers += child.LockFileRegion(h, 22, 1) ? '1' : '0';  // Held by the parent.
        answers += child.LockFileRegion(h, 25, 1) ? '1' : '0';  // Adjacent to the parent's range.
        return answers;
      },
      true);
  // The 0 is the fourth answer: byte 22 lies in the parent's 20..24. Having read the last answer,
  // the parent knows that the child's locks are in place.
  EXPECT_EQ(ReadAnswers(5), "11101");
  EXPECT_FALSE(layer.LockFileRegion(mine, 5, 1));
  EXPECT_FALSE(layer.LockFileRegion(mine, kTopOffset, 1));
  EXPECT_TRUE(layer.LockFileRegion(mine, 10, 10));
  // The holder dies: the kernel releases its locks.
  Reap(pid, true);
  EXPECT_TRUE(layer.LockFileRegion(mine, 5, 1));
  EXPECT_TRUE(layer.LockFileRegion(mine, kTopOffset, 1));
  EXPECT_TRUE(layer.CloseDiskFile(mine));
}

TEST_F(FileLocksTest, ExclusiveOpensBetweenProcesses) {
  TZODAVEPosixOSLayer layer;
  const auto exclusive = layer.OpenDiskFile(path_, false, true, false, false);
  ASSERT_NE(exclusive, kInvalidFileHandle);
  // Another handle of this process is refused too.
  EXPECT_EQ(layer.OpenDiskFile(path_, true, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);

  pid_t pid = Child(
      [&](TZODAVEPosixOSLayer& child) {
        std::string answers;
        answers += child.OpenDiskFile(path_, false, false, false, false) != kInvalidFileHandle ? '1' : '0';
        answers += child.OpenDiskFile(path_, true, true, false, false) != kInvalidFileHandle ? '1' : '0';
        // A create finds the file held: it must fail and leave the content alone.
        answers += child.CreateDiskFile(path_, false, false) != kInvalidFileHandle ? '1' : '0';
        answers += LastOSError() == EBUSY ? '1' : '0';
        return answers;
      },
      false);
  EXPECT_EQ(ReadAnswers(4), "0001");
  Reap(pid, false);
  char content[16] = {};
  // Asking for 15 of 16 zeroed bytes leaves a terminator for the string comparison. A result of 10
  // shows that the refused create did not truncate the file.
  ASSERT_EQ(layer.ReadDiskFile(exclusive, content, 15), 10);
  EXPECT_STREQ(content, "0123456789");
  EXPECT_TRUE(layer.CloseDiskFile(exclusive));

  // Shared opens admit each other but not an exclusive one.
  const auto shared = layer.OpenDiskFile(path_, true, false, false, false);
  ASSERT_NE(shared, kInvalidFileHandle);
  pid = Child(
      [&](TZODAVEPosixOSLayer& child) {
        std::string answers;
        answers += child.OpenDiskFile(path_, false, false, false, false) != kInvalidFileHandle ? '1' : '0';
        // The handle from the line before is still open, so this exclusive open meets two shared
        // ones: the parent's and the child's own.
        answers += child.OpenDiskFile(path_, false, true, false, false) != kInvalidFileHandle ? '1' : '0';
        return answers;
      },
      false);
  EXPECT_EQ(ReadAnswers(2), "10");
  Reap(pid, false);
  EXPECT_TRUE(layer.CloseDiskFile(shared));

  // Free again: a create empties the file.
  const auto created = layer.CreateDiskFile(path_, false, false);
  ASSERT_NE(created, kInvalidFileHandle);
  EXPECT_EQ(layer.DiskFileSize(created), 0);
  EXPECT_TRUE(layer.CloseDiskFile(created));
}

TEST(LockRanges, OverlapAndExactRemoval) {
  TZODAVELockRanges ranges;
  EXPECT_TRUE(ranges.Empty());
  ranges.Add(10, 5);  // 10..14
  EXPECT_TRUE(ranges.Overlaps(14, 1));
  EXPECT_TRUE(ranges.Overlaps(0, 11));
  EXPECT_FALSE(ranges.Overlaps(15, 3));
  EXPECT_FALSE(ranges.Overlaps(0, 10));
  // The offset matches but the length is 4 instead of 5: nothing is removed, so the exact call
  // after it still succeeds.
  EXPECT_FALSE(ranges.RemoveExact(10, 4));
  EXPECT_TRUE(ranges.RemoveExact(10, 5));
  EXPECT_TRUE(ranges.Empty());
}

}  // namespace
}  // namespace orvelle::db
