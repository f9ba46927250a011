// How a lock-file lock waits for a holder in this process: it sleeps until a release of the range it waits for
// wakes it, instead of looking again every millisecond; a lock had at once lists no waiter, and a release of a
// range nobody waits for wakes nobody. The fault layer stretches every wait to a minute, so that only a wake-up
// ends one soon: a waiter that still polled would show more waits, and one that missed its wake-up would hang.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/files/engine_file.h"
#include "db/engine/files/file.h"
#include "db/engine/locks/tests/lock_test_rig.h"
#include "db/lib/os/posix_os.h"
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

// The milliseconds each word wait logged so far asked for.
std::vector<int64_t> WaitLengthsLogged(const TZODAVEFaultOSLayer& fault) {
  std::vector<int64_t> lengths;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kSleep) lengths.push_back(call.length);
  }
  return lengths;
}

// While a user of the lock file in this process holds the bytes a refused attempt needed, the waiter sleeps until
// that release wakes it instead of looking again every millisecond; a holder in another process (here a second
// engine with a handle of its own, which contends as one) is still looked for every millisecond, and a lock held
// both here and there is found once the last one lets go. Each wait's asked length comes from the fault layer's log.
TEST(LockWaitWakeUpTest, AHolderInThisProcessIsWaitedForUntilItsReleaseAndOneElsewhereIsPolled) {
  using Take = std::function<void(TZODAVEDatabaseLockManager&)>;
  struct Case {
    const char* name;
    Take hold;
    Take release;
    Take wait;  // Takes what `hold` holds.
  };
  const Case cases[] = {
      {"read lock (a slot) for a writer", [](auto& h) { h.Table(0).WriteLock(true); },
       [](auto& h) { h.Table(0).WriteUnlock(true); }, [](auto& w) { w.Table(0).ReadLock(); }},
      {"write lock for a reader", [](auto& h) { h.Table(0).ReadLock(); }, [](auto& h) { h.Table(0).ReadUnlock(); },
       [](auto& w) { w.Table(0).WriteLock(true); }},
      {"transaction lock for a transaction", [](auto& h) { h.Table(0).TransLock(); },
       [](auto& h) { h.Table(0).TransUnlock(); }, [](auto& w) { w.Table(0).TransLock(); }},
      {"database write range for a reader", [](auto& h) { h.Table(0).ReadLock(); },
       [](auto& h) { h.Table(0).ReadUnlock(); }, [](auto& w) { w.TransWriteLockDatabase(); }},
  };
  enum class Holder { kHere, kElsewhere };
  for (const Case& c : cases) {
    for (const Holder where : {Holder::kHere, Holder::kElsewhere}) {
      SCOPED_TRACE(std::string(c.name) + (where == Holder::kHere ? ", held here" : ", held elsewhere"));
      LockRig rig;
      rig.MakeTable("orders");
      TZODAVEPosixOSLayer other_posix;
      TZODAVEEngineManager other_engine{other_posix};
      other_engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
      TFakeDatabaseOwner other_owner{other_engine, rig.Folder()};
      auto waiting = rig.Open();
      std::unique_ptr<TZODAVEDatabaseLockManager> holder;
      if (where == Holder::kHere) {
        holder = rig.Open();
      } else {
        holder = std::make_unique<TZODAVEDatabaseLockManager>(other_owner);
        holder->Open();
      }
      c.hold(*holder);
      // Held here, only the release may end a wait (the log keeps the length asked for); elsewhere, waits run.
      if (where == Holder::kHere) rig.fault.StretchWordWaits(kStretchedWait);
      rig.fault.ClearCallLog();
      const int waits_before = rig.fault.CallCount(TZODAVEOSCall::kSleep);
      Waiter waiter([&] { c.wait(*waiting); });
      // Held until the waiter has slept a few times or, held here, has begun its one long wait.
      EXPECT_TRUE(WaitUntil([&] {
        return rig.fault.CallCount(TZODAVEOSCall::kSleep) - waits_before >= (where == Holder::kHere ? 1 : 3);
      }));
      EXPECT_FALSE(waiter.done());
      c.release(*holder);
      EXPECT_EQ(waiter.Join(), 0);
      const std::vector<int64_t> lengths = WaitLengthsLogged(rig.fault);
      ASSERT_FALSE(lengths.empty());
      if (where == Holder::kHere) {
        ASSERT_EQ(lengths.size(), 1u) << "one wait, ended by the release";
        EXPECT_GT(lengths.front(), 1) << "not a wait of a millisecond";
        EXPECT_EQ(WaitEndsLogged(rig.fault).woken, 1);
        rig.fault.StretchWordWaits(0);
      } else {
        for (const int64_t ms : lengths) EXPECT_EQ(ms, 1) << "a release elsewhere is not seen: polled";
        EXPECT_GE(lengths.size(), 3u);
      }
    }
  }
}

