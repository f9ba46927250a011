// How a data-file lock (record, table, semaphore) waits for a holder in this process: between two attempts it
// waits until a release of the bytes it wants wakes it, and tries again at once, instead of sleeping the session's
// whole LockWait; an attempt after such a wake-up that is refused again uses up no retry. LockWait is a minute
// here, so a waiter that slept its LockWait, or missed a wake-up, shows a wait that ran its time (and a test that
// takes a minute); the plain retry counts, on the test clock, are in table_manager_locks_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "db/engine/files/file.h"
#include "db/engine/files/lock_waits.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/wait_until.h"

namespace orvelle::db {
namespace {

using engine_testing::CreateTestTable;
using engine_testing::TableRig;
using engine_testing::TFakeDatabaseOwner;
using test_support::WaitUntil;

constexpr uint16_t kLongLockWait = 60'000;  // Milliseconds: far beyond any wake-up.

// What the fault layer logged of the waits: those a release ended (or that found the word moved) and those that
// ran their time.
struct WaitEnds {
  int woken = 0;
  int ran_out = 0;
};

// A call on another thread; its engine error code (0: none) and its Boolean result once it returned.
class Caller {
 public:
  explicit Caller(std::function<bool()> call) : thread_([this, call = std::move(call)] {
      try {
        result_ = call();
      } catch (const EZODAVEEngineError& e) {
        error_ = e.ErrorCode();
      }
      done_ = true;
    }) {}
  ~Caller() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  // Joins the thread: the call's error code.
  int Join() {
    thread_.join();
    return error_;
  }
  bool result() const { return result_; }

 private:
  std::atomic<bool> done_{false};
  int error_ = 0;
  bool result_ = false;
  std::thread thread_;
};

// Table "orders" opened shared by `a` and `b`, each through its own database and lock manager, on the real clock;
// b's session waits LockWait a minute once (LockRetries 1).
class RecordLockWakeUpTest : public ::testing::Test {
 protected:
  RecordLockWakeUpTest() {
    rig_.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    {
      auto table = rig_.Table();
      CreateTestTable(*table, false);
      table->CloseTable(false, false);
    }
    other_.FakeSession().lock_wait = kLongLockWait;
    other_.FakeSession().lock_retries = 1;
    locks_a_ = std::make_unique<TZODAVEDatabaseLockManager>(rig_.database);
    locks_a_->Open();
    rig_.database.lock_manager = locks_a_.get();
    locks_b_ = std::make_unique<TZODAVEDatabaseLockManager>(other_);
    locks_b_->Open();
    other_.lock_manager = locks_b_.get();
    a_ = std::make_unique<TZODAVETableManager>(rig_.database, "orders");
    a_->OpenTable(false, true);
    b_ = std::make_unique<TZODAVETableManager>(other_, "orders");
    b_->OpenTable(false, true);
  }

  // Attempts on the data file at `offset` (a lock's first byte) in the call log.
  int Attempts(uint64_t offset) const {
    int attempts = 0;
    for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
      if (call.kind == TZODAVEOSCall::kLock && call.path == rig_.Path("orders.dat") &&
          static_cast<uint64_t>(call.offset) == offset) {
        ++attempts;
      }
    }
    return attempts;
  }
  WaitEnds WaitEndsLogged() const {
    WaitEnds ends;
    for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
      if (call.kind == TZODAVEOSCall::kSleep) (call.result == 1 ? ends.woken : ends.ran_out) += 1;
    }
    return ends;
  }
  int Waits() const { return rig_.fault.CallCount(TZODAVEOSCall::kSleep); }
  int Wakes() const { return rig_.fault.CallCount(TZODAVEOSCall::kWake); }
  TZODAVELockWaits& DataFileWaits() { return a_->DataFile().BaseFile()->LockWaits(); }

  TableRig rig_;
  TFakeDatabaseOwner other_{rig_.engine, rig_.dir.path() + "/"};
  std::unique_ptr<TZODAVEDatabaseLockManager> locks_a_;
  std::unique_ptr<TZODAVEDatabaseLockManager> locks_b_;
  std::unique_ptr<TZODAVETableManager> a_;  // Closed before the lock managers go.
  std::unique_ptr<TZODAVETableManager> b_;
};

