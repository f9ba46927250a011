// The database manager over a fake session: names and folders, the shared table managers, exclusive conflicts,
// kept-open tables, lookups, temporary names, the in-memory database, read-only databases and the member lists.
#include "db/engine/database/database_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::TestFields;
using engine_testing::TestIndexes;
using engine_testing::TFakeSessionOwner;

// An engine over a fault layer, a fake session and a database in a fresh folder.
struct DatabaseRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  TFakeSessionOwner session{engine};
  test_support::TempDir dir{"orvelle-database-manager"};
  std::unique_ptr<TZODAVEDatabaseManager> database;

  DatabaseRig() {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    Reopen();
  }
  // A new database manager on the same folder (the old one is freed first).
  void Reopen(std::string_view name = "shop") {
    database.reset();
    database = std::make_unique<TZODAVEDatabaseManager>(session, dir.path(), name);
  }
  // Creates `table` exclusively and closes it again.
  void CreateClosed(std::string_view table, bool with_blob = false) {
    TZODAVETableManager& created = Create(table, with_blob);
    database->CloseTable(created, false, false, false, false);
  }
  TZODAVETableManager& Create(std::string_view table, bool with_blob = false, bool is_temporary = false) {
    return database->CreateTable(table, {}, TestFields(with_blob), 0, TestIndexes(), is_temporary,
                                 /*use_temporary_flag=*/false, /*is_result_set=*/false);
  }
  TZODAVETableManager& Open(std::string_view table, bool exclusive = false) {
    return database->OpenTable(table, table, exclusive, /*is_temporary=*/false, /*is_result_set=*/false,
                               /*is_source_table=*/false, /*is_system_open=*/false, /*do_header_checks=*/true);
  }
  void Close(TZODAVETableManager& table) { database->CloseTable(table, false, false, false, false); }
  bool OnDisk(std::string_view file) const { return std::filesystem::exists(dir / file); }
};

