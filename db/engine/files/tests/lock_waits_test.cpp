// The waiters of a shared file's ranges: which releases wake which waiter (overlap by byte, never adjacency), that
// a release between a waiter's first attempt and its listing is not missed, that a wait whose word moved ends
// at once, and the hand-over: a release wakes one of the waiters a whole-range waiter excludes, and those passed
// over are woken when that one is refused or leaves without its lock. Waits go through a fault layer that stretches
// them to a minute, so nothing here ends by time.
#include "db/engine/files/lock_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/wait_until.h"

namespace orvelle::db {
namespace {

constexpr uint64_t kTop = (uint64_t{1} << 63) - 1;  // The sharing byte; lock ranges end below it.

TEST(LockWaitsTest, AReleaseWakesTheWaitersWhoseRangeItOverlaps) {
  struct Case {
    const char* name;
    uint64_t offset;
    uint64_t length;
    bool wakes;  // The waiter on [100, 110).
  };
  const Case cases[] = {
      {"just below", 90, 10, false},     {"just above", 110, 5, false},      {"its first byte", 95, 6, true},
      {"its last byte", 109, 1, true},   {"inside", 102, 3, true},           {"around it", 0, kTop, true},
      {"far above", kTop - 1, 1, false}, {"its very range", 100, 10, true},
  };
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVELockWaits waits;
    TZODAVELockWaiter waiter(&waits, fault, 100, 10, waits.Releases());
    TZODAVELockWaiter top(&waits, fault, kTop - 1, 1, waits.Releases());  // The highest lockable byte.
    EXPECT_EQ(waits.WaiterCount(), 2);
    const int wakes_before = fault.CallCount(TZODAVEOSCall::kWake);
    waits.Released(c.offset, c.length);
    EXPECT_EQ(waiter.Releases(), c.wakes ? 1u : 0u);
    const int top_wakes = (c.offset + (c.length - 1) >= kTop - 1) ? 1 : 0;
    EXPECT_EQ(top.Releases(), static_cast<uint32_t>(top_wakes));
    EXPECT_EQ(fault.CallCount(TZODAVEOSCall::kWake) - wakes_before, (c.wakes ? 1 : 0) + top_wakes);
  }
}

TEST(LockWaitsTest, AReleaseBeforeTheListingCountsAsSeen) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  fault.StretchWordWaits(60'000);
  TZODAVELockWaits waits;
  // Nobody is listed yet: the release of an unrelated range only counts.
  const uint32_t before = waits.Releases();
  waits.Released(5000, 1);
  EXPECT_EQ(fault.CallCount(TZODAVEOSCall::kWake), 0);
  TZODAVELockWaiter late(&waits, fault, 100, 10, before);
  EXPECT_EQ(late.Releases(), 1u);
  late.Wait(0, 1);  // Returns at once: its word moved.
  TZODAVELockWaiter on_time(&waits, fault, 100, 10, waits.Releases());
  EXPECT_EQ(on_time.Releases(), 0u);
  waits.Released(100, 1);
  on_time.Wait(0, 1);  // The release came between reading the word and the wait: at once too.
  EXPECT_EQ(fault.CallCount(TZODAVEOSCall::kSleep), 2);
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kSleep) {
      EXPECT_EQ(call.result, 1) << "ended by its word, not by time";
    }
  }
  fault.StretchWordWaits(0);
}

TEST(LockWaitsTest, WaitersLeaveTheListWhenTheyGo) {
  TZODAVEPosixOSLayer posix;
  TZODAVELockWaits waits;
  {
    TZODAVELockWaiter a(&waits, posix, 1, 1, waits.Releases());
    {
      TZODAVELockWaiter b(&waits, posix, 1, 1, waits.Releases());
      EXPECT_EQ(waits.WaiterCount(), 2);
    }
    EXPECT_EQ(waits.WaiterCount(), 1);
    waits.Released(1, 1);
    EXPECT_EQ(a.Releases(), 1u);
  }
  EXPECT_EQ(waits.WaiterCount(), 0);
  // A waiter of a closed file has no list: it only waits its time.
  TZODAVELockWaiter alone(nullptr, posix, 1, 1, 0);
  EXPECT_EQ(alone.Releases(), 0u);
  alone.Wait(0, 1);
  EXPECT_EQ(alone.Releases(), 0u);
}

