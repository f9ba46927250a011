// Byte-range locks and sharing between processes (fork) and between handles of one process.
#include "db/lib/os/file_locks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

constexpr uint64_t kTopOffset = (uint64_t{1} << 63) - 2;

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
      if (write(to_parent[1], answers.data(), answers.size()) < 0) _exit(2);
      close(to_parent[1]);
      if (linger) for (;;) pause();
      _exit(0);
    }
    close(to_parent[1]);
    child_pipe_ = to_parent[0];
    return pid;
  }

  std::string ReadAnswers(size_t n) {
    std::string answers(n, '?');
    size_t done = 0;
    while (done < n) {
      const ssize_t r = read(child_pipe_, answers.data() + done, n - done);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    close(child_pipe_);
    return answers;
  }

  static void Reap(pid_t pid, bool kill_it) {
    if (kill_it) kill(pid, SIGKILL);
    int status = 0;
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
  EXPECT_TRUE(layer.CloseDiskFile(a));
  EXPECT_TRUE(layer.LockFileRegion(b, 110, 5)) << "closing releases the handle's locks";
  EXPECT_TRUE(layer.LockFileRegion(b, kTopOffset, 1));
  EXPECT_TRUE(layer.CloseDiskFile(b));
  EXPECT_FALSE(layer.LockFileRegion(b, 0, 1));
  EXPECT_EQ(LastOSError(), EBADF);
}

// FileRegionHeld tells a range one handle holds (a holder in this process, whose release comes through the layer)
// from one held by another handle or process; the fault layer answers as the layer below it.
TEST_F(FileLocksTest, ARangeHeldThroughAHandleIsKnownToThatHandleOnly) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  const auto a = posix.OpenDiskFile(path_, false, false, false, false);
  const auto b = posix.OpenDiskFile(path_, false, false, false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);
  ASSERT_TRUE(posix.LockFileRegion(a, 100, 10));
  ASSERT_TRUE(posix.LockFileRegion(b, 200, 1));
  ASSERT_TRUE(posix.LockFileRegion(a, kTopOffset, 1));

  struct Ask { TZODAVEFileHandle handle; uint64_t offset, length; bool expected; const char* what; };
  const Ask asks[] = {
      {a, 100, 10, true, "exactly the held range"},
      {a, 109, 5, true, "its last byte"},
      {a, 50, 51, true, "its first byte"},
      {a, 0, 1000, true, "a range around it"},
      {a, 110, 90, false, "the bytes after it up to the other handle's"},
      {a, 90, 10, false, "the bytes just before it"},
      {a, 200, 1, false, "a range the other handle holds"},
      {b, 100, 10, false, "a range the first handle holds, asked through the other"},
      {b, 150, 100, true, "around the other handle's byte"},
      {a, kTopOffset, 1, true, "the last lockable byte"},
      {a, 100, 0, false, "an empty range"},
      {a, 100, UINT64_MAX, false, "a range beyond the end"},
      {kInvalidFileHandle, 100, 10, false, "no handle"},
  };
  for (const Ask& q : asks) {
    EXPECT_EQ(posix.FileRegionHeld(q.handle, q.offset, q.length), q.expected) << q.what;
    EXPECT_EQ(fault.FileRegionHeld(q.handle, q.offset, q.length), q.expected) << q.what << " (fault layer)";
  }
  ASSERT_TRUE(posix.UnlockFileRegion(a, 100, 10));
  EXPECT_FALSE(posix.FileRegionHeld(a, 100, 10)) << "released";
  EXPECT_TRUE(posix.CloseDiskFile(b));
  EXPECT_FALSE(posix.FileRegionHeld(b, 200, 1)) << "closed";
  EXPECT_TRUE(posix.FileRegionHeld(a, kTopOffset, 1));
  EXPECT_TRUE(posix.CloseDiskFile(a));
}