// The edge cases of the database's table operations, one row each.
TEST(DatabaseManager, EdgeCasesOfTheTableOperations) {
  struct Case {
    const char* name;
    std::function<void(DatabaseRig&)> run;
  };
  const std::vector<Case> cases = {
      {"names differing in case share one table manager",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         TZODAVETableManager& a = rig.Open("orders");
         TZODAVETableManager& b = rig.Open("ORDERS.DAT");
         TZODAVETableManager& c = rig.Open(" Orders ");
         EXPECT_EQ(&a, &b);
         EXPECT_EQ(&a, &c);
         EXPECT_EQ(a.UseCount(), 3);
         EXPECT_EQ(rig.database->TableManagerCount(), 1);
         for (int i = 0; i < 3; ++i) rig.Close(a);
         EXPECT_EQ(rig.database->TableManagerCount(), 0);
       }},
      {"an exclusive open of a table in use raises 11013",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         TZODAVETableManager& shared = rig.Open("orders");
         EXPECT_EQ(EngineErrorOf([&] { rig.Open("Orders", /*exclusive=*/true); }), ZODAVE_OSEACCES);
         EXPECT_EQ(shared.UseCount(), 1);
         rig.Close(shared);
       }},
      {"a shared open of an exclusive table raises 11013",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         TZODAVETableManager& exclusive = rig.Open("orders", /*exclusive=*/true);
         EXPECT_EQ(EngineErrorOf([&] { rig.Open("ORDERS"); }), ZODAVE_OSEACCES);
         EXPECT_EQ(exclusive.UseCount(), 1);
         rig.Close(exclusive);
       }},
      {"a kept-open table keeps its files after the last close and can still be deleted",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         rig.database->SetKeepTablesOpen(true);
         TZODAVETableManager& table = rig.Open("orders");
         rig.Close(table);
         ASSERT_EQ(rig.database->TableManagerCount(), 1);
         EXPECT_TRUE(rig.database->TableManager(0).IsOpen());
         EXPECT_EQ(rig.engine.Files().FileCount(TZODAVEFileStore::kDisk), 3);  // Lock, data and index file.
         rig.database->DeleteTable("orders");
         EXPECT_EQ(rig.database->TableManagerCount(), 0);
         EXPECT_FALSE(rig.OnDisk("orders.dat"));
         EXPECT_FALSE(rig.OnDisk("orders.idx"));
         EXPECT_TRUE(rig.database->KeepTablesOpen());
       }},
      {"a kept-open idle table can be opened exclusively",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         rig.database->SetKeepTablesOpen(true);
         rig.Close(rig.Open("orders"));
         TZODAVETableManager& exclusive = rig.Open("orders", /*exclusive=*/true);
         EXPECT_TRUE(exclusive.Exclusive());
         rig.Close(exclusive);
         EXPECT_EQ(rig.database->TableManagerCount(), 0);
       }},
      {"TableExists with OpenOnly is false for a closed table",
       [](DatabaseRig& rig) {
         rig.CreateClosed("orders");
         EXPECT_FALSE(rig.database->TableExists("orders", /*open_only=*/true, false));
         EXPECT_TRUE(rig.database->TableExists("ORDERS.dat", /*open_only=*/false, false));
         EXPECT_FALSE(rig.database->TableExists("missing", /*open_only=*/false, false));
         TZODAVETableManager& table = rig.Open("orders");
         EXPECT_TRUE(rig.database->TableExists("Orders", /*open_only=*/true, false));
         rig.Close(table);
       }},
      {"GetTempTableName counts up past a temporary table that exists",
       [](DatabaseRig& rig) {
         rig.engine.SetThreadIDSource([] { return 1234u; });
         EXPECT_EQ(rig.database->GetTempTableName(), "1234-0.dat");
         TZODAVETableManager& temporary = rig.Create("1234-0.dat", false, /*is_temporary=*/true);
         EXPECT_EQ(rig.database->GetTempTableName(), "1234-1.dat");
         rig.Close(temporary);
         rig.engine.SetThreadIDSource([] { return 4123456789u; });
         EXPECT_EQ(rig.database->GetTempTableName(), "4123456789-0.dat");
       }},
      {"GetTempTableName gives two threads choosing at once names of their own",
       // The private folder is shared by every process of the user, and a name is chosen before its table is
       // made: two threads choosing at once must not come to one name (the second create would fail with 11013,
       // or take the first one's file). Thread IDs that begin alike, one the start of the other with names taken.
       [](DatabaseRig& rig) {
         struct Pair {
           uint32_t first;
           uint32_t second;
           int first_taken;  // Names the first thread has made before.
         };
         for (const Pair& pair : {Pair{1234501u, 1234502u, 0}, Pair{123u, 1234u, 40}}) {
           const auto choose = [&](uint32_t id) {
             rig.engine.SetThreadIDSource([id] { return id; });
             return rig.database->GetTempTableName();
           };
           for (int n = 0; n < pair.first_taken; ++n) rig.CreateClosed(choose(pair.first));
           EXPECT_NE(choose(pair.first), choose(pair.second)) << pair.first << " and " << pair.second;
         }
       }},
      {"a table name longer than 60 bytes is found under its first 60",
       [](DatabaseRig& rig) {
         std::string long_name = "a";
         for (int i = 0; i < 35; ++i) long_name += "\xC3\xA4";  // 71 bytes; byte 60 ends inside an "ä".
         const std::string cut = long_name.substr(0, 59);
         rig.CreateClosed(long_name);
         EXPECT_TRUE(rig.OnDisk(cut + ".dat"));
         EXPECT_TRUE(rig.database->TableExists(long_name, /*open_only=*/false, false));
         EXPECT_TRUE(rig.database->TableExists(cut, /*open_only=*/false, false));
         TZODAVETableManager& table = rig.Open(cut);
         EXPECT_EQ(&rig.Open(long_name + ".dat"), &table);
         EXPECT_EQ(table.BaseTableName(), cut);
         rig.Close(table);
         rig.Close(table);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseRig rig;
    ASSERT_TRUE(rig.dir.ok());
    c.run(rig);
  }
}

