// Crashes inside a replacement of a table's files: the full restructure of ALTER TABLE (a work table copied and
// swapped in, backups kept), an optimize without backups (the old files deleted after the swap) and the restore of
// a backup (tests/support/swap_workload.h). The engine test helper
// runs the replacement and dies by SIGKILL at a seeded change of the fault layer (a write, create, rename or
// deletion: before it, after it, or half-way through a write); a machine that stops is the fault layer's change
// stop point in this process followed by DropUnsyncedData.
//
// After each death a new engine opens the table (the open settles the replacement's swap journal), and then
// - the table is the old one or the new one, whole: the live items unchanged and the field count of either
//   structure (ALTER), the live items (optimize: old and new hold the same), or exactly the live or the backed-up
//   items (restore);
// - the table verifies clean (RepairTable, verify only): no repair needed;
// - the folder holds nothing but the table's files, its backups, the lock file and the backup file: no work
//   table, staged or aside file and no journal.
// The kills fall half spread over the whole replacement, half on each of its last changes (the swap itself); their
// folders lie in memory (/dev/shm) where the system has one, since a killed process's writes stay with the system
// on any file system.
// ORVELLE_SWAP_CRASH_KILLS sets the number of kills per operation (default 24; 200 or more for a longer run),
// ORVELLE_SWAP_CRASH_STOPS the number of machine stops of each kind per operation (default 4: every replacement
// syncs its files and folders several times, which a loaded machine makes slow on a disk).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/crash_database.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/swap_workload.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/env_count.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {
namespace {

enum class Operation { kAlter, kOptimize, kRestore };

constexpr Operation kOperations[] = {Operation::kAlter, Operation::kOptimize, Operation::kRestore};

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kAlter: return "alter";
    case Operation::kOptimize: return "optimize";
    case Operation::kRestore: return "restore";
  }
  return "?";
}

// Whether the old table and the new one differ in what a reader sees (an optimize keeps every record as it was).
bool Tellable(Operation operation) { return operation != Operation::kOptimize; }

const char* SwapCrashStopModeName(TZODAVEStopMode mode) {
  switch (mode) {
    case TZODAVEStopMode::kBeforeWrite: return "before";
    case TZODAVEStopMode::kAfterWrite: return "after";
    case TZODAVEStopMode::kHalfWrite: return "half";
  }
  return "?";
}

// An engine of its own with the database "swap" on `folder` (ending "/").
struct SwapCrashDatabase : TCrashDatabase {
  explicit SwapCrashDatabase(const std::string& folder, TZODAVEOSLayer* os = nullptr)
      : TCrashDatabase(folder, "swap", os) {}
};

std::string SwapCrashMakeFolder(const test_support::TempDir& dir) {
  const std::string folder = dir.path() + "/";
  SwapCrashDatabase made(folder);
  MakeSwapFolder(*made.database);
  return folder;
}

// Runs the operation; false when the restore reports a failure (the others raise).
bool RunOperation(Operation operation, TZODAVEDatabaseManager& database) {
  switch (operation) {
    case Operation::kAlter: RunSwapAlter(database); return true;
    case Operation::kOptimize: RunSwapOptimize(database); return true;
    case Operation::kRestore: return RunSwapRestore(database);
  }
  return false;
}

// The changes of a clean replacement, counted in this process on a fault layer.
int ChangesOf(Operation operation) {
  test_support::TempDir dir("orvelle-swap-crash");
  const std::string folder = SwapCrashMakeFolder(dir);
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault(posix);
  SwapCrashDatabase run(folder, &fault);
  const int before = fault.ChangeCount();
  EXPECT_TRUE(RunOperation(operation, *run.database)) << "the restore reported a failure";
  return fault.ChangeCount() - before;
}

// The names the folder may hold once the table is settled.
std::set<std::string> AllowedNames(TZODAVEEngineManager& engine) {
  const TZODAVEEngineSettings& s = engine.Settings();
  std::set<std::string> names{std::string(TZODAVEEngineManager::kDefaultLockFileName), kSwapBackup};
  for (const std::string* extension : {&s.DataExtension, &s.IndexExtension, &s.BlobExtension,
                                       &s.DataBackupExtension, &s.IndexBackupExtension, &s.BlobBackupExtension}) {
    names.insert(std::string(kSwapTable) + *extension);
  }
  return names;
}

