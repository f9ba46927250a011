// The cursor object: its registration with the database, table names, and the checks every operation starts with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

// Works on cursors that are never opened, so no table has to be made first. Each test builds its
// own CursorRig, whose Cursor() creates a cursor on the rig's database and names its table,
// "orders" by default. The tests then read back what the setters stored, or run a check inside
// EngineErrorOf, which gives the engine code raised, or 0 if none was. The engine keeps the
// context of its last error, so the order of failing checks matters where that context is read.
TEST(CursorObject, CreateRegistersWithTheDatabaseAndDestroyFreesIt) {
  CursorRig rig;
  TZODAVECursor& first = rig.Cursor();
  TZODAVECursor& second = rig.Cursor();
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(rig.database->CursorCount(), 2);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.IndexPos(), kNoIndexPos);
  EXPECT_EQ(first.TableManager(), nullptr);
  first.Destroy();
  EXPECT_EQ(rig.database->CursorCount(), 1);
  // A cursor the database still holds is freed with it.
}

TEST(CursorObject, SetTableNameKeepsTheFileNamePartWithoutTheDataExtension) {
  struct Case {
    const char* name;
    std::string value;
    std::string stored;
  };
  const std::string seventy(70, 'n');
  // 59 one-byte letters plus a two-byte character make 61 bytes; a plain cut at 60 would keep only
  // the first half of the character.
  const std::string cut_in_char = std::string(59, 'a') + "\xC3\xA9";  // é would end at byte 61.
  const std::vector<Case> cases = {
      {"plain", "orders", "orders"},
      {"data extension", "orders.dat", "orders"},
      {"data extension in another case", "ORDERS.DaT", "ORDERS"},
      {"folder in front", "/var/data/orders.dat", "orders"},
      {"backslash folder", "shop\\orders.dat", "orders"},
      {"another extension stays", "orders.txt", "orders.txt"},
      {"70 bytes keep 60", seventy, seventy.substr(0, 60)},
      {"a cut inside a character moves back", cut_in_char, std::string(59, 'a')},
  };
  CursorRig rig;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Starts from a name no row expects, so a setter that did nothing could not pass on the
    // default "orders".
    TZODAVECursor& cursor = rig.Cursor("before");
    cursor.SetTableName(row.value);
    EXPECT_EQ(cursor.TableName(), row.stored);
    cursor.SetErrorTableName(row.value);
    EXPECT_EQ(cursor.ErrorTableName(), row.stored);
    cursor.Destroy();
  }
}

TEST(CursorObject, ProperNamesAndChecks) {
  CursorRig rig;
  TZODAVECursor& cursor = rig.Cursor("orders");
  EXPECT_EQ(cursor.GetProperTableName(), "orders");
  // Until an error table name is set, the proper name falls back to the table name; afterwards the
  // error name wins.
  cursor.SetErrorTableName("Bestellungen");
  EXPECT_EQ(cursor.GetProperTableName(), "Bestellungen");
  EXPECT_EQ(cursor.GetProperDatabaseName(), rig.database->ProperDatabaseName());

  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckExclusive(); }), ZODAVE_NEEDEXCLACCESS);
  cursor.SetExclusive(true);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckExclusive(); }), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckNotReadOnly(); }), 0);
  cursor.SetReadOnly(true);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckNotReadOnly(); }), ZODAVE_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckNotOpen(); }), 0);
  // Code 0 means success, so CheckError returns without raising.
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckError(0, "nothing"); }), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckError(ZODAVE_OUTOFRANGE, "field"); }), ZODAVE_OUTOFRANGE);
  // CheckError carries the table name itself, the checks the proper name.
  EXPECT_EQ(rig.engine.LastErrorContext().table_name, "orders");
  // Makes CheckExclusive fail again, which replaces the context CheckError left.
  cursor.SetExclusive(false);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckExclusive(); }), ZODAVE_NEEDEXCLACCESS);
  EXPECT_EQ(rig.engine.LastErrorContext().table_name, "Bestellungen");
}

}  // namespace
}  // namespace orvelle::db