// "Memory" in any case keeps its tables in the engine's in-memory files, never on disk.
TEST(DatabaseManager, MemoryInAnyCaseUsesInMemoryFiles) {
  for (const char* name : {"Memory", "memory", "MEMORY", " mEmOrY "}) {
    SCOPED_TRACE(name);
    DatabaseRig rig;
    TZODAVEDatabaseManager memory(rig.session, "", name);
    EXPECT_TRUE(memory.InMemory());
    EXPECT_EQ(memory.Directory(), "");
    TZODAVETableManager& table = memory.CreateTable("scratch", {}, TestFields(true), 0, TestIndexes(), false,
                                                    false, false);
    memory.CloseTable(table, false, false, false, false);
    EXPECT_TRUE(rig.engine.FileExists("scratch.dat", TZODAVEFileStore::kMemory, false));
    EXPECT_TRUE(rig.engine.FileExists("scratch.blb", TZODAVEFileStore::kMemory, false));
    EXPECT_FALSE(std::filesystem::exists("scratch.dat"));
    EXPECT_TRUE(memory.TableExists("SCRATCH", false, false));
    rtl::StringList names;
    memory.ListTableNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "scratch");
    memory.DeleteTable("scratch");
    EXPECT_FALSE(memory.TableExists("scratch", false, false));
  }
  DatabaseRig rig;
  TZODAVEDatabaseManager not_memory(rig.session, rig.dir.path(), "Memory2");
  EXPECT_FALSE(not_memory.InMemory());
}

// A database whose lock file is marked read-only refuses every change of its tables with 11013.
TEST(DatabaseManager, ReadOnlyDatabaseRefusesCreateRenameAndDelete) {
  DatabaseRig rig;
  rig.CreateClosed("orders");
  rig.database.reset();
  const std::string lock_file = rig.dir / TZODAVEEngineManager::kDefaultLockFileName;
  ASSERT_EQ(::chmod(lock_file.c_str(), 0444), 0);
  rig.Reopen();
  ASSERT_TRUE(rig.database->ReadOnly());
  EXPECT_EQ(EngineErrorOf([&] { rig.Create("fresh"); }), ZODAVE_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { rig.database->RenameTable("orders", *rig.database, "renamed", false); }),
            ZODAVE_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { rig.database->DeleteTable("orders"); }), ZODAVE_OSEACCES);
  EXPECT_FALSE(rig.OnDisk("fresh.dat"));
  EXPECT_FALSE(rig.OnDisk("renamed.dat"));
  EXPECT_TRUE(rig.OnDisk("orders.dat"));
  EXPECT_TRUE(rig.OnDisk("orders.idx"));
  // Reading still works.
  TZODAVETableManager& table = rig.Open("orders");
  EXPECT_TRUE(table.ReadOnly());
  rig.Close(table);
}

// Names are cut to 60 bytes at a character boundary; folders read "\" as "/", are trimmed and end with "/".
TEST(DatabaseManager, NamesAndFolders) {
  DatabaseRig rig;
  std::string long_name(58, 'd');
  long_name += "\xE2\x82\xAC\xE2\x82\xAC";  // Two "€": the first crosses byte 60.
  TZODAVEDatabaseManager cut(rig.session, rig.dir.path(), long_name);
  EXPECT_EQ(cut.Name(), std::string(58, 'd'));
  rig.database.reset();
  const std::string windows_form = "  " + rig.dir.path() + "\\  ";
  TZODAVEDatabaseManager database(rig.session, windows_form, "shop");
  EXPECT_EQ(database.Directory(), rig.dir.path() + "/");
  EXPECT_EQ(database.ProperDatabaseName(), rig.dir.path());
  rig.session.is_server = true;
  EXPECT_EQ(database.ProperDatabaseName(), "shop");
}

