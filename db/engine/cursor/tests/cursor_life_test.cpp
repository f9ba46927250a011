// A cursor's life: open and close on tables of several kinds, the flags an open takes from its table, a cursor
// opened for repair, and a failure after the table opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/tests/table_rig.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendRecord;
using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

TEST(CursorLife, OpenAndCloseTwiceDoNothing) {
  CursorRig rig;
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor("orders.dat");
  cursor.OpenCursor();
  ASSERT_TRUE(cursor.IsOpen());
  TZODAVETableManager* table = cursor.TableManager();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_EQ(cursor.IndexPos(), kPrimaryIndexPos);
  EXPECT_EQ(cursor.KeySize(), 5);  // The automatic RecordID index.
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_EQ(cursor.FieldCount(), 2);
  EXPECT_EQ(cursor.RecordSize(), table->RecordSize());
  EXPECT_FALSE(cursor.ReadOnly());
  EXPECT_EQ(EngineErrorOf([&] { cursor.SetTableName("other"); }), ZODAVE_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckNotOpen(); }), ZODAVE_TABLEOPEN);

  cursor.OpenCursor();
  EXPECT_EQ(cursor.TableManager(), table);
  EXPECT_EQ(table->UseCount(), 1);

  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.TableManager(), nullptr);
  EXPECT_EQ(cursor.FieldCount(), 0);
  EXPECT_EQ(cursor.LocaleID(), 0u);
  EXPECT_EQ(rig.database->TableManagerCount(), 0);
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
  // Closed, it may take another name and open again.
  cursor.SetTableName("orders");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.IsOpen());
}

TEST(CursorLife, TwoCursorsShareOneTableManager) {
  CursorRig rig;
  rig.CreateTable("orders");
  TZODAVECursor& first = rig.Cursor();
  TZODAVECursor& second = rig.Cursor();
  first.OpenCursor();
  second.OpenCursor();
  ASSERT_EQ(first.TableManager(), second.TableManager());
  EXPECT_EQ(first.TableManager()->UseCount(), 2);
  first.Destroy();  // Closes it.
  EXPECT_EQ(second.TableManager()->UseCount(), 1);
}

TEST(CursorLife, TheOpenSelectsItsIndexByKind) {
  struct Case {
    const char* name;
    std::function<void(TZODAVECursor&)> set;
    uint8_t index_pos;
  };
  const std::vector<Case> cases = {
      {"an ordinary cursor: the primary index", [](TZODAVECursor&) {}, kPrimaryIndexPos},
      {"a source table: physical order", [](TZODAVECursor& c) { c.SetSourceTable(true); }, kPhysicalOrderPos},
      {"opened for repair: no index", [](TZODAVECursor& c) { c.SetRepairing(true); }, kNoIndexPos},
  };
  CursorRig rig;
  rig.CreateTable("orders");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TZODAVECursor& cursor = rig.Cursor();
    row.set(cursor);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.IndexPos(), row.index_pos);
    EXPECT_EQ(cursor.IsPhysicalNavigation(), row.index_pos == kPhysicalOrderPos);
    cursor.Destroy();
  }
}

TEST(CursorLife, AReadOnlyTableOpensReadOnly) {
  struct Case {
    const char* name;
    std::function<void(CursorRig&)> arrange;
    bool marked_read_only;
  };
  const std::vector<Case> cases = {
      {"files without write permission (marked read-only)",
       [](CursorRig& rig) {
         for (const char* file : {"orders.dat", "orders.idx"}) {
           std::filesystem::permissions(rig.Path(file), std::filesystem::perms::owner_write |
                                                            std::filesystem::perms::group_write |
                                                            std::filesystem::perms::others_write,
                                        std::filesystem::perm_options::remove);
         }
       },
       true},
      {"a data file that cannot be opened for writing",
       [](CursorRig& rig) { rig.fault.RefuseWritableOpen(rig.Path("orders.dat")); }, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    rig.CreateTable("orders");
    row.arrange(rig);
    TZODAVECursor& cursor = rig.Cursor();
    cursor.OpenCursor();
    EXPECT_TRUE(cursor.ReadOnly());
    EXPECT_EQ(cursor.MarkedReadOnly(), row.marked_read_only);
    EXPECT_EQ(EngineErrorOf([&] { cursor.CheckNotReadOnly(); }), ZODAVE_OSEACCES);
  }
}

TEST(CursorLife, AFailureAfterTheTableOpenedLeavesTheCursorClosed) {
  CursorRig rig;
  // Two tables alike: records in the data file and no index file, so that an open must rebuild the primary index
  // from the records after the table opened.
  for (const char* name : {"orders", "probe"}) {
    rig.CreateTable(name);
    TZODAVECursor& writer = rig.Cursor(name);
    writer.SetExclusive(true);
    writer.OpenCursor();
    AppendRecord(*writer.TableManager(), 1);
    AppendRecord(*writer.TableManager(), 2);
    writer.Destroy();
    std::filesystem::remove(rig.Path(std::string(name) + ".idx"));
  }
  // The reads the database's open of such a table makes.
  const int before = rig.fault.CallCount(TZODAVEOSCall::kRead);
  TZODAVETableManager& probe = rig.database->OpenTable("probe", "", false, false, false, false, false, true);
  const int open_reads = rig.fault.CallCount(TZODAVEOSCall::kRead) - before;
  rig.database->CloseTable(probe, false, false, false, false);

  // The first read after the table opened fails.
  rig.fault.FailCallAt(TZODAVEOSCall::kRead, open_reads + 1, EIO);
  TZODAVECursor& cursor = rig.Cursor("orders");
  EXPECT_NE(EngineErrorOf([&] { cursor.OpenCursor(); }), 0);
  rig.fault.FailCallAt(TZODAVEOSCall::kRead, 0, 0);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.TableManager(), nullptr);
  EXPECT_EQ(cursor.FieldCount(), 0);
  // The table is in use no more: the database freed its table manager.
  EXPECT_EQ(rig.database->TableManagerCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
