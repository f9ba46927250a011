// Files a database server's users name: table import and export and the backup, backup-information and restore of a
// database, run on an engine session flagged as the server's. A table of paths (inside the host's folder, with "\"
// separators, outside it absolutely, through "..", through a symbolic link as the last part or as a folder, a bare
// name, the folder itself) is served or refused with 11013 naming the path as given, for every operation; nothing is
// read or written outside the folder. A session that is not the server's keeps using its paths as given.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

namespace fs = std::filesystem;
using engine_testing::CursorRig;

constexpr char kCsv[] = "7;seven\r\n8;eight\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The folders of a case: the database's folder holds "files" (the host's folder) and "outside".
struct Folders {
  explicit Folders(CursorRig& rig) : allowed(rig.Path("files")), outside(rig.Path("outside")) {
    fs::create_directories(allowed + "/sub");
    fs::create_directories(outside);
    fs::create_symlink(outside, allowed + "/linked");
  }
  std::string allowed;
  std::string outside;
};

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct PathCase {
  const char* name;
  // The path the user gives, and the file it reaches when followed.
  std::function<std::string(const Folders&)> given;
  std::function<std::string(const Folders&)> target;
  bool served;
  bool link_to_target = false;  // given is a symbolic link (in the folder) to target (outside).
};

const std::vector<PathCase>& PathCases() {
  static const std::vector<PathCase> cases{
      {"inside the folder", [](const Folders& f) { return f.allowed + "/t.dat"; },
       [](const Folders& f) { return f.allowed + "/t.dat"; }, true, false},
      {"inside, with \\ separators", [](const Folders& f) { return Backslashed(f.allowed + "/sub/t.dat"); },
       [](const Folders& f) { return f.allowed + "/sub/t.dat"; }, true, false},
      {"absolute, outside", [](const Folders& f) { return f.outside + "/t.dat"; },
       [](const Folders& f) { return f.outside + "/t.dat"; }, false, false},
      {"out through ..", [](const Folders& f) { return f.allowed + "/../outside/t.dat"; },
       [](const Folders& f) { return f.outside + "/t.dat"; }, false, false},
      {"out through .. with \\ separators",
       [](const Folders& f) { return Backslashed(f.allowed + "/sub/../../outside/t.dat"); },
       [](const Folders& f) { return f.outside + "/t.dat"; }, false, false},
      {"a symbolic link pointing out", [](const Folders& f) { return f.allowed + "/link.dat"; },
       [](const Folders& f) { return f.outside + "/t.dat"; }, false, /*link_to_target=*/true},
      {"a linked folder pointing out", [](const Folders& f) { return f.allowed + "/linked/t.dat"; },
       [](const Folders& f) { return f.outside + "/t.dat"; }, false, false},
      {"a bare name (the working folder)", [](const Folders&) { return std::string("t.dat"); },
       [](const Folders& f) { return f.outside + "/unused.dat"; }, false, false},
      {"the folder itself", [](const Folders& f) { return f.allowed; },
       [](const Folders& f) { return f.outside + "/unused.dat"; }, false, false},
      {"ending in ..", [](const Folders& f) { return f.allowed + "/sub/.."; },
       [](const Folders& f) { return f.outside + "/unused.dat"; }, false, false},
  };
  return cases;
}

// One file operation of a session. prepare puts a valid input at target (readers); run does the operation on `path`.
struct Operation {
  const char* name;
  bool writes;
  std::function<void(CursorRig&, const std::string& target)> prepare;
  std::function<void(CursorRig&, const std::string& path)> run;
};

std::vector<const TZODAVEFieldDefinition*> Columns(TZODAVECursor& cursor) {
  return {&cursor.GetFieldDefinition(1), &cursor.GetFieldDefinition(2)};
}

