// Where the lock file's locks lie, as another process sees them, and the rules of the table and database locks:
// who shares, who waits, what a read-only lock file grants, and when a wait ends with its error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/tests/lock_test_rig.h"

namespace orvelle::db::engine_testing {
namespace {

using test_support::kFree;
using test_support::LockProbeAnswer;
using test_support::LockProbeRange;
using test_support::WriteLocked;

using enum TZODAVELockState;

// The lock ranges lie end to end and finish here. The 4,096 read/write regions end at
// 0x7FFF'FFFF'FFFE'F000, where the 4,096 transaction bytes begin; those end at this offset. The
// region's last byte is 0x7FFF'FFFF'FFFF'FFFE, so even its exclusive end, 0x7FFF'FFFF'FFFF'FFFF,
// still fits a signed 64-bit file offset.
constexpr uint64_t kFileAccess = 0x7FFF'FFFF'FFFF'0000;  // The list's region, 65,535 bytes.
// Regions are laid downwards from the transaction bytes: 0x7FFF'FFFF'FFFE'F000 less 65,535 is this
// start. By the same step the region of ID 4096 starts 4096 * 65,535 bytes below them, at
// 0x7FFF'FFFF'EFFF'0000.
constexpr uint64_t kRegionOf1 = 0x7FFF'FFFF'FFFD'F001;   // Table ID 1's read/write region, 65,535 bytes.
constexpr uint64_t kRegionLength = 65535;

// Builds the expected value for comparisons with LockStates(); an empty list stands for a table
// with no lock.
TZODAVELockStates States(std::initializer_list<TZODAVELockState> states) {
  TZODAVELockStates set;
  for (const TZODAVELockState state : states) set.Include(state);
  return set;
}

// Waits (without a fixed time) until `condition` holds; false when it did not within a minute.
bool WaitFor(const std::function<bool()>& condition) {
  // Real time, not the rig's test clock: the minute only keeps a failing test from hanging. The
  // condition is tested before the deadline, so one that holds late still counts as met.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Refused attempts on a range that starts within [first, first + length) so far.
int RefusedLocksIn(const TZODAVEFaultOSLayer& fault, LockProbeRange range) {
  // Only where an attempt starts matters, not its length, so one range counts both a reader's
  // refused one-byte slot and a writer's refused whole region. A refused database write range
  // starts below table ID 1's region and is not counted for it.
  int refused = 0;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    const auto offset = static_cast<uint64_t>(call.offset);
    // The subtraction comes after the check against range.offset, so it cannot wrap below zero.
    if (call.kind == TZODAVEOSCall::kLock && call.result == 0 && offset >= range.offset &&
        offset - range.offset < range.length) {
      ++refused;
    }
  }
  return refused;
}

// Calls of a kind in the fault layer's log.
int CallsLogged(const TZODAVEFaultOSLayer& fault, TZODAVEOSCall kind) {
  int count = 0;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) count += call.kind == kind ? 1 : 0;
  return count;
}

// Takes one lock per case in a fresh manager and compares what a probe finds with literal offsets.
// The offsets are written out, not taken from the engine's constants, so that a change of layout
// fails here: processes sharing a lock file exclude each other only if they agree on each place.
TEST(LockLayoutTest, AnotherProcessSeesEachLockAtItsPlace) {
  struct Case {
    const char* name;
    std::function<void(TZODAVEDatabaseLockManager&)> take;
    LockProbeRange expected;  // The lock's range, or for a slot the region one byte of which it is.
    bool slot = false;
  };
  // Table() counts from 0 and table IDs from 1, so Table(0) is ID 1 and Table(4095) is ID 4096.
  // The transaction byte of an ID is 0x7FFF'FFFF'FFFF'0000 less the ID: 1 gives ...FFFE'FFFF and
  // 4096 gives ...FFFE'F000. The database write range, 268,431,360 bytes, is 4096 regions of
  // 65,535 bytes.
  const Case cases[] = {
      {"list read slot", [](auto& m) { m.LockFileReadLock(); }, {kFileAccess, 65535}, true},
      {"whole file-access region", [](auto& m) { m.LockFileWriteLock(); }, {kFileAccess, 65535}},
      {"transaction byte of ID 1", [](auto& m) { m.Table(0).TransLock(); }, {0x7FFF'FFFF'FFFE'FFFF, 1}},
      {"transaction byte of ID 4096", [](auto& m) { m.Table(4095).TransLock(); }, {0x7FFF'FFFF'FFFE'F000, 1}},
      {"region of ID 1", [](auto& m) { m.Table(0).WriteLock(false); }, {kRegionOf1, kRegionLength}},
      {"read slot of ID 1", [](auto& m) { m.Table(0).ReadLock(); }, {kRegionOf1, kRegionLength}, true},
      {"database transaction range", [](auto& m) { m.TransLockDatabase(); }, {0x7FFF'FFFF'FFFE'F000, 4096}},
      {"database write range", [](auto& m) { m.TransWriteLockDatabase(); }, {0x7FFF'FFFF'EFFF'0000, 268'431'360}},
  };
  LockRig rig;
  std::vector<std::string> names;
  for (int id = 1; id <= 4096; ++id) names.push_back("T" + std::to_string(id));
  // The full list is written before a manager opens the file, which gives the highest ID, 4096, a
  // place to test without adding the tables one at a time.
  test_support::WriteFileBytes(rig.LockFilePath(), LockFileImage(7, names));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each case: the manager of the case before has been destroyed with its lock,
    // so the probe meets only the lock under test.
    auto manager = rig.Open();
    ASSERT_FALSE(manager->ReadOnly());
    ASSERT_EQ(manager->TableCount(), 4096);
    c.take(*manager);
    const LockProbeAnswer found = test_support::ProbeLocks(rig.LockFilePath(), {c.expected}).at(0);
    if (c.slot) {
      // A reader's byte is locked as a write lock too. Readers share by choosing different bytes,
      // while a writer's lock over the whole region collides with whichever byte a reader holds.
      ASSERT_TRUE(found.locked && found.write);
      EXPECT_EQ(found.length, 1u);
      EXPECT_GE(found.offset, c.expected.offset);
      // The bound leaves out the region's last byte: with offsets counted from 0, slots take 0 to
      // 65,533, and byte 65,534 belongs to the whole-region lock alone.
      EXPECT_LT(found.offset, c.expected.offset + c.expected.length - 1);  // Slots 1 .. 65,534.
    } else {
      EXPECT_EQ(found, WriteLocked(c.expected.offset, c.expected.length));
    }
  }
}

// Two lock managers of one process on one folder (they contend as two processes do), and a third for waits.
class LockRulesTest : public ::testing::Test {
 public:
  // Also called by hand at the start of each case in the table-driven tests, so it must work
  // repeatedly on the same rig.
  void SetUp() override {
    rig_.MakeTable("orders");
    a_ = rig_.Open();
    b_ = rig_.Open();
    ASSERT_FALSE(a_->ReadOnly());
    ASSERT_EQ(a_->TableCount(), 1);
  }
  // Index 0 is orders, table ID 1, which is why the tests compare with kRegionOf1; SetUp's check
  // that the list holds one table backs this.
  TZODAVETableLockManager& A() { return a_->Table(0); }
  TZODAVETableLockManager& B() { return b_->Table(0); }
  LockProbeAnswer Probe(LockProbeRange range) { return test_support::ProbeLocks(rig_.LockFilePath(), {range}).at(0); }

  // Declared before the managers so that it is destroyed after them: they work on the rig's engine
  // and files until they are gone.
  LockRig rig_;
  std::unique_ptr<TZODAVEDatabaseLockManager> a_, b_;
};

TEST_F(LockRulesTest, StatesDecideWhatEachCallTakes) {
  constexpr LockProbeRange kRegion{kRegionOf1, kRegionLength};
  constexpr LockProbeRange kTransByte{0x7FFF'FFFF'FFFE'FFFF, 1};
  const LockProbeAnswer region = WriteLocked(kRegionOf1, kRegionLength);
  const LockProbeAnswer trans_byte = WriteLocked(0x7FFF'FFFF'FFFE'FFFF, 1);
  struct Case {
    const char* name;
    std::function<void(LockRulesTest&)> run;
    TZODAVELockStates states;  // A's states afterwards.
    LockProbeAnswer region;    // What another process then finds over the region and the byte.
    LockProbeAnswer trans_byte;
  };
  const Case cases[] = {
      {"read lock while write-locked returns false",
       [](auto& t) {
         EXPECT_TRUE(t.A().WriteLock(true));
         EXPECT_FALSE(t.A().ReadLock());
       },
       States({lsWriteLocked, lsTransLocked}), region, trans_byte},
      {"read lock while transaction-locked returns false and locks nothing",
       [](auto& t) {
         EXPECT_TRUE(t.A().TransLock());
         EXPECT_FALSE(t.A().ReadLock());
       },
       States({lsTransLocked}), kFree, trans_byte},
      {"a second write lock returns false",
       [](auto& t) {
         EXPECT_TRUE(t.A().WriteLock(true));
         EXPECT_FALSE(t.A().WriteLock(true));
         EXPECT_FALSE(t.A().WriteLock(false));
       },
       States({lsWriteLocked, lsTransLocked}), region, trans_byte},
      {"write lock without the byte inside a transaction takes only the region",
       [](auto& t) {
         EXPECT_TRUE(t.A().TransLock());
         // The false does not mean that the lock failed: the region is taken, as the expected
         // states and probe show. The transaction byte was already held and stays as it was.
         EXPECT_FALSE(t.A().WriteLock(false));
       },
       States({lsWriteLocked, lsTransLocked}), region, trans_byte},
      {"write unlock without the byte keeps it",
       [](auto& t) {
         EXPECT_TRUE(t.A().WriteLock(true));
         t.A().WriteUnlock(false);
       },
       States({lsTransLocked}), kFree, trans_byte},
      {"write unlock with the byte releases both",
       [](auto& t) {
         EXPECT_TRUE(t.A().WriteLock(true));
         t.A().WriteUnlock(true);
       },
       States({}), kFree, kFree},
      {"database transaction marks every table and blocks its read lock",
       [](auto& t) {
         // One lock covers the bytes of all tables, and the probe answers with the extent of the
         // lock it met, not of the range asked for. Asking about the single byte of ID 1 therefore
         // yields offset ...FFFE'F000 and length 4096.
         t.a_->TransLockDatabase();
         EXPECT_FALSE(t.A().ReadLock());
       },
       States({lsTransLocked}), kFree, WriteLocked(0x7FFF'FFFF'FFFE'F000, 4096)},
      {"database transaction ends: marks cleared, read lock again",
       [](auto& t) {
         t.a_->TransLockDatabase();
         t.a_->TransUnlockDatabase();
         EXPECT_TRUE(t.A().ReadLock());
         t.A().ReadUnlock();
       },
       States({}), kFree, kFree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A failed ASSERT inside SetUp leaves only SetUp, so the test has to stop itself before it
    // uses the managers.
    if (HasFatalFailure()) return;
    c.run(*this);
    EXPECT_EQ(A().LockStates(), c.states);
    const auto found = test_support::ProbeLocks(rig_.LockFilePath(), {kRegion, kTransByte});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], c.region);
    EXPECT_EQ(found[1], c.trans_byte);
    // Both managers go before the next SetUp, so no lock of this case is still held when the next
    // one opens its own.
    a_.reset();
    b_.reset();
  }
}

TEST_F(LockRulesTest, TwoReadersHoldDifferentSlots) {
  EXPECT_TRUE(A().ReadLock());
  EXPECT_TRUE(B().ReadLock());
  const LockProbeAnswer first = Probe({kRegionOf1, kRegionLength});
  ASSERT_TRUE(first.locked);
  ASSERT_EQ(first.length, 1u);
  // The other reader's byte lies before or after the first one.
  std::vector<LockProbeRange> around;
  // One probe reports one lock, so the second reader is sought in what is left on either side. If
  // the first byte is at region offset 10, the pieces are 10 bytes from the start and 65,524 bytes
  // from offset 11. A side with no bytes is left out.
  if (first.offset > kRegionOf1) around.push_back({kRegionOf1, first.offset - kRegionOf1});
  if (first.offset + 1 < kRegionOf1 + kRegionLength) {
    around.push_back({first.offset + 1, kRegionOf1 + kRegionLength - first.offset - 1});
  }
  std::vector<LockProbeAnswer> others;
  for (const LockProbeAnswer& found : test_support::ProbeLocks(rig_.LockFilePath(), around)) {
    if (found.locked) others.push_back(found);
  }
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].length, 1u);
}

TEST_F(LockRulesTest, WriterWaitsForBothReadersAndReaderWaitsForWriter) {
  constexpr LockProbeRange kRegion{kRegionOf1, kRegionLength};
  auto c = rig_.Open();
  TZODAVETableLockManager& writer = c->Table(0);
  ASSERT_TRUE(A().ReadLock());
  ASSERT_TRUE(B().ReadLock());
  // Read while the thread still runs, hence atomic; the plain bool beside it is read only after
  // the join.
  std::atomic<bool> done{false};
  bool took = false;
  std::thread thread([&] {
    writer.WriteLock(true);
    took = true;
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return RefusedLocksIn(rig_.fault, kRegion) > 0; }));
  A().ReadUnlock();
  // Counted after A's release, so that a further rise shows the writer still being turned away
  // with B as the remaining reader.
  const int refused = RefusedLocksIn(rig_.fault, kRegion);
  ASSERT_TRUE(WaitFor([&] { return RefusedLocksIn(rig_.fault, kRegion) > refused; }));  // Still refused: B reads.
  EXPECT_FALSE(done);
  B().ReadUnlock();
  thread.join();
  EXPECT_TRUE(took);
  EXPECT_EQ(Probe(kRegion), WriteLocked(kRegionOf1, kRegionLength));

  // Now a reader waits for the writer.
  rig_.fault.ClearCallLog();
  done = false;
  std::thread reader([&] {
    took = A().ReadLock();
    done = true;
  });
  // The log was cleared first: the writer's own refusals lie in the same region and would satisfy
  // this wait before the reader had tried.
  ASSERT_TRUE(WaitFor([&] { return RefusedLocksIn(rig_.fault, kRegion) > 0; }));
  EXPECT_FALSE(done);
  writer.WriteUnlock(true);
  reader.join();
  EXPECT_TRUE(took);
  EXPECT_EQ(A().LockStates(), States({lsReadLocked}));
}

// B's read slot blocks the region but not the transaction byte, so the write lock can get half of
// what it asks for. After the error the byte must be free if this call took it, and still held if
// the caller had it: releasing it then would end the caller's transaction lock.
TEST_F(LockRulesTest, WriteLockThatFailsGivesBackOnlyWhatItTook) {
  rig_.engine.Settings().WriteLockTimeout = 1;
  // With the test clock the time-out passes through the waiter's own sleeps, so the failing call
  // costs no real second.
  rig_.fault.UseTestClock(0);
  constexpr LockProbeRange kTransByte{0x7FFF'FFFF'FFFE'FFFF, 1};
  struct Case {
    const char* name;
    bool byte_held_before;
  };
  const Case cases[] = {{"byte taken by the failing call", false}, {"byte held before the call", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (HasFatalFailure()) return;
    if (c.byte_held_before) {
      ASSERT_TRUE(A().TransLock());
    }
    ASSERT_TRUE(B().ReadLock());
    EXPECT_EQ(EngineErrorOf([&] { A().WriteLock(true); }), ZODAVE_WRITELOCK);
    EXPECT_EQ(A().LockStates(), c.byte_held_before ? States({lsTransLocked}) : States({}));
    EXPECT_EQ(Probe(kTransByte), c.byte_held_before ? WriteLocked(kTransByte.offset, 1) : kFree);
    a_.reset();
    b_.reset();
  }
}

TEST(LockWaitTest, WaitEndsWithItsErrorOnceTheTimeOutHasPassed) {
  struct Case {
    const char* name;
    // Starting at 0xFFFF'FF00 the counter wraps after 256 ms, and the one-second wait ends at tick
    // 744. The unsigned difference of the two is still 1000, which is how elapsed time has to be
    // measured.
    uint32_t clock_start;
    // Holds what the waiter needs through `holder`, then makes the waiter wait; the wait's time-out in seconds.
    std::function<void(TZODAVEDatabaseLockManager& holder)> hold;
    std::function<void(TZODAVEDatabaseLockManager& waiter)> wait;
    uint16_t error;
    uint32_t seconds;
  };
  const Case cases[] = {
      {"read lock", 0, [](auto& h) { h.Table(0).WriteLock(true); }, [](auto& w) { w.Table(0).ReadLock(); },
       ZODAVE_READLOCK, 1},
      {"write lock", 0, [](auto& h) { h.Table(0).ReadLock(); }, [](auto& w) { w.Table(0).WriteLock(true); },
       ZODAVE_WRITELOCK, 1},
      {"transaction lock", 0, [](auto& h) { h.Table(0).TransLock(); }, [](auto& w) { w.Table(0).TransLock(); },
       ZODAVE_TRANSLOCK, 1},
      {"database transaction", 0, [](auto& h) { h.Table(0).TransLock(); }, [](auto& w) { w.TransLockDatabase(); },
       ZODAVE_TRANSLOCK, 1},
      {"database write", 0, [](auto& h) { h.Table(0).ReadLock(); }, [](auto& w) { w.TransWriteLockDatabase(); },
       ZODAVE_TRANSLOCK, 1},
      {"write lock across the tick counter's wrap", 0xFFFF'FF00, [](auto& h) { h.Table(0).ReadLock(); },
       [](auto& w) { w.Table(0).WriteLock(true); }, ZODAVE_WRITELOCK, 1},
      {"list write lock: fixed 90 seconds", 0, [](auto& h) { h.LockFileReadLock(); },
       [](auto& w) { w.AddTable("other"); }, ZODAVE_LOCKWRITELOCK, 90},
      {"list read lock: fixed 90 seconds", 0, [](auto& h) { h.LockFileWriteLock(); },
       [](auto& w) { w.LockFileReadLock(); }, ZODAVE_LOCKREADLOCK, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    rig.engine.Settings().ReadLockTimeout = 1;
    rig.engine.Settings().WriteLockTimeout = 1;
    rig.engine.Settings().TransLockTimeout = 1;
    auto holder = rig.Open();
    auto waiter = rig.Open();
    c.hold(*holder);
    // Switched on once the holder has its lock, so that the time measured from here belongs to the
    // waiter.
    rig.fault.UseTestClock(c.clock_start);
    rig.fault.ClearCallLog();
    try {
      c.wait(*waiter);
      // Without this a wait that returned normally would pass unnoticed, since the error checks
      // sit in the handler.
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
      EXPECT_EQ(e.ErrorDatabaseName(), rig.owner.ProperDatabaseName());
    }
    // Nothing waited for real: the test clock moved by the sleeps, exactly up to the time-out. The holder is in
    // this process, whose release would wake the waiter: each sleep asks for the longer wait.
    EXPECT_EQ(rig.fault.TickCount() - c.clock_start, c.seconds * 1000);
    // The exact count relies on the step dividing 1000. A step of 30 ms, for example, would give
    // 33 here, yet 33 sleeps reach only 990 ms.
    constexpr uint32_t kStep = TZODAVEDatabaseLockManager::kHeldHereWait;
    EXPECT_EQ(CallsLogged(rig.fault, TZODAVEOSCall::kSleep), static_cast<int>(c.seconds * 1000 / kStep));
    for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
      if (call.kind != TZODAVEOSCall::kSleep) continue;
      EXPECT_EQ(call.length, int64_t{kStep});
    }
  }
}

// A stopping server cancels the engine's lock waits: a refused lock is then final at its first attempt, whatever
// the time-out, with the error of a wait that timed out; once the waits are no longer cancelled, locks wait again.
TEST(LockWaitTest, CancelledWaitsEndAtTheFirstRefusal) {
  struct Case {
    const char* name;
    std::function<void(TZODAVEDatabaseLockManager& holder)> hold;
    std::function<void(TZODAVEDatabaseLockManager& waiter)> wait;
    uint16_t error;
  };
  const Case cases[] = {
      {"read lock", [](auto& h) { h.Table(0).WriteLock(true); }, [](auto& w) { w.Table(0).ReadLock(); },
       ZODAVE_READLOCK},
      {"write lock", [](auto& h) { h.Table(0).ReadLock(); }, [](auto& w) { w.Table(0).WriteLock(true); },
       ZODAVE_WRITELOCK},
      {"transaction lock", [](auto& h) { h.Table(0).TransLock(); }, [](auto& w) { w.Table(0).TransLock(); },
       ZODAVE_TRANSLOCK},
      {"database write", [](auto& h) { h.Table(0).ReadLock(); }, [](auto& w) { w.TransWriteLockDatabase(); },
       ZODAVE_TRANSLOCK},
      {"list write lock", [](auto& h) { h.LockFileReadLock(); }, [](auto& w) { w.AddTable("other"); },
       ZODAVE_LOCKWRITELOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    // An hour, so that an end at tick 0 can only come from the cancellation and not from a short
    // time-out.
    rig.engine.Settings().ReadLockTimeout = 3600;
    rig.engine.Settings().WriteLockTimeout = 3600;
    rig.engine.Settings().TransLockTimeout = 3600;
    auto holder = rig.Open();
    auto waiter = rig.Open();
    c.hold(*holder);
    rig.fault.UseTestClock(0);
    rig.fault.ClearCallLog();
    rig.engine.SetLockWaitsCancelled(true);
    try {
      c.wait(*waiter);
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
    }
    EXPECT_EQ(rig.fault.TickCount(), 0u) << "no wait";
    EXPECT_EQ(CallsLogged(rig.fault, TZODAVEOSCall::kSleep), 0);
    rig.engine.SetLockWaitsCancelled(false);
    // Waiting again: with the lock held the wait runs to its (short) time-out on the test clock.
    rig.engine.Settings().ReadLockTimeout = 1;
    // The waiter was opened under the one-hour settings; the 1000 ticks expected below hold only
    // if a wait reads the time-out when it runs.
    rig.engine.Settings().WriteLockTimeout = 1;
    rig.engine.Settings().TransLockTimeout = 1;
    // The list write lock is left out because its time-out is a fixed 90 seconds, which these
    // settings do not shorten. For the others the clock still stood at 0, so 1000 is the second
    // wait alone.
    if (c.error != ZODAVE_LOCKWRITELOCK) {
      EXPECT_THROW(c.wait(*waiter), EZODAVEEngineError);
      EXPECT_EQ(rig.fault.TickCount(), 1000u);
    }
  }
}

TEST(LockReadOnlyTest, ReadOnlyLockFileGrantsEverythingAndLocksNothing) {
  struct Case {
    const char* name;
    std::function<void(LockRig&)> prepare;
  };
  const Case cases[] = {
      {"lock file without write permission (chmod a-w)",
       [](LockRig& rig) {
         // This manager is opened and dropped at once, so that a lock file exists whose permission
         // can be taken away.
         rig.Open();
         ASSERT_EQ(chmod(rig.LockFilePath().c_str(), 0444), 0);
       }},
      {"lock file that can be neither created nor opened", [](LockRig& rig) { rig.fault.SetRefuseOpens(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    c.prepare(rig);
    auto manager = rig.Open();
    EXPECT_TRUE(manager->ReadOnly());
    // Cleared after opening, so the counts cover the calls from AddTable on. The log is not
    // cleared again: the check for unlock calls at the end spans the table locks as well as the
    // database ones.
    rig.fault.ClearCallLog();
    TZODAVETableLockManager& table = manager->AddTable("orders");
    EXPECT_TRUE(table.ReadLock());
    EXPECT_EQ(table.LockStates(), States({lsReadLocked}));
    table.ReadUnlock();
    EXPECT_TRUE(table.WriteLock(true));
    EXPECT_EQ(table.LockStates(), States({lsWriteLocked, lsTransLocked}));
    table.WriteUnlock(true);
    manager->TransLockDatabase();
    manager->TransWriteLockDatabase();
    // The table's own locks were released above, so both marks come from the two database calls:
    // states are kept on a read-only lock file although no byte is locked.
    EXPECT_EQ(table.LockStates(), States({lsWriteLocked, lsTransLocked}));
    manager->LockFileWriteLock();
    EXPECT_EQ(CallsLogged(rig.fault, TZODAVEOSCall::kLock), 0);
    manager->LockFileWriteUnlock();
    manager->TransWriteUnlockDatabase();
    manager->TransUnlockDatabase();
    EXPECT_TRUE(table.LockStates().Empty());
    EXPECT_EQ(CallsLogged(rig.fault, TZODAVEOSCall::kUnlock), 0);
  }
}

TEST(LockReleaseTest, ManagerDestroyedWhileHoldingGivesEverythingBack) {
  // Every lock-file byte any lock may take: from the database write range to the end of the file-access region.
  constexpr LockProbeRange kAllLocks{0x7FFF'FFFF'EFFF'0000, 0x7FFF'FFFF'FFFF'FFFF - 0x7FFF'FFFF'EFFF'0000};
  struct Case {
    const char* name;
    std::function<void(TZODAVEDatabaseLockManager&)> take;
  };
  const Case cases[] = {
      {"read slot", [](auto& m) { m.Table(0).ReadLock(); }},
      {"region and transaction byte", [](auto& m) { m.Table(0).WriteLock(true); }},
      {"transaction byte only", [](auto& m) { m.Table(1).TransLock(); }},
      {"database ranges",
       [](auto& m) {
         m.TransLockDatabase();
         m.TransWriteLockDatabase();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    rig.MakeTable("items");
    auto other = rig.Open();  // Keeps the lock file open in this process.
    auto holder = rig.Open();
    c.take(*holder);
    // Shows that the case really held something; otherwise the free answer after the reset would
    // prove nothing. The range probed is 268,431,360 + 4,096 + 65,535 = 268,500,991 bytes, so a
    // lock left in any of the three parts is found.
    EXPECT_TRUE(test_support::ProbeLocks(rig.LockFilePath(), {kAllLocks}).at(0).locked);
    holder.reset();
    EXPECT_EQ(test_support::ProbeLocks(rig.LockFilePath(), {kAllLocks}).at(0), kFree);
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
