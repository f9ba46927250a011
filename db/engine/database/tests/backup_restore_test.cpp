// Backup and restore of a database's tables: the file an independent Python reader reads, the header alone, the
// information of a backup, restores of some tables under any spelling, the exact log lines and progress steps,
// and every failure (a table held elsewhere, a failed write, sync, exchange or rename, a damaged or cut backup,
// stored names that point elsewhere, a killed process), each leaving the live files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/database/backup_format.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendBlock;
using engine_testing::AppendRecord;
using engine_testing::CreateTestTable;
using engine_testing::TFakeDatabaseOwner;
using engine_testing::TFakeSessionOwner;
using Files = std::map<std::string, std::string>;

// The clock while the tests run, and how the log lines show it (short date and long time of the German
// settings, the process default).
const double kClock = rtl::EncodeDateTime(2026, 12, 13, 0, 10, 20, 0);
// kClock as the log shows it; the two must change together. The log tests compare whole lines, so
// a stamp that differs by a second would fail them.
constexpr const char* kClockText = "13.12.2026 00:10:20";

// A list of table names.
class Names : public rtl::StringList {
 public:
  Names(std::initializer_list<const char*> names) {
    for (const char* name : names) Add(name);
  }
};

// Gives each test a folder with three closed tables and a database manager on it. The backups go
// to a second folder, so the listing of either shows a stray file. The engine reaches the
// operating system through fault_, where a test counts calls or makes one of them fail.
class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::SetTestClock(kClock);
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    // orders alone has BLOB fields and so a .blb file; its 700 records bring 70 BLOB blocks
    // (numbers 10, 20 and so on to 700).
    CreateTable("customers", /*with_blob=*/false, 3000);
    CreateTable("orders", /*with_blob=*/true, 700);
    CreateTable("items", /*with_blob=*/false, 20);
    OpenDatabase();
  }
  void TearDown() override {
    // The manager goes while its session, its engine and the vectors its callbacks write to still
    // exist: log_ and steps_ are declared after database_ and would otherwise be destroyed before
    // it. The test clock would outlast the test if it were not cleared.
    database_.reset();
    rtl::ClearTestClock();
  }

  std::string Folder() const { return dir_.path() + "/"; }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Without the closing slash, unlike Folder(): the log lines name the database by this path and
  // not by the "shop" given to the constructor.
  std::string DatabaseName() const { return dir_.path(); }

  void OpenDatabase() {
    database_ = std::make_unique<TZODAVEDatabaseManager>(session_, Folder(), "shop");
    database_->OnLog = [this](std::string_view line) { log_.emplace_back(line); };
    database_->OnSteppedProgress = [this](std::string_view step, uint16_t percent) {
      steps_.emplace_back(std::string(step), percent);
    };
  }

  // A closed table with `records` records and, with BLOB fields, as many BLOB blocks as a tenth of them.
  void CreateTable(const std::string& name, bool with_blob, int records) {
    // The table is made through an owner of its own, not through database_, and closed again, so
    // that no open table stands in the way of a later restore, which is refused while one is open.
    TFakeDatabaseOwner owner(engine_, Folder());
    TZODAVETableManager table(owner, name);
    table.SetExclusive(true);
    CreateTestTable(table, with_blob, {}, /*use_temporary_flag=*/false);
    AddRows(table, with_blob, 1, records);
    table.CloseTable(false, false);
  }
  // Appends records (and BLOB blocks) numbered from `first` to an open table.
  static void AddRows(TZODAVETableManager& table, bool with_blob, int first, int records) {
    for (int i = first; i < first + records; ++i) {
      AppendRecord(table, i);
      // A number divisible by ten adds a block: 1 to 700 give 70, and the 50 records from 10000
      // give 5 (10000 to 10040).
      if (with_blob && i % 10 == 0) AppendBlock(table, i);
    }
  }
  // Changes every table, so that a restore is seen in its bytes.
  void ChangeTables() {
    // The flags must match the tables that SetUp made. The new numbers start at 10000, above the
    // 3000 that the largest table ends with, so they repeat none of the records in a backup.
    for (const auto& [name, blob] : {std::pair{"customers", false}, {"orders", true}, {"items", false}}) {
      TFakeDatabaseOwner owner(engine_, Folder());
      TZODAVETableManager table(owner, name);
      table.SetExclusive(true);
      table.OpenTable(false, true);
      AddRows(table, blob, 10000, 50);
      table.CloseTable(false, false);
    }
  }

  // Every table file of the folder (data, index and BLOB files) with its content.
  Files TableFiles() const {
    // Only these extensions count, so comparing two results ignores temporary files, a swap
    // journal and the lock file; FolderListing finds the first two. The bytes are read from disk
    // without opening a table, so looking at the files does not set off the recovery of a journal.
    Files files;
    for (const std::string& name : dir_.Files()) {
      const std::string extension = std::filesystem::path(name).extension();
      if (extension == ".dat" || extension == ".idx" || extension == ".blb") {
        files[name] = test_support::ReadFileBytes(Path(name));
      }
    }
    return files;
  }
  // Writes the files back as they were.
  void PutFiles(const Files& files) const {
    for (const auto& [name, content] : files) test_support::WriteFileBytes(Path(name), content);
  }
  // Every file of the folder but the lock file (temporary files included).
  std::vector<std::string> FolderListing() const {
    std::vector<std::string> names;
    for (const std::string& name : dir_.Files()) {
      if (name != "zodave.lck") names.push_back(name);
    }
    return names;
  }

  bool Backup(const std::string& name, std::initializer_list<const char*> tables, uint8_t compression = 6) {
    return database_->Backup(name, "Monatsende", compression, Names(tables), true, true);
  }
  bool Restore(const std::string& name, std::initializer_list<const char*> tables) {
    return database_->Restore(name, Names(tables), true, true);
  }

  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
  TZODAVEEngineManager engine_{fault_};
  TZODAVEEngineManagerHandOver hand_over_{engine_};
  test_support::TempDir dir_{"orvelle-backup-restore"};
  test_support::TempDir elsewhere_{"orvelle-backup-files"};  // Where the backups go.
  TFakeSessionOwner session_{engine_};
  std::unique_ptr<TZODAVEDatabaseManager> database_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, uint16_t>> steps_;
};

