// A second server program started on the ports of a running one, from the same settings file and folder: it ends
// at once with status 1 and a message naming the refusal, prints no port, and leaves the running server, its
// sessions and its configuration file as they were: a client logged in before still works, the first server stops
// with status 0 and keeps a user it added afterwards, which a third start on the folder reads (nothing set aside as
// unreadable).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/root/engine_manager.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/server/tests/support/server_process.h"
#include "db/server/tests/support/session_client.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

std::string SecondInstanceSettings(uint16_t main_port, uint16_t admin_port) {
  return "[Server]\nMainPort=" + std::to_string(main_port) + "\nAdminPort=" + std::to_string(admin_port) +
         "\nConfigFile=server.cfg\nAdminPassword=geheim\nLogFile=dbserver.log\n";
}

struct Ports {
  uint16_t main = 0;
  uint16_t admin = 0;
};

// The two ports a started program prints (0 when it printed none).
Ports ReadPorts(test_support::ServerProcess& server) {
  const std::vector<std::string> lines = server.ReadLines(2);
  if (lines.size() != 2) return {};
  return {test_support::PrintedPort(lines[0], "main"), test_support::PrintedPort(lines[1], "admin")};
}

TEST(DbserverSecondInstance, SamePortsEndWithAMessageAndLeaveTheFirstServing) {
  test_support::TempDir dir("orvelle-dbserver");
  const std::string ini = dir / "server.ini";
  test_support::WriteFileBytes(ini, SecondInstanceSettings(0, 0));
  test_support::ServerProcess first(ORVELLE_DBSERVER, ini);
  const Ports ports = ReadPorts(first);
  ASSERT_TRUE(ports.main != 0 && ports.admin != 0) << first.ReadErrors();

  TZODAVEEngineManager engine;
  wire_test::SessionClient client(engine, ports.main, std::string(kBuiltInServerPassword));
  ASSERT_EQ(client.Connect().result, 0);
  ASSERT_EQ(client.Login("Admin", "geheim"), 0);

  struct Row {
    const char* name;
    Ports ports;  // The second instance's settings; 0: a free port.
  };
  const Row rows[] = {
      {"both ports taken", {ports.main, ports.admin}},
      {"the main port taken", {ports.main, 0}},
      {"the administration port taken", {0, ports.admin}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same settings file, folder, configuration and log as the running server's, with its ports.
    test_support::WriteFileBytes(ini, SecondInstanceSettings(row.ports.main, row.ports.admin));
    test_support::ServerProcess second(ORVELLE_DBSERVER, ini);
    EXPECT_EQ(second.Wait(), 1);
    const std::string errors = second.ReadErrors();
    EXPECT_NE(errors.find("dbserver: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Address already in use"), std::string::npos) << errors;
    EXPECT_TRUE(second.ReadLines(1).empty()) << "no port printed";

    EXPECT_EQ(client.Call(REQUEST_GETSERVERNAME), 0) << "the first server's session";
    wire_test::SessionClient admin(engine, ports.admin, std::string(kBuiltInServerPassword));
    ASSERT_EQ(admin.Connect(45100, /*encrypted=*/true).result, 0) << "the first server's administration port";
    EXPECT_EQ(admin.Login("Admin", "geheim"), 0);
  }

  {
    // A change the first server makes after the refused starts must be what the folder keeps.
    session_rig::SessionRig admin(ports.admin, "Admin", "geheim");
    admin.session.SetIsEncrypted(true);
    admin.Open();
    admin.session.RemoteAdministration().AddRemoteUser("Kasse", {.UserPassword = "kasse-pw", .MaxConnections = 10});
    admin.session.Logout();
  }
  EXPECT_TRUE(client.Send(REQUEST_LOGOUT));
  first.Terminate();
  EXPECT_EQ(first.Wait(), 0) << first.ReadErrors();
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
  }

  test_support::WriteFileBytes(ini, SecondInstanceSettings(0, 0));
  test_support::ServerProcess third(ORVELLE_DBSERVER, ini);
  const Ports again = ReadPorts(third);
  ASSERT_NE(again.main, 0) << third.ReadErrors();
  wire_test::SessionClient later(engine, again.main, std::string(kBuiltInServerPassword));
  ASSERT_EQ(later.Connect().result, 0);
  EXPECT_EQ(later.Login("Kasse", "kasse-pw"), 0) << "the user the first server added";
  third.Terminate();
  EXPECT_EQ(third.Wait(), 0) << third.ReadErrors();
}

}  // namespace
}  // namespace orvelle::db