// A run of ranges is taken whole or not at all: refused while another handle holds any byte of it (nothing taken
// then), and, once taken, each of its ranges is a lock of its own that is released alone or in runs.
TEST_F(FileLocksTest, ARunOfRangesIsTakenWholeOrNotAtAll) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  const auto a = posix.OpenDiskFile(path_, false, false, false, false);
  const auto b = posix.OpenDiskFile(path_, false, false, false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);
  for (TZODAVEOSLayer* layer : std::vector<TZODAVEOSLayer*>{&posix, &fault}) {
    SCOPED_TRACE(layer == &posix ? "posix layer" : "fault layer");
    for (const uint64_t held : {100, 105, 109}) {  // The first, a middle and the last byte of the run.
      ASSERT_TRUE(posix.LockFileRegion(b, held, 1));
      EXPECT_FALSE(layer->LockFileRegions(a, 100, 1, 10)) << held;
      EXPECT_EQ(LastOSError(), EAGAIN);
      EXPECT_FALSE(posix.FileRegionHeld(a, 0, 1000)) << "nothing of the run is taken";
      ASSERT_TRUE(posix.UnlockFileRegion(b, held, 1));
    }
    ASSERT_TRUE(layer->LockFileRegions(a, 100, 1, 10));
    for (uint64_t byte = 100; byte < 110; ++byte) EXPECT_FALSE(posix.LockFileRegion(b, byte, 1)) << byte;
    EXPECT_TRUE(posix.LockFileRegion(b, 99, 1));
    EXPECT_TRUE(posix.LockFileRegion(b, 110, 1));
    EXPECT_FALSE(layer->LockFileRegions(a, 95, 1, 6)) << "overlaps its own run";
    EXPECT_EQ(LastOSError(), EAGAIN);
    EXPECT_FALSE(layer->LockFileRegions(a, 200, 1, 0));
    EXPECT_EQ(LastOSError(), EINVAL);
    EXPECT_FALSE(posix.UnlockFileRegion(a, 100, 2)) << "two of its ranges are no range";
    EXPECT_TRUE(posix.UnlockFileRegion(a, 103, 1));
    EXPECT_TRUE(posix.LockFileRegion(b, 103, 1)) << "that byte alone is free";
    EXPECT_FALSE(posix.LockFileRegion(b, 104, 1));
    EXPECT_TRUE(posix.UnlockFileRegions(a, 104, 1, 6));
    EXPECT_TRUE(posix.UnlockFileRegions(a, 100, 1, 3));
    EXPECT_FALSE(posix.FileRegionHeld(a, 0, 1000));
    for (const uint64_t byte : {99, 103, 110}) ASSERT_TRUE(posix.UnlockFileRegion(b, byte, 1));
    // Runs of longer ranges, next to each other.
    ASSERT_TRUE(layer->LockFileRegions(a, 300, 4, 3));
    EXPECT_TRUE(posix.UnlockFileRegion(a, 304, 4));
    EXPECT_TRUE(posix.LockFileRegion(b, 304, 4));
    EXPECT_FALSE(posix.LockFileRegion(b, 311, 1));
    EXPECT_TRUE(posix.UnlockFileRegion(a, 300, 4));
    EXPECT_TRUE(posix.UnlockFileRegion(a, 308, 4));
    ASSERT_TRUE(posix.UnlockFileRegion(b, 304, 4));
  }
  fault.SetRefuseLocks(true);
  EXPECT_FALSE(fault.LockFileRegions(a, 100, 1, 10));
  EXPECT_FALSE(posix.FileRegionHeld(a, 0, 1000));
  EXPECT_TRUE(posix.CloseDiskFile(a));
  EXPECT_TRUE(posix.CloseDiskFile(b));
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
  EXPECT_FALSE(ranges.RemoveExact(10, 4));
  EXPECT_TRUE(ranges.RemoveExact(10, 5));
  EXPECT_TRUE(ranges.Empty());
}