TEST_F(BackupRestoreTest, APythonReaderFindsEveryTableFileInTheBackup) {
  const Files before = TableFiles();
  // orders is asked for in capitals and with its extension. The header then names it ORDERS,
  // without the extension but in the caller's spelling, while the file entries carry the names on
  // disk, such as orders.dat.
  ASSERT_TRUE(Backup(elsewhere_ / "shop.bak", {"customers", "ORDERS.dat", "items"}));
  test_support::TempDir out{"orvelle-backup-read"};
  const test_support::PythonResult read = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("backup_reader.py")),
       .args = {elsewhere_ / "shop.bak", out.path(), "VWRMDL_CPS"}});
  ASSERT_TRUE(test_support::PythonSucceeded(read));
  const auto size = [&](const char* name) { return std::to_string(before.at(name).size()); };
  char time_text[64];
  const auto time_end = std::to_chars(time_text, time_text + sizeof(time_text), kClock).ptr;
  // One BLOB field in orders means a third file in its section; the sections of the other two
  // tables end with the index. The sizes are those of the files before the backup, not of the
  // packed copies.
  EXPECT_EQ(read.out, "signature ok\nversion 45100\ntime " + std::string(time_text, time_end) +
                          "\ndescription Monatsende\nname customers\nname ORDERS\nname items\n"
                          "section 0 blobs 0\n"
                          "file 0.0 customers.dat " + size("customers.dat") + " level 6\n"
                          "file 0.1 customers.idx " + size("customers.idx") + " level 6\n"
                          "section 1 blobs 1\n"
                          "file 1.0 orders.dat " + size("orders.dat") + " level 6\n"
                          "file 1.1 orders.idx " + size("orders.idx") + " level 6\n"
                          "file 1.2 orders.blb " + size("orders.blb") + " level 6\n"
                          "section 2 blobs 0\n"
                          "file 2.0 items.dat " + size("items.dat") + " level 6\n"
                          "file 2.1 items.idx " + size("items.idx") + " level 6\n");
  const std::pair<const char*, const char*> copies[] = {
      {"0.0", "customers.dat"}, {"0.1", "customers.idx"}, {"1.0", "orders.dat"}, {"1.1", "orders.idx"},
      {"1.2", "orders.blb"},    {"2.0", "items.dat"},     {"2.1", "items.idx"}};
  for (const auto& [copy, file] : copies) {
    SCOPED_TRACE(file);
    EXPECT_EQ(test_support::ReadFileBytes(out / copy), before.at(file));
  }
  EXPECT_EQ(TableFiles(), before);
  EXPECT_EQ(elsewhere_.Files(), std::vector<std::string>{"shop.bak"});
}