// Rename moves a closed table's files (the list forgets the old name); a table in use is refused with 11013.
TEST(DatabaseManager, RenameTable) {
  DatabaseRig rig;
  rig.CreateClosed("orders", /*with_blob=*/true);
  TZODAVETableManager& in_use = rig.Open("orders");
  EXPECT_EQ(EngineErrorOf([&] { rig.database->RenameTable("ORDERS", *rig.database, "sales", false); }), ZODAVE_OSEACCES);
  rig.Close(in_use);
  rig.database->RenameTable("Orders.dat", *rig.database, "sales.dat", false);
  for (const char* file : {"sales.dat", "sales.idx", "sales.blb"}) EXPECT_TRUE(rig.OnDisk(file)) << file;
  EXPECT_FALSE(rig.OnDisk("orders.dat"));
  EXPECT_FALSE(rig.database->TableExists("orders", false, false));
  TZODAVETableManager& sales = rig.Open("SALES");
  EXPECT_EQ(sales.BaseTableName(), "SALES");
  rig.Close(sales);
}

// CloseTable of a table manager that is not this database's raises 11010.
TEST(DatabaseManager, CloseOfAForeignTableManagerRaises11010) {
  DatabaseRig rig;
  rig.CreateClosed("orders");
  test_support::TempDir other_dir{"orvelle-database-other"};
  TZODAVEDatabaseManager other(rig.session, other_dir.path(), "other");
  TZODAVETableManager& table = rig.Open("orders");
  EXPECT_EQ(EngineErrorOf([&] { other.CloseTable(table, false, false, false, false); }), ZODAVE_OSENOENT);
  rig.Close(table);
}

// The stepped progress of a copied file names the table and what its file holds; other files are not reported.
TEST(DatabaseManager, SteppedProgressNamesTheFileKind) {
  DatabaseRig rig;
  std::vector<std::string> steps;
  rig.database->OnSteppedProgress = [&](std::string_view step, uint16_t percent) {
    steps.push_back(std::string(step) + " " + std::to_string(percent));
  };
  rig.database->DoSteppedProgress(rig.dir / "Orders.dat", 10);
  rig.database->DoSteppedProgress("Orders.IDX", 20);
  rig.database->DoSteppedProgress("x\\Orders.blb", 30);
  rig.database->DoSteppedProgress("Orders.lck", 40);
  rig.database->DoSteppedProgress("Orders", 50);
  EXPECT_EQ(steps, (std::vector<std::string>{"Orders (data) 10", "Orders (indexes) 20", "Orders (BLOBs) 30"}));
  std::vector<std::string> lines;
  rig.database->OnLog = [&](std::string_view line) { lines.emplace_back(line); };
  rig.database->DoLog("done");
  EXPECT_EQ(lines, std::vector<std::string>{"done"});
}

// A cursor that counts the calls the database makes on it and says when it is freed.
class CountingCursor final : public TZODAVEDatabaseCursor {
 public:
  CountingCursor(int32_t remote_id, int& freed) : remote_id_(remote_id), freed_(freed) {}
  ~CountingCursor() override { ++freed_; }
  int32_t RemoteID() const override { return remote_id_; }
  void Reset() override { ++resets; }
  void SetEventHandlers(const TZODAVECursorEventHandlers& handlers) override { has_log = bool(handlers.log); }
  int resets = 0;
  bool has_log = false;

 private:
  int32_t remote_id_;
  int& freed_;
};

class CountingStatement final : public TZODAVEDatabaseStatement {
 public:
  explicit CountingStatement(int& freed) : freed_(freed) {}
  ~CountingStatement() override { ++freed_; }
  void Reset() override { ++resets; }
  void SetEventHandlers(const TZODAVEStatementEventHandlers& handlers) override {
    has_abort = bool(handlers.abort_progress);
  }
  int resets = 0;
  bool has_abort = false;

 private:
  int& freed_;
};

