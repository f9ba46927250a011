// Critical sections, events, semaphores and the atomic counters, alone and under contention.
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <thread>
#include <vector>

#include "db/lib/threads/critical_section.h"
#include "db/lib/threads/event.h"
#include "db/lib/threads/semaphore.h"
#include "db/lib/threads/spin_lock.h"

namespace orvelle::db {
namespace {

// Even, so that the t % 2 split in the AtomicCounter test gives exactly kThreads / 2 threads of
// each kind.
constexpr int kThreads = 8;

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  TZODAVECriticalSection section;
  int64_t counter = 0;  // Guarded by section; a race here is what ThreadSanitizer would report.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        section.Enter();
        section.Enter();  // Again, from the thread that holds it.
        ++counter;
        section.Leave();
        // Still guarded only if the inner Leave kept the section held for the outer Enter.
        ++counter;
        section.Leave();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads, 5000 rounds, 2 additions each: 80000.
  EXPECT_EQ(counter, int64_t{kThreads} * 5000 * 2);
}

TEST(Event, ResetsItselfAfterOneWait) {
  TZODAVEEvent event;
  const std::pair<const char*, int32_t> steps[] = {
      {"not set", kWaitTimeout}, {"after Signal", kWaitSignalled}, {"consumed", kWaitTimeout}};
  EXPECT_EQ(event.WaitFor(0), steps[0].second) << steps[0].first;
  event.Signal();
  event.Signal();  // Setting a set event changes nothing.
  EXPECT_EQ(event.WaitFor(0), steps[1].second) << steps[1].first;
  EXPECT_EQ(event.WaitFor(0), steps[2].second) << steps[2].first;
  EXPECT_EQ(event.WaitFor(5), kWaitTimeout);
}

// Two events pass control back and forth, so one thread at a time has work. Each Signal serves one
// wait, and the worker counts before it replies, so the main thread reads exactly i + 1 after each
// reply.
TEST(Event, ReleasesAWaitingThread) {
  TZODAVEEvent request, reply;
  std::atomic<int> handled{0};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(request.WaitFor(kInfinite), kWaitSignalled);
      ++handled;
      reply.Signal();
    }
  });
  for (int i = 0; i < 200; ++i) {
    request.Signal();
    ASSERT_EQ(reply.WaitFor(kInfinite), kWaitSignalled);
    EXPECT_EQ(handled.load(), i + 1);
  }
  worker.join();
}

// The count goes 1, 0, then 1, 2, 2 over the three releases. Two waits then succeed and the third
// finds 0 again.
TEST(Semaphore, CountsUpToItsMaximum) {
  TZODAVESemaphore semaphore(1, 2);
  EXPECT_EQ(semaphore.WaitFor(0), kWaitSignalled);
  EXPECT_EQ(semaphore.WaitFor(0), kWaitTimeout);
  semaphore.Release();
  semaphore.Release();
  semaphore.Release();  // Beyond the maximum: changes nothing.
  EXPECT_EQ(semaphore.Count(), 2);
  EXPECT_EQ(semaphore.WaitFor(kInfinite), kWaitSignalled);
  EXPECT_EQ(semaphore.WaitFor(10), kWaitSignalled);
  EXPECT_EQ(semaphore.WaitFor(10), kWaitTimeout);
}

TEST(Semaphore, HandleWrappersWaitAndClose) {
  auto handle = std::make_unique<TZODAVESemaphore>(1, 1);
  EXPECT_EQ(WaitForSemaphore(handle.get(), 0), kWaitSignalled);
  EXPECT_EQ(WaitForSemaphore(handle.get(), 5), kWaitTimeout);
  CloseSemaphore(handle);
  EXPECT_EQ(handle, nullptr);
  // handle.get() is null after the close, so this reaches the null check and not the freed
  // semaphore.
  EXPECT_EQ(WaitForSemaphore(handle.get(), 0), kWaitFailed);
  CloseSemaphore(handle);  // A closed handle stays closed.
  EXPECT_EQ(handle, nullptr);
}

// Eight threads compete for three units, and the highest number seen inside at one time must not
// pass three.
TEST(Semaphore, LimitsTheThreadsInsideAndMayBeReleasedByAnotherThread) {
  TZODAVESemaphore semaphore(3, 3);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(semaphore.WaitFor(kInfinite), kWaitSignalled);
        const int now = ++inside;
        int seen = most.load();
        // Raises most to now unless it is already as high. A failed exchange loads the current
        // value into seen, so the loop ends when the swap succeeds or another thread has stored a
        // value at least as large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Must come before Release: a thread let in by the release could otherwise count 4 while
        // only three units are out.
        --inside;
        semaphore.Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // An upper bound and not an equality, since the scheduler may never have three threads inside
  // together.
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(semaphore.Count(), 3);

  // No owner: a unit taken here is given back by another thread.
  TZODAVESemaphore binary(1, 1);
  ASSERT_EQ(binary.WaitFor(0), kWaitSignalled);
  std::thread([&] { binary.Release(); }).join();
  EXPECT_EQ(binary.WaitFor(0), kWaitSignalled);
}

// The four even threads add and subtract, for a net 0; the four odd ones leave 10,000 each, so the
// sum is 40,000. The two last checks show that the functions return the new value: 40,001, then
// 40,000.
TEST(AtomicCounter, BalancesExactlyUnderContention) {
  std::atomic<int32_t> counter{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10'000; ++i) {
        AtomicIncrement(counter);
        if (t % 2 == 0) AtomicDecrement(counter);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.load(), kThreads / 2 * 10'000);
  EXPECT_EQ(AtomicIncrement(counter), kThreads / 2 * 10'000 + 1);
  EXPECT_EQ(AtomicDecrement(counter), kThreads / 2 * 10'000);
}

}  // namespace
}  // namespace orvelle::db