// A holder here and one in another process both hold bytes the waiter needs: it waits long for the one here, then
// polls for the other every millisecond.
TEST(LockWaitWakeUpTest, AfterTheHolderHereLetsGoAHolderElsewhereIsPolled) {
  LockRig rig;
  rig.MakeTable("orders");
  TZODAVEPosixOSLayer other_posix;
  TZODAVEEngineManager other_engine{other_posix};
  other_engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TFakeDatabaseOwner other_owner{other_engine, rig.Folder()};
  auto here = rig.Open();
  auto waiting = rig.Open();
  TZODAVEDatabaseLockManager elsewhere(other_owner);
  elsewhere.Open();
  here->Table(0).ReadLock();
  elsewhere.Table(0).ReadLock();
  rig.fault.ClearCallLog();
  Waiter waiter([&] { waiting->Table(0).WriteLock(true); });
  ASSERT_TRUE(WaitUntil([&] { return rig.fault.CallCount(TZODAVEOSCall::kSleep) >= 1; }));
  const int long_waits = rig.fault.CallCount(TZODAVEOSCall::kSleep);
  here->Table(0).ReadUnlock();
  ASSERT_TRUE(WaitUntil([&] { return rig.fault.CallCount(TZODAVEOSCall::kSleep) >= long_waits + 3; }));
  EXPECT_FALSE(waiter.done());
  elsewhere.Table(0).ReadUnlock();
  EXPECT_EQ(waiter.Join(), 0);
  const std::vector<int64_t> lengths = WaitLengthsLogged(rig.fault);
  ASSERT_GE(lengths.size(), static_cast<size_t>(long_waits) + 3);
  EXPECT_GT(lengths.front(), 1) << "the first wait is for the holder here";
  EXPECT_EQ(lengths.back(), 1) << "the last ones poll for the holder elsewhere";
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

// Several writers wait for one table's write lock held here: each release hands it to one of them, whose own
// release hands it on, so every writer sleeps once and is woken once, and no release wakes a writer only to see it
// refused and sleep again. Waits are stretched to a minute: a hand-over that was missed would leave a writer asleep.
TEST(LockWaitWakeUpTest, EachReleaseHandsAContendedWriteLockToOneWriter) {
  for (const int writers : {2, 3, 5}) {
    SCOPED_TRACE(std::to_string(writers) + " writers waiting");
    LockRig rig;
    rig.MakeTable("orders");
    auto holder = rig.Open();
    std::vector<std::unique_ptr<TZODAVEDatabaseLockManager>> waiting;
    for (int i = 0; i < writers; ++i) waiting.push_back(rig.Open());
    holder->Table(0).WriteLock(true);
    rig.fault.StretchWordWaits(kStretchedWait);
    rig.fault.ClearCallLog();
    const int waits_before = rig.fault.CallCount(TZODAVEOSCall::kSleep);
    const int wakes_before = rig.fault.CallCount(TZODAVEOSCall::kWake);
    std::atomic<int> had{0};
    std::vector<std::unique_ptr<Waiter>> threads;
    for (int i = 0; i < writers; ++i) {
      TZODAVEDatabaseLockManager& manager = *waiting[static_cast<size_t>(i)];
      threads.push_back(std::make_unique<Waiter>([&manager, &had] {
        manager.Table(0).WriteLock(true);
        had.fetch_add(1);
        manager.Table(0).WriteUnlock(true);
      }));
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.fault.CallCount(TZODAVEOSCall::kSleep) - waits_before >= writers; }));
    EXPECT_EQ(had.load(), 0);
    holder->Table(0).WriteUnlock(true);
    EXPECT_TRUE(WaitUntil([&] { return had.load() == writers; })) << "every writer had the lock in turn";
    for (auto& thread : threads) EXPECT_EQ(thread->Join(), 0);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kSleep) - waits_before, writers) << "one wait per writer";
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kWake) - wakes_before, writers) << "one wake-up per hand-over";
    const WaitEnds ends = WaitEndsLogged(rig.fault);
    EXPECT_EQ(ends.woken, writers);
    EXPECT_EQ(ends.ran_out, 0);
    rig.fault.StretchWordWaits(0);
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
