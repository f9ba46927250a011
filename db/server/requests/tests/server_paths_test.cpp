// The server's files as remote clients name them, end to end against the server program on 127.0.0.1 with its
// file folder: a database's backup, backup information and restore, and the SQL statements EXPORT TABLE and IMPORT
// TABLE a remote session executes. A table of paths (inside the folder, with "\" separators, absolute outside,
// out through "..", a symbolic link inside pointing out, a linked folder pointing out) for each operation: served,
// or refused with 11013 naming the path as given while nothing outside the folder is read or written and the
// session goes on. File names end in ".out": an error reply names a table without the data file's extension.
// (The table import and export requests have their table of paths in table_requests_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"
#include "requests_rig.h"

namespace orvelle::db {
namespace {

namespace fs = std::filesystem;
using requests_rig::Client;
using requests_rig::kAdminPassword;
using session_rig::NameList;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Runs sql on a new statement of the database; its rows affected.
int32_t RunSql(TZODAVEDatabaseManager& database, const std::string& sql) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
  struct Free {
    TZODAVEStatementManager& statement;
    ~Free() { statement.Destroy(); }
  } free{statement};
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, {}, false, plan);
  return statement.RowsAffected();
}

// One file operation of a remote client on the database, on `path`; `writes`: it makes the file, else it reads a
// file that `prepare` puts at the path the case's target is.
struct Operation {
  const char* name;
  bool writes;
  std::function<void(const std::string& target)> prepare;
  std::function<void(TZODAVEDatabaseManager&, const std::string& path)> run;
};

class ServerPaths : public requests_rig::ShopServer {
 protected:
  void SetUp() override {
    StartServer({"Orders"});
    ORVELLE_REQUIRE_SERVER(*server_);
    {
      // A row, so that an export writes something.
      Client admin(Port(), "Admin", kAdminPassword);
      RunSql(admin.session.OpenDatabase("Shop", "", false), "INSERT INTO Orders VALUES (1, 'eins')");
      admin.session.Logout();
    }
    fs::create_directory(files_ / "sub");
    fs::create_directory_symlink(outside_.path(), files_ / "linked");
  }

  // A backup of Orders made by the administrator inside the folder, copied to target.
  void CopyOfABackup(const std::string& target) {
    const std::string source = files_ / "source.bak";
    if (!fs::exists(source)) {
      Client admin(Port(), "Admin", kAdminPassword);
      TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
      ASSERT_TRUE(shop.Backup(source, "quelle", 0, NameList({"Orders"}), false, false));
      admin.session.Logout();
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  }

  std::vector<Operation> Operations() {
    return {
        {"backup", true, {},
         [](TZODAVEDatabaseManager& shop, const std::string& path) {
           EXPECT_TRUE(shop.Backup(path, "d", 0, NameList({"Orders"}), false, false));
         }},
        {"backup information", false, [this](const std::string& target) { CopyOfABackup(target); },
         [](TZODAVEDatabaseManager& shop, const std::string& path) {
           std::string description;
           double when = 0;
           rtl::StringList tables;
           EXPECT_TRUE(shop.BackupInfo(path, description, when, tables));
           EXPECT_EQ(description, "quelle");
         }},
        {"restore", false, [this](const std::string& target) { CopyOfABackup(target); },
         [](TZODAVEDatabaseManager& shop, const std::string& path) {
           EXPECT_TRUE(shop.Restore(path, NameList({"Orders"}), false, false));
         }},
        {"EXPORT TABLE", true, {},
         [](TZODAVEDatabaseManager& shop, const std::string& path) {
           RunSql(shop, "EXPORT TABLE Orders TO \"" + path + "\" DELIMITER ','");
         }},
        {"IMPORT TABLE", false, [](const std::string& target) { WriteAll(target, "7,sieben\r\n8,acht\r\n"); },
         [](TZODAVEDatabaseManager& shop, const std::string& path) {
           RunSql(shop, "IMPORT TABLE Orders FROM \"" + path + "\" DELIMITER ','");
           EXPECT_EQ(RunSql(shop, "DELETE FROM Orders WHERE ID IN (7, 8)"), 2) << "the rows came in";
         }},
    };
  }
};

struct PathCase {
  const char* name;
  std::string given;   // The path the client names.
  std::string target;  // The file it reaches when followed.
  bool served;
  bool link_to_target = false;  // given is a symbolic link in the folder to target (outside).
};

TEST_F(ServerPaths, EachFileOperationOfARemoteClientStaysInsideTheServersFolder) {
  const std::string inside = files_.path();
  const std::string out = outside_.path();
  for (const Operation& operation : Operations()) {
    const std::vector<PathCase> cases{
        {"inside the folder", inside + "/a.out", inside + "/a.out", true},
        {"inside, with \\ separators", Backslashed(inside + "/sub/b.out"), inside + "/sub/b.out", true},
        {"absolute, outside", out + "/c.out", out + "/c.out", false},
        {"out through ..", inside + "/sub/../../" + fs::path(out).filename().string() + "/d.out", out + "/d.out",
         false},
        {"a symbolic link pointing out", inside + "/link.out", out + "/e.out", false, true},
        {"a linked folder pointing out", inside + "/linked/f.out", out + "/f.out", false},
    };
    for (const PathCase& row : cases) {
      SCOPED_TRACE(std::string(operation.name) + ": " + row.name);
      fs::remove(row.target);
      fs::remove(inside + "/link.out");
      if (operation.prepare) operation.prepare(row.target);
      if (operation.writes && row.link_to_target) WriteAll(row.target, "original");
      if (row.link_to_target) fs::create_symlink(row.target, inside + "/link.out");
      const bool target_existed = fs::exists(row.target);
      const std::string before = target_existed ? ReadAll(row.target) : std::string();

      Client admin(Port(), "Admin", kAdminPassword);
      TZODAVEDatabaseManager& shop = admin.session.OpenDatabase("Shop", "", false);
      if (row.served) {
        operation.run(shop, row.given);
        if (operation.writes) {
          EXPECT_FALSE(ReadAll(row.target).empty());
        }
      } else {
        try {
          operation.run(shop, row.given);
          ADD_FAILURE() << "served";
        } catch (const EZODAVEEngineError& e) {
          EXPECT_EQ(e.ErrorCode(), ZODAVE_OSEACCES);
          EXPECT_NE(std::string(e.what()).find(row.given), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::exists(row.target), target_existed) << "nothing made outside";
        if (target_existed) {
          EXPECT_EQ(ReadAll(row.target), before) << "nothing changed outside";
        }
      }
      EXPECT_TRUE(shop.TableExists("Orders", false, false)) << "the session goes on";
      admin.session.Logout();
    }
  }
}

}  // namespace
}  // namespace orvelle::db
