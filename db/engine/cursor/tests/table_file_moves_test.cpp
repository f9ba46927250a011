// A closed table's files moved as a whole: the backup beside the table replaces older backups (also one of a file
// the table no longer has) without renaming over them; the move to another name or database never replaces a file;
// in memory a replacement by a work table renames the engine's in-memory files, with or without a backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/tests/table_swap_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/support/table_fakes.h"

namespace orvelle::db {
namespace {

using engine_testing::MakeNotes;
using engine_testing::ReadNotes;
using engine_testing::SwapRig;
using engine_testing::TableFilesIn;
using engine_testing::WithClosedCursor;
using engine_testing::WorkPlace;

TEST(TableFileMoves, ABackupReplacesEveryOlderBackupAndRenamesOverNone) {
  for (const bool with_blob : {true, false}) {
    SCOPED_TRACE(with_blob ? "with a BLOB file" : "without a BLOB file");
    SwapRig rig({WorkPlace::kSameFolder, with_blob, true});
    for (const char* backup : {"notes.dbk", "notes.ibk", "notes.bbk"}) {
      std::ofstream(rig.dir / backup, std::ios::binary) << "older backup";
    }
    const std::string work_base = rig.work_table.substr(0, rig.work_table.find('.'));
    rig.crash.ClearLog();
    WithClosedCursor(*rig.database, "notes", false, [](TZODAVECursor& c) { c.InternalBackupTable(); });
    std::vector<std::string> expected{"notes.dbk", "notes.ibk", work_base + ".blb", work_base + ".dat",
                                      work_base + ".idx"};
    if (with_blob) expected.push_back("notes.bbk");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TableFilesIn(rig.dir), expected);
    // Each older backup was deleted before the rename that takes its name (no rename over a file).
    int deletes = 0;
    const std::vector<engine_testing::LastingCall>& log = rig.crash.Log();
    for (std::size_t i = 0; i < log.size(); ++i) {
      deletes += log[i].kind == TZODAVEOSCall::kDelete;
      if (log[i].kind == TZODAVEOSCall::kRename) {
        ASSERT_GT(i, 0U);
        EXPECT_EQ(log[i - 1].kind, TZODAVEOSCall::kDelete) << log[i].path;
      }
    }
    EXPECT_EQ(deletes, 3);
    // Moving it back under the table's name restores it.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"notes.dbk", "back.dat"}, {"notes.ibk", "back.idx"}, {"notes.bbk", "back.blb"}}) {
      if (std::filesystem::exists(rig.dir / from)) std::filesystem::rename(rig.dir / from, rig.dir / to);
    }
    EXPECT_EQ(ReadNotes(*rig.database, "back"), rig.old_notes);
  }
}

TEST(TableFileMoves, AMoveToAnotherNameOrDatabaseNeverReplacesAFile) {
  SwapRig rig({WorkPlace::kOtherFolder, true, true});
  // Onto the work table's name in the other folder: refused, both tables as they were.
  const std::string work_base = rig.work_table.substr(0, rig.work_table.find('.'));
  EXPECT_EQ(engine_testing::EngineErrorOf([&] {
              WithClosedCursor(*rig.database, "notes", false,
                         [&](TZODAVECursor& c) { c.InternalRestoreTable(*rig.work, work_base); });
            }),
            ZODAVE_OSEACCES);
  EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
  EXPECT_EQ(ReadNotes(*rig.work, rig.work_table), rig.new_notes);
  // Onto a free name there: moved whole.
  WithClosedCursor(*rig.database, "notes", false,
                   [&](TZODAVECursor& c) { c.InternalRestoreTable(*rig.work, "moved"); });
  EXPECT_EQ(TableFilesIn(rig.dir), std::vector<std::string>{});
  EXPECT_EQ(ReadNotes(*rig.work, "moved"), rig.old_notes);
}

TEST(TableFileMoves, InMemoryAReplacementRenamesTheInMemoryFiles) {
  for (const bool keep_backup : {true, false}) {
    SCOPED_TRACE(keep_backup ? "with a backup" : "without a backup");
    SwapRig rig({WorkPlace::kOtherFolder, true, true});
    TZODAVEDatabaseManager memory(rig.session, "/mem/shop/", "Memory");
    TZODAVEDatabaseManager temp(rig.session, "Temp/", "Memory");
    MakeNotes(memory, "notes", SwapRig::kOldRecords, 'a', true);
    const std::string work = temp.GetTempTableName();
    MakeNotes(temp, work, SwapRig::kNewRecords, 'k', true);
    const std::vector<std::string> old_notes = ReadNotes(memory, "notes");
    const std::vector<std::string> new_notes = ReadNotes(temp, work);
    rig.crash.ClearLog();
    WithClosedCursor(memory, "notes", false, [&](TZODAVECursor& c) { c.ReplaceTableFiles(temp, work, keep_backup); });
    EXPECT_EQ(ReadNotes(memory, "notes"), new_notes);
    EXPECT_FALSE(temp.TableExists(work, /*open_only=*/false, /*is_temporary=*/false));
    for (const char* backup : {"/mem/shop/notes.dbk", "/mem/shop/notes.ibk", "/mem/shop/notes.bbk"}) {
      EXPECT_EQ(rig.engine.FileExists(backup, TZODAVEFileStore::kMemory, false), keep_backup) << backup;
    }
    if (keep_backup) {
      // Over the older backup.
      WithClosedCursor(memory, "notes", false, [](TZODAVECursor& c) { c.InternalBackupTable(); });
      EXPECT_TRUE(rig.engine.FileExists("/mem/shop/notes.dbk", TZODAVEFileStore::kMemory, false));
      EXPECT_FALSE(memory.TableExists("notes", false, false));
    }
    EXPECT_EQ(old_notes.size(), static_cast<std::size_t>(SwapRig::kOldRecords));
    // Nothing reached the disk.
    EXPECT_TRUE(rig.crash.Log().empty());
  }
}

}  // namespace
}  // namespace orvelle::db