// Opens the table after a death and checks it as the head of this file says; true when it is the new table.
bool VerifyAfterCrash(const std::string& folder, Operation operation) {
  SwapCrashDatabase opened(folder);
  std::map<int32_t, CommitItem> items;
  uint16_t fields = 0;
  {
    TZODAVECursor& cursor = TZODAVECursor::Create(*opened.database);
    cursor.SetTableName(kSwapTable);
    EXPECT_EQ(EngineErrorOf([&] {
                cursor.OpenCursor();
                fields = cursor.FieldCount();
                items = ReadCommitTable(cursor);
                cursor.CloseCursor();
              }),
              0);
    cursor.Destroy();
  }
  bool is_new = false;
  if (operation == Operation::kAlter) {
    EXPECT_TRUE(fields == kStockNotes || fields == kSwapExtra) << fields << " fields";
    EXPECT_EQ(items, SwapLiveItems());
    is_new = fields == kSwapExtra;
  } else if (operation == Operation::kOptimize) {
    EXPECT_EQ(fields, kStockNotes);
    EXPECT_EQ(items, SwapLiveItems());
  } else {
    is_new = items == SwapBackedUpItems();
    EXPECT_TRUE(is_new || items == SwapLiveItems()) << "a table neither old nor new";
  }
  opened.ExpectTableValid(kSwapTable);
  const std::set<std::string> allowed = AllowedNames(opened.engine);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(allowed.count(name) != 0) << "a stray file " << name;
  }
  return is_new;
}

// The stop points of the kills: half spread over all `changes`, half on the last ones (each once).
std::vector<int> StopPoints(int changes, int kills) {
  std::vector<int> points;
  const int spread = kills - kills / 2;
  for (int k = 0; k < spread; ++k) points.push_back(1 + static_cast<int>(int64_t{k} * changes / spread));
  for (int k = 0; k < kills / 2; ++k) points.push_back(std::max(1, changes - k));
  return points;
}

int SwapCrashKills() { return test_support::EnvCount("ORVELLE_SWAP_CRASH_KILLS", 24, 2); }
int Stops() { return test_support::EnvCount("ORVELLE_SWAP_CRASH_STOPS", 4, 2); }

TEST(SwapCrashTest, AKillAnywhereInAnAlterAnOptimizeOrARestoreLeavesTheOldOrTheNewTableWholeAndNoWorkFile) {
  for (const Operation operation : kOperations) {
    SCOPED_TRACE(OperationName(operation));
    const int changes = ChangesOf(operation);
    ASSERT_GT(changes, 5);
    std::mt19937 random(20261214);
    int kills = 0;
    int old_seen = 0;
    int new_seen = 0;
    for (const int stop : StopPoints(changes, SwapCrashKills())) {
      const auto mode = static_cast<TZODAVEStopMode>(random() % 3);
      SCOPED_TRACE(testing::Message() << "killed " << SwapCrashStopModeName(mode) << " change " << stop << " of "
                                      << changes);
      test_support::TempDir dir("orvelle-swap-crash", test_support::MemoryTemporaryFolder());
      const std::string folder = SwapCrashMakeFolder(dir);
      test_support::EngineHelperProcess helper({"--stop-at-change", std::to_string(stop), SwapCrashStopModeName(mode)});
      bool ended = false;
      for (std::string line = helper.Send("swap " + folder + " " + OperationName(operation)); !line.empty();
           line = helper.ReadLine()) {
        if (line == "end") ended = true;
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
      }
      if (ended) {
        helper.Kill();  // A half write of the last change: the replacement ended before the stop.
      } else {
        EXPECT_TRUE(helper.WaitKilledBySignal());
        ++kills;
      }
      (VerifyAfterCrash(folder, operation) ? new_seen : old_seen)++;
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(kills, 0);
    if (!Tellable(operation)) continue;
    // The kills fell on both sides of the swap.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
  }
}

TEST(SwapCrashTest, AMachineThatStopsInAnAlterAnOptimizeOrARestoreLeavesTheOldOrTheNewTableWholeAndNoWorkFile) {
  for (const Operation operation : kOperations) {
    SCOPED_TRACE(OperationName(operation));
    const int changes = ChangesOf(operation);
    int old_seen = 0;
    int new_seen = 0;
    for (const int stop : StopPoints(changes, Stops())) {
      for (const TZODAVEStopMode mode : {TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite}) {
        SCOPED_TRACE(testing::Message() << "stopped " << SwapCrashStopModeName(mode) << " change " << stop << " of "
                                        << changes);
        test_support::TempDir dir("orvelle-swap-crash");
        const std::string folder = SwapCrashMakeFolder(dir);
        {
          TZODAVEPosixOSLayer posix;
          TZODAVEFaultOSLayer fault(posix);
          {
            SwapCrashDatabase run(folder, &fault);
            fault.SetChangeStopPoint(stop, mode);
            // The operation fails once the machine stops (or, stopped in its last deletion, ends).
            EngineErrorOf([&] { RunOperation(operation, *run.database); });
            EXPECT_TRUE(fault.Stopped());
            EngineErrorOf([&] { run.database.reset(); });
          }
          fault.DropUnsyncedData();
        }
        (VerifyAfterCrash(folder, operation) ? new_seen : old_seen)++;
        if (testing::Test::HasFailure()) return;
      }
    }
    if (!Tellable(operation)) continue;
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
  }
}

// Leaves the folder as an ALTER stopped before its change `stop` leaves it (a killed process: what was written
// stays). Returns false when the alter ended before the stop.
bool StopAlterAt(const std::string& folder, int stop) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault(posix);
  SwapCrashDatabase run(folder, &fault);
  fault.SetChangeStopPoint(stop, TZODAVEStopMode::kBeforeWrite);
  EngineErrorOf([&] { RunSwapAlter(*run.database); });
  EngineErrorOf([&] { run.database.reset(); });
  return fault.Stopped();
}

