// Crashes while a shared table is written (its format keeps no journal). The engine test helper runs the table
// workload (tests/support/table_workload.h) in a process of its own, reporting each finished operation on its
// output pipe, and dies by SIGKILL: at each write call of the workload in turn (before it, after it, or half-way
// through it: the fault layer's stop points), and at random moments of a soak. A power loss (what was not synced is
// lost) is the fault layer's DropUnsyncedData, with the session forcing every flush to the disk.
// ORVELLE_TABLE_CRASH_SOAK_RUNS sets the number of random kills of the soak (default 4) for a longer run.
//
// After each death:
// - the table opens with header checks, or the checks raise 8961; nothing else, and no fault of memory (the suite
//   runs under the sanitizers);
// - the header repair followed by the header write makes the checks pass: the data and BLOB files hold whole
//   blocks only and their end counters count them, every free chain is empty;
// - every record holds what the last reported operation left in it or what the interrupted one was writing; a
//   record written only in part (a torn write) may mix both, and its digest then disagrees: at most one such
//   record, and only one the interrupted operation wrote; before and after the repair;
// - the BLOB blocks of every reported operation are intact;
// - the table's write lock can be taken at once, and the lock file lists the table under the same ID.
// Index contents, record counts, record IDs and BLOB chains are left to the cursor's table repair: a false data flag
// of the header repair calls for it to recount records and IDs, a false index flag to rebuild the indexes, a false
// BLOB flag to rebuild the BLOB chains. The test shows that a failed check always leaves a flag false.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/engine/tests/support/table_workload.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/env_count.h"
#include "platform/testing/temp_dir.h"
#include "table_rig.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::ExpectedRecordVersion;
using engine_testing::kTornRecord;
using engine_testing::RunLockedWorkloadOperation;
using engine_testing::TFakeCursor;
using engine_testing::TFakeDatabaseOwner;

constexpr int32_t kOperations = 3;
constexpr const char* kTable = "crash";

const char* StopModeName(TZODAVEStopMode mode) {
  switch (mode) {
    case TZODAVEStopMode::kBeforeWrite: return "before";
    case TZODAVEStopMode::kAfterWrite: return "after";
    case TZODAVEStopMode::kHalfWrite: return "half";
  }
  return "?";
}

// Creates the shared table (an integer, a string and a BLOB field) in `folder`, closed.
void CreateCrashTable(const std::string& folder) {
  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine(posix);
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TFakeDatabaseOwner database(engine, folder + "/");
  TZODAVETableManager table(database, kTable);
  TZODAVETableHeaderValues values;
  values.index_page_size = 1024;
  values.blob_block_size = 256;
  table.CreateTable(values, engine_testing::TestFields(true), 0, engine_testing::TestIndexes(),
                    /*use_temporary_flag=*/false, /*is_result_set=*/false);
  table.CloseTable(false, false);
}

// The operation number of a "done <j>" line, else 0.
int32_t DoneNumber(const std::string& line) { return line.rfind("done ", 0) == 0 ? std::stoi(line.substr(5)) : 0; }

class TableCrashTest : public ::testing::Test {
 protected:
  // What the checks found over all crashes of a test.
  struct Findings {
    int crashes = 0;
    int header_errors = 0;  // Opens whose header checks raised 8961.
    int torn_records = 0;
    int data_flags = 0, index_flags = 0, blob_flags = 0;  // Repairs that found something in each file.
  };

  // Every record and the reported operations' BLOB blocks as the contract says, `done` operations reported.
  static void VerifyContents(TZODAVETableManager& table, int32_t done, Findings& findings) {
    const int32_t records = table.PhysicalRecordsUsed();
    EXPECT_GE(records, 2 * done);
    EXPECT_LE(records, 2 * (done + 1));
    int torn = 0;
    for (int32_t r = 1; r <= records; ++r) {
      SCOPED_TRACE(testing::Message() << "record " << r);
      TZODAVERecord* record = nullptr;
      ASSERT_TRUE(table.GetRecord(nullptr, r, false, kReadDirectionNone, record));
      const int32_t version = engine_testing::RecordVersion(*record, r);
      table.PutRecord(record);
      const int32_t reported = ExpectedRecordVersion(r, done);
      const int32_t interrupted = ExpectedRecordVersion(r, done + 1);
      if (version == kTornRecord) {
        ++torn;
        EXPECT_NE(reported, interrupted) << "a torn record the interrupted operation did not write";
      } else {
        EXPECT_TRUE(version == reported || version == interrupted) << "version " << version;
      }
    }
    EXPECT_LE(torn, 1);
    findings.torn_records += torn;
    ASSERT_GE(table.PhysicalBlocksUsed(), 2 * done);
    for (int32_t b = 1; b <= 2 * done; ++b) {
      TZODAVEBlock* block = nullptr;
      ASSERT_TRUE(table.GetBlock(nullptr, b, false, kReadDirectionNone, block));
      EXPECT_TRUE(engine_testing::WorkloadBlockIntact(*block, b)) << "block " << b;
      table.PutBlock(block);
    }
  }

