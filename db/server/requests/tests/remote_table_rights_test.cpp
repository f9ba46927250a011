// The rights of the table maintenance requests, met by remote cursors of users the server's administrator added
// (the real server program, dbserver on 127.0.0.1): a user who may only read gets 11288 for every operation that
// writes, a user who may create but not drop gets it for every operation that would replace an existing table; each
// refusal leaves the server's folder as it was and the session usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/server/sessions/server_session.h"
#include "platform/testing/temp_dir.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::Field;
using request_tests::Index;
using request_tests::kFieldID;
using request_tests::kFieldName;
using request_tests::kFieldQty;
using request_tests::LocalRows;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::RemoteUser;

// The kRight constants are bit numbers, so each is shifted into a mask before use. Masks can then
// be or-ed together, as kReadRight | kCreateRight is for Carl below.
constexpr uint32_t kReadRight = 1u << kRightRead;
constexpr uint32_t kCreateRight = 1u << kRightCreate;

std::vector<TZODAVEFieldDefinition> ShopFields() {
  return {Field(kFieldID, "ID", kDataTypeInteger), Field(kFieldName, "Name", kDataTypeString, 20),
          Field(kFieldQty, "Qty", kDataTypeInteger)};
}

// Makes a table under the cursor's current name with one unique index, ByID, at position 0. The 0
// after the field list is the number of secondary indexes. The last argument leaves the table
// closed, so a later local read finds it free.
void Create(TZODAVECursor& cursor, bool overwrite_existing) {
  std::vector<TZODAVEFieldDefinition> fields = ShopFields();
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", kFieldID, true);
  cursor.SetExclusive(true);
  cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, overwrite_existing, fields, 0, indexes,
                     false);
}

// One operation of a remote cursor on the table Items; open: the cursor is opened (exclusively, and told it may
// write, so that the server's rights decide) before the operation.
struct RightCase {
  const char* name;
  bool open;
  std::function<void(TZODAVECursor&)> run;
};

