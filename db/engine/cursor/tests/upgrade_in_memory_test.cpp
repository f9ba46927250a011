// UpgradeTable in the in-memory database: the same old files, once on disk and once as in-memory files, upgrade to
// the same table (log lines, definitions, every slot and BLOB value); the old files stay in memory under the upgrade
// extensions, nothing reaches the disk, and a verify of the upgraded in-memory table is clean.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/old_table_rig.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::OldTable;
using engine_testing::Sections;

constexpr std::array<const char*, 3> kExtensions = {".dat", ".idx", ".blb"};
constexpr std::array<const char*, 3> kUpgradeInMemoryUpgradeExtensions = {".dup", ".iup", ".bup"};
constexpr const char* kPassword = "secret";

// Puts `bytes` into the engine's in-memory file `name` (kept after its close).
void PutMemoryFile(TZODAVEEngineManager& engine, const std::string& name, const std::string& bytes) {
  TZODAVEEngineFile file(engine);
  file.SetFileName(name);
  file.SetInMemory(true);
  file.CreateFile();
  file.Seek(0, kSeekFromBeginning);
  file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.CloseFile();
}

// The engine's in-memory file `name` whole, or nothing when there is none.
std::string MemoryFileBytes(TZODAVEEngineManager& engine, const std::string& name) {
  if (!engine.FileExists(name, TZODAVEFileStore::kMemory, false)) return {};
  TZODAVEEngineFile file(engine);
  file.SetFileName(name);
  file.SetInMemory(true);
  file.OpenFile();
  std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
  file.Seek(0, kSeekFromBeginning);
  file.Read(bytes.data(), static_cast<int32_t>(bytes.size()), /*ignore_less_bytes=*/false);
  file.CloseFile();
  return bytes;
}

TEST(UpgradeInMemoryTest, EqualsTheUpgradeOnDisk) {
  const std::vector<OldTable> tables = {
      {.version = 1},
      {.version = 3, .kind = "twoblobs"},
      {.version = 4, .encrypted = true},
      {.version = 5},
  };
  for (const OldTable& old : tables) {
    const std::string table = std::string("stock") + std::to_string(old.version);
    SCOPED_TRACE(table);
    CursorRig disk;
    CursorRig memory;
    memory.database = std::make_unique<TZODAVEDatabaseManager>(memory.session, "", "Memory");
    ASSERT_TRUE(memory.database->InMemory());
    if (old.encrypted) {
      disk.session.AddPassword(kPassword);
      memory.session.AddPassword(kPassword);
    }
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(disk, table, old, model));
    std::array<std::string, 3> before;
    for (size_t i = 0; i < kExtensions.size(); ++i) {
      const std::string path = disk.Path(table + kExtensions[i]);
      if (!std::filesystem::exists(path)) continue;
      before[i] = test_support::ReadFileBytes(path);
      PutMemoryFile(memory.engine, table + kExtensions[i], before[i]);
    }

    const engine_testing::UpgradeRun on_disk = engine_testing::RunUpgrade(disk, table);
    const engine_testing::UpgradeRun in_memory = engine_testing::RunUpgrade(memory, table);
    ASSERT_EQ(on_disk.error, 0);
    ASSERT_EQ(in_memory.error, 0) << in_memory.error_table;
    EXPECT_EQ(in_memory.lines, on_disk.lines);
    EXPECT_EQ(engine_testing::RenderTable(memory, table, /*with_stop_words=*/old.version == 5),
              engine_testing::RenderTable(disk, table, /*with_stop_words=*/old.version == 5));
    for (size_t i = 0; i < kUpgradeInMemoryUpgradeExtensions.size(); ++i) {
      SCOPED_TRACE(kUpgradeInMemoryUpgradeExtensions[i]);
      EXPECT_EQ(MemoryFileBytes(memory.engine, table + kUpgradeInMemoryUpgradeExtensions[i]), before[i]);
      EXPECT_FALSE(std::filesystem::exists(memory.Path(table + kUpgradeInMemoryUpgradeExtensions[i])));
    }
    // The work files went into memory too: the memory rig's folder holds only the lock file of its first database.
    for (const auto& entry : std::filesystem::directory_iterator(memory.dir.path())) {
      EXPECT_EQ(entry.path().filename(), TZODAVEEngineManager::kDefaultLockFileName);
    }
    EXPECT_TRUE(engine_testing::RunRepair(memory, table, /*verify_only=*/true).result);
  }
}

}  // namespace
}  // namespace orvelle::db