TEST_F(BackupRestoreTest, ABackupOfNoTablesIsItsHeader) {
  ASSERT_TRUE(Backup(elsewhere_ / "none.bak", {}));
  // Signature 16, version 8, time 8, the description's length byte 1 and its 10 characters, table
  // count 4: 47 bytes, with nothing behind the count of 0.
  EXPECT_EQ(test_support::ReadFileBytes(elsewhere_ / "none.bak").size(), 16u + 8 + 8 + 1 + 10 + 4);
  std::string description;
  double time = 0;
  // The list starts with an entry, so a count of 0 shows that BackupInfo emptied it.
  Names tables{"stale"};
  EXPECT_TRUE(database_->BackupInfo(elsewhere_ / "none.bak", description, time, tables));
  EXPECT_EQ(description, "Monatsende");
  EXPECT_EQ(time, kClock);
  EXPECT_EQ(tables.Count(), 0);
}

TEST_F(BackupRestoreTest, BackupInfoTellsWhatABackupHoldsAndNothingOfAnotherFile) {
  ASSERT_TRUE(Backup(elsewhere_ / "shop.bak", {"items", "customers"}));
  struct Case {
    const char* name;
    std::string file;
    bool ok;
  };
  // 200 bytes are enough for a signature and the fixed fields, so this file has to be refused for
  // its content; short.bak, with 3 bytes, ends inside the 16 bytes of the signature.
  test_support::WriteFileBytes(elsewhere_ / "text.txt", std::string(200, 'x'));
  test_support::WriteFileBytes(elsewhere_ / "short.bak", "abc");
  const Case cases[] = {
      {.name = "backup", .file = elsewhere_ / "shop.bak", .ok = true},
      {.name = "a table file", .file = Path("items.dat"), .ok = false},
      {.name = "text", .file = elsewhere_ / "text.txt", .ok = false},
      {.name = "too short", .file = elsewhere_ / "short.bak", .ok = false},
      {.name = "missing", .file = elsewhere_ / "missing.bak", .ok = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string description;
    double time = 0;
    Names tables{"stale"};
    // A file that is no backup, or is missing, gives false and not an exception, and the stale
    // entry must be gone in that case too.
    EXPECT_EQ(database_->BackupInfo(c.file, description, time, tables), c.ok);
    if (c.ok) {
      EXPECT_EQ(description, "Monatsende");
      EXPECT_EQ(time, kClock);
      ASSERT_EQ(tables.Count(), 2);
      EXPECT_EQ(tables[0], "items");
      EXPECT_EQ(tables[1], "customers");
    } else {
      EXPECT_EQ(tables.Count(), 0);
    }
  }
}

TEST_F(BackupRestoreTest, RestoringSomeTablesReplacesOnlyTheirFilesUnderAnySpelling) {
  const Files backed_up = TableFiles();
  ASSERT_TRUE(Backup(elsewhere_ / "shop.bak", {"customers", "orders", "items"}));
  ChangeTables();
  const Files changed = TableFiles();
  struct Case {
    const char* name;
    const char* listed;    // How the restore names the table.
    const char* restored;  // The table whose files come back.
  };
  const Case cases[] = {
      {.name = "as stored", .listed = "orders", .restored = "orders"},
      {.name = "another case", .listed = "ORDERS", .restored = "orders"},
      {.name = "with the data extension", .listed = "Orders.DAT", .restored = "orders"},
      {.name = "the first of three", .listed = "customers", .restored = "customers"},
      {.name = "the last of three", .listed = "items", .restored = "items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Restore(elsewhere_ / "shop.bak", {c.listed}));
    // The expected state starts as the changed one, and just the restored table's files are set
    // back to the backed-up bytes, so a restore that touched another table's files fails the
    // comparison. customers and items have no .blb file, which the count check passes over.
    Files expected = changed;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string file = std::string(c.restored) + extension;
      if (backed_up.count(file) != 0) expected[file] = backed_up.at(file);
    }
    EXPECT_EQ(TableFiles(), expected);
    EXPECT_EQ(FolderListing().size(), expected.size());  // No temporary file left.
    PutFiles(changed);  // Back to the changed tables for the next row.
  }
}

TEST_F(BackupRestoreTest, ATableWithoutBlobFieldsLeavesABlobFileAlone) {
  ASSERT_TRUE(Backup(elsewhere_ / "shop.bak", {"customers"}));
  // The section of customers states 0 BLOB fields and has no BLOB copy, so the restore must
  // neither overwrite nor delete a .blb file that happens to carry the table's name.
  test_support::WriteFileBytes(Path("customers.blb"), "not ours");
  ChangeTables();
  ASSERT_TRUE(Restore(elsewhere_ / "shop.bak", {"customers"}));
  EXPECT_EQ(test_support::ReadFileBytes(Path("customers.blb")), "not ours");
}

TEST_F(BackupRestoreTest, TheLogLinesAndProgressStepsAreExact) {
  const Files files = TableFiles();
  const std::string backup = elsewhere_ / "shop.bak";
  const std::string db = DatabaseName();
  const auto bytes = [&](const char* file) { return std::to_string(files.at(file).size()) + " bytes"; };
  // The step names in the order they came, each once, and the first and last percentage of each.
  const auto step_names = [&] {
    std::vector<std::string> names;
    for (size_t i = 0; i < steps_.size(); ++i) {
      // A new name closes the step before it. From (data, 0), (data, 60), (data, 100), (indexes,
      // 0) the lambda makes data, indexes and checks that data ended at 100 and indexes began at
      // 0. A step that came back later would be listed a second time and fail the comparison with
      // names.
      if (!names.empty() && names.back() == steps_[i].first) continue;
      names.push_back(steps_[i].first);
      EXPECT_EQ(steps_[i].second, 0) << steps_[i].first;
      if (i > 0) {
        EXPECT_EQ(steps_[i - 1].second, 100) << steps_[i - 1].first;
      }
    }
    if (!steps_.empty()) {
      EXPECT_EQ(steps_.back().second, 100);
    }
    return names;
  };
  ASSERT_TRUE(Backup(backup, {"orders", "items"}));
  // The wording differs on purpose of the comparison: a backup logs "(index)", a restore
  // "(indexes)", and the progress steps say "(indexes)" for both.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "Backup of database " + db + " started at " + kClockText,
                      "Backup file " + backup + " created",
                      "Starting backup of table orders",
                      "Backing up table orders (data) " + bytes("orders.dat"),
                      "Backing up table orders (index) " + bytes("orders.idx"),
                      "Backing up table orders (BLOBs) " + bytes("orders.blb"),
                      "Backup of table orders completed",
                      "Starting backup of table items",
                      "Backing up table items (data) " + bytes("items.dat"),
                      "Backing up table items (index) " + bytes("items.idx"),
                      "Backup of table items completed",
                      "Backup of database " + db + " completed at " + kClockText,
                  }));
  const std::vector<std::string> names = {"orders (data)", "orders (indexes)", "orders (BLOBs)", "items (data)",
                                          "items (indexes)"};
  EXPECT_EQ(step_names(), names);

  log_.clear();
  steps_.clear();
  // The tables are listed the other way round here, but the log and the steps follow the backup,
  // which is read from front to back: orders comes first.
  ASSERT_TRUE(Restore(backup, {"items", "orders"}));
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "Restore of database " + db + " started at " + kClockText,
                      "Backup file " + backup + " read",
                      "Starting restore of table orders",
                      "Restoring table orders (data) " + bytes("orders.dat"),
                      "Restoring table orders (indexes) " + bytes("orders.idx"),
                      "Restoring table orders (BLOBs) " + bytes("orders.blb"),
                      "Restore of table orders completed",
                      "Starting restore of table items",
                      "Restoring table items (data) " + bytes("items.dat"),
                      "Restoring table items (indexes) " + bytes("items.idx"),
                      "Restore of table items completed",
                      "Restore of database " + db + " completed at " + kClockText,
                  }));
  EXPECT_EQ(step_names(), names);
  EXPECT_EQ(TableFiles(), files);
}

