// How a lock-file lock waits for a holder in this process: it sleeps until a release of the range it waits for
// wakes it, instead of looking again every millisecond; a lock had at once lists no waiter, and a release of a
// range nobody waits for wakes nobody. The fault layer stretches every wait to a minute, so that only a wake-up
// ends one soon: a waiter that still polled would show more waits, and one that missed its wake-up would hang.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "db/engine/files/engine_file.h"
#include "db/engine/files/file.h"
#include "db/engine/locks/tests/lock_test_rig.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/wait_until.h"

namespace orvelle::db::engine_testing {
namespace {

using test_support::WaitUntil;

constexpr uint32_t kStretchedWait = 60'000;  // Milliseconds: far beyond any wake-up.

// Waits logged so far that ended because their word changed (a release woke them or came first), and those that
// ran their time.
struct WaitEnds {
  int woken = 0;
  int ran_out = 0;
};

WaitEnds WaitEndsLogged(const TZODAVEFaultOSLayer& fault) {
  WaitEnds ends;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    if (call.kind != TZODAVEOSCall::kSleep) continue;
    (call.result == 1 ? ends.woken : ends.ran_out) += 1;
  }
  return ends;
}

// A lock call on another thread; its engine error code (0: none) once it returned.
class Waiter {
 public:
  explicit Waiter(std::function<void()> take) : thread_([this, take = std::move(take)] {
      try {
        take();
      } catch (const EZODAVEEngineError& e) {
        error_ = e.ErrorCode();
      }
      done_ = true;
    }) {}
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  // Joins the thread: the lock call's error code.
  int Join() {
    thread_.join();
    return error_;
  }

 private:
  std::atomic<bool> done_{false};
  int error_ = 0;
  std::thread thread_;
};

TEST(LockWaitWakeUpTest, AReleaseInThisProcessEndsTheWaitAtOnce) {
  using Take = std::function<void(TZODAVEDatabaseLockManager&)>;
  struct Case {
    const char* name;
    Take hold;
    Take release;
    Take wait;  // Takes what `hold` holds.
  };
  const Case cases[] = {
      {"read lock for a writer", [](auto& h) { h.Table(0).WriteLock(true); },
       [](auto& h) { h.Table(0).WriteUnlock(true); }, [](auto& w) { w.Table(0).ReadLock(); }},
      {"write lock for a reader", [](auto& h) { h.Table(0).ReadLock(); }, [](auto& h) { h.Table(0).ReadUnlock(); },
       [](auto& w) { w.Table(0).WriteLock(true); }},
      {"write lock for a writer (its transaction byte)", [](auto& h) { h.Table(0).WriteLock(true); },
       [](auto& h) { h.Table(0).WriteUnlock(true); }, [](auto& w) { w.Table(0).WriteLock(true); }},
      {"transaction lock for a transaction", [](auto& h) { h.Table(0).TransLock(); },
       [](auto& h) { h.Table(0).TransUnlock(); }, [](auto& w) { w.Table(0).TransLock(); }},
      {"database transaction for a table's transaction", [](auto& h) { h.Table(0).TransLock(); },
       [](auto& h) { h.Table(0).TransUnlock(); }, [](auto& w) { w.TransLockDatabase(); }},
      {"database write range for a reader", [](auto& h) { h.Table(0).ReadLock(); },
       [](auto& h) { h.Table(0).ReadUnlock(); }, [](auto& w) { w.TransWriteLockDatabase(); }},
      {"read lock for the database write range", [](auto& h) { h.TransWriteLockDatabase(); },
       [](auto& h) { h.TransWriteUnlockDatabase(); }, [](auto& w) { w.Table(0).ReadLock(); }},
      {"list write lock for a list reader", [](auto& h) { h.LockFileReadLock(); },
       [](auto& h) { h.LockFileReadUnlock(); }, [](auto& w) { w.LockFileWriteLock(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    auto holder = rig.Open();
    auto waiting = rig.Open();
    c.hold(*holder);
    rig.fault.StretchWordWaits(kStretchedWait);
    rig.fault.ClearCallLog();
    const int waits_before = rig.fault.CallCount(TZODAVEOSCall::kSleep);
    const int wakes_before = rig.fault.CallCount(TZODAVEOSCall::kWake);
    Waiter waiter([&] { c.wait(*waiting); });
    EXPECT_TRUE(WaitUntil([&] { return rig.fault.CallCount(TZODAVEOSCall::kSleep) > waits_before; }));
    EXPECT_FALSE(waiter.done());
    c.release(*holder);
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kSleep) - waits_before, 1) << "one wait, ended by the release";
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kWake) - wakes_before, 1);
    const WaitEnds ends = WaitEndsLogged(rig.fault);
    EXPECT_EQ(ends.woken, 1);
    EXPECT_EQ(ends.ran_out, 0);
    rig.fault.StretchWordWaits(0);
  }
}

TEST(LockWaitWakeUpTest, ReleasesOfOtherRangesWakeNobody) {
  LockRig rig;
  rig.MakeTable("orders");
  rig.MakeTable("stock");
  auto holder = rig.Open();
  auto waiting = rig.Open();
  auto other = rig.Open();
  const int stock = other->FindTable("stock");
  const int orders = other->FindTable("orders");
  ASSERT_GE(stock, 0);
  ASSERT_GE(orders, 0);
  holder->Table(orders).WriteLock(true);
  rig.fault.StretchWordWaits(kStretchedWait);
  Waiter waiter([&] { waiting->Table(orders).ReadLock(); });
  ASSERT_TRUE(WaitUntil([&] { return rig.fault.CallCount(TZODAVEOSCall::kSleep) == 1; }));
  // The other table's locks and the list's own come and go while the waiter sleeps.
  for (int round = 0; round < 20; ++round) {
    other->Table(stock).ReadLock();
    other->Table(stock).ReadUnlock();
    other->Table(stock).WriteLock(true);
    other->Table(stock).WriteUnlock(true);
    other->LockFileReadLock();
    other->LockFileReadUnlock();
  }
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kWake), 0);
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kSleep), 1);
  EXPECT_FALSE(waiter.done());
  holder->Table(orders).WriteUnlock(true);
  EXPECT_EQ(waiter.Join(), 0);
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kWake), 1);
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kSleep), 1);
  rig.fault.StretchWordWaits(0);
}

TEST(LockWaitWakeUpTest, LocksHadAtOnceListNoWaiterAndWakeNobody) {
  LockRig rig;
  rig.MakeTable("orders");
  auto a = rig.Open();
  auto b = rig.Open();
  TZODAVEFile* shared = a->LockFile().BaseFile();
  ASSERT_NE(shared, nullptr);
  for (int round = 0; round < 50; ++round) {
    TZODAVEDatabaseLockManager& m = round % 2 == 0 ? *a : *b;
    m.Table(0).ReadLock();
    m.Table(0).ReadUnlock();
    m.Table(0).WriteLock(true);
    m.Table(0).WriteUnlock(true);
    m.TransLockDatabase();
    m.TransWriteLockDatabase();
    m.TransWriteUnlockDatabase();
    m.TransUnlockDatabase();
  }
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kSleep), 0);
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kWake), 0);
  EXPECT_EQ(shared->LockWaits().WaiterCount(), 0);
}

}  // namespace
}  // namespace orvelle::db::engine_testing
