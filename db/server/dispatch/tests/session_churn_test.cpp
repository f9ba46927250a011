// Many clients connect, log in, drop their connection and resume their session from a new one, while an
// administration connection lists and removes sessions and the dead-session sweep runs: every exchange ends with a
// well-framed reply or a closed connection, and once every client is gone no user holds a connection.
// ORVELLE_SESSION_CHURN_THREADS (default 8) and ORVELLE_SESSION_CHURN_ROUNDS (default 4) set the size; the issue's
// 50 threads: ORVELLE_SESSION_CHURN_THREADS=50.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/sessions/session_table.h"
#include "db/server/tests/support/session_client.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using wire_test::SessionClient;

// Runs three kinds of threads against one server: clients on the main port, an administrator on
// the other port, and a loop calling the dead-session sweep directly. They share two counters and
// a flag that ends the administrator and the sweep once the clients have been joined. Since a
// session may be removed at any moment, clients accept a missing reply (0xFFFF) at every step and
// count any other unexpected result. The final checks look at what is left on the server. The
// function below reads a size from the environment.
int FromEnvironment(const char* name, int default_value) {
  const char* value = std::getenv(name);
  // atoi gives 0 for text that does not start with a number, so an unset variable, "abc", 0 and -3
  // all give the default, while "50" gives 50.
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : default_value;
}

TEST(SessionChurn, ClientsAdministrationAndSweepTogether) {
  const int threads = FromEnvironment("ORVELLE_SESSION_CHURN_THREADS", 8);
  const int rounds = FromEnvironment("ORVELLE_SESSION_CHURN_ROUNDS", 4);
  test_support::ServerRig rig;
  TZODAVEServerSettings settings = rig.Settings();
  settings.main_thread_cache_size = 4;
  InstallDatabaseServer(rig.engine);
  rig.engine.Initialize(rig.dir.File("zodave.lck"), settings);
  auto* manager = dynamic_cast<TZODAVEServerManager*>(rig.engine.ServerManager());
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->ServerConfiguration().AddUser("Anna", {.UserPassword = "a", .MaxConnections = 1000}));
  TZODAVEServerConfig config;
  rtl::StringList authorized, blocked;
  manager->ServerConfiguration().GetServer(config, authorized, blocked);
  // Both limits of 1000 lie far above the default 8 threads, so a refusal for too many connections
  // would be a real failure and is counted as one.
  config.MaxConnections = 1000;
  config.MaxDeadSessions = 4;
  manager->ServerConfiguration().ModifyServer(config, authorized, blocked);
  rig.engine.StartMainServer();
  rig.engine.StartAdminServer();
  const auto main_port = static_cast<uint16_t>(manager->MainServer().SocketWrapper().LocalPort());
  const auto admin_port = static_cast<uint16_t>(manager->AdminServer().SocketWrapper().LocalPort());

  std::atomic<bool> clients_done{false};
  std::atomic<int> resumed{0};
  // Counts every result that is not expected, on any thread; checked once all threads have ended.
  std::atomic<int> unframed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    // The thread number is copied because the loop changes t while the thread runs; everything
    // else is shared by reference and outlives the threads, which are joined below.
    clients.emplace_back([&, t] {
      TZODAVEEngineManager engine;
      const std::string process = "PC-" + std::to_string(t) + " 1";
      for (int round = 0; round < rounds; ++round) {
        // Declared outside the block because its handle and unique id are needed after the first
        // client is gone.
        wire_test::ConnectReply connected;
        {
          SessionClient first(engine, main_port, "wire");
          // The administrator may close a connection at any step: no reply (0xFFFF) is then what is expected.
          connected = first.Connect(45100, false, process);
          if (connected.result == 0xFFFF) continue;
          // A refused connect passes its code on as the login result, so one check covers both
          // steps.
          const uint16_t login = connected.result == 0 ? first.Login("Anna", "a") : connected.result;
          if (login == 0xFFFF) continue;
          if (login != 0) {
            ++unframed;
            continue;
          }
        }  // The connection drops; the session stays dead unless someone removes it.
        SessionClient second(engine, main_port, "wire");
        const uint16_t result = second.Reconnect(connected.session, connected.unique_id);
        if (result == 0) {
          ++resumed;
          if (second.Call(REQUEST_GETSERVERNAME) == 0xFFFF) continue;  // Removed meanwhile: closed.
          // Even rounds log out and free their session; odd rounds just drop the connection and
          // leave a dead session for the sweep.
          if (round % 2 == 0) second.Send(REQUEST_LOGOUT);
        } else if (result != ZODAVE_REMOTECONNECT && result != 0xFFFF) {
          ++unframed;
        }
      }
    });
  }
  std::thread administration([&] {
    TZODAVEEngineManager engine;
    SessionClient admin(engine, admin_port, "wire");
    if (admin.Connect(45100, true).result != 0 || admin.Login("Admin", "admin-pw") != 0) {
      ++unframed;
      return;
    }
    for (int i = 0; !clients_done.load(); ++i) {
      if (admin.Call(REQUEST_GETSESSIONS) != 0) ++unframed;
      if (admin.Call(REQUEST_GETSESSIONINFO, [](TZODAVEFrameWriter& w) { w.PackValue<int32_t>(1); }) != 0) {
        ++unframed;
        continue;
      }
      // A first byte of 0 means there is no session to read about, so no id follows. Otherwise
      // every third pass acts on the session, and i % 2 alternates the two ways: 0 removes, 3
      // disconnects, 6 removes.
      if (admin.Reply().UnpackValue<uint8_t>() == 0 || i % 3 != 0) continue;
      const int32_t id = admin.Reply().UnpackValue<int32_t>();
      const uint16_t code = i % 2 == 0 ? REQUEST_REMOVESESSION : REQUEST_DISCONNECTSESSION;
      const uint16_t result = admin.Call(code, [id](TZODAVEFrameWriter& w) { w.PackValue<int32_t>(id); });
      // The session can end between the two requests, so success is not the sole accepted outcome.
      if (result != 0 && result != 10243) ++unframed;
    }
  });
  std::thread sweep([&] {
    while (!clients_done.load()) manager->Sessions().RemoveDeadSessions();
  });
  // The order matters: the other two threads loop until the flag is set, so joining them first
  // would never return. All joins come before the assertions, because leaving the test with a
  // joinable thread would terminate the program.
  for (std::thread& client : clients) client.join();
  clients_done.store(true);
  administration.join();
  sweep.join();

  EXPECT_EQ(unframed.load(), 0);
  // Printed but not checked, since it depends on how the threads interleave.
  std::printf("sessions resumed: %d of %d\n", resumed.load(), threads * rounds);
  TZODAVEServerSessions& sessions = manager->Sessions();
  ASSERT_TRUE(loopback::WaitUntil([&] { return sessions.ConnectedSessionCount() == 0; }, "every connection gone"));
  EXPECT_EQ(manager->ServerConfiguration().Content().Users.find("Anna")->second.CurConnections, 0)
      << "no connection of a user is left counted";
  // Sessions may have died after the sweep thread stopped, so one more sweep runs before the limit
  // of 4 is checked.
  manager->Sessions().RemoveDeadSessions();
  EXPECT_LE(sessions.SessionCount(), 4) << "the sweep keeps MaxDeadSessions";
  rig.engine.Reset();
}

}  // namespace
}  // namespace orvelle::db