// The calls of `kind` one run of `action` makes.
int CallsOf(TZODAVEFaultOSLayer& fault, TZODAVEOSCall kind, const std::function<void()>& action) {
  // The counter keeps running over the calls made earlier, so the difference is taken. The result
  // serves as the highest n for FailCallAt when the same work is repeated.
  const int before = fault.CallCount(kind);
  action();
  return fault.CallCount(kind) - before;
}

TEST_F(BackupRestoreTest, AFailedBackupLeavesTheEarlierOneAndNoTemporaryFile) {
  const std::string backup = elsewhere_ / "shop.bak";
  ASSERT_TRUE(Backup(backup, {"items"}));
  const std::string earlier = test_support::ReadFileBytes(backup);
  // Measures the backup that is to fail, under another name so that the earlier one stays as it
  // is. The failing runs below do the same work, so call number `writes` is their last write and
  // call number `flushes` their last sync.
  const auto whole = [&] { ASSERT_TRUE(Backup(elsewhere_ / "measure.bak", {"customers", "orders", "items"})); };
  const int writes = CallsOf(fault_, TZODAVEOSCall::kWrite, whole);
  const int flushes = CallsOf(fault_, TZODAVEOSCall::kFlush, whole);
  std::filesystem::remove(elsewhere_ / "measure.bak");
  ASSERT_GT(writes, 6);
  struct Case {
    const char* name;
    TZODAVEOSCall kind;
    int n;
    bool no_exchange;
  };
  // An exchange that fails with EIO means a failed backup, not a fall back on renames; the last
  // two rows switch the exchange off to get those. There the first rename takes the earlier backup
  // aside and the second brings in the new one, so when the second fails the earlier one must be
  // brought back.
  const Case cases[] = {
      {"first write", TZODAVEOSCall::kWrite, 1, false},
      {"a write half-way", TZODAVEOSCall::kWrite, writes / 2, false},
      {"last write", TZODAVEOSCall::kWrite, writes, false},
      {"sync of the new backup", TZODAVEOSCall::kFlush, flushes, false},
      {"exchange with the earlier backup", TZODAVEOSCall::kExchange, 1, false},
      {"sync of the folder", TZODAVEOSCall::kFlushDirectory, 1, false},
      {"rename aside", TZODAVEOSCall::kRename, 1, true},
      {"rename into place", TZODAVEOSCall::kRename, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    fault_.SetExchangeUnsupported(c.no_exchange);
    fault_.FailCallAt(c.kind, c.n, EIO);
    EXPECT_FALSE(Backup(backup, {"customers", "orders", "items"}));
    fault_.FailCallAt(c.kind, 0, 0);
    EXPECT_EQ(test_support::ReadFileBytes(backup), earlier);
    EXPECT_EQ(elsewhere_.Files(), std::vector<std::string>{"shop.bak"});
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().rfind("Error during backup of database " + DatabaseName() + " - ", 0), 0u) << log_.back();
    // The failure must be logged once, not again at each level it passes through.
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& line) { return line.rfind("Error during", 0) == 0; }),
              1);
  }
  fault_.SetExchangeUnsupported(false);
  // A backup that succeeds replaces the earlier one.
  ASSERT_TRUE(Backup(backup, {"customers"}));
  EXPECT_NE(test_support::ReadFileBytes(backup), earlier);
  EXPECT_EQ(elsewhere_.Files(), std::vector<std::string>{"shop.bak"});
}

