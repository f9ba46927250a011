// The fault-injecting layer: a failed write, a failed flush, a refused lock and lost unsynced data, on request.
#include "db/lib/fault_os.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/lib/error_mapping.h"
#include "db/lib/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

class FaultOSTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Reads by path and not through os_, so the tests compare what is really in the file with what
  // the layer reported.
  std::string Read(const std::string& name) const { return test_support::ReadFileBytes(Path(name)); }

  // Must stay declared before os_, which is built on it: members are constructed in this order and
  // destroyed in reverse.
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer os_{posix_};
  test_support::TempDir dir_{"orvelle-fault-os"};  // A private folder per test, removed after it.
};

TEST_F(FaultOSTest, FailsTheNthWriteAndFlush) {
  const auto h = os_.CreateDiskFile(Path("w.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  os_.FailWriteAt(2);
  EXPECT_EQ(os_.WriteDiskFile(h, "aa", 2), 2);
  EXPECT_EQ(os_.WriteDiskFile(h, "bb", 2), -1);
  // Read straight after the failed write, before another call can change the error.
  EXPECT_EQ(LastOSError(), EIO);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSUNKNOWN);
  EXPECT_EQ(os_.WriteDiskFile(h, "cc", 2), 2);  // Only once.
  os_.FailFlushAt(1);
  EXPECT_FALSE(os_.FlushDiskFile(h));
  EXPECT_TRUE(os_.FlushDiskFile(h));
  // Failed calls count as well: three writes and two flushes were asked for, though one of each
  // was refused.
  EXPECT_EQ(os_.WriteCount(), 3);
  EXPECT_EQ(os_.FlushCount(), 2);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  // The refused write left no bytes and no gap, so "cc" follows "aa" directly.
  EXPECT_EQ(Read("w.dat"), "aacc");
}

TEST_F(FaultOSTest, RefusesLocksAndOpens) {
  const auto h = os_.CreateDiskFile(Path("l.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  os_.SetRefuseLocks(true);
  EXPECT_FALSE(os_.LockFileRegion(h, 0, 10));
  os_.SetRefuseLocks(false);
  EXPECT_TRUE(os_.LockFileRegion(h, 0, 10));
  EXPECT_TRUE(os_.CloseDiskFile(h));
  os_.SetRefuseOpens(true);
  EXPECT_EQ(os_.OpenDiskFile(Path("l.dat"), false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);
}

TEST_F(FaultOSTest, DropsWhatWasNotSynced) {
  // The temporary stream closes at the end of this statement, so the text is in the file before it
  // is opened below.
  std::ofstream(Path("existing.dat")) << "before";
  const auto a = os_.OpenDiskFile(Path("existing.dat"), false, false, false, false);
  const auto b = os_.CreateDiskFile(Path("new.dat"), false, false);
  ASSERT_NE(a, kInvalidFileHandle);
  ASSERT_NE(b, kInvalidFileHandle);
  // As long as "before", so no old bytes remain behind it.
  EXPECT_EQ(os_.WriteDiskFile(a, "synced", 6), 6);
  EXPECT_TRUE(os_.FlushDiskFile(a));
  EXPECT_EQ(os_.WriteDiskFile(a, " and lost", 9), 9);
  EXPECT_EQ(os_.WriteDiskFile(b, "never synced", 12), 12);
  // The unsynced bytes are visible until the drop, which shows that the drop removes them.
  EXPECT_EQ(Read("existing.dat"), "synced and lost");
  // Runs while both handles are open; closing them afterwards must not bring the lost bytes back.
  os_.DropUnsyncedData();
  EXPECT_TRUE(os_.CloseDiskFile(a));
  EXPECT_TRUE(os_.CloseDiskFile(b));
  EXPECT_EQ(Read("existing.dat"), "synced");
  // Never flushed since its creation, so it falls back to empty.
  EXPECT_EQ(Read("new.dat"), "");

  // A file opened and never written keeps its content.
  std::ofstream(Path("untouched.dat")) << "keep";
  const auto c = os_.OpenDiskFile(Path("untouched.dat"), true, false, false, false);
  ASSERT_NE(c, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(c));
  // This time the drop comes after the close.
  os_.DropUnsyncedData();
  EXPECT_EQ(Read("untouched.dat"), "keep");
}

}  // namespace
}  // namespace orvelle::db