TEST_F(RecordLockWakeUpTest, AReleaseInThisProcessEndsTheWaitAtOnce) {
  using Take = std::function<void(TZODAVETableManager&)>;
  using Wait = std::function<bool(TZODAVETableManager&)>;
  struct Case {
    const char* name;
    Take hold;
    Take release;
    Wait wait;                       // Takes what `hold` holds (or a part of it); its result.
    TZODAVEDataFile::LockBytes wanted;  // What `wait` tries to lock.
  };
  TZODAVEDataFile& file = b_->DataFile();
  const Case cases[] = {
      {"a record for a record", [](auto& t) {
         t.LockRecord(1);
         t.ReadUnlockTable();
       },
       [](auto& t) { t.UnlockRecord(1); }, [](auto& t) { t.LockRecord(1); t.ReadUnlockTable(); return true; },
       file.RecordLockBytes(1)},
      {"the table lock for a record", [](auto& t) {
         t.LockRecord(7);
         t.ReadUnlockTable();
       },
       [](auto& t) { t.UnlockRecord(7); }, [](auto& t) { t.LockTable(); return true; }, file.TableLockBytes()},
      {"a record for the table lock", [](auto& t) { t.LockTable(); }, [](auto& t) { t.UnlockTable(); },
       [](auto& t) { t.LockRecord(2); t.ReadUnlockTable(); return true; }, file.RecordLockBytes(2)},
      {"a semaphore for a semaphore", [](auto& t) { t.LockSemaphore(9); }, [](auto& t) { t.UnlockSemaphore(9); },
       [](auto& t) { return t.LockSemaphore(9); }, file.SemaphoreLockBytes(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold(*a_);
    rig_.fault.ClearCallLog();
    const int waits_before = Waits();
    const int wakes_before = Wakes();
    Caller waiter([&] { return c.wait(*b_); });
    ASSERT_TRUE(WaitUntil([&] { return Waits() > waits_before; }));
    EXPECT_FALSE(waiter.done());
    EXPECT_EQ(DataFileWaits().WaiterCount(), 1);
    c.release(*a_);
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_TRUE(waiter.result());
    EXPECT_EQ(Waits() - waits_before, 1) << "one wait, ended by the release";
    EXPECT_EQ(Wakes() - wakes_before, 1);
    const WaitEnds ends = WaitEndsLogged();
    EXPECT_EQ(ends.woken, 1);
    EXPECT_EQ(ends.ran_out, 0);
    EXPECT_EQ(Attempts(c.wanted.offset), 2) << "refused, then had after the wake-up";
    EXPECT_EQ(DataFileWaits().WaiterCount(), 0);
    // b gives back what it took, so that the next case starts with nothing held.
    b_->UnlockAll(false);
    b_->UnlockAllSemaphores();
  }
}

TEST_F(RecordLockWakeUpTest, AnAttemptRefusedAfterAWakeUpUsesUpNoRetry) {
  // Wake-ups whose release someone else won (the byte is still held) come three times; with LockRetries 1 the
  // waiter keeps waiting through all of them, within its one LockWait, and takes the record when a releases it.
  constexpr int kLostWakeUps = 3;
  a_->LockRecord(1);
  a_->ReadUnlockTable();
  const TZODAVEDataFile::LockBytes wanted = b_->DataFile().RecordLockBytes(1);
  rig_.fault.ClearCallLog();
  Caller waiter([&] {
    b_->LockRecord(1);
    return true;
  });
  for (int round = 1; round <= kLostWakeUps; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WaitUntil([&] { return Waits() == round; }));
    ASSERT_TRUE(WaitUntil([&] { return DataFileWaits().WaiterCount() == 1; }));
    DataFileWaits().Released(wanted.offset, wanted.length);
  }
  ASSERT_TRUE(WaitUntil([&] { return Waits() == kLostWakeUps + 1; }));
  EXPECT_FALSE(waiter.done());
  a_->UnlockRecord(1);
  EXPECT_EQ(waiter.Join(), 0);
  EXPECT_TRUE(b_->RecordIsLocked(1));
  EXPECT_EQ(Attempts(wanted.offset), kLostWakeUps + 2);
  const WaitEnds ends = WaitEndsLogged();
  EXPECT_EQ(ends.woken, kLostWakeUps + 1);
  EXPECT_EQ(ends.ran_out, 0);
  // Between attempts the table's read lock was given back and taken again; after the lock it is held for b.
  EXPECT_TRUE(b_->TableLockManager()->LockStates().Contains(TZODAVELockState::lsReadLocked));
  b_->ReadUnlockTable();
}

TEST_F(RecordLockWakeUpTest, ReleasesOfOtherRecordsWakeNobody) {
  a_->LockRecord(1);
  a_->ReadUnlockTable();
  rig_.fault.ClearCallLog();
  Caller waiter([&] {
    b_->LockRecord(1);
    return true;
  });
  ASSERT_TRUE(WaitUntil([&] { return Waits() == 1; }));
  for (int32_t record = 2; record <= 40; ++record) {
    a_->LockRecord(record);
    a_->ReadUnlockTable();
    a_->UnlockRecord(record);
    a_->LockSemaphore(1);
    a_->UnlockSemaphore(1);
  }
  EXPECT_EQ(Wakes(), 0);
  EXPECT_EQ(Waits(), 1);
  EXPECT_FALSE(waiter.done());
  a_->UnlockRecord(1);
  EXPECT_EQ(waiter.Join(), 0);
  EXPECT_EQ(Wakes(), 1);
  EXPECT_EQ(Waits(), 1);
  b_->ReadUnlockTable();
}

}  // namespace
}  // namespace orvelle::db
