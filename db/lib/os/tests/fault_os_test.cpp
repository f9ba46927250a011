// The fault-injecting layer: a failed write, a failed flush, a refused lock and lost unsynced data, on request.
#include "db/lib/os/fault_os.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/os_misc.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// Puts the fault-injecting layer on top of a real POSIX layer and checks both what its calls
// report and what the files then hold. A typical test arms a fault, makes calls through os_, and
// compares return values, LastOSError and the call log. File content is checked with Read, and
// many files are prepared with std::ofstream; neither is given os_, so they add nothing to its
// counts or log and meet no armed fault. Armed faults, counters, log and clock live in os_, which
// is new for each test, but within one test they carry over from step to step.
class FaultOSTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Read(const std::string& name) const { return test_support::ReadFileBytes(Path(name)); }

  // Must stay above os_: members are built in the order of declaration, and os_ is constructed
  // from this layer.
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer os_{posix_};
  test_support::TempDir dir_{"orvelle-fault-os"};  // A private folder per test, removed after it.
};

TEST_F(FaultOSTest, FailsTheNthWriteAndFlush) {
  const auto h = os_.CreateDiskFile(Path("w.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // Counts writes: the first passes, the second returns -1, and the third passes again because the
  // fault is used up.
  os_.FailWriteAt(2);
  EXPECT_EQ(os_.WriteDiskFile(h, "aa", 2), 2);
  EXPECT_EQ(os_.WriteDiskFile(h, "bb", 2), -1);
  EXPECT_EQ(LastOSError(), EIO);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSUNKNOWN);
  EXPECT_EQ(os_.WriteDiskFile(h, "cc", 2), 2);  // Only once.
  os_.FailFlushAt(1);
  EXPECT_FALSE(os_.FlushDiskFile(h));
  EXPECT_TRUE(os_.FlushDiskFile(h));
  // Failed calls count too: three writes of which one failed, two flushes of which one failed.
  EXPECT_EQ(os_.WriteCount(), 3);
  EXPECT_EQ(os_.FlushCount(), 2);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  // The failed write left no bytes and did not move the file position, so "cc" lands directly
  // after "aa".
  EXPECT_EQ(Read("w.dat"), "aacc");
}

TEST_F(FaultOSTest, RefusesLocksAndOpens) {
  const auto h = os_.CreateDiskFile(Path("l.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // A switch rather than a countdown: locks are refused until it is set back to false.
  os_.SetRefuseLocks(true);
  EXPECT_FALSE(os_.LockFileRegion(h, 0, 10));
  os_.SetRefuseLocks(false);
  EXPECT_TRUE(os_.LockFileRegion(h, 0, 10));
  EXPECT_TRUE(os_.CloseDiskFile(h));
  os_.SetRefuseOpens(true);
  EXPECT_EQ(os_.OpenDiskFile(Path("l.dat"), false, false, false, false), kInvalidFileHandle);
  // The file exists, so this code comes from the refusal; a missing file would give
  // ZODAVE_OSENOENT.
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);
}

// The call before an open sees the file as it is at that instant, before the open, and only opens call it.
TEST_F(FaultOSTest, RunsTheCallBeforeEveryOpen) {
  std::vector<std::string> seen;
  // Uses Read and not os_ to look at the file, so the callback does not open through the layer
  // that is calling it.
  os_.SetBeforeOpen([&](const std::string& path) { seen.push_back(path + " " + Read("o.dat")); });
  const auto made = os_.CreateDiskFile(Path("o.dat"), false, false);
  ASSERT_NE(made, kInvalidFileHandle);
  EXPECT_EQ(os_.WriteDiskFile(made, "first", 5), 5);
  EXPECT_TRUE(os_.CloseDiskFile(made));
  const auto opened = os_.OpenDiskFile(Path("o.dat"), /*read_only=*/true, false, false, false);
  EXPECT_NE(opened, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(opened));
  os_.SetRefuseOpens(true);  // A refused open is called before as well.
  EXPECT_EQ(os_.OpenDiskFileNoFollow(Path("o.dat"), false, false), kInvalidFileHandle);
  os_.SetRefuseOpens(false);
  // An empty function removes the callback, so the open below adds nothing to `seen`.
  os_.SetBeforeOpen({});
  const auto quiet = os_.OpenDiskFile(Path("o.dat"), false, false, false, false);
  EXPECT_NE(quiet, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(quiet));
  // Two entries for four calls: the read-only open and the refused one. The create ran with the
  // callback set and added none, and the last open came after its removal.
  EXPECT_EQ(seen, (std::vector<std::string>{Path("o.dat") + " first", Path("o.dat") + " first"}));
}

TEST_F(FaultOSTest, DropsWhatWasNotSynced) {
  // Written around the layer, so "before" is content that was there before os_ first saw the file.
  std::ofstream(Path("existing.dat")) << "before";
  const auto a = os_.OpenDiskFile(Path("existing.dat"), false, false, false, false);
  const auto b = os_.CreateDiskFile(Path("new.dat"), false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);
  // "synced" has six bytes like "before", so it replaces the old content completely and the flush
  // makes it the state to return to.
  EXPECT_EQ(os_.WriteDiskFile(a, "synced", 6), 6);
  EXPECT_TRUE(os_.FlushDiskFile(a));
  EXPECT_EQ(os_.WriteDiskFile(a, " and lost", 9), 9);
  EXPECT_EQ(os_.WriteDiskFile(b, "never synced", 12), 12);
  // Unsynced writes do reach the real file at once; only DropUnsyncedData takes them away again.
  EXPECT_EQ(Read("existing.dat"), "synced and lost");
  // Called while both handles are open, as in a crash. The 15 bytes of existing.dat go back to the
  // 6 flushed ones, and new.dat, never flushed, goes back to nothing.
  os_.DropUnsyncedData();
  EXPECT_TRUE(os_.CloseDiskFile(a));
  EXPECT_TRUE(os_.CloseDiskFile(b));
  EXPECT_EQ(Read("existing.dat"), "synced");
  EXPECT_EQ(Read("new.dat"), "");

  // A file opened and never written keeps its content.
  std::ofstream(Path("untouched.dat")) << "keep";
  const auto c = os_.OpenDiskFile(Path("untouched.dat"), true, false, false, false);
  ASSERT_NE(c, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(c));
  os_.DropUnsyncedData();
  EXPECT_EQ(Read("untouched.dat"), "keep");
}

TEST_F(FaultOSTest, FailsTheNthCallOfAKindWithAChosenErrno) {
  struct Case {
    const char* name;
    TZODAVEOSCall kind;
    int error_number;
    uint16_t engine_code;
  };
  // The errno is free to choose and need not fit the real state: the open fails with ENOENT
  // although k.dat exists. The engine code is what the normal mapping makes of that errno, such as
  // EXDEV to ZODAVE_OSENOTSAM.
  const Case cases[] = {
      {"open", TZODAVEOSCall::kOpen, ENOENT, ZODAVE_OSENOENT},
      {"create", TZODAVEOSCall::kCreate, EMFILE, ZODAVE_OSEMFILE},
      {"read", TZODAVEOSCall::kRead, EIO, ZODAVE_OSUNKNOWN},
      {"write", TZODAVEOSCall::kWrite, ENOSPC, ZODAVE_OSUNKNOWN},
      {"flush", TZODAVEOSCall::kFlush, EIO, ZODAVE_OSUNKNOWN},
      {"truncate", TZODAVEOSCall::kTruncate, EROFS, ZODAVE_OSEACCES},
      {"rename", TZODAVEOSCall::kRename, EXDEV, ZODAVE_OSENOTSAM},
      {"delete", TZODAVEOSCall::kDelete, EACCES, ZODAVE_OSEACCES},
      {"lock", TZODAVEOSCall::kLock, EAGAIN, ZODAVE_OSUNKNOWN},
  };
  // One call of the kind on a fresh file: true when it succeeded.
  const auto call = [&](TZODAVEOSCall kind) {
    std::ofstream(Path("k.dat")) << "abc";
    // Every kind goes through this open, which does not disturb the countdown, as FailCallAt
    // counts calls of its own kind only.
    const auto h = os_.OpenDiskFile(Path("k.dat"), false, false, false, false);
    // For kOpen the open itself is the answer. After a failure there is no handle, and && then
    // skips the close.
    if (kind == TZODAVEOSCall::kOpen) return h != kInvalidFileHandle && os_.CloseDiskFile(h);
    EXPECT_NE(h, kInvalidFileHandle);
    bool ok = false;
    char buffer[4];
    switch (kind) {
      case TZODAVEOSCall::kCreate: {
        const auto created = os_.CreateDiskFile(Path("n.dat"), false, false);
        ok = created != kInvalidFileHandle;
        if (ok) os_.CloseDiskFile(created);
        break;
      }
      case TZODAVEOSCall::kRead: ok = os_.ReadDiskFile(h, buffer, 3) == 3; break;
      case TZODAVEOSCall::kWrite: ok = os_.WriteDiskFile(h, "x", 1) == 1; break;
      case TZODAVEOSCall::kFlush: ok = os_.FlushDiskFile(h); break;
      case TZODAVEOSCall::kTruncate: ok = os_.TruncateDiskFile(h); break;
      // The close below releases this lock, so the next call can take the same byte again.
      case TZODAVEOSCall::kLock: ok = os_.LockFileRegion(h, 0, 1); break;
      default: break;
    }
    // Kept across the close, which could replace the last error that the caller checks; the final
    // branch puts it back. Rename and delete run after the close, so their own error is already
    // the latest.
    const int error = LastOSError();
    os_.CloseDiskFile(h);
    if (kind == TZODAVEOSCall::kRename) {
      ok = os_.RenameDiskFile(Path("k.dat"), Path("r.dat"));
      // Renamed back with the standard library, because a second RenameDiskFile would count
      // towards the fault.
      if (ok) std::filesystem::rename(Path("r.dat"), Path("k.dat"));
    } else if (kind == TZODAVEOSCall::kDelete) {
      ok = os_.DeleteDiskFile(Path("k.dat"));
    } else {
      SetLastOSError(error);
    }
    return ok;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed for the second call, so the three calls below must succeed, fail and succeed.
    os_.FailCallAt(c.kind, 2, c.error_number);
    EXPECT_TRUE(call(c.kind));
    EXPECT_FALSE(call(c.kind));
    EXPECT_EQ(LastOSError(), c.error_number);
    EXPECT_EQ(OSErrorToEngineCode(), c.engine_code);
    EXPECT_TRUE(call(c.kind));  // Only once.
  }
  EXPECT_EQ(Read("k.dat").substr(0, 3), "abc");  // A refused rename or delete did nothing.
}

TEST_F(FaultOSTest, StopPointsEndWritingAsADeadProcessWould) {
  struct Case {
    const char* name;
    TZODAVEStopMode mode;
    int32_t stopping_write_result;  // What the second write reports.
    const char* content;            // The file afterwards.
  };
  // With "1111" already written, the stop hits "2222". Before the write nothing is added; after it
  // all 4 bytes are there and the call still reports 4; half-way 2 bytes land, giving "111122",
  // yet the call reports -1.
  const Case cases[] = {
      {"before", TZODAVEStopMode::kBeforeWrite, -1, "1111"},
      {"after", TZODAVEStopMode::kAfterWrite, 4, "11112222"},
      {"half-way", TZODAVEStopMode::kHalfWrite, -1, "111122"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From the second row on this create runs while the layer is still stopped by the row before,
    // so it shows that a stop does not block creates. It also empties s.dat for the new row.
    const auto h = os_.CreateDiskFile(Path("s.dat"), false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    int stops = 0;
    // Counting starts here and the stopped state is cleared: the first row has already made three
    // writes, yet the second write of the next row is again the one that stops.
    os_.SetStopPoint(2, c.mode, [&] { ++stops; });
    EXPECT_EQ(os_.WriteDiskFile(h, "1111", 4), 4);
    EXPECT_FALSE(os_.Stopped());
    EXPECT_EQ(os_.WriteDiskFile(h, "2222", 4), c.stopping_write_result);
    EXPECT_TRUE(os_.Stopped());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(os_.WriteDiskFile(h, "3333", 4), -1);
    EXPECT_EQ(LastOSError(), EIO);
    EXPECT_FALSE(os_.FlushDiskFile(h));
    EXPECT_FALSE(os_.TruncateDiskFile(h));
    // The refused calls after the stop do not run the callback again.
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(os_.CloseDiskFile(h));
    EXPECT_EQ(Read("s.dat"), c.content);
  }
}

TEST_F(FaultOSTest, LogsEveryCall) {
  const auto h = os_.CreateDiskFile(Path("log.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(os_.WriteDiskFile(h, "abcdef", 6), 6);
  // The seek gets no log entry of its own, but it shows as offset 2 in the entry of the read that
  // follows.
  EXPECT_EQ(os_.SeekDiskFile(h, TZODAVESeekOrigin::soBeginning, 2), 2);
  char buffer[8];
  // Asks for 8 bytes from offset 2 of a 6-byte file and gets the 4 that remain; the log keeps both
  // numbers, as length and result.
  EXPECT_EQ(os_.ReadDiskFile(h, buffer, 8), 4);
  EXPECT_TRUE(os_.FlushDiskFile(h));
  EXPECT_TRUE(os_.LockFileRegion(h, 100, 10));
  // An unlock must name the locked range exactly. The failed attempt is logged as well, with
  // result 0.
  EXPECT_FALSE(os_.UnlockFileRegion(h, 100, 5));
  EXPECT_TRUE(os_.UnlockFileRegion(h, 100, 10));
  EXPECT_TRUE(os_.CloseDiskFile(h));
  const std::string path = Path("log.dat");
  struct Expected {
    TZODAVEOSCall kind;
    int64_t offset, length, result;
  };
  // The result depends on the kind: the handle for a create, the byte count for reads and writes,
  // and 1 or 0 for calls that answer true or false.
  const Expected expected[] = {
      {TZODAVEOSCall::kCreate, 0, 0, h},           {TZODAVEOSCall::kWrite, 0, 6, 6},
      {TZODAVEOSCall::kRead, 2, 8, 4},             {TZODAVEOSCall::kFlush, 0, 0, 1},
      {TZODAVEOSCall::kLock, 100, 10, 1},          {TZODAVEOSCall::kUnlock, 100, 5, 0},
      {TZODAVEOSCall::kUnlock, 100, 10, 1},        {TZODAVEOSCall::kClose, 0, 0, 1},
  };
  const auto log = os_.CallLog();
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].kind, expected[i].kind);
    EXPECT_EQ(log[i].path, path);
    EXPECT_EQ(log[i].offset, expected[i].offset);
    EXPECT_EQ(log[i].length, expected[i].length);
    EXPECT_EQ(log[i].result, expected[i].result);
  }
  os_.ClearCallLog();
  EXPECT_TRUE(os_.CallLog().empty());
}

TEST_F(FaultOSTest, NamedFilesRefuseAReadWriteOpen) {
  std::ofstream(Path("ro.dat")) << "abc";
  // Given in capitals on purpose: the refusal must match ro.dat whatever the case of the letters.
  os_.RefuseWritableOpen(Path("RO.DAT"));
  EXPECT_EQ(os_.OpenDiskFile(Path("ro.dat"), /*read_only=*/false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(LastOSError(), EACCES);
  const auto h = os_.OpenDiskFile(Path("ro.dat"), /*read_only=*/true, false, false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // The named file still opens read-only, and a write through such a handle fails and changes
  // nothing.
  EXPECT_EQ(os_.WriteDiskFile(h, "x", 1), -1);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  EXPECT_EQ(Read("ro.dat"), "abc");
}

TEST_F(FaultOSTest, TheTestClockPassesSleepsWithoutWaiting) {
  os_.UseTestClock(0xFFFF'FF00u);  // Close to the wrap of the 32-bit tick count.
  EXPECT_EQ(os_.TickCount(), 0xFFFF'FF00u);
  os_.Sleep(90'000);  // Returns at once: a test that waited would not end in time.
  // The sum wraps in 32 bits: 0xFFFFFF00 is 256 below 2^32, so the count becomes 90000 - 256 =
  // 89744. ElapsedTicks still gives 90000 across the wrap.
  EXPECT_EQ(os_.TickCount(), 0xFFFF'FF00u + 90'000u);
  EXPECT_EQ(ElapsedTicks(0xFFFF'FF00u, os_.TickCount()), 90'000u);
  os_.AdvanceClock(5);
  os_.Sleep(0);
  os_.Sleep(7);
  // 90000 from the first sleep, 5 from AdvanceClock, then 0 and 7.
  EXPECT_EQ(ElapsedTicks(0xFFFF'FF00u, os_.TickCount()), 90'012u);
  // Sleep(0) counts as a call although no time passes, while AdvanceClock moves the clock without
  // counting as a sleep.
  EXPECT_EQ(os_.CallCount(TZODAVEOSCall::kSleep), 3);
  const auto log = os_.CallLog();
  const uint32_t expected[] = {90'000, 0, 7};
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].kind, TZODAVEOSCall::kSleep);
    EXPECT_EQ(log[i].length, expected[i]);
    EXPECT_EQ(log[i].path, "");
  }
}

TEST_F(FaultOSTest, WithoutTheTestClockTheWrappedLayerTellsTimeAndSleeps) {
  const uint32_t start = os_.TickCount();
  os_.Sleep(15);
  // The start comes from os_ and the end from posix_, so the difference has a meaning only if both
  // read the same clock. It is a lower bound, as a sleep may last longer than asked.
  EXPECT_GE(ElapsedTicks(start, posix_.TickCount()), 15u);
  // Only the sleep is logged; the TickCount call before it left no entry.
  ASSERT_EQ(os_.CallLog().size(), 1u);
  EXPECT_EQ(os_.CallLog()[0].kind, TZODAVEOSCall::kSleep);
  EXPECT_EQ(os_.CallLog()[0].length, 15);
}

TEST_F(FaultOSTest, FailsTheFolderCallsAndTheExchange) {
  struct Case {
    const char* name;
    TZODAVEOSCall kind;
    int error_number;
  };
  const Case cases[] = {
      {"exchange", TZODAVEOSCall::kExchange, EIO},
      {"flush of a folder", TZODAVEOSCall::kFlushDirectory, EIO},
      {"private folder", TZODAVEOSCall::kCreateDirectory, ENOSPC},
  };
  std::ofstream(Path("a.dat")) << "A";
  std::ofstream(Path("b.dat")) << "B";
  const auto call = [&](TZODAVEOSCall kind) {
    switch (kind) {
      case TZODAVEOSCall::kExchange: return os_.ExchangeDiskFiles(Path("a.dat"), Path("b.dat"));
      case TZODAVEOSCall::kFlushDirectory: return os_.FlushDirectory(dir_.path());
      // Asked for the same folder each time, so the third call shows that a folder that already
      // exists counts as success.
      default: return os_.CreatePrivateDirectory(Path("private"));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os_.FailCallAt(c.kind, 2, c.error_number);
    EXPECT_TRUE(call(c.kind));
    // For the exchange this is "B", since the first call has swapped the files; the refused call
    // must leave it so, and the third swaps "A" back.
    const std::string before = Read("a.dat");
    EXPECT_FALSE(call(c.kind));
    EXPECT_EQ(LastOSError(), c.error_number);
    EXPECT_EQ(Read("a.dat"), before);  // Nothing done.
    EXPECT_TRUE(call(c.kind));         // Only once.
    // The refused call is counted with the two that succeeded.
    EXPECT_EQ(os_.CallCount(c.kind), 3);
  }
  EXPECT_EQ(Read("a.dat"), "A");  // Two exchanges done, one refused.

  // A file system without the exchange: refused with EINVAL, nothing done, until switched back.
  os_.SetExchangeUnsupported(true);
  // Unlike FailCallAt this is not used up by one call; it holds until it is set to false.
  EXPECT_FALSE(os_.ExchangeDiskFiles(Path("a.dat"), Path("b.dat")));
  EXPECT_EQ(LastOSError(), EINVAL);
  EXPECT_EQ(Read("a.dat"), "A");
  os_.SetExchangeUnsupported(false);
  EXPECT_TRUE(os_.ExchangeDiskFiles(Path("a.dat"), Path("b.dat")));
  EXPECT_EQ(Read("a.dat"), "B");

  // After a stop point a folder is not flushed either.
  const auto h = os_.CreateDiskFile(Path("s.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // Without a callback the stop is only a state of the layer. The first write through os_ triggers
  // it, and the folder flush then fails with EIO.
  os_.SetStopPoint(1, TZODAVEStopMode::kBeforeWrite);
  EXPECT_EQ(os_.WriteDiskFile(h, "x", 1), -1);
  EXPECT_FALSE(os_.FlushDirectory(dir_.path()));
  EXPECT_EQ(LastOSError(), EIO);
  EXPECT_TRUE(os_.CloseDiskFile(h));
}

TEST_F(FaultOSTest, AnExchangeSwapsWhatEachNameHasSynced) {
  std::ofstream(Path("live.dat")) << "old";
  const auto t = os_.CreateDiskFile(Path("temp.dat"), false, false);
  ASSERT_NE(t, kInvalidFileHandle);
  EXPECT_EQ(os_.WriteDiskFile(t, "new", 3), 3);
  // Makes "new" the content that temp.dat returns to after a drop.
  EXPECT_TRUE(os_.FlushDiskFile(t));
  EXPECT_TRUE(os_.CloseDiskFile(t));
  const auto l = os_.OpenDiskFile(Path("live.dat"), false, false, false, false);  // Tracked from here.
  ASSERT_NE(l, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(l));
  // The synced content has to move with the names. If it stayed with the old ones, the drop below
  // would put "old" back into live.dat and undo the exchange.
  ASSERT_TRUE(os_.ExchangeDiskFiles(Path("live.dat"), Path("temp.dat")));
  os_.DropUnsyncedData();  // A crash after the exchange keeps both synced files under their new names.
  EXPECT_EQ(Read("live.dat"), "new");
  EXPECT_EQ(Read("temp.dat"), "old");
  const auto log = os_.CallLog();
  ASSERT_FALSE(log.empty());
  // DropUnsyncedData adds no entry, so the exchange is still the last one, logged once under its
  // first path.
  EXPECT_EQ(log.back().kind, TZODAVEOSCall::kExchange);
  EXPECT_EQ(log.back().path, Path("live.dat"));
  EXPECT_EQ(log.back().result, 1);
}

TEST_F(FaultOSTest, IsSameFileAsksTheWrappedLayer) {
  std::ofstream(Path("a.lck")) << "a";
  std::ofstream(Path("b.lck")) << "b";
  const auto h = os_.OpenDiskFile(Path("a.lck"), false, false, false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  // The name differs in case from the one opened, and it still has to be found as the same file.
  EXPECT_TRUE(os_.IsSameFile(h, Path("A.LCK")));
  EXPECT_FALSE(os_.IsSameFile(h, Path("b.lck")));
  // The open handle outlives the name on POSIX, so the handle stays valid while the path leads
  // nowhere. The answer is then false with ENOENT, which tells a missing name from a different
  // file.
  std::filesystem::remove(Path("a.lck"));
  EXPECT_FALSE(os_.IsSameFile(h, Path("a.lck")));
  EXPECT_EQ(LastOSError(), ENOENT);
  EXPECT_TRUE(os_.CloseDiskFile(h));
}

}  // namespace
}  // namespace orvelle::db
