// The commit journal as the lock file's users meet it (database/commit_journal.h): every lock asks for a journal a
// dead commit left by the journal's one spelling, with one status call and no lookup without case, and a journal
// found (made here by Python's struct and zlib, as a commit that died leaves it) is played back before the lock is
// had.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "db/engine/database/commit_journal.h"
#include "db/engine/locks/tests/lock_test_rig.h"

namespace orvelle::db::engine_testing {
namespace {

// The calls of each kind a stretch of work made.
class CallCounts {
 public:
  explicit CallCounts(const TZODAVEFaultOSLayer& fault) : fault_(fault) {
    for (const TZODAVEOSCall kind : kKinds) start_[static_cast<size_t>(kind)] = fault_.CallCount(kind);
  }
  int Since(TZODAVEOSCall kind) const { return fault_.CallCount(kind) - start_[static_cast<size_t>(kind)]; }

 private:
  static constexpr TZODAVEOSCall kKinds[] = {TZODAVEOSCall::kFileSize, TZODAVEOSCall::kFileAge,
                                             TZODAVEOSCall::kOpen, TZODAVEOSCall::kCreate};
  const TZODAVEFaultOSLayer& fault_;
  int start_[32] = {};
};

TEST(LockJournalTest, EveryLockAsksForTheJournalByItsSpellingAlone) {
  LockRig rig;
  rig.MakeTable("orders");
  const auto locks = rig.Open();
  TZODAVETableLockManager& orders = locks->AddTable("orders");
  rig.fault.ClearCallLog();
  const CallCounts calls(rig.fault);
  constexpr int kRounds = 4;
  constexpr int kLocksPerRound = 6;  // Read, write, transaction; database transaction and write range; journal.
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(orders.ReadLock());
    orders.ReadUnlock();
    orders.WriteLock(/*trans_lock=*/true);
    orders.WriteUnlock(/*trans_unlock=*/true);
    ASSERT_TRUE(orders.TransLock());
    orders.TransUnlock();
    locks->TransLockDatabase();
    locks->TransWriteLockDatabase();
    locks->TransWriteUnlockDatabase();
    locks->TransUnlockDatabase();
    ASSERT_TRUE(locks->LockJournal());
    locks->UnlockJournal();
  }
  // One status call per lock; no name looked for without case (which lists a folder that changed lately), nothing
  // opened or made.
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kFileSize), kRounds * kLocksPerRound);
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kFileAge), 0);
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kOpen), 0);
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kCreate), 0);
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kFileSize) {
      EXPECT_EQ(call.path, rig.Folder() + "zodave.jnl");
    }
  }
}

TEST(LockJournalTest, AJournalADeadCommitLeftIsPlayedBackBeforeTheNextLock) {
  // The dead commit overwrote bytes 2..5 of orders.dat and appended three; its journal holds the file's old length
  // and the old bytes, then a record cut short (its writer died there).
  constexpr const char* kScript = R"(
import struct, sys, zlib
def record(body):
    return body + struct.pack("<I", zlib.crc32(body))
name = b"orders.dat"
file = record(b"F" + struct.pack("<H", len(name)) + name + struct.pack("<q", 10))
image = record(b"I" + struct.pack("<Hqi", 0, 2, 4) + b"2345")
sys.stdout.buffer.write(b"ORVJRNL1" + file + image + b"I\x00\x00\x07")
)";
  const test_support::PythonResult journal = test_support::RunPython({.script = kScript});
  ASSERT_TRUE(test_support::PythonSucceeded(journal));
  LockRig rig;
  rig.MakeTable("orders");
  const auto locks = rig.Open();
  TZODAVETableLockManager& orders = locks->AddTable("orders");
  test_support::WriteFileBytes(rig.dir / "orders.dat", "01abcd6789XYZ");
  test_support::WriteFileBytes(rig.dir / "zodave.jnl", journal.out);
  ASSERT_TRUE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));

  ASSERT_TRUE(orders.ReadLock());
  EXPECT_EQ(test_support::ReadFileBytes(rig.dir / "orders.dat"), "0123456789");
  EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));
  orders.ReadUnlock();
}

TEST(LockJournalTest, TheJournalHasOneSpellingWhateverTheCaseOfTheLockFileName) {
  TZODAVEPosixOSLayer posix;
  const std::pair<const char*, const char*> cases[] = {
      {"zodave.lck", "zodave.jnl"}, {"ZODAVE.LCK", "zodave.jnl"}, {"Kasse.Sperre", "kasse.jnl"}};
  for (const auto& [lock_name, journal_name] : cases) {
    TZODAVEEngineManager engine(posix);
    engine.Initialize(lock_name);
    EXPECT_EQ(TZODAVECommitJournal::JournalName(engine, "/data/"), std::string("/data/") + journal_name);
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
