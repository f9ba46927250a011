// The two-semaphore reader/writer lock: readers share, writers exclude, time-outs leave the lock as it was.
#include "db/lib/threads/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orvelle::db {
namespace {

TEST(ReadWriteLock, ReadersShareAndKeepAWriterOut) {
  TZODAVEReadWriteLock lock;
  EXPECT_TRUE(lock.EnterRead(kInfinite));  // First reader takes the write semaphore for the group.
  EXPECT_TRUE(lock.EnterRead(0));          // Second reader gets in without waiting.
  EXPECT_EQ(lock.ReaderCount(), 2);
  EXPECT_FALSE(lock.EnterWrite(100));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(0));  // At once once both readers left.
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ReadWriteLock, GuardsHoldForTheirScope) {
  TZODAVEReadWriteLock lock;
  {
    TZODAVEReadGuard first(lock);
    TZODAVEReadGuard second(lock);
    EXPECT_EQ(lock.ReaderCount(), 2);
    EXPECT_FALSE(lock.EnterWrite(0));
  }
  EXPECT_EQ(lock.ReaderCount(), 0);
  {
    TZODAVEWriteGuard writer(lock);
    EXPECT_FALSE(lock.EnterRead(0));
    EXPECT_FALSE(lock.EnterWrite(0));
  }
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ReadWriteLock, FirstReaderThatTimesOutLeavesTheCountAlone) {
  TZODAVEReadWriteLock lock;
  ASSERT_TRUE(lock.EnterWrite(kInfinite));
  EXPECT_FALSE(lock.EnterRead(20));
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_FALSE(lock.EnterWrite(10));  // Not re-entrant.
  lock.LeaveWrite();
  EXPECT_TRUE(lock.EnterRead(0));
  EXPECT_EQ(lock.ReaderCount(), 1);
  lock.LeaveRead();
}

TEST(ReadWriteLock, ReaderTimingOutOnTheCountGuardReleasesNothing) {
  // A first reader waits for a writer while it holds the count's guard; a second reader's wait for that guard times
  // out. The second reader must not release the guard it never got: otherwise a third reader would get into the
  // count together with the first.
  TZODAVEReadWriteLock lock;
  ASSERT_TRUE(lock.EnterWrite(kInfinite));
  std::atomic<bool> first_admitted{false};
  std::thread first([&] { first_admitted = lock.EnterRead(kInfinite); });
  // Give the first reader time to take the guard (the test holds either way; only then does it show the fault).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool second_admitted = lock.EnterRead(30);  // Times out on the guard.
  const bool third_admitted = lock.EnterRead(0);    // The guard is still the first reader's.
  EXPECT_FALSE(third_admitted);
  EXPECT_FALSE(second_admitted);
  lock.LeaveWrite();
  first.join();
  EXPECT_TRUE(first_admitted.load());
  EXPECT_EQ(lock.ReaderCount(), 1);
  lock.LeaveRead();
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_TRUE(lock.EnterWrite(0));
  lock.LeaveWrite();
}

TEST(ReadWriteLock, LastReaderReleasesForTheGroupFromAnotherThread) {
  TZODAVEReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(kInfinite));
  std::thread other([&] {
    ASSERT_TRUE(lock.EnterRead(kInfinite));
    lock.LeaveRead();
  });
  other.join();
  std::thread([&] { lock.LeaveRead(); }).join();  // Left by another thread than the one that entered.
  EXPECT_TRUE(lock.EnterWrite(0));
  lock.LeaveWrite();
}

TEST(ReadWriteLock, ExcludesWritersUnderContention) {
  TZODAVEReadWriteLock lock;
  int64_t value = 0;  // Even outside a write section.
  std::atomic<int> odd_seen{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> readers_with_writer{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        if (t % 4 == 0) {
          ASSERT_TRUE(lock.EnterWrite(kInfinite));
          ++writers_inside;
          ++value;
          ++value;
          --writers_inside;
          lock.LeaveWrite();
        } else {
          ASSERT_TRUE(lock.EnterRead(kInfinite));
          if (value % 2 != 0) ++odd_seen;
          if (writers_inside.load() != 0) ++readers_with_writer;
          lock.LeaveRead();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(value, 2 * 2 * 400);
  EXPECT_EQ(odd_seen.load(), 0);
  EXPECT_EQ(readers_with_writer.load(), 0);
  EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(ReadWriteLock, TimedWritersUnderContentionNeverOverlap) {
  TZODAVEReadWriteLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> obtained{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (!lock.EnterWrite(1)) continue;
        if (++inside != 1) ++overlaps;
        --inside;
        ++obtained;
        lock.LeaveWrite();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(obtained.load(), 0);
  EXPECT_TRUE(lock.EnterWrite(0));
  lock.LeaveWrite();
}

}  // namespace
}  // namespace orvelle::db
