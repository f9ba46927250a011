// Whole-table operations while another user has the table open (replacing its files, backing it up, moving it,
// creating, altering, optimizing, repairing, emptying, deleting or renaming it, copying another table onto it):
// the engine's test helper process, or a cursor of a second database manager of this process (which must contend
// exactly like a process). Each operation fails with 10253 or 11013 and leaves every file of the table's folder and
// of the work folder byte for byte as it was; once the other user is gone the same operation succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "db/engine/cursor/tests/table_swap_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {
namespace {

using engine_testing::kMemoBody;
using engine_testing::kMemoID;
using engine_testing::SwapRig;
using engine_testing::WorkPlace;

// Every file of a folder but the lock file, with the MD5 digest of its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "zodave.lck") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    TMD5Digest digest;
    MD5Buffer(bytes.data(), bytes.size(), digest);
    files[name] = MD5DigestToHex(digest);
  }
  return files;
}

// A closed exclusive cursor on "notes" for one call.
void WithCursor(SwapRig& rig, const std::function<void(TZODAVECursor&)>& action) {
  engine_testing::WithClosedCursor(*rig.database, "notes", /*exclusive=*/true, action);
}

// CreateTable with OverwriteExisting over "notes": one integer field.
void CreateOver(TZODAVECursor& cursor) {
  std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(1, "ID", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, /*overwrite_existing=*/true, fields, 0,
                     indexes, false);
}

// AlterTable of "notes" widening ID to a large integer (a full restructure).
void TableExclusiveWidenID(TZODAVECursor& cursor) {
  std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(kMemoID, "ID", kDataTypeLargeInt),
                                             engine_testing::Field(kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = engine_testing::Index("ByID", {kMemoID}, /*unique=*/true);
  cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, fields, 0, indexes, false, false, false);
}

// CopyTable of the work table onto "notes" of the table's folder.
void CopyOnto(SwapRig& rig) {
  engine_testing::WithClosedCursor(*rig.work, rig.work_table, /*exclusive=*/false, [&rig](TZODAVECursor& source) {
    source.OpenCursor();
    source.CopyTable(rig.dir.path(), "notes", /*copy_indexes=*/true, /*send_progress=*/false, /*copy_data=*/true);
    source.CloseCursor(true);
  });
}

TEST(TableExclusive, OperationsOnATableAnotherUserHasOpenFailAndTouchNothing) {
  struct Case {
    const char* name;
    std::function<void(SwapRig&)> action;
  };
  const Case cases[] = {
      {"replace its files by a work table", [](SwapRig& rig) { rig.Replace(/*keep_backup=*/true); }},
      {"replace its files without a backup", [](SwapRig& rig) { rig.Replace(/*keep_backup=*/false); }},
      {"back it up", [](SwapRig& rig) { WithCursor(rig, [](TZODAVECursor& c) { c.InternalBackupTable(); }); }},
      {"move it to another name",
       [](SwapRig& rig) {
         WithCursor(rig, [&rig](TZODAVECursor& c) { c.InternalRestoreTable(*rig.database, "moved"); });
       }},
      {"create a table over it with OverwriteExisting",
       [](SwapRig& rig) { WithCursor(rig, [](TZODAVECursor& c) { CreateOver(c); }); }},
      {"alter it (full restructure)", [](SwapRig& rig) { WithCursor(rig, TableExclusiveWidenID); }},
      {"optimize it",
       [](SwapRig& rig) { WithCursor(rig, [](TZODAVECursor& c) { c.OptimizeTable("", false, false); }); }},
      {"repair it",
       [](SwapRig& rig) {
         WithCursor(rig, [](TZODAVECursor& c) { c.RepairTable(false, false, false, false, false, false); });
       }},
      {"empty it",
       [](SwapRig& rig) {
         WithCursor(rig, [](TZODAVECursor& c) {
           c.OpenCursor();
           c.EmptyTable();
           c.CloseCursor(true);
         });
       }},
      {"copy another table onto it", CopyOnto},
      {"delete it", [](SwapRig& rig) { WithCursor(rig, [](TZODAVECursor& c) { c.DeleteTable(); }); }},
      {"rename it", [](SwapRig& rig) { WithCursor(rig, [](TZODAVECursor& c) { c.RenameTable("renamed"); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool other_process : {true, false}) {
      SCOPED_TRACE(other_process ? "other user: the helper process" : "other user: a cursor of this process");
      SwapRig rig({WorkPlace::kOtherFolder, true, true});
      for (const char* backup : {"notes.dbk", "notes.ibk", "notes.bbk"}) {
        std::ofstream(rig.dir / backup, std::ios::binary) << "older backup";
      }
      engine_testing::CommandPeer<CursorCommands> other(other_process, rig.engine, rig.fault);
      ASSERT_EQ(other.Do("cursor-open " + rig.dir.path() + "/ notes"), "ok");
      const auto table_before = Snapshot(rig.dir.path());
      const auto work_before = Snapshot(rig.other.path());
      const uint16_t error = engine_testing::EngineErrorOf([&] { c.action(rig); });
      EXPECT_TRUE(error == ZODAVE_OSEACCES || error == ZODAVE_NEEDEXCLACCESS) << error;
      EXPECT_EQ(Snapshot(rig.dir.path()), table_before);
      EXPECT_EQ(Snapshot(rig.other.path()), work_before);
      // Once the other user has closed the table, the same operation goes through.
      ASSERT_EQ(other.Do("cursor-close"), "ok");
      EXPECT_EQ(engine_testing::EngineErrorOf([&] { c.action(rig); }), 0);
      EXPECT_NE(Snapshot(rig.dir.path()), table_before);
    }
  }
}

// A table made anew over an existing one whose index or BLOB file alone another process holds: the create fails
// with 11013 before it empties anything (the data file used to be emptied and then deleted). Free, it goes through,
// and a BLOB file the new table does not need is gone.
TEST(TableExclusive, CreatingOverATableWithOneFileHeldElsewhereTouchesNone) {
  for (const char* held : {"notes.idx", "notes.blb"}) {
    SCOPED_TRACE(std::string("held: ") + held);
    SwapRig rig({WorkPlace::kOtherFolder, true, true});
    test_support::EngineHelperProcess other;
    ASSERT_TRUE(other.ok());
    const std::string answer = other.Send("open " + (rig.dir / held) + " -");
    ASSERT_FALSE(answer.starts_with("-")) << answer;
    const auto before = Snapshot(rig.dir.path());
    EXPECT_EQ(engine_testing::EngineErrorOf([&] { WithCursor(rig, CreateOver); }), ZODAVE_OSEACCES);
    EXPECT_EQ(Snapshot(rig.dir.path()), before);
    other.Kill();
    EXPECT_EQ(engine_testing::EngineErrorOf([&] { WithCursor(rig, CreateOver); }), 0);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "notes.blb"));
    EXPECT_EQ(engine_testing::ReadNotes(*rig.database, "notes"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvelle::db