TEST(LockRanges, EntriesGivenBackAreMadeAgainWhereverTheNextRangeLies) {
  // Each row removes or adds ranges, so that an entry removed (a range given back, a run whose gap closes) serves
  // the next one made (a range elsewhere, another length, the upper part of a split run); after each row the
  // held ranges and entries are counted and each range held is found exactly and no byte beside it.
  enum class Op { kAdd, kRemove };
  struct Row {
    Op op;
    uint64_t offset;
    uint64_t length;
    size_t count;    // Held ranges after the row.
    size_t entries;  // Entries after the row.
  };
  const Row rows[] = {
      {Op::kAdd, 100, 1, 1, 1},         {Op::kRemove, 100, 1, 0, 0},      {Op::kAdd, 5, 4, 1, 1},
      {Op::kRemove, 5, 4, 0, 0},        {Op::kAdd, kTopOffset, 1, 1, 1},  {Op::kAdd, 300, 1, 2, 2},
      {Op::kAdd, 301, 1, 3, 2},         {Op::kAdd, 303, 1, 4, 3},         {Op::kAdd, 302, 1, 5, 2},
      {Op::kRemove, 301, 1, 4, 3},      {Op::kRemove, 300, 1, 3, 2},      {Op::kAdd, 50, 8, 4, 3},
      {Op::kRemove, kTopOffset, 1, 3, 2}, {Op::kAdd, 0, 2, 4, 3},       {Op::kRemove, 303, 1, 3, 3},
      {Op::kAdd, 301, 1, 4, 3},         {Op::kRemove, 302, 1, 3, 3},      {Op::kAdd, 2, 2, 4, 3},
  };
  TZODAVELockRanges ranges;
  std::vector<std::pair<uint64_t, uint64_t>> held;  // The model: offset and length of each held range.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    if (row.op == Op::kAdd) {
      ASSERT_FALSE(ranges.Overlaps(row.offset, row.length));
      ranges.Add(row.offset, row.length);
      held.emplace_back(row.offset, row.length);
    } else {
      ASSERT_TRUE(ranges.RemoveExact(row.offset, row.length));
      std::erase(held, std::make_pair(row.offset, row.length));
    }
    EXPECT_EQ(ranges.Count(), row.count);
    EXPECT_EQ(ranges.Entries(), row.entries);
    ASSERT_EQ(held.size(), row.count);
    for (const auto& [offset, length] : held) {
      EXPECT_TRUE(ranges.Overlaps(offset, 1)) << offset;
      EXPECT_TRUE(ranges.Overlaps(offset + length - 1, 1)) << offset;
      EXPECT_FALSE(ranges.RemoveExact(offset, length + 1)) << offset;
    }
    for (const uint64_t byte : {uint64_t{4}, uint64_t{49}, uint64_t{58}, uint64_t{99}, uint64_t{101}, uint64_t{299},
                                uint64_t{304}, kTopOffset - 1}) {
      const bool in_model = std::any_of(held.begin(), held.end(), [byte](const auto& range) {
        return byte >= range.first && byte < range.first + range.second;
      });
      EXPECT_EQ(ranges.Overlaps(byte, 1), in_model) << byte;
    }
  }
  for (const auto& [offset, length] : held) EXPECT_TRUE(ranges.RemoveExact(offset, length)) << offset;
  EXPECT_TRUE(ranges.Empty());
  EXPECT_EQ(ranges.Count(), 0u);
}