TEST_F(BackupRestoreTest, ARestoreThatFailsAnywhereLeavesTheLiveFiles) {
  const std::string backup = elsewhere_ / "shop.bak";
  ASSERT_TRUE(Backup(backup, {"customers", "orders", "items"}));
  ChangeTables();
  const Files live = TableFiles();
  const std::vector<std::string> listing = FolderListing();
  // Runs a restore that succeeds to learn how many calls of the kind it makes, then puts the
  // changed files back, so that the failing runs start from the same files and make the same calls
  // up to the fault.
  const auto count = [&](TZODAVEOSCall kind, bool no_exchange) {
    fault_.SetExchangeUnsupported(no_exchange);
    const int calls = CallsOf(fault_, kind, [&] { ASSERT_TRUE(Restore(backup, {"customers", "orders"})); });
    PutFiles(live);
    return calls;
  };
  struct Plan {
    const char* name;
    TZODAVEOSCall kind;
    bool no_exchange;
  };
  const Plan plans[] = {
      {"write", TZODAVEOSCall::kWrite, false},         {"sync", TZODAVEOSCall::kFlush, false},
      {"exchange", TZODAVEOSCall::kExchange, false},   {"folder sync", TZODAVEOSCall::kFlushDirectory, false},
      {"rename without exchange", TZODAVEOSCall::kRename, true},
  };
  for (const Plan& plan : plans) {
    const int calls = count(plan.kind, plan.no_exchange);
    EXPECT_GT(calls, 0) << plan.name;
    // Each call of the kind is failed once, whichever file it belongs to: with 5 syncs there are
    // five runs, n = 1 to 5. All of them must end in a failed restore, so an error swallowed on
    // the way shows up as `restored` being true.
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message() << plan.name << " " << n << " of " << calls);
      log_.clear();
      fault_.SetExchangeUnsupported(plan.no_exchange);
      fault_.FailCallAt(plan.kind, n, EIO);
      const bool restored = Restore(backup, {"customers", "orders"});
      fault_.FailCallAt(plan.kind, 0, 0);
      EXPECT_FALSE(restored);
      // A failure while orders is worked on must also leave customers as it was, so the tables of
      // one restore are taken back together. The listing shows that neither a temporary file nor a
      // journal stays.
      EXPECT_EQ(TableFiles(), live);
      EXPECT_EQ(FolderListing(), listing);
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_.back().rfind("Error during restore of database " + DatabaseName() + " - ", 0), 0u);
    }
  }
  fault_.SetExchangeUnsupported(false);
}