// A release wakes its waiters after letting the list go: while it wakes the first, that waiter leaves the list and
// another thread lists a new one, neither blocked by the release. The waiter that left stays alive until the release
// has woken it (a wake-up of a freed waiter would be caught by the address sanitizer).
TEST(LockWaitsTest, WakeUpsRunWithTheListFree) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVELockWaits waits;
  auto first = std::make_unique<TZODAVELockWaiter>(&waits, fault, 100, 10, waits.Releases());
  TZODAVELockWaiter second(&waits, fault, 105, 10, waits.Releases());
  std::atomic<bool> left{false};
  std::atomic<bool> listed{false};
  int wakes_seen = 0;
  bool removed_during_wake = false;
  bool left_during_wake = true;
  bool listed_during_wake = false;
  std::thread leaver;
  std::thread lister;
  fault.SetBeforeWake([&] {
    if (++wakes_seen != 1) return;
    // The first wake-up: the first waiter, counted by this release, leaves the list.
    leaver = std::thread([&] {
      first.reset();
      left = true;
    });
    removed_during_wake = test_support::WaitUntil([&] { return waits.WaiterCount() == 1; });
    left_during_wake = left.load();
    lister = std::thread([&] {
      TZODAVELockWaiter late(&waits, fault, 100, 1, waits.Releases());
      listed = true;
    });
    listed_during_wake = test_support::WaitUntil([&] { return listed.load(); });
  });
  waits.Released(100, 10);
  fault.SetBeforeWake({});
  leaver.join();
  lister.join();
  EXPECT_TRUE(removed_during_wake) << "a leaving waiter waited for the release to end";
  EXPECT_FALSE(left_during_wake) << "a waiter being woken was gone before its wake-up";
  EXPECT_TRUE(listed_during_wake) << "a new waiter waited for the release to end";
  EXPECT_TRUE(left.load());
  EXPECT_EQ(wakes_seen, 2) << "both overlapping waiters woken";
  EXPECT_EQ(second.Releases(), 1u);
  EXPECT_EQ(waits.WaiterCount(), 1) << "only the second waiter is left";
  EXPECT_EQ(fault.CallCount(TZODAVEOSCall::kWake), 2);
}

// A release wakes the overlapping waiters in the order they were listed, except those a whole-range waiter it woke
// before would exclude once it has its lock: another whole-range waiter overlapping it, or one needing some byte of
// a range it covers. A waiter not known to take its range whole excludes nobody.
TEST(LockWaitsTest, AReleasePassesOverTheWaitersAWokenWholeRangeWaiterExcludes) {
  constexpr TZODAVEWaitClaim kWhole = TZODAVEWaitClaim::wcWholeRange;
  constexpr TZODAVEWaitClaim kSome = TZODAVEWaitClaim::wcSomeByte;
  struct HandOverListed {
    uint64_t offset;
    uint64_t length;
    TZODAVEWaitClaim claim;
    bool woken;
  };
  struct HandOverCase {
    const char* name;
    std::vector<HandOverListed> waiters;  // In the order they list themselves.
    uint64_t offset;                      // The release.
    uint64_t length;
  };
  const HandOverCase cases[] = {
      {"two writers of one range", {{100, 10, kWhole, true}, {100, 10, kWhole, false}}, 100, 10},
      {"three writers of one range",
       {{100, 10, kWhole, true}, {100, 10, kWhole, false}, {100, 10, kWhole, false}}, 100, 10},
      {"a writer and a slot reader inside its range", {{100, 10, kWhole, true}, {100, 10, kSome, false}}, 100, 10},
      {"a slot reader first, then a writer", {{100, 10, kSome, true}, {100, 10, kWhole, true}}, 100, 10},
      {"two slot readers", {{100, 10, kSome, true}, {100, 10, kSome, true}}, 100, 10},
      {"a writer and a reader whose range reaches past it", {{100, 10, kWhole, true}, {95, 10, kSome, true}}, 95, 15},
      {"a writer and a reader of a range it covers", {{90, 30, kWhole, true}, {100, 10, kSome, false}}, 100, 1},
      {"writers of ranges that share a byte", {{100, 10, kWhole, true}, {109, 10, kWhole, false}}, 100, 19},
      {"writers of adjacent ranges", {{100, 10, kWhole, true}, {110, 10, kWhole, true}}, 100, 20},
      {"a writer the release does not reach excludes nobody", {{100, 10, kWhole, false}, {105, 10, kWhole, true}},
       112, 1},
      {"a database range and a table's writer", {{0, 1000, kWhole, true}, {100, 10, kWhole, false}}, 100, 10},
      {"two tables' writers and a database range",
       {{100, 10, kWhole, true}, {200, 10, kWhole, true}, {0, 1000, kWhole, false}}, 0, 1000},
  };
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVELockWaits waits;
    std::vector<std::unique_ptr<TZODAVELockWaiter>> listed;
    for (const HandOverListed& w : c.waiters) {
      listed.push_back(
          std::make_unique<TZODAVELockWaiter>(&waits, fault, w.offset, w.length, waits.Releases(), w.claim));
    }
    const int wakes_before = fault.CallCount(TZODAVEOSCall::kWake);
    waits.Released(c.offset, c.length);
    int expected_wakes = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i]->Releases(), c.waiters[i].woken ? 1u : 0u) << "waiter " << i;
      expected_wakes += c.waiters[i].woken ? 1 : 0;
    }
    EXPECT_EQ(fault.CallCount(TZODAVEOSCall::kWake) - wakes_before, expected_wakes);
    // However its woken waiters end, each passed-over one is woken or left to a release that overlaps it.
    for (size_t i = 0; i < listed.size(); ++i) {
      if (c.waiters[i].woken) listed[i].reset();  // Leaves without its lock.
    }
    for (size_t i = 0; i < listed.size(); ++i) {
      if (listed[i] == nullptr) continue;
      const HandOverListed& w = c.waiters[i];
      const bool reached = w.offset < c.offset + c.length && c.offset < w.offset + w.length;
      EXPECT_EQ(listed[i]->Releases(), reached ? 1u : 0u) << "waiter " << i << ": woken by the hand-over if passed over";
    }
  }
}