TEST(LockRanges, OrderedRangesAgainstTheirNeighbours) {
  // Held throughout: [100, 110), [200, 201), [300, 400) and the last lockable byte; each row asks about one range
  // next to them. Rows with `add` hold the range afterwards, until a later row removes it.
  enum class Op { kOverlaps, kAdd, kRemove };
  struct Row {
    const char* name;
    Op op;
    uint64_t offset, length;
    bool expected;  // Overlaps: overlapping; Remove: removed (Add always holds).
  };
  const Row rows[] = {
      {"adjacent before", Op::kOverlaps, 90, 10, false},
      {"adjacent after", Op::kOverlaps, 110, 5, false},
      {"between two, touching both", Op::kOverlaps, 110, 90, false},
      {"overlapping the start", Op::kOverlaps, 95, 6, true},
      {"overlapping the end", Op::kOverlaps, 109, 5, true},
      {"containing one", Op::kOverlaps, 50, 500, true},
      {"contained in one", Op::kOverlaps, 350, 10, true},
      {"the same range", Op::kOverlaps, 300, 100, true},
      {"a single held byte", Op::kOverlaps, 200, 1, true},
      {"from 0 to just before the first", Op::kOverlaps, 0, 100, false},
      {"the top byte", Op::kOverlaps, kTopOffset, 1, true},
      {"just below the top byte", Op::kOverlaps, 400, kTopOffset - 400, false},
      {"fill the gap before", Op::kAdd, 0, 100, true},
      {"fill the gap between", Op::kAdd, 110, 90, true},
      {"now everything up to 200 is held", Op::kOverlaps, 199, 1, true},
      {"a part of a held range", Op::kRemove, 300, 50, false},
      {"a longer range from a held start", Op::kRemove, 300, 101, false},
      {"two held ranges at once", Op::kRemove, 100, 100, false},
      {"a range never held", Op::kRemove, 500, 1, false},
      {"exactly a held range", Op::kRemove, 110, 90, true},
      {"the removed range is free", Op::kOverlaps, 110, 90, false},
      {"the range before it is still held", Op::kOverlaps, 109, 2, true},
      {"the same range once more", Op::kRemove, 110, 90, false},
  };
  TZODAVELockRanges ranges;
  ranges.Add(300, 100);
  ranges.Add(kTopOffset, 1);
  ranges.Add(100, 10);
  ranges.Add(200, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch (row.op) {
      case Op::kOverlaps: EXPECT_EQ(ranges.Overlaps(row.offset, row.length), row.expected); break;
      case Op::kAdd:
        ASSERT_FALSE(ranges.Overlaps(row.offset, row.length));
        ranges.Add(row.offset, row.length);
        break;
      case Op::kRemove: EXPECT_EQ(ranges.RemoveExact(row.offset, row.length), row.expected); break;
    }
  }
  EXPECT_EQ(ranges.Count(), 5u);
}

TEST(LockRanges, AdjacentRangesOfOneLengthShareAnEntryAndStayLocksOfTheirOwn) {
  // Held before the rows: single bytes 10..19 taken from the top down (one run), [20, 22) and [22, 24) (a run of
  // length 2 next to it), and byte 30. Each row acts, then the counts of held ranges and entries are checked.
  enum class Op { kAdd, kRemove, kRemoveRun, kOverlaps };
  struct Row {
    const char* name;
    Op op;
    uint64_t offset, length, count;
    bool expected;  // Remove, RemoveRun: removed; Overlaps: overlapping (Add always holds).
    size_t ranges, entries;
  };
  const Row rows[] = {
      {"the starting state", Op::kOverlaps, 19, 1, 1, true, 13, 3},
      {"a part of a run's range", Op::kRemove, 20, 1, 1, false, 13, 3},
      {"a range over two of a run", Op::kRemove, 20, 4, 1, false, 13, 3},
      {"a run across lengths", Op::kRemoveRun, 18, 1, 3, false, 13, 3},
      {"a run past a run's end", Op::kRemoveRun, 12, 1, 9, false, 13, 3},
      {"a run not aligned to its ranges", Op::kRemoveRun, 21, 2, 1, false, 13, 3},
      {"the middle of a run", Op::kRemove, 14, 1, 1, true, 12, 4},
      {"its gap is free", Op::kOverlaps, 14, 1, 1, false, 12, 4},
      {"its neighbours are held", Op::kOverlaps, 13, 1, 1, true, 12, 4},
      {"a run from the bottom", Op::kRemoveRun, 10, 1, 3, true, 9, 4},
      {"those are free", Op::kOverlaps, 10, 3, 1, false, 9, 4},
      {"the gap closed again joins both sides", Op::kAdd, 14, 1, 1, true, 10, 3},
      {"a byte just below a run joins it", Op::kAdd, 12, 1, 1, true, 11, 3},
      {"a run from the top", Op::kRemoveRun, 17, 1, 3, true, 8, 3},
      {"a whole run of length 2", Op::kRemoveRun, 20, 2, 2, true, 6, 2},
      {"a range of another length next to a run", Op::kAdd, 17, 3, 1, true, 7, 3},
      {"the byte run but its first", Op::kRemoveRun, 13, 1, 4, true, 3, 3},
      {"exactly a held range", Op::kRemove, 17, 3, 1, true, 2, 2},
      {"a single byte as a run of one", Op::kRemoveRun, 30, 1, 1, true, 1, 1},
  };
  TZODAVELockRanges ranges;
  for (uint64_t byte = 19; byte >= 10; --byte) ranges.Add(byte, 1);
  ranges.Add(22, 2);
  ranges.Add(20, 2);
  ranges.Add(30, 1);
  ranges.Add(kTopOffset, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch (row.op) {
      case Op::kAdd:
        ASSERT_FALSE(ranges.Overlaps(row.offset, row.length));
        ranges.Add(row.offset, row.length);
        break;
      case Op::kRemove: EXPECT_EQ(ranges.RemoveExact(row.offset, row.length), row.expected); break;
      case Op::kRemoveRun: EXPECT_EQ(ranges.RemoveRun(row.offset, row.length, row.count), row.expected); break;
      case Op::kOverlaps: EXPECT_EQ(ranges.Overlaps(row.offset, row.length), row.expected); break;
    }
    // kTopOffset's byte is held throughout, in an entry of its own.
    EXPECT_EQ(ranges.Count(), row.ranges + 1);
    EXPECT_EQ(ranges.Entries(), row.entries + 1);
  }
}