TEST_F(BackupRestoreTest, ADamagedOrCutBackupRestoresNothing) {
  const std::string backup = elsewhere_ / "shop.bak";
  ASSERT_TRUE(Backup(backup, {"customers", "orders"}));
  ChangeTables();
  const Files live = TableFiles();
  const std::vector<std::string> listing = FolderListing();
  const std::string bytes = test_support::ReadFileBytes(backup);
  // Where the second table's data copy starts, and where its first compressed block ends.
  int64_t copy_start = 0;
  {
    // Walks the backup as far as the second section: the head of customers with its data, one more
    // entry with the index (the table has no BLOB file), then the head of orders. The position
    // behind that head is where the copy of orders.dat begins.
    TZODAVEEngineFile file(engine_);
    file.SetFileName(backup);
    file.OpenFile();
    TZODAVEBackupHeader header;
    ReadBackupSignature(file);
    ReadBackupHeaderAfterSignature(file, header, backup, "");
    TZODAVEEngineFile skipper(engine_);
    const int64_t maximum = engine_.MaximumFileSize();
    // The argument is evaluated first, so this line reads the section head and then skips the copy
    // behind it; the next line does the same for the index.
    skipper.SkipFrom(file, ReadBackupSectionHead(file, maximum, backup, "").data_file_size);
    skipper.SkipFrom(file, ReadBackupFileEntry(file, maximum, backup, "").file_size);
    ReadBackupSectionHead(file, maximum, backup, "");
    copy_start = file.GetPos();
  }
  // The first block's length field lies 17 bytes into the copy, and the block follows the field's
  // 4 bytes. With a copy that starts at 1000 and a length of 500, first_block is 1017 and boundary
  // is 1017 + 4 + 500 = 1521.
  const size_t first_block = static_cast<size_t>(copy_start) + 17;
  const int32_t block_length = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + first_block);
  const size_t boundary = first_block + 4 + static_cast<size_t>(block_length);
  ASSERT_LT(boundary, bytes.size());
  std::string corrupt = bytes;
  // One byte in the middle of the packed data changes (an XOR with a value other than 0 always
  // changes it) while the length stays right, so the damage lies in the content alone.
  corrupt[first_block + 4 + static_cast<size_t>(block_length) / 2] ^= 0x55;
  std::string bad_length = bytes;
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bad_length.data()) + first_block, 200000);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first four cases damage orders, the second table: the copies of customers before it are
  // intact, and its files must still not be replaced. A cut at 30 bytes ends inside the header's
  // time, which takes bytes 24 to 31.
  const Case cases[] = {
      {"a corrupt block", corrupt},
      {"a block length out of bounds", bad_length},
      {"cut at a block boundary", bytes.substr(0, boundary)},
      {"cut inside a block", bytes.substr(0, boundary - 10)},
      {"cut before the last file", bytes.substr(0, bytes.size() - 40)},
      {"cut inside the header", bytes.substr(0, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(elsewhere_ / "damaged.bak", c.bytes);
    EXPECT_FALSE(Restore(elsewhere_ / "damaged.bak", {"customers", "orders"}));
    EXPECT_EQ(TableFiles(), live);
    EXPECT_EQ(FolderListing(), listing);
  }
}

// A backup of the items table whose data file is stored under `data_name`.
void WriteBackupNaming(TZODAVEEngineManager& engine, const std::string& folder, const std::string& backup,
                       const std::string& data_name) {
  TZODAVEEngineFile file(engine);
  file.SetFileName(backup);
  file.CreateFile();
  // The header carries the engine's own signature and the entries below come in the normal order,
  // so what varies between the backups made here is the stored data file name.
  WriteBackupHeader(file, {.signature = MD5DigestBytes(engine.SignatureDigest()), .table_names = {"x"}});
  for (const char* kind : {".dat", ".idx"}) {
    TZODAVEEngineFile source(engine);
    source.SetFileName(folder + "items" + kind);
    source.OpenFile();
    if (std::string(kind) == ".dat") {
      WriteBackupSectionHead(file, {.data_file_name = data_name, .data_file_size = source.GetSize()});
    } else {
      WriteBackupFileEntry(file, {.file_name = "x.idx", .file_size = source.GetSize()});
    }
    source.CopyTo(file, 1, {}, 10);
  }
}

TEST_F(BackupRestoreTest, StoredNamesThatLeadElsewhereWriteNothing) {
  const std::vector<std::string> listing = FolderListing();
  const std::string parent = std::filesystem::path(dir_.path()).parent_path();
  // The machine may have such a file already, so the end of the test compares with this value and
  // does not demand that the file is absent.
  const bool root_had = std::filesystem::exists("/x.dat");
  struct Case {
    const char* stored;  // The data file's name in the backup (its table is "x").
    const char* listed;  // The table the restore asks for (found by the stored name).
  };
  const Case cases[] = {
      {"../x.dat", "x"}, {"/x.dat", "x"}, {"a\\..\\x.dat", "x"},  // Out of the folder, or through it.
      {"y.dat", "y"},    {"x.idx", "x.idx"},                     // Another table's name, another extension.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string backup = elsewhere_ / "made.bak";
    WriteBackupNaming(engine_, Folder(), backup, c.stored);
    log_.clear();
    EXPECT_FALSE(database_->Restore(backup, Names{c.listed}, true, true));
    EXPECT_EQ(FolderListing(), listing);
    EXPECT_FALSE(std::filesystem::exists(parent + "/x.dat"));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), "Error during restore of database " + DatabaseName() +
                               " - ZODAVE Engine Error # 12036 The table or backup file '" + backup +
                               "' is not valid");
  }
  EXPECT_EQ(std::filesystem::exists("/x.dat"), root_had);
  // The same backup with a bare name restores.
  WriteBackupNaming(engine_, Folder(), elsewhere_ / "good.bak", "X.dat");
  // x has no files yet, so this restore creates them, the data file under the stored spelling
  // X.dat. It also shows that the rows above failed for their names and not for the way this
  // backup is put together.
  EXPECT_TRUE(Restore(elsewhere_ / "good.bak", {"x"}));
  EXPECT_EQ(test_support::ReadFileBytes(Path("X.dat")), test_support::ReadFileBytes(Path("items.dat")));
}