  // Every free chain is empty. The data and BLOB files hold whole blocks only, and their end counters count the
  // blocks in the files. (Index pages past the index file's end counter are the index rebuild's to reclaim.)
  static void VerifyRepairedFiles(TZODAVETableManager& table) {
    struct File {
      const char* name;
      TZODAVEBufferedFile& file;
      int32_t next_free;
      bool counts_the_file;  // The end counter counts every block the file holds.
    };
    const File files[] = {{"data", table.DataFile(), table.GetNextFreeRecordNumber(), true},
                          {"index", table.IndexFile(), table.GetNextFreePageNumber(), false},
                          {"BLOB", table.BlobFile(), table.GetNextFreeBlockNumber(), true}};
    for (const File& f : files) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.next_free, f.file.IOBlocksUsed() + 1);
      if (f.counts_the_file) {
        EXPECT_EQ(f.file.GetSize(), f.file.FileSize());
      } else {
        EXPECT_GE(f.file.GetSize(), f.file.FileSize());
      }
    }
  }

  // Opens the table in `folder` after a crash with `done` operations reported, checks, repairs, writes the headers
  // and checks again, verifying the contents before and after the repair.
  static void Verify(const std::string& folder, int32_t done, Findings& findings) {
    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine(posix);
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().WriteLockTimeout = 1;  // A write lock left held would fail the test within a second.
    TFakeDatabaseOwner database(engine, folder + "/");
    TZODAVEDatabaseLockManager locks(database);
    database.lock_manager = &locks;
    locks.Open();
    ASSERT_FALSE(locks.ReadOnly());
    EXPECT_EQ(locks.TableCount(), 1);
    ++findings.crashes;
    uint16_t check_error = 0;
    {
      TZODAVETableManager table(database, kTable);
      check_error = EngineErrorOf([&] { table.OpenTable(false, /*do_header_checks=*/true); });
      EXPECT_TRUE(check_error == 0 || check_error == ZODAVE_HEADERCORRUPT) << check_error;
      if (check_error == 0) {
        SCOPED_TRACE("before the repair");
        VerifyContents(table, done, findings);
      } else {
        ++findings.header_errors;
      }
    }
    {
      TZODAVETableManager table(database, kTable);
      table.OpenTable(false, /*do_header_checks=*/false);
      table.WriteLockTable();
      TFakeCursor cursor;
      bool data_valid = false, index_valid = false, blob_valid = false;
      table.RepairHeaders(&cursor, /*verify_only=*/false, data_valid, index_valid, blob_valid);
      if (check_error != 0) {
        EXPECT_FALSE(data_valid && index_valid && blob_valid) << "a failed check must call for a repair";
      }
      findings.data_flags += data_valid ? 0 : 1;
      findings.index_flags += index_valid ? 0 : 1;
      findings.blob_flags += blob_valid ? 0 : 1;
      table.FlushBuffers(false, /*force_data_header=*/true, /*force_index_header=*/true,
                         /*force_blob_header=*/true, false);
      table.WriteUnlockTable();
      table.CloseTable(false, false);
    }
    TZODAVETableManager table(database, kTable);
    ASSERT_EQ(EngineErrorOf([&] { table.OpenTable(false, /*do_header_checks=*/true); }), 0);
    {
      SCOPED_TRACE("after the repair");
      VerifyRepairedFiles(table);
      VerifyContents(table, done, findings);
    }
    // The dead writer's locks are gone, and the lock file lists the table under the same ID.
    ASSERT_NE(table.TableLockManager(), nullptr);
    EXPECT_EQ(table.TableLockManager()->TableID(), 1);
    EXPECT_EQ(locks.TableCount(), 1);
    EXPECT_EQ(EngineErrorOf([&] { table.WriteLockTable(); }), 0);
    table.WriteUnlockTable();
    table.CloseTable(false, false);
  }

  // The workload in this process, on a fault layer, as the helper runs it: the database's lock file opened (made
  // when missing), the table's entry in it, the shared table of `folder` open.
  struct InProcess {
    InProcess(const std::string& folder, bool force_flush) : directory(folder + "/") {
      engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
      database.FakeSession().force_buffer_flush = force_flush;
      database.lock_manager = &locks;
      locks.Open();
      table->OpenTable(false, true);
    }
    void Run(int32_t j) { RunLockedWorkloadOperation(*table, j); }

    std::string directory;  // The folder with its "/".
    TZODAVEPosixOSLayer posix;
    TZODAVEFaultOSLayer fault{posix};
    TZODAVEEngineManager engine{fault};
    TFakeDatabaseOwner database{engine, directory};
    TZODAVEDatabaseLockManager locks{database};
    std::unique_ptr<TZODAVETableManager> table = std::make_unique<TZODAVETableManager>(database, kTable);
  };

  // The writes of the workload, counted in this process: those of the set-up (the lock file) and those of the
  // operations.
  struct Writes {
    int setup = 0;
    int operations = 0;
  };
  static Writes WorkloadWrites(bool force_flush) {
    test_support::TempDir dir("orvelle-table-crash");
    CreateCrashTable(dir.path());
    InProcess run(dir.path(), force_flush);
    const int setup = run.fault.WriteCount();
    for (int32_t j = 1; j <= kOperations; ++j) run.Run(j);
    return {.setup = setup, .operations = run.fault.WriteCount() - setup};
  }

  static std::string WorkloadCommand(const std::string& folder, int32_t operations, bool force_flush) {
    return "workload " + folder + "/" + kTable + " " + std::to_string(operations) + (force_flush ? " 1" : " 0");
  }
};

