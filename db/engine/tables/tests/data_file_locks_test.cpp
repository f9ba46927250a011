// The data file's record, table and semaphore locks: their byte ranges as another process sees them (the lock
// probe, through the kernel), and how they contend within one handle, between handles of one process and between
// processes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/lock_probe.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::TFakeTableOwner;
using test_support::kFree;
using test_support::LockProbeAnswer;
using test_support::LockProbeRange;
using test_support::WriteLocked;

// The byte places, written out rather than computed from the layout.
constexpr uint64_t kRecord1 = 0x7FFF'FFFF'FFFF'FFFE;
constexpr uint64_t kRecord2 = 0x7FFF'FFFF'FFFF'FFFD;
constexpr uint64_t kRecordLast = 0x7FFF'FFFF'C465'35FF;  // Record 1,000,000,000.
constexpr uint64_t kTable = 0x7FFF'FFFF'C465'35FF;
constexpr uint64_t kTableLength = 1'000'000'000;
constexpr uint64_t kSemaphore1 = 0x7FFF'FFFF'C465'35FE;
constexpr uint64_t kSemaphore1024 = 0x7FFF'FFFF'C465'31FF;
constexpr uint64_t kSemaphore1025 = 0x7FFF'FFFF'C465'31FE;

// One lock of the data file: how to take and release it through a data file, and its bytes.
struct LockKind {
  const char* name;
  std::function<bool(TZODAVEDataFile&)> lock;
  std::function<bool(TZODAVEDataFile&)> unlock;
  uint64_t offset;
  uint64_t length;
};

LockKind Record(const char* name, int32_t n, uint64_t offset) {
  return {name, [n](TZODAVEDataFile& f) { return f.LockRecord(n); },
          [n](TZODAVEDataFile& f) { return f.UnlockRecord(n); }, offset, 1};
}
LockKind Semaphore(const char* name, int32_t k, uint64_t offset) {
  return {name, [k](TZODAVEDataFile& f) { return f.LockSemaphore(k); },
          [k](TZODAVEDataFile& f) { return f.UnlockSemaphore(k); }, offset, 1};
}
LockKind Table() {
  return {"table", [](TZODAVEDataFile& f) { return f.LockTable(); },
          [](TZODAVEDataFile& f) { return f.UnlockTable(); }, kTable, kTableLength};
}

TZODAVEFieldDefinition IntegerField() {
  TZODAVEFieldDefinition definition;
  definition.FieldNum = 1;
  definition.FieldName = "ID";
  definition.DataType = kDataTypeInteger;
  SetFieldDataSize(definition);
  return definition;
}

class DataFileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Initialize("zodave.lck");
    other_engine_.Initialize("zodave.lck");
    auto created = NewFile(engine_);
    created->CreateFile();
    created->SetFieldDefinitions(std::vector<TZODAVEFieldDefinition>{IntegerField()});
    created->UpdateHeader(0, 0, 0, false, {}, "", 1024, 512, 0);
    created->WriteHeader(true);
    created->WriteFieldDefinitions();
    created->CloseFile();
    file_ = OpenedFile(engine_);
  }

  std::unique_ptr<TZODAVEDataFile> NewFile(TZODAVEEngineManager& engine) {
    auto file = std::make_unique<TZODAVEDataFile>(engine, table_);
    file->SetFileName(path_);
    return file;
  }
  std::unique_ptr<TZODAVEDataFile> OpenedFile(TZODAVEEngineManager& engine) {
    auto file = NewFile(engine);
    file->OpenFile();
    return file;
  }

  test_support::TempDir dir_{"orvelle-data-file-locks"};
  std::string path_ = dir_ / "orders.dat";
  TZODAVEPosixOSLayer posix_;
  TZODAVEPosixOSLayer other_posix_;
  TZODAVEEngineManager engine_{posix_};
  TZODAVEEngineManager other_engine_{other_posix_};  // A second engine of this process: a handle of its own.
  TFakeTableOwner table_{"orders", "shop"};
  std::unique_ptr<TZODAVEDataFile> file_;
};

TEST_F(DataFileLocksTest, AnotherProcessSeesExactlyTheLockedBytes) {
  ASSERT_TRUE(file_->LockRecord(1));
  ASSERT_TRUE(file_->LockSemaphore(1));
  ASSERT_TRUE(file_->LockSemaphore(1024));
  const std::vector<LockProbeRange> ranges = {
      {kRecord1, 1}, {kRecord2, 1}, {kRecordLast, 1}, {kSemaphore1, 1}, {kSemaphore1024, 1}, {kSemaphore1025, 1},
      {kSemaphore1024 + 1, 1022}};  // Semaphores 1,023 .. 2.
  const std::vector<LockProbeAnswer> held = {
      WriteLocked(kRecord1, 1), kFree, kFree, WriteLocked(kSemaphore1, 1), WriteLocked(kSemaphore1024, 1), kFree,
      kFree};
  EXPECT_EQ(test_support::ProbeLocks(path_, ranges), held);

  ASSERT_TRUE(file_->UnlockRecord(1));
  ASSERT_TRUE(file_->UnlockSemaphore(1));
  ASSERT_TRUE(file_->UnlockSemaphore(1024));
  ASSERT_TRUE(file_->LockTable());
  const std::vector<LockProbeAnswer> table = {
      WriteLocked(kTable, kTableLength), WriteLocked(kTable, kTableLength), WriteLocked(kTable, kTableLength),
      kFree, kFree, kFree, kFree};
  EXPECT_EQ(test_support::ProbeLocks(path_, ranges), table);
  ASSERT_TRUE(file_->UnlockTable());
  EXPECT_EQ(test_support::ProbeLocks(path_, ranges), std::vector<LockProbeAnswer>(ranges.size(), kFree));
}

