// The server as the engine root makes it once installed: its ports with their wire end, its limits taken from the
// host's settings (the largest message closes a connection that passes it, with one warning; each port serves at
// most MaxWorkers connections at once), and its log naming the request of every entry by the request table, so
// that an entry without a connection reads session 0, thread 0, request 0 "REQUEST_CONNECTPARAMS".
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/manager/server_installer.h"
#include "db/server/tests/support/wire_test_server.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;

// A request both ports answer with the invalid-request reply in every state, handshake or not.
constexpr uint16_t kServedNowhere = REQUEST_GETFILTEROPTIMIZELEVEL;

// An installed server running on both ports of the rig's engine.
TZODAVEServerManager& StartInstalledServer(ServerRig& rig, const TZODAVEServerSettings& settings) {
  InstallDatabaseServer(rig.engine);
  rig.engine.Initialize(rig.dir.File("zodave.lck"), settings);
  auto* manager = dynamic_cast<TZODAVEServerManager*>(rig.engine.ServerManager());
  EXPECT_NE(manager, nullptr) << "the installed factory makes the database server";
  rig.engine.StartAdminServer();
  rig.engine.StartMainServer();
  return *manager;
}

uint16_t PortOf(TZODAVEServerSocket& port) { return static_cast<uint16_t>(port.SocketWrapper().LocalPort()); }

// Reads until the peer closes; the bytes that arrived.
size_t DrainUntilClosed(int fd) {
  size_t total = 0;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) total += static_cast<size_t>(n);
  return total;
}

TEST(ServerInstaller, LimitsBelowWhatAServerCanWorkWithAreRaised) {
  struct Row {
    const char* name;
    int32_t max_message_size;
    int32_t max_workers;
    int32_t stored_message_size;
    int32_t stored_workers;
  };
  const Row rows[] = {
      {"defaults", kDefaultMaxMessageSize, kDefaultServerMaxWorkers, 268435456, 4096},
      {"small but workable", 1024, 1, 1024, 1},
      {"too small", 31, 0, 1024, 1},
      {"negative", -5, -3, 1024, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServerRig rig;
    TZODAVEServerSettings settings = rig.Settings();
    settings.max_message_size = row.max_message_size;
    settings.max_workers = row.max_workers;
    TZODAVEServerManager& manager = StartInstalledServer(rig, settings);
    EXPECT_EQ(manager.Settings().max_message_size, row.stored_message_size);
    EXPECT_EQ(manager.Settings().max_workers, row.stored_workers);
    EXPECT_EQ(manager.MainServer().MaxNumThreads(), row.stored_workers);
    EXPECT_EQ(manager.AdminServer().MaxNumThreads(), row.stored_workers);
    rig.engine.Reset();
  }
}

TEST(ServerInstaller, AMessageAboveTheLargestClosesItsConnectionWithOneWarning) {
  ServerRig rig;
  TZODAVEServerSettings settings = rig.Settings();
  settings.max_message_size = 4096;
  TZODAVEServerManager& manager = StartInstalledServer(rig, settings);
  for (TZODAVEServerSocket* port : {&manager.MainServer(), &manager.AdminServer()}) {
    SCOPED_TRACE(port == &manager.MainServer() ? "main port" : "admin port");
    rig.log.Clear();
    {
      wire_test::TestClient client(rig.engine, PortOf(*port));
      ASSERT_TRUE(client.Call(kServedNowhere, 0, /*padding=*/3000).ok()) << "a message within the limit";
      EXPECT_EQ(client.Frames().ReplyHeader().ResultCode, ZODAVE_REMOTEINVREQUEST);
      EXPECT_FALSE(client.Call(kServedNowhere, 0, /*padding=*/5000).ok()) << "closed without a reply";
    }
    ASSERT_TRUE(rig.log.WaitFor("above the largest message"));
    std::vector<TZODAVELogRecord> warnings;
    for (const TZODAVELogRecord& record : rig.log.Records()) {
      if (record.Category == static_cast<uint8_t>(lcWarning)) warnings.push_back(record);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].Text.find("127.0.0.1"), std::string::npos) << warnings[0].Text;
    EXPECT_EQ(warnings[0].ClientAddress, "127.0.0.1");

    wire_test::TestClient next(rig.engine, PortOf(*port));
    EXPECT_TRUE(next.Call(kServedNowhere).ok()) << "the next client is served";
  }
  rig.engine.Reset();
}

// With MaxWorkers 2, two connections are served and a third, while they last, is closed as it arrives.
TEST(ServerInstaller, EachPortServesAtMostMaxWorkersConnections) {
  ServerRig rig;
  TZODAVEServerSettings settings = rig.Settings();
  settings.max_workers = 2;
  TZODAVEServerManager& manager = StartInstalledServer(rig, settings);
  for (TZODAVEServerSocket* port : {&manager.MainServer(), &manager.AdminServer()}) {
    SCOPED_TRACE(port == &manager.MainServer() ? "main port" : "admin port");
    wire_test::TestClient first(rig.engine, PortOf(*port));
    wire_test::TestClient second(rig.engine, PortOf(*port));
    ASSERT_TRUE(first.Call(kServedNowhere).ok());
    ASSERT_TRUE(second.Call(kServedNowhere).ok());
    loopback::Descriptor third(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback::Loopback(PortOf(*port));
    ASSERT_EQ(connect(third.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(DrainUntilClosed(third.get()), 0u) << "closed at once";
    EXPECT_TRUE(first.Call(kServedNowhere).ok()) << "the served connections stay";
    EXPECT_TRUE(second.Call(kServedNowhere).ok());
  }
  rig.engine.Reset();
}

TEST(ServerInstaller, EntriesWithoutAConnectionNameRequestZero) {
  ServerRig rig;
  StartInstalledServer(rig, rig.Settings());
  rig.engine.StopMainServer();
  rig.engine.StopAdminServer();
  const std::vector<TZODAVELogRecord> records = rig.log.Records();
  ASSERT_GE(records.size(), 4u) << "two starts and two stops at least";
  for (const TZODAVELogRecord& r : records) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(r.ClientSession, 0u);
    EXPECT_EQ(r.ClientThread, 0u);
    EXPECT_EQ(r.ClientRequest, 0);
    EXPECT_EQ(r.ClientRequestName, "REQUEST_CONNECTPARAMS");
  }
  rig.engine.Reset();
}

}  // namespace
}  // namespace orvelle::db