// How a woken whole-range waiter settles the waiters passed over for it: a refused attempt wakes them (once: a
// second refusal owes nothing), leaving without the lock wakes them, and leaving with it leaves them asleep until
// a release reaches them.
TEST(LockWaitsTest, APassedOverWaiterWaitsUntilTheWokenOneIsRefusedLeavesOrReleases) {
  enum class HandOverEnd { kRefused, kLeftWithout, kGrantedThenReleased };
  struct HandOverEndCase {
    const char* name;
    HandOverEnd end;
  };
  const HandOverEndCase cases[] = {
      {"refused again", HandOverEnd::kRefused},
      {"left without its lock", HandOverEnd::kLeftWithout},
      {"had its lock, then released it", HandOverEnd::kGrantedThenReleased},
  };
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  fault.StretchWordWaits(60'000);
  for (const HandOverEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVELockWaits waits;
    auto first = std::make_unique<TZODAVELockWaiter>(&waits, fault, 100, 10, waits.Releases(),
                                                     TZODAVEWaitClaim::wcWholeRange);
    TZODAVELockWaiter second(&waits, fault, 100, 10, waits.Releases(), TZODAVEWaitClaim::wcWholeRange);
    TZODAVELockWaiter reader(&waits, fault, 100, 10, waits.Releases(), TZODAVEWaitClaim::wcSomeByte);
    // The second writer and the reader sleep (the stretched wait would outlast the test) until a wake-up.
    std::atomic<int> asleep_done{0};
    std::thread sleepers([&] {
      second.Wait(0, 60'000);
      reader.Wait(0, 60'000);
      asleep_done = 1;
    });
    waits.Released(100, 10);
    EXPECT_EQ(first->Releases(), 1u);
    EXPECT_EQ(second.Releases(), 0u);
    EXPECT_EQ(reader.Releases(), 0u);
    switch (c.end) {
      case HandOverEnd::kRefused:
        first->Refused();
        first->Refused();  // Owes nothing any more.
        break;
      case HandOverEnd::kLeftWithout:
        first.reset();
        break;
      case HandOverEnd::kGrantedThenReleased:
        first->Granted();
        first.reset();
        EXPECT_EQ(second.Releases(), 0u) << "the holder keeps it from its lock: no wake-up";
        EXPECT_EQ(reader.Releases(), 0u);
        waits.Released(100, 10);
        break;
    }
    // The refusal or the departure wakes both passed over (neither excludes the other yet); the release after a
    // grant wakes the second writer and passes the reader over for it, until the second is refused.
    EXPECT_EQ(second.Releases(), 1u);
    if (c.end == HandOverEnd::kGrantedThenReleased) {
      EXPECT_EQ(reader.Releases(), 0u);
      second.Refused();
    }
    EXPECT_EQ(reader.Releases(), 1u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return asleep_done.load() == 1; })) << "both woken";
    sleepers.join();
  }
  fault.StretchWordWaits(0);
}

}  // namespace
}  // namespace orvelle::db
