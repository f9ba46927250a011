// The commit journal as the lock file's users meet it (database/commit_journal.h): every lock asks for a journal a
// dead commit left by the journal's one spelling, with one status call and no lookup without case, a journal found
// is held open and asked through its handle from then on, and a journal a commit that died left (made here by
// Python's struct, zlib and a bitwise CRC-32C) is played back before the lock is had.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "db/engine/database/commit_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/locks/tests/lock_test_rig.h"
#include "platform/testing/wait_until.h"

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

// A journal as a commit that died leaves it: it overwrote bytes 2..5 of orders.dat (or the file named by
// sys.argv[2]) and appended three; the journal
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
name = (sys.argv[2] if len(sys.argv) > 2 else "orders.dat").encode()
number = struct.pack("<Q", 0x0123456789ABCDEF)
earlier = struct.pack("<Q", 0x0123456789ABCDEE)
def record(body, number=number):
    if kind == "ORVJRNL1":
        return body + struct.pack("<I", zlib.crc32(body))
    return body + struct.pack("<I", crc32c(number + body))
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

// The journal of kDeadCommitJournal for `head` and the file it names.
std::string DeadCommitJournal(const char* head, const char* file_name = "orders.dat") {
  const test_support::PythonResult journal =
      test_support::RunPython({.script = kDeadCommitJournal, .args = {head, file_name}});
  EXPECT_TRUE(test_support::PythonSucceeded(journal));
  return journal.out;
}

// Whether the fault layer logged a lock call that was refused since its log was last cleared.
bool LockRefused(const TZODAVEFaultOSLayer& fault) {
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kLock && call.result == 0) return true;
  }
  return false;
}

// The locks a user takes before it reads orders, each with its release.
struct LockKind {
  const char* name;
  std::function<void(TZODAVEDatabaseLockManager&, TZODAVETableLockManager&)> lock;
  std::function<void(TZODAVEDatabaseLockManager&, TZODAVETableLockManager&)> unlock;
};

const LockKind kLockKinds[] = {
    {"read", [](auto&, auto& table) { table.ReadLock(); }, [](auto&, auto& table) { table.ReadUnlock(); }},
    {"write", [](auto&, auto& table) { table.WriteLock(/*trans_lock=*/true); },
     [](auto&, auto& table) { table.WriteUnlock(/*trans_unlock=*/true); }},
    {"transaction", [](auto&, auto& table) { table.TransLock(); }, [](auto&, auto& table) { table.TransUnlock(); }},
    {"database transaction", [](auto& locks, auto&) { locks.TransLockDatabase(); },
     [](auto& locks, auto&) { locks.TransUnlockDatabase(); }},
    {"database write", [](auto& locks, auto&) { locks.TransWriteLockDatabase(); },
     [](auto& locks, auto&) { locks.TransWriteUnlockDatabase(); }},
};

// A committer holds the journal byte and orders' transaction byte and write region; another user asks for a lock
// on orders and waits. The committer dies while it waits, after its journal was written (a dead commit's journal)
// and orders was overwritten in part; the waiting user's check for such a journal came before. Once its lock is
// had the user finds orders as it was before that commit: what the commit left is played back first.
TEST(LockJournalTest, ACommitThatDiesWhileALockWaitsForItIsPlayedBackBeforeTheLockIsHad) {
  const std::string journal = DeadCommitJournal("ORVJRNL2");
  for (const LockKind& kind : kLockKinds) {
    SCOPED_TRACE(kind.name);
    LockRig rig;
    rig.MakeTable("orders");
    auto committer = rig.Open();
    const auto user = rig.Open();
    TZODAVETableLockManager& committing = committer->AddTable("orders");
    TZODAVETableLockManager& orders = user->AddTable("orders");
    test_support::WriteFileBytes(rig.dir / "orders.dat", "0123456789");
    ASSERT_TRUE(committer->LockJournal());
    ASSERT_TRUE(committing.WriteLock(/*trans_lock=*/true));
    rig.fault.ClearCallLog();

    std::string seen;
    uint16_t error = 0;
    std::thread waiting([&] {
      error = EngineErrorOf([&] {
        kind.lock(*user, orders);
        seen = test_support::ReadFileBytes(rig.dir / "orders.dat");
        kind.unlock(*user, orders);
      });
    });
    // The user's lock was refused at least once: it waits for the committer.
    EXPECT_TRUE(test_support::WaitUntil([&] { return LockRefused(rig.fault); }));
    test_support::WriteFileBytes(rig.dir / "orders.dat", "01abcd6789XYZ");
    test_support::WriteFileBytes(rig.dir / "zodave.jnl", journal);
    committer.reset();  // Dies: the system releases its locks; its journal stays.
    waiting.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(seen, "0123456789");
    EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));
  }
}