TEST_F(TableCrashTest, AKillAtAnyWriteLeavesARepairableTable) {
  for (const bool force_flush : {false, true}) {
    const Writes counted = WorkloadWrites(force_flush);
    ASSERT_GT(counted.operations, 3 * kOperations);
    const int writes = counted.setup + counted.operations;  // The helper's stop points count from its start.
    Findings findings;
    for (const TZODAVEStopMode mode :
         {TZODAVEStopMode::kBeforeWrite, TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite}) {
      for (int stop = 1; stop <= writes; ++stop) {
        SCOPED_TRACE(testing::Message() << (force_flush ? "forced flushes, " : "") << "killed "
                                        << StopModeName(mode) << " write " << stop << " of " << writes);
        test_support::TempDir dir("orvelle-table-crash");
        CreateCrashTable(dir.path());
        test_support::EngineHelperProcess helper({"--stop-at", std::to_string(stop), StopModeName(mode)});
        int32_t done = 0;
        for (std::string line = helper.Send(WorkloadCommand(dir.path(), kOperations, force_flush)); !line.empty();
             line = helper.ReadLine()) {
          EXPECT_NE(line, "end") << "the workload ran to its end";
          if (DoneNumber(line) != 0) done = DoneNumber(line);
        }
        EXPECT_TRUE(helper.WaitKilledBySignal());
        EXPECT_LT(done, kOperations);
        Verify(dir.path(), done, findings);
      }
    }
    // Some kills left the headers behind the files, and some writes were torn in the middle of a record.
    EXPECT_GT(findings.header_errors, 0);
    EXPECT_GT(findings.torn_records, 0);
    EXPECT_GT(findings.data_flags, 0);
    EXPECT_GT(findings.blob_flags, 0);
  }
}

TEST_F(TableCrashTest, APowerLossLosesOnlyWhatWasNotSynced) {
  // With every flush forced to the disk, a lost write cache takes back at most the interrupted operation. The
  // machine stops at a write (the writes after it fail) and loses what was not synced.
  const int writes = WorkloadWrites(/*force_flush=*/true).operations;
  Findings findings;
  for (const TZODAVEStopMode mode : {TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite}) {
    for (int stop = 1; stop <= writes; ++stop) {
      SCOPED_TRACE(testing::Message() << "power lost " << StopModeName(mode) << " write " << stop);
      test_support::TempDir dir("orvelle-table-crash");
      CreateCrashTable(dir.path());
      int32_t done = 0;
      {
        InProcess run(dir.path(), /*force_flush=*/true);
        run.fault.SetStopPoint(stop, mode);
        EXPECT_EQ(EngineErrorOf([&] {
                    for (int32_t j = 1; j <= kOperations; ++j) {
                      run.Run(j);
                      done = j;
                    }
                  }),
                  ZODAVE_WRITEERR);
        EXPECT_TRUE(run.fault.Stopped());
        run.table.reset();  // Its close cannot write either.
        run.fault.DropUnsyncedData();
      }
      Verify(dir.path(), done, findings);
    }
  }
  EXPECT_EQ(findings.crashes, 2 * writes);
}

// Runs of the random soak: 4, both flush modes twice; ORVELLE_TABLE_CRASH_SOAK_RUNS asks for more (e.g. 24).
int SoakRuns() { return test_support::EnvCount("ORVELLE_TABLE_CRASH_SOAK_RUNS", 4, 2); }

TEST_F(TableCrashTest, KillsAtRandomMomentsLeaveARepairableTable) {
  const int kRuns = SoakRuns();
  constexpr int32_t kSoakOperations = 12;
  std::mt19937 random(20261212);
  Findings findings;
  for (int run = 0; run < kRuns; ++run) {
    const bool force_flush = run % 2 == 1;
    const int32_t kill_after = 1 + static_cast<int32_t>(random() % (kSoakOperations - 1));
    SCOPED_TRACE(testing::Message() << "run " << run << ", killed after report " << kill_after);
    test_support::TempDir dir("orvelle-table-crash");
    CreateCrashTable(dir.path());
    test_support::EngineHelperProcess helper;
    int32_t done = DoneNumber(helper.Send(WorkloadCommand(dir.path(), kSoakOperations, force_flush)));
    while (done != 0 && done < kill_after) done = DoneNumber(helper.ReadLine());
    ASSERT_EQ(done, kill_after);
    // The helper runs on while the kill is on its way: it dies somewhere in a later operation (or after the last).
    for (const std::string& line : helper.KillAndReadRest()) {
      if (DoneNumber(line) != 0) done = DoneNumber(line);
    }
    Verify(dir.path(), done, findings);
  }
  EXPECT_EQ(findings.crashes, kRuns);
}

}  // namespace
}  // namespace orvelle::db
