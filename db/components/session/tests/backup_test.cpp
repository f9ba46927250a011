// Backup and restore through the database component: two tables saved, described and brought back; progress and
// log lines asked of the engine only while their events are assigned; a backup whose write fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendRecord;
using engine_testing::TestFields;
using engine_testing::TestIndexes;
using testing::TableNames;
using testing::TEngineFixture;

::testing::Environment* const backup_engine_environment = testing::RegisterEngineEnvironment();


// A standard vector can be compared with an expected list in one EXPECT_EQ, which also checks
// order and length.
std::vector<std::string> ToVector(const rtl::StringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// The engine over a fault layer, a database "Laden" with the tables "kunden" (30 records) and "artikel" (5).
class BackupTest : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    // The fault layer is put in place before the database opens, so the file work of the tables
    // created below goes through it.
    Instance().Handle().SetOSLayer(fault_);
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Laden");
    database_->SetDirectory(dir_.path());
    database_->Open();
    AddRecords("kunden", 1, 30, /*create=*/true);
    AddRecords("artikel", 1, 5, /*create=*/true);
  }
  void TearDown() override {
    // The database goes first, while the engine and the fault layer it works with are still there.
    // The default layer is put back last because fault_ is destroyed with the fixture, and the
    // engine must not go on pointing to it.
    database_.reset();
    TEngineFixture::TearDown();
    Instance().Handle().SetOSLayer(DefaultOSLayer());
  }

  // Writes records numbered from first to first + count - 1: 1 and 30 give 1 to 30, 100 and 10
  // give 100 to 109. The table is closed again each time, so no test starts with it open.
  void AddRecords(std::string_view name, int first, int count, bool create) {
    TZODAVEDatabaseManager& manager = *database_->Handle();
    TZODAVETableManager& table =
        create ? manager.CreateTable(name, {}, TestFields(false), 0, TestIndexes(), false, false, false)
               : manager.OpenTable(name, name, true, false, false, false, false, true);
    for (int i = first; i < first + count; ++i) AppendRecord(table, i);
    manager.CloseTable(table, false, false, false, false);
  }
  // Maps each file name to its bytes. Comparing two such maps finds changed content as well as
  // added or missing files.
  std::map<std::string, std::string> TableFiles() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir_.Files()) {
      // The lock file is not table data, so it is kept out of the comparison.
      if (name != "zodave.lck") files[name] = test_support::ReadFileBytes(dir_ / name);
    }
    return files;
  }

  TZODAVEPosixOSLayer posix_;
  // Wraps posix_, which therefore has to be declared before it.
  TZODAVEFaultOSLayer fault_{posix_};
  test_support::TempDir dir_{"orvelle-backup-data"};
  // Backups go to a directory of their own, so they do not appear in TableFiles().
  test_support::TempDir elsewhere_{"orvelle-backup-files"};
  std::unique_ptr<TZODAVEDatabase> database_;
};

TEST_F(BackupTest, TwoTablesAreSavedDescribedAndRestored) {
  std::vector<std::pair<std::string, uint16_t>> steps;
  std::vector<std::string> log;
  database_->OnBackupProgress = [&](TZODAVEDatabase& sender, const std::string& step, uint16_t percent) {
    EXPECT_EQ(&sender, database_.get());
    steps.emplace_back(step, percent);
  };
  database_->OnBackupLog = [&](TZODAVEDatabase& sender, const std::string& line) {
    EXPECT_EQ(&sender, database_.get());
    log.push_back(line);
  };
  // Taken before the backup as the state that the restore has to bring back.
  const auto before = TableFiles();
  const std::string backup = elsewhere_ / "laden.bak";
  ASSERT_TRUE(database_->Backup(backup, "Monatsende", 6, TableNames{"kunden", "artikel"}));
  EXPECT_FALSE(steps.empty());
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.first == "kunden (data)"; }));
  // The engine database's events are cleared again.
  EXPECT_FALSE(database_->Handle()->OnSteppedProgress);
  EXPECT_FALSE(database_->Handle()->OnLog);

  std::string description;
  rtl::TDateTime when = 0;
  rtl::StringList tables;
  ASSERT_TRUE(database_->BackupInfo(backup, description, when, tables));
  EXPECT_EQ(description, "Monatsende");
  EXPECT_GT(when, 0);
  // The tables must come back in the order in which the backup call named them.
  EXPECT_EQ(ToVector(tables), (std::vector<std::string>{"kunden", "artikel"}));

  // Ten more records change the files. Without this step, a restore that did nothing would pass
  // the comparison below.
  AddRecords("kunden", 100, 10, /*create=*/false);
  EXPECT_NE(TableFiles(), before);
  std::vector<std::string> restore_log;
  database_->OnRestoreLog = [&](TZODAVEDatabase&, const std::string& line) { restore_log.push_back(line); };
  ASSERT_TRUE(database_->Restore(backup, TableNames{"kunden", "artikel"}));
  EXPECT_EQ(TableFiles(), before);
  EXPECT_FALSE(restore_log.empty());
  EXPECT_FALSE(database_->Handle()->OnSteppedProgress);
  EXPECT_FALSE(database_->Handle()->OnLog);
}