// Cursors and statement managers: registered, found, reset, given handlers, handed back, and freed with the
// database.
TEST(DatabaseManager, CursorAndStatementLists) {
  DatabaseRig rig;
  int cursors_freed = 0;
  int statements_freed = 0;
  auto& first = static_cast<CountingCursor&>(rig.database->AddCursor(std::make_unique<CountingCursor>(7, cursors_freed)));
  auto& second =
      static_cast<CountingCursor&>(rig.database->AddCursor(std::make_unique<CountingCursor>(9, cursors_freed)));
  auto& statement = static_cast<CountingStatement&>(
      rig.database->AddStatementManager(std::make_unique<CountingStatement>(statements_freed)));
  EXPECT_EQ(rig.database->FindCursorByRemoteID(9), &second);
  EXPECT_EQ(rig.database->FindCursorByRemoteID(8), nullptr);

  rig.database->SetCursorEventHandlers({.log = [](std::string_view) {}});
  rig.database->SetStatementEventHandlers({.abort_progress = [](uint16_t, bool&) {}});
  EXPECT_TRUE(first.has_log);
  EXPECT_TRUE(statement.has_abort);

  rig.database->Reset(/*reset_cursors=*/false);
  EXPECT_EQ(first.resets, 0);
  EXPECT_EQ(statement.resets, 1);
  rig.database->Reset(/*reset_cursors=*/true);
  EXPECT_EQ(first.resets, 1);
  EXPECT_EQ(statement.resets, 2);
  EXPECT_FALSE(rig.database->Resetting());

  std::unique_ptr<TZODAVEDatabaseCursor> handed_back = rig.database->RemoveCursor(first);
  EXPECT_EQ(handed_back.get(), &first);
  EXPECT_EQ(rig.database->CursorCount(), 1);
  EXPECT_EQ(rig.database->FindCursorByRemoteID(7), nullptr);
  handed_back.reset();
  EXPECT_EQ(cursors_freed, 1);
  EXPECT_EQ(rig.session.members_removed, 1);

  EXPECT_NE(rig.database->RemoveStatementManager(statement), nullptr);
  EXPECT_EQ(rig.session.members_removed, 2);
  EXPECT_EQ(statements_freed, 1);
  rig.database->AddStatementManager(std::make_unique<CountingStatement>(statements_freed));
  rig.database.reset();
  EXPECT_EQ(cursors_freed, 2);
  EXPECT_EQ(statements_freed, 2);
}

// Use counts stop at 0; the remote branches raise 11280 until the remote client exists.
TEST(DatabaseManager, UseCountsAndRemoteBranches) {
  DatabaseRig rig;
  rig.database->IncUseCount();
  rig.database->IncUseCount();
  rig.database->DecUseCount();
  EXPECT_EQ(rig.database->UseCount(), 1);
  rig.database->DecUseCount();
  rig.database->DecUseCount();
  EXPECT_EQ(rig.database->UseCount(), 0);

  rig.session.is_remote = true;
  TZODAVEDatabaseManager remote(rig.session, "", "shop");
  EXPECT_EQ(remote.LockManager(), nullptr);
  EXPECT_EQ(remote.ProperDatabaseName(), "shop");
  rtl::StringList names;
  EXPECT_EQ(EngineErrorOf([&] { remote.ListTableNames(names); }), ZODAVE_REMOTECONNECT);
  EXPECT_EQ(EngineErrorOf([&] { remote.TableExists("orders", false, false); }), ZODAVE_REMOTECONNECT);
  EXPECT_FALSE(remote.TableExists("orders", /*open_only=*/true, false));
}

