// A server engine with the database server installed (as the engine instance does when it is made) runs the real
// server: activation reads its configuration, adds the administrator and opens both ports on 127.0.0.1; the
// administration reaches its configuration; deactivation closes the ports and leaves the configuration written.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/engine/unit_globals.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_server_engine_environment = testing::RegisterEngineEnvironment();

class EngineServerTest : public testing::TEngineFixture {};

TEST_F(EngineServerTest, ActivatingAServerEngineRunsTheDatabaseServer) {
  test_support::TempDir dir("engine-server");
  InstallDatabaseServer(Instance().Handle());
  std::vector<std::string> log;
  Engine().SetOnServerLogEvent([&log](rtl::Object*, const TLogRecord& record) { log.push_back(record.Text); });
  Engine().SetEngineType(etServer);
  Engine().SetServerMainPort(0);
  Engine().SetServerAdminPort(0);
  Engine().SetServerConfigFileName(dir.File("server"));
  Engine().SetServerAdminPassword("Start-Kennwort");
  Engine().SetActive(true);

  auto* server = dynamic_cast<TZODAVEServerManager*>(Instance().Handle().ServerManager());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->ConfigFileName(), dir.File("server.scf"));
  EXPECT_TRUE(server->MainServer().Opened());
  EXPECT_TRUE(server->AdminServer().Opened());
  EXPECT_EQ(server->MainServer().Address(), "127.0.0.1") << "loopback unless told otherwise";
  EXPECT_TRUE(server->ServerConfiguration().LoginUser("Admin", "Start-Kennwort"));
  rtl::StringList users;
  Engine().GetServerUserNames(users);
  EXPECT_EQ(users.ToVector(), std::vector<std::string>{"Admin"});
  EXPECT_GE(Engine().GetServerUpTime(), 0);

  Engine().SetActive(false);
  EXPECT_EQ(Instance().Handle().ServerManager(), nullptr);
  struct stat st;
  ASSERT_EQ(stat(dir.File("server.scf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::vector<std::string> expected{"Starting admin server on address 127.0.0.1 and port 0",
                                          "Starting server on address 127.0.0.1 and port 0",
                                          "Stopping server on address 127.0.0.1 and port 0",
                                          "Stopping admin server on address 127.0.0.1 and port 0"};
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace orvelle::db