TEST_F(BackupTest, ProgressAndLogAreAskedOnlyWhileTheirEventsAreAssigned) {
  // Each handler assigns the other event once it runs: the engine was asked (or not) when the backup began, so a
  // handler assigned meanwhile sees nothing unless its event was assigned from the start.
  struct Seen {
    int steps = 0;
    int lines = 0;
  };
  // The last two columns repeat the first two: a handler may see something only if its event was
  // assigned before the backup began.
  const struct {
    const char* name;
    bool progress;
    bool log;
    bool steps_seen;
    bool lines_seen;
  } rows[] = {
      {"progress only", true, false, true, false},
      {"log only", false, true, false, true},
      {"both", true, true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Seen seen;
    // These two only count. The wrappers below call them and then assign the missing event.
    const TSteppedProgressEvent progress = [&seen](TZODAVEDatabase&, const std::string&, uint16_t) { ++seen.steps; };
    const TLogEvent log = [&seen](TZODAVEDatabase&, const std::string&) { ++seen.lines; };
    // Handlers from the previous row refer to that row's counters, which no longer exist, and a
    // wrapper may have assigned the second event as well. Both must be cleared before the next
    // backup.
    database_->OnBackupProgress = nullptr;
    database_->OnBackupLog = nullptr;
    if (row.progress) {
      database_->OnBackupProgress = [&](TZODAVEDatabase& sender, const std::string& step, uint16_t percent) {
        progress(sender, step, percent);
        // Assigned only when empty, so in the row "both" neither wrapper is replaced. In "progress
        // only" the log event is set during the backup, yet its count must stay 0.
        if (!database_->OnBackupLog) database_->OnBackupLog = log;
      };
    }
    if (row.log) {
      database_->OnBackupLog = [&](TZODAVEDatabase& sender, const std::string& line) {
        log(sender, line);
        if (!database_->OnBackupProgress) database_->OnBackupProgress = progress;
      };
    }
    // Each row writes a file named after itself, so no backup meets the file of an earlier row.
    ASSERT_TRUE(database_->Backup(elsewhere_ / (std::string(row.name) + ".bak"), "", 0, TableNames{"kunden"}));
    EXPECT_EQ(seen.steps > 0, row.steps_seen);
    EXPECT_EQ(seen.lines > 0, row.lines_seen);
  }
  // The handlers still refer to variables of the finished loop, so they are removed before
  // TearDown destroys the database.
  database_->OnBackupProgress = nullptr;
  database_->OnBackupLog = nullptr;
}

TEST_F(BackupTest, ABackupWhoseWriteFailsReturnsFalseAndClearsTheEnginesEvents) {
  int steps = 0;
  database_->OnBackupProgress = [&](TZODAVEDatabase&, const std::string&, uint16_t) { ++steps; };
  // This handler does nothing, but the event must be assigned so that the engine's log event is in
  // use and its clearing can be checked.
  database_->OnBackupLog = [&](TZODAVEDatabase&, const std::string&) {};
  // Set only now, after SetUp has created both tables, so the fault meets the backup and not the
  // preparation.
  fault_.FailWriteAt(1);
  const std::string backup = elsewhere_ / "kaputt.bak";
  EXPECT_FALSE(database_->Backup(backup, "", 0, TableNames{"kunden", "artikel"}));
  EXPECT_FALSE(database_->Handle()->OnSteppedProgress);
  EXPECT_FALSE(database_->Handle()->OnLog);
  // A failed backup must not leave a partial file under the requested name.
  EXPECT_FALSE(std::filesystem::exists(backup));
  // The next one succeeds.
  EXPECT_TRUE(database_->Backup(backup, "", 0, TableNames{"kunden", "artikel"}));
}

}  // namespace
}  // namespace orvelle::db
