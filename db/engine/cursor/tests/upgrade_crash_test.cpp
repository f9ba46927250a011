// A process or machine that stops while UpgradeTable puts its new files in place: the fault layer's change stop
// point (from that change on nothing changes any more: a write, create, rename or deletion, and no sync) at
// changes spread over the run up to the end of the exchange, and at each of the exchange's own changes; half the
// runs then lose whatever was not synced (DropUnsyncedData). A new engine opens the table (the open settles the
// swap journal), and then the table's folder holds either
//   - the old files, byte for byte, under the table's names and nothing else, or
//   - the new files under the table's names and the old ones, byte for byte, under the upgrade extensions,
// never a mix, and no work file or journal. The repair that follows the exchange is not covered here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/old_table_rig.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::OldTable;
using engine_testing::Sections;

constexpr const char* kTable = "goods";
constexpr const char* kLiveExtensions[] = {".dat", ".idx", ".blb"};
constexpr const char* kUpgradeExtensions[] = {".dup", ".iup", ".bup"};

// The content of every file of a folder but the lock file, by name.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != TZODAVEEngineManager::kDefaultLockFileName) files[name] = test_support::ReadFileBytes(entry.path());
  }
  return files;
}

// Whether a call changes something lasting, as the fault layer's change stop point counts it.
bool IsChange(TZODAVEOSCall kind) {
  switch (kind) {
    case TZODAVEOSCall::kWrite:
    case TZODAVEOSCall::kTruncate:
    case TZODAVEOSCall::kCreate:
    case TZODAVEOSCall::kRename:
    case TZODAVEOSCall::kExchange:
    case TZODAVEOSCall::kDelete: return true;
    default: return false;
  }
}

// Writes the old table into a new rig's folder; the old files by name.
std::map<std::string, std::string> MakeOldTable(CursorRig& rig) {
  Sections model;
  const OldTable old{.version = 3, .kind = "twoblobs"};
  engine_testing::WriteOldTable(rig, kTable, old, model);
  std::filesystem::remove(rig.Path(std::string(kTable) + ".json"));  // The generator's model.
  return FolderFiles(rig.dir.path());
}

// The changes of a clean upgrade, and the number of the last one of its exchange (the journal's deletion).
struct CleanRun {
  int changes = 0;
  int exchange_end = 0;
};

CleanRun CountChanges() {
  CursorRig rig;
  MakeOldTable(rig);
  rig.fault.ClearCallLog();
  const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, kTable);
  EXPECT_EQ(run.error, 0);
  CleanRun clean;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    if (!IsChange(call.kind)) continue;
    ++clean.changes;
    if (call.kind == TZODAVEOSCall::kDelete && call.path.ends_with(".swp")) clean.exchange_end = clean.changes;
  }
  return clean;
}

// The stop points: `spread` over the changes before the exchange's last few, and each of its last `tail` changes.
std::vector<int> StopPoints(const CleanRun& clean, int spread, int tail) {
  std::set<int> points;
  const int tail_start = std::max(1, clean.exchange_end - tail + 1);
  for (int k = 0; k < spread; ++k) points.insert(1 + k * (tail_start - 1) / spread);
  for (int n = tail_start; n <= clean.exchange_end; ++n) points.insert(n);
  return {points.begin(), points.end()};
}

TEST(UpgradeCrash, AStopAnywhereInTheExchangeLeavesTheOldOrTheNewFilesWhole) {
  const CleanRun clean = CountChanges();
  ASSERT_GT(clean.exchange_end, 10) << "no swap journal deleted in a clean upgrade";
  int old_seen = 0;
  int new_seen = 0;
  for (const int stop : StopPoints(clean, 6, 14)) {
    for (const bool lose_unsynced : {false, true}) {
      SCOPED_TRACE(testing::Message() << (lose_unsynced ? "machine stopped" : "process died") << " at change "
                                      << stop << " of " << clean.changes);
      CursorRig rig;
      const std::map<std::string, std::string> old_files = MakeOldTable(rig);
      rig.fault.SetChangeStopPoint(stop, TZODAVEStopMode::kAfterWrite);
      EXPECT_NE(engine_testing::RunUpgrade(rig, kTable).error, 0);
      ASSERT_TRUE(rig.fault.Stopped());
      engine_testing::EngineErrorOf([&] { rig.database.reset(); });
      if (lose_unsynced) rig.fault.DropUnsyncedData();

      {
        // A new engine opens the table; an old table's open fails on its version once the journal is settled.
        TZODAVEPosixOSLayer posix;
        TZODAVEEngineManager engine{posix};
        engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
        TZODAVEEngineManagerHandOver hand_over{engine};
        engine_testing::TFakeSessionOwner session{engine};
        TZODAVEDatabaseManager database(session, rig.dir.path(), "shop");
        TZODAVECursor& cursor = TZODAVECursor::Create(database);
        cursor.SetTableName(kTable);
        engine_testing::EngineErrorOf([&] {
          cursor.OpenCursor();
          cursor.CloseCursor();
        });
        cursor.Destroy();
      }

      const std::map<std::string, std::string> found = FolderFiles(rig.dir.path());
      if (found == old_files) {
        ++old_seen;
        continue;
      }
      // The new table: the old files kept under the upgrade extensions, new ones under the table's names.
      std::set<std::string> expected_names;
      for (std::size_t k = 0; k < std::size(kLiveExtensions); ++k) {
        const std::string live = std::string(kTable) + kLiveExtensions[k];
        expected_names.insert(live);
        const std::string upgraded = std::string(kTable) + kUpgradeExtensions[k];
        expected_names.insert(upgraded);
        EXPECT_EQ(found.count(upgraded) ? found.at(upgraded) : "(missing)", old_files.at(live)) << upgraded;
        EXPECT_TRUE(found.count(live) != 0 && found.at(live) != old_files.at(live)) << live << " is not new";
      }
      std::set<std::string> names;
      for (const auto& [name, bytes] : found) names.insert(name);
      EXPECT_EQ(names, expected_names);
      ++new_seen;
      if (testing::Test::HasFailure()) return;
    }
  }
  // The stops fell on both sides of the exchange.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace orvelle::db