// A backup of the table made by a session of its own (paths as given), copied to target.
void PrepareBackup(CursorRig& rig, const std::string& target) {
  const bool was_server = rig.session.is_server;
  rig.session.is_server = false;
  rtl::StringList tables;
  tables.Add("orders");
  const std::string source = rig.Path("source.bak");
  if (!fs::exists(source)) {
    ASSERT_TRUE(rig.database->Backup(source, "d", 0, tables, false, false));
  }
  rig.session.is_server = was_server;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations{
      {"ExportTable", true, {},
       [](CursorRig& rig, const std::string& path) {
         TZODAVECursor& cursor = rig.Cursor("orders");
         cursor.OpenCursor();
         const auto columns = Columns(cursor);
         const int32_t rows = cursor.ExportTable(path, ';', 2, columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
         cursor.Destroy();
         EXPECT_EQ(rows, 1);
       }},
      {"ImportTable", false, [](CursorRig&, const std::string& target) { WriteAll(target, kCsv); },
       [](CursorRig& rig, const std::string& path) {
         TZODAVECursor& cursor = rig.Cursor("orders");
         cursor.OpenCursor();
         const auto columns = Columns(cursor);
         const int32_t rows = cursor.ImportTable(path, ';', 2, columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
         cursor.Destroy();
         EXPECT_EQ(rows, 2);
       }},
      {"Backup", true, {},
       [](CursorRig& rig, const std::string& path) {
         rtl::StringList tables;
         tables.Add("orders");
         EXPECT_TRUE(rig.database->Backup(path, "d", 0, tables, false, false));
       }},
      {"BackupInfo", false, PrepareBackup,
       [](CursorRig& rig, const std::string& path) {
         std::string description;
         double when = 0;
         rtl::StringList tables;
         EXPECT_TRUE(rig.database->BackupInfo(path, description, when, tables));
         EXPECT_EQ(description, "d");
       }},
      {"Restore", false, PrepareBackup,
       [](CursorRig& rig, const std::string& path) {
         rtl::StringList tables;
         tables.Add("orders");
         EXPECT_TRUE(rig.database->Restore(path, tables, false, false));
       }},
  };
  return operations;
}

// The test table with one record.
void MakeTable(CursorRig& rig) {
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor("orders");
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  const int32_t id = 1;
  cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
  char name[32] = "one";
  cursor.PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name));
  cursor.AppendRecord(record.data());
  cursor.Destroy();
}

TEST(ServerFilePaths, EveryFileOperationStaysInsideTheHostsFolders) {
  for (const Operation& operation : Operations()) {
    for (const PathCase& row : PathCases()) {
      SCOPED_TRACE(std::string(operation.name) + ": " + row.name);
      CursorRig rig;
      MakeTable(rig);
      const Folders folders(rig);
      const std::string given = row.given(folders);
      const std::string target = row.target(folders);
      if (operation.prepare) operation.prepare(rig, target);
      if (operation.writes && row.link_to_target) WriteAll(target, "original");
      if (row.link_to_target) fs::create_symlink(target, folders.allowed + "/link.dat");
      const bool target_existed = fs::exists(target);
      const std::string target_before = target_existed ? ReadAll(target) : std::string();
      rig.engine.SetServerFileFolders({folders.allowed});
      rig.session.is_server = true;
      if (row.served) {
        operation.run(rig, given);
        if (operation.writes) {
          EXPECT_FALSE(ReadAll(target).empty());
        }
        continue;
      }
      try {
        operation.run(rig, given);
        ADD_FAILURE() << "served";
      } catch (const EZODAVEEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ZODAVE_OSEACCES);
        EXPECT_NE(std::string(e.what()).find(given), std::string::npos) << e.what();
      }
      // Nothing outside the folder was written.
      EXPECT_EQ(fs::exists(target), target_existed);
      if (target_existed) {
        EXPECT_EQ(ReadAll(target), target_before);
      }
    }
  }
}

TEST(ServerFilePaths, NoFolderListedRefusesEveryPath) {
  CursorRig rig;
  MakeTable(rig);
  const Folders folders(rig);
  rig.session.is_server = true;
  const std::string path = folders.allowed + "/t.dat";
  try {
    Operations()[0].run(rig, path);
    ADD_FAILURE() << "served";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_OSEACCES);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ServerFilePaths, ASessionOfItsOwnUsesPathsAsGiven) {
  CursorRig rig;
  MakeTable(rig);
  const Folders folders(rig);
  rig.engine.SetServerFileFolders({folders.allowed});
  // Outside the folder and through a link, as the program's own sessions may.
  WriteAll(folders.outside + "/t.dat", "original");
  fs::create_symlink(folders.outside + "/t.dat", folders.allowed + "/link.dat");
  Operations()[0].run(rig, folders.allowed + "/link.dat");
  EXPECT_NE(ReadAll(folders.outside + "/t.dat"), "original");
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    const std::string path = folders.outside + "/" + operation.name + ".dat";
    if (operation.prepare) operation.prepare(rig, path);
    operation.run(rig, path);
  }
}

}  // namespace
}  // namespace orvelle::db