// A swap journal left half-way through its plan (the old data file moved aside, the new one not in place yet) is
// settled by whichever path reaches the table first, before that path reads or changes a file: each finds the new
// table whole (or deletes or renames it whole) and leaves neither journal nor work file.
TEST(SwapCrashTest, AJournalLeftHalfWayIsSettledByEveryPathThatReachesTheTable) {
  const int changes = ChangesOf(Operation::kAlter);
  // The last stop before which the plan is on disk and the table has no data file.
  int stop = changes;
  for (; stop > 0; --stop) {
    test_support::TempDir dir("orvelle-swap-crash");
    const std::string folder = SwapCrashMakeFolder(dir);
    ASSERT_TRUE(StopAlterAt(folder, stop));
    const std::filesystem::path path(folder);
    if (std::filesystem::exists(path / ("~" + std::string(kSwapTable) + ".swp")) &&
        !std::filesystem::exists(path / (std::string(kSwapTable) + ".dat"))) {
      break;
    }
  }
  ASSERT_GT(stop, 0) << "no change of the alter leaves its plan without the table's data file";

  constexpr const char* kMoved = "moved";
  const auto with_cursor = [](TZODAVEDatabaseManager& database, const std::function<void(TZODAVECursor&)>& use) {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(kSwapTable);
    cursor.SetExclusive(true);
    try {
      use(cursor);
    } catch (...) {
      cursor.Destroy();
      throw;
    }
    cursor.Destroy();
  };
  struct Path {
    const char* name;
    std::function<void(TZODAVEDatabaseManager&)> run;
    const char* table_after;  // Where the new table is afterwards; null: deleted.
  };
  const Path paths[] = {
      {"a shared open", [&](TZODAVEDatabaseManager& database) {
         TZODAVECursor& cursor = TZODAVECursor::Create(database);
         cursor.SetTableName(kSwapTable);
         cursor.OpenCursor();
         cursor.Destroy();
       }, kSwapTable},
      {"an exclusive open", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [](TZODAVECursor& cursor) { cursor.OpenCursor(); });
       }, kSwapTable},
      {"a verification", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [](TZODAVECursor& cursor) {
           EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false));
         });
       }, kSwapTable},
      {"the closed table's header", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [](TZODAVECursor& cursor) {
           TZODAVEDataHeader header;
           std::string password;
           cursor.GetDataHeader(header, password);
           EXPECT_EQ(header.FieldCount, kSwapExtra);
         });
       }, kSwapTable},
      {"a delete", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [](TZODAVECursor& cursor) { cursor.DeleteTable(); });
       }, nullptr},
      {"a rename", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [&](TZODAVECursor& cursor) { cursor.RenameTable(kMoved); });
       }, kMoved},
      {"an upgrade", [&](TZODAVEDatabaseManager& database) {
         with_cursor(database, [](TZODAVECursor& cursor) { cursor.UpgradeTable(false, false); });
       }, kSwapTable},
      {"a backup", [&](TZODAVEDatabaseManager& database) {
         rtl::StringList tables;
         tables.Add(kSwapTable);
         EXPECT_TRUE(database.Backup(database.Directory() + "again.zbk", "again", 6, tables, false, false));
       }, kSwapTable},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    test_support::TempDir dir("orvelle-swap-crash");
    const std::string folder = SwapCrashMakeFolder(dir);
    ASSERT_TRUE(StopAlterAt(folder, stop));
    SwapCrashDatabase opened(folder);
    EXPECT_EQ(EngineErrorOf([&] { path.run(*opened.database); }), 0);
    std::set<std::string> allowed = AllowedNames(opened.engine);
    allowed.insert("again.zbk");
    const TZODAVEEngineSettings& settings = opened.engine.Settings();
    for (const std::string* extension : {&settings.DataExtension, &settings.IndexExtension, &settings.BlobExtension}) {
      if (path.table_after == nullptr) allowed.erase(std::string(kSwapTable) + *extension);
      if (path.table_after == kMoved) {
        allowed.erase(std::string(kSwapTable) + *extension);
        allowed.insert(std::string(kMoved) + *extension);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(allowed.count(name) != 0) << "left in the folder: " << name;
    }
    if (path.table_after == nullptr) continue;
    TZODAVECursor& cursor = TZODAVECursor::Create(*opened.database);
    cursor.SetTableName(path.table_after);
    EXPECT_EQ(EngineErrorOf([&] {
                cursor.OpenCursor();
                EXPECT_EQ(cursor.FieldCount(), kSwapExtra) << "not the new table";
                EXPECT_EQ(ReadCommitTable(cursor), SwapLiveItems());
              }),
              0);
    cursor.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