TEST_F(DataFileLocksTest, TableRecordAndSemaphoreLocksContend) {
  test_support::EngineHelperProcess helper;
  ASSERT_EQ(helper.Send("ping"), "ready");
  ASSERT_GT(std::stoi(helper.Send("open " + path_ + " -")), 0);
  auto same_engine = OpenedFile(engine_);        // Another data file object on the engine's one shared handle.
  auto other_handle = OpenedFile(other_engine_);  // A handle of its own in this process.

  // Who holds the first lock.
  enum class Holder { kThisFile, kSameHandle, kOtherHandle, kOtherProcess };
  const Holder holders[] = {Holder::kThisFile, Holder::kSameHandle, Holder::kOtherHandle, Holder::kOtherProcess};
  const char* const holder_names[] = {"this file", "another file on the same handle", "another handle",
                                      "another process"};
  struct Case {
    LockKind held;
    LockKind asked;  // Asked through file_ while `held` is held.
    bool granted;
  };
  const Case cases[] = {
      {Record("record 1", 1, kRecord1), Table(), false},
      {Record("record 1,000,000,000", 1'000'000'000, kRecordLast), Table(), false},
      {Record("record 500,000", 500'000, kRecord1 - 499'999), Table(), false},
      {Table(), Record("record 1", 1, kRecord1), false},
      {Table(), Record("record 1,000,000,000", 1'000'000'000, kRecordLast), false},
      {Table(), Table(), false},
      {Table(), Semaphore("semaphore 1", 1, kSemaphore1), true},
      {Table(), Semaphore("semaphore 1,024", 1024, kSemaphore1024), true},
      {Semaphore("semaphore 1", 1, kSemaphore1), Table(), true},
      {Semaphore("semaphore 1", 1, kSemaphore1), Record("record 1,000,000,000", 1'000'000'000, kRecordLast), true},
      {Semaphore("semaphore 1", 1, kSemaphore1), Semaphore("semaphore 1", 1, kSemaphore1), false},
      {Semaphore("semaphore 1", 1, kSemaphore1), Semaphore("semaphore 2", 2, kSemaphore1 - 1), true},
      {Record("record 1", 1, kRecord1), Record("record 1", 1, kRecord1), false},
      {Record("record 1", 1, kRecord1), Record("record 2", 2, kRecord2), true},
  };
  for (size_t h = 0; h < std::size(holders); ++h) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(holder_names[h]) + " holds " + c.held.name + ", asked " + c.asked.name);
      const auto take = [&](bool lock) {
        const auto through = [&](TZODAVEDataFile& f) { return lock ? c.held.lock(f) : c.held.unlock(f); };
        switch (holders[h]) {
          case Holder::kThisFile: return through(*file_);
          case Holder::kSameHandle: return through(*same_engine);
          case Holder::kOtherHandle: return through(*other_handle);
          case Holder::kOtherProcess:
            return helper.Send(std::string(lock ? "lock " : "unlock ") + path_ + " " + std::to_string(c.held.offset) +
                               " " + std::to_string(c.held.length)) == "1";
        }
        return false;
      };
      ASSERT_TRUE(take(true));
      EXPECT_EQ(c.asked.lock(*file_), c.granted);
      if (c.granted) {
        EXPECT_TRUE(c.asked.unlock(*file_));
      }
      ASSERT_TRUE(take(false));
      // Once released, what was refused is granted.
      EXPECT_TRUE(c.asked.lock(*file_));
      EXPECT_TRUE(c.asked.unlock(*file_));
    }
  }
}

TEST_F(DataFileLocksTest, NumbersOutsideTheRangesAreTheCallersToCheck) {
  // The data file takes what the number names. Record 0 names the byte the file layer keeps for the sharing of
  // opens, beyond the last lockable byte: refused. Semaphore 0 is record 1,000,000,000's byte, semaphore 1,025 the
  // byte below semaphore 1,024: both plain bytes, taken.
  EXPECT_FALSE(file_->LockRecord(0));
  EXPECT_FALSE(file_->UnlockRecord(0));
  EXPECT_FALSE(file_->LockRecord(-1));
  ASSERT_TRUE(file_->LockSemaphore(0));
  EXPECT_FALSE(file_->LockRecord(1'000'000'000));
  ASSERT_TRUE(file_->LockSemaphore(1025));
  EXPECT_EQ(test_support::ProbeLocks(path_, {{kRecordLast, 1}, {kSemaphore1025, 1}}),
            (std::vector<LockProbeAnswer>{WriteLocked(kRecordLast, 1), WriteLocked(kSemaphore1025, 1)}));
  EXPECT_TRUE(file_->UnlockSemaphore(0));
  EXPECT_TRUE(file_->UnlockSemaphore(1025));
  // Releasing what is not held fails and changes nothing.
  EXPECT_FALSE(file_->UnlockRecord(7));
  EXPECT_FALSE(file_->UnlockTable());
  EXPECT_FALSE(file_->UnlockSemaphore(3));
  // A closed file locks nothing.
  file_->CloseFile();
  EXPECT_FALSE(file_->LockRecord(1));
  EXPECT_FALSE(file_->LockTable());
  EXPECT_FALSE(file_->LockSemaphore(1));
}

}  // namespace
}  // namespace orvelle::db