// With PartialDirectory the tables of every folder whose name begins with the database folder's name (without case)
// are listed, on disk and in memory.
TEST(DatabaseManager, PartialDirectoryListsTheTablesOfEveryFolderBeginningWithTheName) {
  DatabaseRig rig;
  test_support::TempDir root{"orvelle-database-partial"};
  const std::pair<const char*, const char*> tables[] = {
      {"shop", "a"}, {"shop2", "b"}, {"SHOP_old", "c"}, {"other", "d"}, {"sho", "e"}};
  for (const auto& [folder, table] : tables) {
    std::filesystem::create_directories(root / folder);
    std::ofstream(root / folder + "/" + table + ".dat").put('x');
  }
  std::ofstream(root / "shop/notes.txt").put('x');
  const auto listed = [](TZODAVEDatabaseManager& database, bool partial) {
    rtl::StringList names;
    database.ListTableNames(names, partial);
    std::set<std::string> set;
    for (int i = 0; i < names.Count(); ++i) set.insert(names[i]);
    return set;
  };
  TZODAVEDatabaseManager database(rig.session, root / "shop", "shop");
  EXPECT_EQ(listed(database, false), (std::set<std::string>{"a"}));
  EXPECT_EQ(listed(database, true), (std::set<std::string>{"a", "b", "c"}));

  TZODAVEDatabaseManager memory(rig.session, "/mem/shop", "Memory");
  TZODAVEDatabaseManager memory2(rig.session, "/mem/Shop2", "Memory");
  TZODAVEDatabaseManager memory3(rig.session, "/mem/other", "Memory");
  for (TZODAVEDatabaseManager* db : {&memory, &memory2, &memory3}) {
    const std::string name = db->Directory() == "/mem/shop/" ? "m1" : db->Directory() == "/mem/Shop2/" ? "m2" : "m3";
    db->CloseTable(db->CreateTable(name, {}, TestFields(false), 0, TestIndexes(), false, false, false), false, false,
                   false, false);
  }
  EXPECT_EQ(listed(memory, false), (std::set<std::string>{"m1"}));
  EXPECT_EQ(listed(memory, true), (std::set<std::string>{"m1", "m2"}));
}

// A system open adds no use and returns the listed manager unchanged; CloseUnusedTables frees what nobody uses.
TEST(DatabaseManager, SystemOpensAndCloseUnusedTables) {
  DatabaseRig rig;
  rig.CreateClosed("orders");
  rig.CreateClosed("items");
  const auto system_open = [&](std::string_view table) -> TZODAVETableManager& {
    return rig.database->OpenTable(table, table, false, false, false, false, /*is_system_open=*/true, true);
  };
  TZODAVETableManager& orders = system_open("orders");
  EXPECT_EQ(orders.UseCount(), 0);
  EXPECT_TRUE(orders.IsOpen());
  EXPECT_EQ(&system_open("ORDERS"), &orders);
  TZODAVETableManager& items = rig.Open("items");
  EXPECT_EQ(items.ClientUseCount(), 1);
  TZODAVETableManager& result_set = rig.database->OpenTable("items", "items", false, false, /*is_result_set=*/true,
                                                            /*is_source_table=*/false, false, true);
  EXPECT_EQ(&result_set, &items);
  EXPECT_EQ(items.UseCount(), 2);
  EXPECT_EQ(items.ClientUseCount(), 1);  // A result set that is no source table counts no client use.
  ASSERT_EQ(rig.database->TableManagerCount(), 2);
  rig.database->CloseUnusedTables();
  ASSERT_EQ(rig.database->TableManagerCount(), 1);
  EXPECT_TRUE(rig.database->TableExists("items", /*open_only=*/true, false));
  rig.Close(items);
  rig.Close(items);
  EXPECT_EQ(rig.database->TableManagerCount(), 0);
  TZODAVETableManager& again = system_open("orders");
  rig.database->CloseTable(again, false, false, false, /*is_system_open=*/true);
  EXPECT_EQ(rig.database->TableManagerCount(), 0);
}

// An explicit close reports a failed final flush and keeps the table listed; destroying the database then drops
// the error instead of raising it.
TEST(DatabaseManager, DestructionDropsCloseErrorsThatAnExplicitCloseReports) {
  DatabaseRig rig;
  TZODAVETableManager& table = rig.Create("orders");
  engine_testing::AppendRecord(table, 1);
  rig.fault.FailWriteAt(1);
  EXPECT_NE(EngineErrorOf([&] { rig.Close(table); }), 0);
  EXPECT_EQ(rig.database->TableManagerCount(), 1);
  rig.fault.FailWriteAt(1);
  EXPECT_NO_THROW(rig.database.reset());
}

}  // namespace
}  // namespace orvelle::db
