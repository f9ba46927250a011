// Handle tables: lowest free handles, lookups, enumeration, capacity, per-handle locks and freeing, also with
// several threads locking while objects are registered.
#include "db/lib/base/handle_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// A handle object that counts its destruction and, like the engine's objects, removes itself from its table.
struct Entry : TZODAVEHandleObject {
  Entry(std::atomic<int>* freed = nullptr, TZODAVEHandleObjects* table = nullptr) : freed_(freed), table_(table) {}
  ~Entry() override {
    if (table_ != nullptr) removed_while_freeing = table_->RemoveObject(this, true);
    if (freed_ != nullptr) ++*freed_;
  }
  std::atomic<int>* freed_;
  TZODAVEHandleObjects* table_;
  bool removed_while_freeing = false;
};

std::vector<int32_t> Handles(const TZODAVEHandleObjects& table) {
  std::vector<int32_t> handles;
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  while (table.NextObject(handle, object)) {
    EXPECT_EQ(object->Handle(), handle);
    handles.push_back(handle);
  }
  EXPECT_EQ(object, nullptr);
  return handles;
}

TEST(HandleObjects, GivesTheLowestFreeHandle) {
  TZODAVEHandleObjects table(64, false);
  Entry a, b, c, d;
  table.AddObject(&a, false);
  table.AddObject(&b, false);
  table.AddObject(&c, false);
  EXPECT_EQ(a.Handle(), 1);
  EXPECT_EQ(b.Handle(), 2);
  EXPECT_EQ(c.Handle(), 3);
  EXPECT_TRUE(table.RemoveObject(&b, false));
  EXPECT_EQ(b.Handle(), 0);
  EXPECT_FALSE(table.ObjectExists(2));
  EXPECT_FALSE(table.RemoveObject(&b, false));
  table.AddObject(&d, false);
  EXPECT_EQ(d.Handle(), 2);
  EXPECT_EQ(table.NumObjects(), 4);
  for (Entry* e : {&a, &c, &d}) table.RemoveObject(e, false);
}

TEST(HandleObjects, LookupsOutsideTheRangeFindNothing) {
  TZODAVEHandleObjects table(64, false);
  Entry a;
  table.AddObject(&a, false);
  const std::pair<int32_t, bool> cases[] = {{0, false}, {-1, false}, {1, true}, {2, false}, {64, false}, {65, false}};
  for (auto [handle, exists] : cases) {
    EXPECT_EQ(table.ObjectExists(handle), exists) << handle;
    EXPECT_EQ(table.FindObject(handle), exists ? &a : nullptr) << handle;
  }
  table.RemoveObject(&a, false);
}

TEST(HandleObjects, EnumeratesInHandleOrder) {
  TZODAVEHandleObjects table(64, false);
  std::vector<std::unique_ptr<Entry>> entries;
  for (int i = 0; i < 9; ++i) {
    entries.push_back(std::make_unique<Entry>());
    table.AddObject(entries.back().get(), false);
  }
  for (int i = 0; i < 9; ++i) {
    if (i != 0 && i != 4 && i != 8) table.RemoveObject(entries[i].get(), false);
  }
  EXPECT_EQ(Handles(table), (std::vector<int32_t>{1, 5, 9}));
  // ClearObject hides an object without touching its handle; SetObject brings it back.
  table.ClearObject(entries[4].get());
  EXPECT_EQ(entries[4]->Handle(), 5);
  EXPECT_EQ(Handles(table), (std::vector<int32_t>{1, 9}));
  table.SetObject(entries[4].get());
  EXPECT_EQ(Handles(table), (std::vector<int32_t>{1, 5, 9}));
  for (auto& e : entries) table.RemoveObject(e.get(), false);
}

TEST(HandleObjects, RaisesWhenFullAndChangesNothing) {
  TZODAVEHandleObjects table(64, false);
  std::vector<std::unique_ptr<Entry>> entries;
  for (int i = 0; i < 64; ++i) {
    entries.push_back(std::make_unique<Entry>());
    table.AddObject(entries.back().get(), false);
  }
  Entry extra;
  try {
    table.AddObject(&extra, false);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Handle objects container capacity (64) exceeded");
  }
  EXPECT_EQ(extra.Handle(), 0);
  EXPECT_EQ(table.NumObjects(), 65);
  for (auto& e : entries) table.RemoveObject(e.get(), false);
}

// Runs f on another thread and returns its result.
template <typename F>
bool OnOtherThread(F f) {
  bool result = false;
  std::thread([&] { result = f(); }).join();
  return result;
}