// AddRun holds what Add of each of its ranges would: the same counts and entries beside every neighbour, and each
// range of the run is removed alone.
TEST(LockRanges, ARunAddedAtOnceHoldsItsRangesEachAsAdd) {
  struct Case {
    const char* name;
    uint64_t offset, length, count;
  };
  // Held before each case: single bytes 10..14 and 30..34, ranges of 2 at [40, 44), and the top byte.
  const Case cases[] = {
      {"alone", 20, 1, 5},
      {"just above a run of its length", 15, 1, 5},
      {"just below a run of its length", 25, 1, 5},
      {"closing the gap between two runs", 15, 1, 15},
      {"next to ranges of another length", 35, 1, 5},
      {"of ranges of 2 just below ranges of 2", 36, 2, 2},
      {"one range", 20, 1, 1},
      {"up to the top byte", kTopOffset - 4, 1, 4},
  };
  const auto held = [] {
    TZODAVELockRanges ranges;
    for (uint64_t byte = 10; byte < 15; ++byte) ranges.Add(byte, 1);
    for (uint64_t byte = 30; byte < 35; ++byte) ranges.Add(byte, 1);
    ranges.Add(40, 2);
    ranges.Add(42, 2);
    ranges.Add(kTopOffset, 1);
    return ranges;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVELockRanges run = held();
    TZODAVELockRanges each = held();
    ASSERT_FALSE(run.Overlaps(c.offset, c.length * c.count));
    run.AddRun(c.offset, c.length, c.count);
    for (uint64_t i = 0; i < c.count; ++i) each.Add(c.offset + i * c.length, c.length);
    EXPECT_EQ(run.Count(), each.Count());
    EXPECT_EQ(run.Entries(), each.Entries());
    EXPECT_TRUE(run.Overlaps(c.offset, 1));
    EXPECT_TRUE(run.Overlaps(c.offset + c.length * c.count - 1, 1));
    for (uint64_t i = c.count; i-- > 0;) {
      EXPECT_TRUE(run.RemoveExact(c.offset + i * c.length, c.length)) << i;
      EXPECT_FALSE(run.Overlaps(c.offset + i * c.length, c.length)) << i;
    }
    const TZODAVELockRanges before = held();
    EXPECT_EQ(run.Count(), before.Count());
    EXPECT_EQ(run.Entries(), before.Entries());
  }
}

TEST(LockRanges, ATransactionsRecordLocksCostOneEntry) {
  constexpr uint64_t kCount = 100'000;
  TZODAVELockRanges ranges;
  for (uint64_t i = 1; i <= kCount; ++i) ranges.Add(kTopOffset - i, 1);
  EXPECT_EQ(ranges.Count(), kCount);
  EXPECT_EQ(ranges.Entries(), 1u);
  EXPECT_TRUE(ranges.RemoveRun(kTopOffset - kCount, 1, kCount));
  EXPECT_TRUE(ranges.Empty());
  EXPECT_EQ(ranges.Count(), 0u);
}