TEST_F(BackupRestoreTest, ARestoreIsRefusedWhileAnyoneHasTheTableOpen) {
  const std::string backup = elsewhere_ / "shop.bak";
  ASSERT_TRUE(Backup(backup, {"customers", "orders"}));
  ChangeTables();
  const Files live = TableFiles();
  // The error names orders, the table that is held, and not customers, which is listed first and
  // is free.
  const std::string refused = "Error during restore of database " + DatabaseName() +
                              " - ZODAVE Engine Error # 11013 Access denied to table or backup file 'orders'";
  {
    // The first holder is another process, the second one (below) this process through the same
    // database manager; the refusal must read the same for both. Killing the helper ends its hold
    // before the second part.
    test_support::EngineHelperProcess helper;
    ASSERT_TRUE(helper.ok());
    ASSERT_EQ(helper.Send("table-open " + Folder() + " orders"), "ok");
    EXPECT_FALSE(Restore(backup, {"customers", "orders"}));
    EXPECT_EQ(log_.back(), refused);
    EXPECT_EQ(TableFiles(), live);
    helper.Kill();
  }
  log_.clear();
  TZODAVETableManager& open = database_->OpenTable("orders", "orders", false, false, false, false, false, true);
  EXPECT_FALSE(Restore(backup, {"orders"}));
  EXPECT_EQ(log_.back(), refused);
  EXPECT_EQ(TableFiles(), live);
  database_->CloseTable(open, false, false, false, false);
  // With both holders gone the same restore succeeds, so the refusals left nothing behind that
  // stands in its way.
  EXPECT_TRUE(Restore(backup, {"customers", "orders"}));
}