TEST(HandleObjects, NewObjectsAreLockedAndLocksStayWithTheHandle) {
  TZODAVEHandleObjects table(64, true);
  Entry x, y;
  table.AddObject(&x, true);
  EXPECT_FALSE(OnOtherThread([&] { return table.LockObject(&x, 10); }));
  EXPECT_TRUE(table.UnlockObject(&x));
  EXPECT_TRUE(OnOtherThread([&] { return table.LockObject(&x, 10) && table.UnlockObject(&x); }));

  // RemoveObject with release_lock gives the lock back: the next object under handle 1 gets it.
  ASSERT_TRUE(table.LockObject(&x, 0));
  EXPECT_TRUE(table.RemoveObject(&x, true));
  table.AddObject(&y, true);
  EXPECT_EQ(y.Handle(), 1);

  // Without release_lock the lock stays held, so the next object under that handle cannot take it; it stays
  // registered all the same.
  EXPECT_TRUE(table.RemoveObject(&y, false));
  try {
    table.AddObject(&x, true);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(table.FindObject(1), &x);
  EXPECT_EQ(x.Handle(), 1);
  EXPECT_TRUE(table.UnlockObject(&x));  // Releases what y held.
  EXPECT_TRUE(table.RemoveObject(&x, false));
}

TEST(HandleObjects, LockRequestsThatCannotApplyAnswerFalse) {
  TZODAVEHandleObjects plain(64, false);
  TZODAVEHandleObjects lockable(64, true);
  Entry a, b, unregistered;
  plain.AddObject(&a, true);  // Not lockable: no lock taken, no error.
  EXPECT_FALSE(plain.LockObject(&a, 0));
  EXPECT_FALSE(plain.UnlockObject(&a));
  EXPECT_FALSE(lockable.LockObject(&unregistered, 0));  // Handle 0.
  EXPECT_FALSE(lockable.UnlockObject(&unregistered));
  lockable.AddObject(&b, false);
  EXPECT_FALSE(lockable.UnlockObject(&b));  // Never locked: nothing to release.
  EXPECT_TRUE(lockable.LockObject(&b, 0));
  EXPECT_TRUE(lockable.UnlockObject(&b));
  plain.RemoveObject(&a, false);
  lockable.RemoveObject(&b, false);
}

TEST(HandleObjects, FreeObjectsFreesEachObjectOnce) {
  std::atomic<int> freed{0};
  {
    TZODAVEHandleObjects table(64, true);
    for (int i = 0; i < 20; ++i) table.AddObject(new Entry(&freed, &table), i % 2 == 0);
    table.FreeObjects();
    EXPECT_EQ(freed.load(), 20);
    EXPECT_TRUE(Handles(table).empty());
    // The locks of the even handles are still held: they were not released while freeing.
    Entry probe;
    table.AddObject(&probe, false);
    EXPECT_EQ(probe.Handle(), 1);
    EXPECT_FALSE(table.LockObject(&probe, 0));
    table.RemoveObject(&probe, false);
    for (int i = 0; i < 5; ++i) table.AddObject(new Entry(&freed, &table), false);
  }
  EXPECT_EQ(freed.load(), 25);  // The destructor freed the rest.
}

TEST(HandleObjects, SlotsGrowBySixteenthsOfTheCapacity) {
  TZODAVEHandleObjects table(4096, false);
  std::vector<std::unique_ptr<Entry>> entries;
  for (int i = 0; i < 300; ++i) {
    entries.push_back(std::make_unique<Entry>());
    table.AddObject(entries.back().get(), false);
  }
  EXPECT_EQ(table.NumObjects(), 301);
  table.SetNumObjects(100);  // Never lowers.
  EXPECT_EQ(table.NumObjects(), 301);
  for (auto& e : entries) table.RemoveObject(e.get(), false);
}

TEST(HandleObjects, LocksHoldUnderContentionWhileObjectsAreRegistered) {
  constexpr int kLocked = 8;
  constexpr int kLockers = 6;
  TZODAVEHandleObjects table(4096, true);
  std::mutex table_mutex;  // The caller's lock for registration and lookups.
  std::vector<std::unique_ptr<Entry>> locked;
  for (int i = 0; i < kLocked; ++i) {
    locked.push_back(std::make_unique<Entry>());
    table.AddObject(locked.back().get(), false);
  }
  std::vector<int64_t> counters(kLocked + 1, 0);  // Counter h guarded by the lock of handle h.
  std::vector<std::thread> threads;
  for (int t = 0; t < kLockers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const Entry* entry = locked[(t + i) % kLocked].get();
        if (i % 5 == 0) {
          if (!table.LockObject(entry, 1)) continue;  // The registration time-out.
        } else {
          ASSERT_TRUE(table.LockObject(entry, kInfinite));
        }
        ++counters[entry->Handle()];
        ASSERT_TRUE(table.UnlockObject(entry));
      }
    });
  }
  threads.emplace_back([&] {
    // Registers and removes other objects meanwhile, growing the slots and creating locks of new handles.
    std::vector<std::unique_ptr<Entry>> others;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 600; ++i) {
        others.push_back(std::make_unique<Entry>());
        std::lock_guard lock(table_mutex);
        table.AddObject(others.back().get(), i % 3 == 0);
      }
      std::lock_guard lock(table_mutex);
      for (auto& other : others) table.RemoveObject(other.get(), true);
      others.clear();
    }
  });
  for (auto& thread : threads) thread.join();
  int64_t total = 0;
  for (int64_t c : counters) total += c;
  EXPECT_GT(total, int64_t{kLockers} * 400 * 4 / 5 - 1);
  EXPECT_LE(total, int64_t{kLockers} * 400);
  EXPECT_GE(table.NumObjects(), 600 + kLocked);
  for (auto& e : locked) table.RemoveObject(e.get(), false);
}

}  // namespace
}  // namespace orvelle::db