// A live commit on another table keeps nobody from reading orders: its journal's records do not name orders. A
// journal whose records name orders while its byte is held (a dead commit's, being played back) keeps every lock
// on orders from being had until the time-out (the test clock's); once the byte is free the next lock plays it
// back.
TEST(LockJournalTest, ALockIsHadBesideALiveCommitOfOtherTablesAndNotBesideADeadOneOfItsOwn) {
  const struct {
    const char* named;  // The file the journal's records name.
    bool lock_had;      // While another user holds the journal byte.
    const char* after;  // orders.dat once the journal is played back.
  } cases[] = {{"items.dat", true, "01abcd6789XYZ"},
               {"ITEMS.idx", true, "01abcd6789XYZ"},
               {"orders.dat", false, "0123456789"},
               {"Orders.blb", false, "01abcd6789XYZ"}};  // Its records restore orders' BLOB file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    LockRig rig;
    rig.MakeTable("orders");
    rig.MakeTable("items");
    auto committer = rig.Open();
    const auto user = rig.Open();
    committer->AddTable("orders");
    TZODAVETableLockManager& items = committer->AddTable("items");
    TZODAVETableLockManager& orders = user->AddTable("orders");
    ASSERT_TRUE(committer->LockJournal());
    ASSERT_TRUE(items.WriteLock(/*trans_lock=*/true));
    test_support::WriteFileBytes(rig.dir / "orders.dat", "01abcd6789XYZ");
    test_support::WriteFileBytes(rig.dir / "zodave.jnl", DeadCommitJournal("ORVJRNL2", c.named));
    rig.engine.Settings().ReadLockTimeout = 2;
    rig.engine.Settings().WriteLockTimeout = 2;
    rig.engine.Settings().TransLockTimeout = 2;
    rig.fault.UseTestClock(0);
    const uint16_t expected[] = {ZODAVE_READLOCK, ZODAVE_WRITELOCK, ZODAVE_TRANSLOCK};
    const std::function<void()> locks[] = {[&] {
                                             ASSERT_TRUE(orders.ReadLock());
                                             orders.ReadUnlock();
                                           },
                                           [&] {
                                             ASSERT_TRUE(orders.WriteLock(/*trans_lock=*/true));
                                             orders.WriteUnlock(/*trans_unlock=*/true);
                                           },
                                           [&] {
                                             ASSERT_TRUE(orders.TransLock());
                                             orders.TransUnlock();
                                           }};
    for (size_t i = 0; i < std::size(locks); ++i) {
      EXPECT_EQ(EngineErrorOf(locks[i]), c.lock_had ? 0 : expected[i]) << i;
      // Nothing played back while the byte is held.
      EXPECT_EQ(test_support::ReadFileBytes(rig.dir / "orders.dat"), "01abcd6789XYZ");
      EXPECT_TRUE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));
    }
    committer.reset();  // Dies: the byte is free, and the next lock plays the journal back.
    ASSERT_TRUE(orders.ReadLock());
    EXPECT_EQ(test_support::ReadFileBytes(rig.dir / "orders.dat"), c.after);
    orders.ReadUnlock();
    EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, rig.Folder()));
  }
}

TEST(LockJournalTest, OnlyADatabaseOnDiskKeepsACommitJournalBeforeAndAfterItsLockFileOpens) {
  const struct {
    const char* name;
    bool in_memory;
  } cases[] = {{"on disk", false}, {"in memory", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    TFakeDatabaseOwner owner(rig.engine, c.in_memory ? std::string() : rig.Folder(), c.in_memory);
    TZODAVEDatabaseLockManager locks(owner);
    EXPECT_EQ(locks.KeepsCommitJournal(), !c.in_memory);
    locks.Open();
    ASSERT_TRUE(locks.LockFile().IsOpen());
    ASSERT_FALSE(locks.ReadOnly());
    EXPECT_EQ(locks.LockFile().InMemory(), c.in_memory);
    EXPECT_EQ(locks.KeepsCommitJournal(), !c.in_memory);
    // The journal byte is taken for a commit only where a journal is kept.
    EXPECT_EQ(locks.LockJournal(), !c.in_memory);
    locks.UnlockJournal();
    EXPECT_EQ(locks.KeepsCommitJournal(), !c.in_memory);
  }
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
