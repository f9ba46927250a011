// The engine instance installs the database server (and the remote client) when it is made: with nothing installed by the test, activating
// an etServer engine runs the real server manager with the instance's server settings (its limits included), and
// the server answers on its main port over 127.0.0.1. The login limits reach the server as well.
//
// This program's one test reads the factory as construction left it, so it runs before any fixture resets the
// engine (TEngineFixture takes the server away).
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/engine/unit_globals.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/manager/server_manager.h"
#include "db/server/tests/support/wire_test_server.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_instance_server_engine_environment = testing::RegisterEngineEnvironment();

TEST(EngineInstanceServer, ConstructionInstallsTheDatabaseServer) {
  test_support::TempDir dir("engine-instance-server");
  TZODAVEEngine& engine = *GetEngine();
  TZODAVEEngineInstance& instance = *GetEngineInstance();
  EXPECT_TRUE(instance.Handle().RemoteClientFactory()) << "the remote client is installed beside the server";
  engine.SetEngineType(etServer);
  engine.SetServerMainPort(0);
  engine.SetServerAdminPort(0);
  engine.SetServerConfigFileName(dir.File("server"));
  engine.SetServerAdminPassword("Start-Kennwort");
  engine.SetServerMaxMessageSize(65536);
  engine.SetServerMaxWorkers(3);
  engine.SetServerLoginTimeout(7);
  engine.SetServerLoginFailures(2);
  engine.SetServerLoginThrottleWindow(0);
  engine.SetServerFileFolders({dir.path()});
  engine.SetActive(true);
  EXPECT_EQ(instance.Handle().ServerFileFolders(), std::vector<std::string>{dir.path()});

  auto* server = dynamic_cast<TZODAVEServerManager*>(instance.Handle().ServerManager());
  ASSERT_NE(server, nullptr) << "the real server manager, not installed by this test";
  EXPECT_EQ(server->ConfigFileName(), dir.File("server.scf"));
  EXPECT_EQ(server->Settings().max_message_size, 65536);
  EXPECT_EQ(server->MainServer().MaxNumThreads(), 3);
  EXPECT_EQ(server->AdminServer().MaxNumThreads(), 3);
  EXPECT_EQ(server->LoginLimits().timeout, 7);
  EXPECT_EQ(server->LoginLimits().failures, 2);
  EXPECT_EQ(server->LoginLimits().throttle_window, 1) << "raised to what the server can work with";
  EXPECT_TRUE(server->ServerConfiguration().LoginUser("Admin", "Start-Kennwort"));
  {
    TZODAVEEngineManager client_engine;
    wire_test::TestClient client(client_engine,
                                 static_cast<uint16_t>(server->MainServer().SocketWrapper().LocalPort()));
    ASSERT_TRUE(client.Call(REQUEST_GETFILTEROPTIMIZELEVEL).ok()) << "a well-framed reply";
    EXPECT_EQ(client.Frames().ReplyHeader().ResultCode, ZODAVE_REMOTEINVREQUEST);
  }

  engine.SetActive(false);
  EXPECT_EQ(instance.Handle().ServerManager(), nullptr);
  struct stat st;
  ASSERT_EQ(stat(dir.File("server.scf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  testing::ResetEngine();
}

}  // namespace
}  // namespace orvelle::db
