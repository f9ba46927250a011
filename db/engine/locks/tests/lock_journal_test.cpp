// The commit journal as the lock file's users meet it (database/commit_journal.h): every lock asks for a journal a
// dead commit left by the journal's one spelling, with one status call and no lookup without case, a journal found
// is held open and asked through its handle from then on, and a journal a commit that died left (made here by
// Python's struct, zlib and a bitwise CRC-32C) is played back before the lock is had.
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

// A journal as a commit that died leaves it: it overwrote bytes 2..5 of orders.dat and appended three; the journal
// holds the file's old length (10) and the old bytes, then a whole record an earlier commit left in the journal's
// blocks (its check made from another commit number: it would write "XXXX" at 6), then a record cut short. The
// head is sys.argv[1]: "ORVJRNL2" (records checked by CRC-32C, computed bit by bit here, of the commit number and
// the record), "ORVJRNL1" (an earlier version's: no number, zlib's CRC-32 of the record) or "cleared" (the head of a
// commit that reached its commit point: zeros).
constexpr const char* kDeadCommitJournal = R"(
import struct, sys, zlib
def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF
kind = sys.argv[1]
number = struct.pack("<Q", 0x0123456789ABCDEF)
earlier = struct.pack("<Q", 0x0123456789ABCDEE)
def record(body, number=number):
    if kind == "ORVJRNL1":
        return body + struct.pack("<I", zlib.crc32(body))
    return body + struct.pack("<I", crc32c(number + body))
name = b"orders.dat"
file = record(b"F" + struct.pack("<H", len(name)) + name + struct.pack("<q", 10))
image = record(b"I" + struct.pack("<Hqi", 0, 2, 4) + b"2345")
stale = record(b"I" + struct.pack("<Hqi", 0, 6, 4) + b"XXXX", earlier)
head = {"ORVJRNL2": b"ORVJRNL2" + number, "ORVJRNL1": b"ORVJRNL1", "cleared": bytes(16)}[kind]
stale = b"" if kind == "ORVJRNL1" else stale
sys.stdout.buffer.write(head + file + image + stale + b"I\x00\x00\x07")
)";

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
  const struct {
    const char* head;
    bool pending;
    const char* after;  // orders.dat once the read lock is had.
  } cases[] = {{"ORVJRNL2", true, "0123456789"},
               {"ORVJRNL1", true, "0123456789"},
               {"cleared", false, "01abcd6789XYZ"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const test_support::PythonResult journal =
        test_support::RunPython({.script = kDeadCommitJournal, .args = {c.head}});
    ASSERT_TRUE(test_support::PythonSucceeded(journal));
    LockRig rig;
    rig.MakeTable("orders");
    const auto locks = rig.Open();
    TZODAVETableLockManager& orders = locks->AddTable("orders");
    test_support::WriteFileBytes(rig.dir / "orders.dat", "01abcd6789XYZ");
    test_support::WriteFileBytes(rig.dir / "zodave.jnl", journal.out);
    EXPECT_EQ(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()), c.pending);

    ASSERT_TRUE(orders.ReadLock());
    EXPECT_EQ(test_support::ReadFileBytes(rig.dir / "orders.dat"), c.after);
    EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));
    orders.ReadUnlock();
  }
}

TEST(LockJournalTest, AJournalFoundIsHeldOpenAndAskedThroughItsHandle) {
  const test_support::PythonResult journal =
      test_support::RunPython({.script = kDeadCommitJournal, .args = {"ORVJRNL2"}});
  ASSERT_TRUE(test_support::PythonSucceeded(journal));
  LockRig rig;
  rig.MakeTable("orders");
  const auto locks = rig.Open();
  TZODAVETableLockManager& orders = locks->AddTable("orders");
  test_support::WriteFileBytes(rig.dir / "zodave.jnl", "");  // Made by another user's first commit.
  rig.fault.ClearCallLog();
  const CallCounts calls(rig.fault);
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(orders.ReadLock());
    orders.ReadUnlock();
  }
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kFileSize), 1) << "the journal's name was looked up again";
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kOpen), 1);
  EXPECT_EQ(calls.Since(TZODAVEOSCall::kCreate), 0);
  // Another user's commit dies with its journal written (the same file, written in place): the held handle sees it.
  test_support::WriteFileBytes(rig.dir / "orders.dat", "01abcd6789XYZ");
  test_support::WriteFileBytes(rig.dir / "zodave.jnl", journal.out);
  ASSERT_TRUE(orders.ReadLock());
  EXPECT_EQ(test_support::ReadFileBytes(rig.dir / "orders.dat"), "0123456789");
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