TEST_F(BackupRestoreTest, ARestoreKilledDuringTheCopyLeavesTheLiveFiles) {
  const std::string backup = elsewhere_ / "shop.bak";
  ASSERT_TRUE(Backup(backup, {"customers", "orders"}));
  ChangeTables();
  const Files live = TableFiles();
  // Write 1 names the first new file in the table's swap journal; the copies' writes follow.
  for (const char* stop : {"3", "5", "7"}) {
    SCOPED_TRACE(stop);
    // No destructor or error handling runs in a killed process, so the folder shows what a crash
    // would leave. It is not tidied between the rounds: the next helper starts with the files the
    // last one left.
    test_support::EngineHelperProcess helper({"--stop-at", stop, "half"});
    ASSERT_TRUE(helper.ok());
    // The helper dies before it can reply, hence the empty answer, and it must have died by a
    // signal and not have ended by itself.
    EXPECT_EQ(helper.Send("restore " + Folder() + " " + backup + " customers orders"), "");
    EXPECT_TRUE(helper.WaitKilledBySignal());
    EXPECT_EQ(TableFiles(), live);
    // It died in the middle of the copy: the new files it was writing are still there, under their own names.
    const std::vector<std::string> listing = FolderListing();
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(),
                            [](const std::string& name) { return name.ends_with(".tmp"); }));
  }
  // What a killed restore leaves behind is no table: the temporary files only, which a new restore ignores.
  ASSERT_TRUE(Restore(backup, {"customers", "orders"}));
}

// The content of an in-memory file.
std::string MemoryFileBytes(TZODAVEEngineManager& engine, const std::string& name) {
  TZODAVEEngineFile file(engine);
  file.SetFileName(name);
  // The flag must be set before OpenFile, so that the name is looked up among the in-memory files
  // and not on disk.
  file.SetInMemory(true);
  file.OpenFile();
  std::string content(static_cast<size_t>(file.GetSize()), '\0');
  file.Read(content.data(), static_cast<int32_t>(content.size()), false);
  return content;
}

TEST_F(BackupRestoreTest, TheInMemoryDatabaseIsRestoredThroughTheRegistry) {
  TFakeDatabaseOwner owner(engine_, "", /*in_memory=*/true);
  const auto change = [&](int first) {
    TZODAVETableManager table(owner, "memo");
    table.SetExclusive(true);
    // Starting at 1 makes the table and any other number opens it, so change(1000) adds to what
    // change(1) left: 100 records and 10 blocks each time.
    if (first == 1) {
      CreateTestTable(table, /*with_blob=*/true, {}, /*use_temporary_flag=*/false);
    } else {
      table.OpenTable(false, true);
    }
    AddRows(table, true, first, 100);
    table.CloseTable(false, false);
  };
  const auto contents = [&] {
    std::vector<std::string> files;
    for (const char* name : {"memo.dat", "memo.idx", "memo.blb"}) files.push_back(MemoryFileBytes(engine_, name));
    return files;
  };
  change(1);
  const std::vector<std::string> backed_up = contents();
  TZODAVEDatabaseManager memory(session_, "", "Memory");
  ASSERT_TRUE(memory.Backup(elsewhere_ / "memory.bak", "", 1, Names{"memo"}, false, false));
  change(1000);
  // If the change had not reached the files, the comparison after the restore would pass without
  // anything having been restored.
  ASSERT_NE(contents(), backed_up);
  const int32_t registered = engine_.Files().FileCount(TZODAVEFileStore::kMemory);
  ASSERT_TRUE(memory.Restore(elsewhere_ / "memory.bak", Names{"memo"}, false, false));
  EXPECT_EQ(contents(), backed_up);
  // As many in-memory files as before: the restored ones took the place of the old ones, and no
  // temporary or old copy stays registered.
  EXPECT_EQ(engine_.Files().FileCount(TZODAVEFileStore::kMemory), registered);
}

}  // namespace
}  // namespace orvelle::db
