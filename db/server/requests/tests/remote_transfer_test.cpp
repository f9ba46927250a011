// Delimited text import and export of a remote session end to end: the file is a path on the server's machine,
// which the real server program (dbserver on 127.0.0.1) reads and writes only inside its file folders
// (FileFolders); the test reads the exported bytes and the imported records back from the folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/os/error_mapping.h"
#include "platform/testing/temp_dir.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

namespace fs = std::filesystem;
using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::LocalRows;
using request_tests::MakeTable;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::Row;
using request_tests::SentRequests;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The cursor's own definitions of its fields, in order: the columns of a file.
std::vector<const TZODAVEFieldDefinition*> AllColumns(TZODAVECursor& cursor) {
  std::vector<const TZODAVEFieldDefinition*> columns;
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) columns.push_back(&cursor.GetFieldDefinitionByPos(pos));
  return columns;
}

int32_t Export(TZODAVECursor& cursor, const std::string& file, bool write_headers = true) {
  const std::vector<const TZODAVEFieldDefinition*> columns = AllColumns(cursor);
  return cursor.ExportTable(file, ',', static_cast<uint16_t>(columns.size()), columns, "yyyy-mm-dd", "hh:nn:ss",
                            '.', write_headers, false);
}

class RemoteTransfer : public ::testing::Test {
 protected:
  RemoteTransfer() {
    fs::create_directories(files.path() + "/sub");
    fs::create_symlink(outside.path(), files.path() + "/linked");
  }

  test_support::TempDir files{"orvelle-files"};
  test_support::TempDir outside{"orvelle-outside"};
  RemoteShop shop{3, "FileFolders=" + files.path() + "\n"};
};

TEST_F(RemoteTransfer, TheServerExportsIntoAndImportsFromItsFileFolder) {
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  std::vector<uint16_t> progress;
  cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
  const std::vector<const TZODAVEFieldDefinition*> columns = AllColumns(cursor);
  EXPECT_EQ(cursor.ExportTable(files.path() + "/out.txt", ',', 3, columns, "yyyy-mm-dd", "hh:nn:ss", '.', true,
                               /*send_progress=*/true),
            0)
      << "the reply carries no count";
  EXPECT_EQ(ReadAll(files.path() + "/out.txt"),
            "ID,Name,Qty\r\n1,\"Item-003\",10\r\n2,\"Item-002\",20\r\n3,\"Item-001\",30\r\n");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // Import into another table: the header line names the columns; the last line has no line end.
  MakeTable(shop.folder.path(), "Ziel", 0);
  WriteAll(files.path() + "/in.txt", "Qty,ID,Name\r\n100,10,\"Neu \"\"A\"\"\"\r\n110,11,Bare");
  TZODAVECursor& target = shop.Cursor("Ziel");
  target.OpenCursor();
  EXPECT_EQ(target.ImportTable(files.path() + "/in.txt", ',', 0, {}, "yyyy-mm-dd", "hh:nn:ss", '.',
                               /*read_headers=*/true, false),
            0);
  EXPECT_EQ(target.RecordCount(), 2) << "the reply's cursor state";
  const std::vector<Row> imported{{10, "Neu \"A\"", 100}, {11, "Bare", 110}};
  EXPECT_EQ(ReadForwards(target), imported);
  EXPECT_EQ(LocalRows(shop.folder.path(), "Ziel"), imported);

  // An import error passes back with its code; the records before it stay.
  WriteAll(files.path() + "/bad.txt", "12,\"Gut\",120\r\n13,\"Schlecht\",zwoelf\r\n");
  EXPECT_EQ(EngineErrorOf([&] {
              target.ImportTable(files.path() + "/bad.txt", ',', 3, AllColumns(target), "yyyy-mm-dd", "hh:nn:ss", '.',
                                 false, false);
            }),
            ZODAVE_IMPORTERROR);
  EXPECT_EQ(LocalRows(shop.folder.path(), "Ziel").size(), 3u);

  {
    SCOPED_TRACE("a column without a definition cannot travel: refused here, nothing sent");
    SentRequests sent(shop.rig.session);
    const std::vector<const TZODAVEFieldDefinition*> skipping{columns[0], nullptr};
    EXPECT_EQ(EngineErrorOf([&] {
                target.ImportTable(files.path() + "/in.txt", ',', 2, skipping, "yyyy-mm-dd", "hh:nn:ss", '.', false,
                                   false);
              }),
              ZODAVE_IMPORTERROR);
    EXPECT_TRUE(sent.codes.empty());
  }
}

// One file name a remote user gives, and whether the server writes there.
struct PathCase {
  const char* name;
  std::string given;
  std::string written;  // The file that appears when served.
  bool served;
};

TEST_F(RemoteTransfer, OnlyPathsInsideTheFileFoldersAreServed) {
  ORVELLE_REQUIRE_SERVER(shop.server);
  const std::vector<PathCase> cases{
      {"inside", files.path() + "/a.txt", files.path() + "/a.txt", true},
      {"inside, with \\ separators", Backslashed(files.path() + "/sub/b.txt"), files.path() + "/sub/b.txt", true},
      {"absolute, outside", outside.path() + "/c.txt", outside.path() + "/c.txt", false},
      {"out through ..", files.path() + "/sub/../../" + fs::path(outside.path()).filename().string() + "/d.txt",
       outside.path() + "/d.txt", false},
      {"through a folder that is a symbolic link out", files.path() + "/linked/e.txt", outside.path() + "/e.txt",
       false},
      {"a name without a folder", "f.txt", "", false},
  };
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t error = EngineErrorOf([&] { Export(cursor, c.given); });
    EXPECT_EQ(error, c.served ? 0 : ZODAVE_OSEACCES);
    if (!c.written.empty()) {
      EXPECT_EQ(fs::exists(c.written), c.served);
    }
    // The session goes on, the import meets the same rule.
    EXPECT_EQ(ReadForwards(cursor), Expected(3));
    if (!c.served) {
      EXPECT_EQ(EngineErrorOf([&] {
                  cursor.ImportTable(c.given, ',', 0, {}, "yyyy-mm-dd", "hh:nn:ss", '.', true, false);
                }),
                ZODAVE_OSEACCES);
    }
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
}

}  // namespace
}  // namespace orvelle::db
