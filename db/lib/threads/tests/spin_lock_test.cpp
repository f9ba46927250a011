// The reader/writer spin lock: the lock word's states and mutual exclusion under contention.
#include "db/lib/threads/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvelle::db {
namespace {

// Takes the word through 0, 1, 2, 1, 0, -1 and back to 0, and makes the calls that a state must
// refuse while the word is in it.
TEST(ReadWriteSpinLock, WordFollowsTheHolders) {
  TZODAVEReadWriteSpinLock lock;
  // The untimed operations, with the results of the Try forms.
  auto begin_read = [](TZODAVEReadWriteSpinLock& l) { return l.TryBeginRead(kInfinite); };
  auto begin_write = [](TZODAVEReadWriteSpinLock& l) { return l.TryBeginWrite(kInfinite); };
  EXPECT_FALSE(lock.TryEndRead()) << "EndRead on a free word";
  EXPECT_FALSE(lock.TryEndWrite()) << "EndWrite on a free word";
  EXPECT_EQ(lock.Value(), 0);
  EXPECT_TRUE(begin_read(lock));
  EXPECT_TRUE(begin_read(lock));
  EXPECT_EQ(lock.Value(), 2);
  // Both readers stay in for the whole call, so it ends only by running out of its 20 ms.
  EXPECT_FALSE(lock.TryBeginWrite(20)) << "writer while two readers";
  EXPECT_FALSE(lock.TryEndWrite()) << "EndWrite while read-locked";
  EXPECT_EQ(lock.Value(), 2);
  EXPECT_TRUE(lock.TryEndRead());
  EXPECT_TRUE(lock.TryEndRead());
  EXPECT_TRUE(begin_write(lock));
  EXPECT_EQ(lock.Value(), -1);
  EXPECT_FALSE(lock.TryBeginRead(20)) << "reader while written";
  EXPECT_FALSE(lock.TryEndRead()) << "EndRead while write-locked";
  EXPECT_TRUE(lock.TryEndWrite());
  EXPECT_EQ(lock.Value(), 0);
}

// The lock is free here, yet both calls fail: with a time-out of 0 the loop condition 0 < 0 is
// false on entry.
TEST(ReadWriteSpinLock, ZeroTimeOutFailsWithoutTouchingTheWord) {
  TZODAVEReadWriteSpinLock lock;
  EXPECT_FALSE(lock.TryBeginRead(0));
  EXPECT_FALSE(lock.TryBeginWrite(0));
  EXPECT_EQ(lock.Value(), 0);
}

TEST(ReadWriteSpinLock, WriterWaitsForReadersAndReadersForTheWriter) {
  TZODAVEReadWriteSpinLock lock;
  lock.BeginRead();
  lock.BeginRead();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.BeginWrite();
    written = true;
    // Exact, because no other thread can change the word while the writer holds it.
    EXPECT_EQ(lock.Value(), -1);
    lock.EndWrite();
  });
  // The yields only give the writer a chance to run. If it has not been scheduled yet, the check
  // below holds as well, so slow scheduling cannot fail the test.
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
  EXPECT_FALSE(written.load());
  lock.EndRead();
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
  EXPECT_FALSE(written.load());  // One reader still holds the word.
  lock.EndRead();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(lock.Value(), 0);

  // And readers wait for a writer.
  lock.BeginWrite();
  std::atomic<int> readers_in{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      lock.BeginRead();
      ++readers_in;
      lock.EndRead();
    });
  }
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
  EXPECT_EQ(readers_in.load(), 0);
  // Waiting readers only load a negative word and never swap it, so it is still exactly -1.
  EXPECT_EQ(lock.Value(), -1);
  lock.EndWrite();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(readers_in.load(), 3);
  EXPECT_EQ(lock.Value(), 0);
}

TEST(ReadWriteSpinLock, ExcludesWritersUnderContention) {
  TZODAVEReadWriteSpinLock lock;
  int64_t total = 0;  // Written only under write access, read under read access.
  std::atomic<int> readers_seen_inconsistent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 3 == 0) {
          lock.BeginWrite();
          total += 2;
          lock.EndWrite();
        } else {
          lock.BeginRead();
          // total is a plain integer, so only the lock keeps this read apart from the writers'
          // additions.
          if (total % 2 != 0) ++readers_seen_inconsistent;
          lock.EndRead();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Threads 0 and 3 write, 2000 rounds each, adding 2 per round: 8000. A lost update would leave
  // less.
  EXPECT_EQ(total, 2 * 2000 * 2);
  EXPECT_EQ(readers_seen_inconsistent.load(), 0);
  EXPECT_EQ(lock.Value(), 0);
}

}  // namespace
}  // namespace orvelle::db