TEST(LockRanges, RangesUpToTheLastByteAndRemovalByStart) {
  // In-process lock lists (in-memory files) may lock up to byte 2^64 - 1.
  constexpr uint64_t kLast = UINT64_MAX;
  TZODAVELockRanges ranges;
  for (uint64_t byte = kLast; byte >= kLast - 2; --byte) ranges.Add(byte, 1);
  ranges.Add(0, 1);  // The first byte is no neighbour of the last.
  EXPECT_EQ(ranges.Entries(), 2u);
  EXPECT_TRUE(ranges.Overlaps(kLast, 1));
  EXPECT_FALSE(ranges.Overlaps(1, 10));
  EXPECT_FALSE(ranges.RemoveStartingAt(5));
  EXPECT_TRUE(ranges.RemoveStartingAt(kLast - 1));  // The middle one: the run splits.
  EXPECT_EQ(ranges.Entries(), 3u);
  EXPECT_FALSE(ranges.Overlaps(kLast - 1, 1));
  EXPECT_TRUE(ranges.RemoveRun(kLast, 1, 1));
  EXPECT_FALSE(ranges.Overlaps(kLast - 1, 2));
  ranges.Add(kLast - 1, 2);  // Another length beside the single byte below it.
  EXPECT_EQ(ranges.Entries(), 3u);
  EXPECT_FALSE(ranges.RemoveStartingAt(kLast));  // Inside a held range, not at its start.
  EXPECT_TRUE(ranges.RemoveStartingAt(kLast - 1));
  EXPECT_TRUE(ranges.RemoveStartingAt(kLast - 2));
  EXPECT_TRUE(ranges.RemoveStartingAt(0));
  EXPECT_TRUE(ranges.Empty());
}

TEST(LockRanges, ManyRangesInReverseOrderAgainstAPlainList) {
  // A transaction's record locks: single bytes taken from the top down, as record numbers grow. Checked against
  // a plain list that scans every range.
  constexpr uint64_t kCount = 20'000;
  std::vector<std::pair<uint64_t, uint64_t>> model;
  const auto model_overlaps = [&](uint64_t offset, uint64_t length) {
    for (const auto& [first, n] : model) {
      if (offset <= first + n - 1 && first <= offset + length - 1) return true;
    }
    return false;
  };
  TZODAVELockRanges ranges;
  for (uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_FALSE(ranges.Overlaps(kTopOffset + 1 - i, 1));
    ranges.Add(kTopOffset + 1 - i, 1);
  }
  for (uint64_t i = 1; i <= kCount; ++i) model.emplace_back(kTopOffset + 1 - i, 1);
  EXPECT_EQ(ranges.Count(), kCount);
  // Release every third one (exactly), then compare the answers for ranges of all sizes across the area.
  for (uint64_t i = 1; i <= kCount; i += 3) {
    ASSERT_TRUE(ranges.RemoveExact(kTopOffset + 1 - i, 1));
    ASSERT_FALSE(ranges.RemoveExact(kTopOffset + 1 - i, 1));
  }
  std::erase_if(model, [](const auto& r) { return (kTopOffset + 1 - r.first - 1) % 3 == 0; });
  EXPECT_EQ(ranges.Count(), model.size());
  std::mt19937_64 random(7);
  for (int probe = 0; probe < 2'000; ++probe) {
    const uint64_t length = 1 + random() % 4;
    const uint64_t offset = kTopOffset - kCount - 5 + random() % (kCount + 2);
    SCOPED_TRACE(offset);
    ASSERT_EQ(ranges.Overlaps(offset, length), model_overlaps(offset, length));
  }
  // A range over the whole area, as a table lock would be, overlaps; below it nothing does.
  EXPECT_TRUE(ranges.Overlaps(kTopOffset + 1 - kCount, kCount));
  EXPECT_FALSE(ranges.Overlaps(0, kTopOffset + 1 - kCount));
}

}  // namespace
}  // namespace orvelle::db
