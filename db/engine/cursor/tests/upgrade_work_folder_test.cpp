// UpgradeTable through a real session: its work files are made in the session's private folder (or, with
// TempTablesInDatabase, in the table's own folder) and end beside the table; nothing of them is left behind, the
// log equals the generator's model and a verify afterwards is clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/old_table_rig.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::OldTable;
using engine_testing::Sections;

// The names in a folder other than the lock file of a database opened there.
std::vector<std::string> FilesBesides(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != TZODAVEEngineManager::kDefaultLockFileName) names.push_back(name);
  }
  return names;
}

struct FolderCase {
  const char* name;
  OldTable old;
  bool temp_tables_in_database;
};

TEST(UpgradeWorkFolderTest, WorkFilesEndBesideTheTable) {
  const std::vector<FolderCase> cases = {
      {"private folder, version 2", {.version = 2}, false},
      {"private folder, version 5 scrambled", {.version = 5, .encrypted = true}, false},
      {"table's folder, version 3 with two BLOB fields", {.version = 3, .kind = "twoblobs"}, true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "goods";
    CursorRig generated;
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(generated, table, c.old, model));
    const std::vector<std::string> old_files = FilesBesides(generated.dir.path());

    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine{posix};
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().TempTablesInDatabase = c.temp_tables_in_database;
    TZODAVESessionManager& session = engine.StartSession();
    test_support::TempDir private_folder{"orvelle-upgrade-private"};
    session.SetPrivateDirectory(private_folder.path());
    if (c.old.encrypted) session.AddPassword("secret");
    TZODAVEDatabaseManager& database = session.OpenDatabase("shop", generated.dir.path(), false);

    std::vector<std::string> lines;
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    cursor.OnLog = [&lines](std::string_view line) { lines.push_back(engine_testing::MaskLogDate(line)); };
    EXPECT_EQ(engine_testing::EngineErrorOf([&] { cursor.UpgradeTable(true, true); }), 0);
    engine_testing::ExpectLines(lines, model.at("log"), "log");
    EXPECT_EQ(cursor.RepairTable(/*verify_only=*/true, false, false, false, false, false), true);
    cursor.Destroy();

    // Each old file has its upgraded one beside it, and nothing else was left in either folder.
    std::vector<std::string> expected = old_files;
    for (const std::string& name : old_files) {
      const std::string extension = std::filesystem::path(name).extension();
      if (extension == ".dat") expected.push_back(table + ".dup");
      if (extension == ".idx") expected.push_back(table + ".iup");
      if (extension == ".blb") expected.push_back(table + ".bup");
    }
    std::vector<std::string> found = FilesBesides(generated.dir.path());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(FilesBesides(private_folder.path()), std::vector<std::string>{});
    session.CloseDatabase(database);
    engine.CloseSession(session);
  }
}

}  // namespace
}  // namespace orvelle::db