TEST(RemoteTableRights, AReadOnlyUserGetsNotAuthorisedForEveryOperationThatWrites) {
  test_support::TempDir files{"orvelle-files"};
  RemoteShop shop(3, "FileFolders=" + files.path() + "\n");
  ORVELLE_REQUIRE_SERVER(shop.server);
  RemoteUser reader(shop, "Rita", kReadRight);
  // The file lies in the folder named by the server's FileFolders setting, so that the missing
  // right is what stops the import and not the file's place.
  const std::string import_file = files.path() + "/in.txt";
  {
    std::FILE* file = std::fopen(import_file.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // A well-formed row for the three fields. If the import went through, the table would hold a
    // fourth row and the comparison with Expected(3) would fail.
    std::fputs("9,\"Neu\",90\r\n", file);
    std::fclose(file);
  }
  const RightCase cases[] = {
      {"create", false, [](TZODAVECursor& c) {
         // The name is one no table has yet, so the refusal is about creating and has nothing to
         // do with replacing.
         c.SetTableName("Neu");
         Create(c, false);
       }},
      {"alter", false,
       [](TZODAVECursor& c) {
         std::vector<TZODAVEFieldDefinition> fields = ShopFields();
         // Leaves out Qty, so an alter that slipped through would show as lost values in the rows
         // read back.
         fields.pop_back();
         TZODAVEIndexDefinitions indexes{};
         indexes[0] = Index("ByID", kFieldID, true);
         c.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, fields, 0, indexes, true, false,
                      false);
       }},
      {"repair", false, [](TZODAVECursor& c) { c.RepairTable(false, false, false, false, true, false); }},
      {"verify", false, [](TZODAVECursor& c) { c.RepairTable(true, false, false, false, false, false); }},
      {"upgrade", false, [](TZODAVECursor& c) { c.UpgradeTable(false, false); }},
      {"optimize", false, [](TZODAVECursor& c) { c.OptimizeTable("", true, false); }},
      {"delete", false, [](TZODAVECursor& c) { c.DeleteTable(); }},
      {"rename", false, [](TZODAVECursor& c) { c.RenameTable("Anders"); }},
      {"empty", true, [](TZODAVECursor& c) { c.EmptyTable(); }},
      {"copy", true, [](TZODAVECursor& c) { c.CopyTable("", "Kopie", true, false, true); }},
      {"import", true,
       [&](TZODAVECursor& c) {
         // The columns point at the cursor's own field definitions, numbered from 1, which is why
         // this case needs an open cursor.
         std::vector<const TZODAVEFieldDefinition*> columns;
         for (uint16_t pos = 1; pos <= c.FieldCount(); ++pos) columns.push_back(&c.GetFieldDefinitionByPos(pos));
         c.ImportTable(import_file, ',', 3, columns, "yyyy-mm-dd", "hh:nn:ss", '.', false, false);
       }},
      {"add index", true,
       [](TZODAVECursor& c) {
         TZODAVEIndexDefinition index = Index("ByQty", kFieldQty, false);
         c.AddSecondaryIndex(index, false, false, false);
       }},
      {"delete index", true, [](TZODAVECursor& c) { c.DeleteIndex("ByName"); }},
      {"delete all indexes", true, [](TZODAVECursor& c) { c.DeleteAllIndexes(); }},
  };
  // Each case runs on a fresh cursor against the same table Items, so one operation that got
  // through would also upset the cases after it. Verify is among them: a reader is refused it just
  // as a repair.
  for (const RightCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVECursor& cursor = reader.Cursor();
    cursor.SetExclusive(true);
    if (c.open) {
      cursor.OpenCursor();
      EXPECT_TRUE(cursor.ReadOnly()) << "the server reports the table read-only to this user";
      // Has to follow the open, after which the flag is found set. Left set, it could stop the
      // operation in the client, and the server's rights would go untested.
      cursor.SetReadOnly(false);
    }
    EXPECT_EQ(EngineErrorOf([&] { c.run(cursor); }), ZODAVE_REMOTENOTAUTH);
    // The cursor may hold the table exclusively, so it goes before the local session and the
    // shared cursor below open the same table.
    cursor.Destroy();
    EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
    TZODAVECursor& check = reader.Cursor();
    check.OpenCursor();
    EXPECT_EQ(ReadForwards(check), Expected(3)) << "the session goes on";
    // The one secondary index is ByName. An index added in spite of the refusal would make this 2,
    // a deleted one 0, and the rows alone would show neither.
    EXPECT_EQ(check.IndexCount(), 1);
    check.Destroy();
  }
  // The targets of the create, rename and copy cases. Items could be intact and a new file still
  // have been left behind, so the folder itself is looked at.
  for (const char* name : {"Neu.dat", "Anders.dat", "Kopie.dat"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(shop.folder.path()) / name)) << name;
  }
}

TEST(RemoteTableRights, CreatingWithoutTheDropRightNeverReplacesATable) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  RemoteUser creator(shop, "Carl", kReadRight | kCreateRight);

  TZODAVECursor& replacing = creator.Cursor("Items");
  // Carl may create, but the overwrite would remove the present Items, and that is what he lacks
  // the right for.
  EXPECT_EQ(EngineErrorOf([&] { Create(replacing, /*overwrite_existing=*/true); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));

  TZODAVECursor& fresh = creator.Cursor("Carls");
  // This table has no rows, and the copies below use it as their source.
  Create(fresh, /*overwrite_existing=*/false);
  EXPECT_TRUE(LocalRows(shop.folder.path(), "Carls").empty()) << "a new table needs the create right only";

  TZODAVECursor& source = creator.Cursor("Carls");
  source.OpenCursor();
  // The source is empty, so a copy that replaced Items would leave it with 0 rows instead of 3.
  EXPECT_EQ(EngineErrorOf([&] { source.CopyTable("", "Items", false, false, true); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
  // The same call with a name that is free: only the target differs, so the refusal above came
  // from the existing table and not from copying as such.
  source.CopyTable("", "CarlsKopie", false, false, true);
  EXPECT_TRUE(LocalRows(shop.folder.path(), "CarlsKopie").empty());
  EXPECT_EQ(ReadForwards(source).size(), 0u) << "the session goes on";
}

}  // namespace
}  // namespace orvelle::db
