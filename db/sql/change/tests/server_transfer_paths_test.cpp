// EXPORT TABLE and IMPORT TABLE run by a session of the database server: the file must lie inside the host's file
// folders (the engine's ServerFileFolders), the same rule the server's file requests meet; outside, through "..",
// through a symbolic link, the statement fails with 11013 and no file outside is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_outcome.h"

namespace orvelle::db {
namespace {

namespace fs = std::filesystem;
using sql_testing::ExecutionRig;
using sql_testing::Outcome;

TEST(ServerTransferPaths, StatementsOfAServerSessionStayInsideTheFileFolders) {
  ExecutionRig rig(/*in_memory=*/false);
  const std::string files = rig.PrivateFolder() + "/files";
  const std::string outside = rig.PrivateFolder() + "/outside";
  fs::create_directories(files);
  fs::create_directories(outside);
  { std::ofstream(outside + "/target.txt") << "original"; }
  fs::create_symlink(outside + "/target.txt", files + "/link.txt");
  rig.Engine().SetServerFileFolders({files});
  for (const std::string sql :
       {"CREATE TABLE t (a INTEGER, s VARCHAR(20))", "CREATE TABLE u (a INTEGER, s VARCHAR(20))",
        "INSERT INTO t VALUES (1, 'one')", "INSERT INTO t VALUES (2, 'two')"}) {
    const std::string outcome = Outcome(rig, sql);
    ASSERT_EQ(outcome.rfind("error", 0), std::string::npos) << sql << ": " << outcome;
  }
  // From here on the engine runs the database server: the session is a server session.
  rig.Engine().SetIsServer(true);
  ASSERT_TRUE(rig.Session().IsServer());
  struct Case {
    std::string path;
    std::string outcome;  // Of both statements.
  };
  std::string backslashed = files + "/in.txt";
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  const std::vector<Case> cases = {
      {files + "/in.txt", "affected 2"},
      {backslashed, "affected 2"},
      {outside + "/out.txt", "error 11013"},
      {files + "/../outside/out.txt", "error 11013"},
      {files + "/link.txt", "error 11013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Outcome(rig, "EXPORT TABLE t TO \"" + c.path + "\""), c.outcome);
    EXPECT_EQ(Outcome(rig, "IMPORT TABLE u FROM \"" + c.path + "\""), c.outcome);
  }
  EXPECT_FALSE(fs::exists(outside + "/out.txt"));
  std::string target;
  std::getline(std::ifstream(outside + "/target.txt"), target);
  EXPECT_EQ(target, "original");
}

}  // namespace
}  // namespace orvelle::db
