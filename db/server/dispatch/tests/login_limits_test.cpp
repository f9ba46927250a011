// The login limits of an installed server over 127.0.0.1, on both ports, with the test clock: failed logins from
// one address lock that address for the throttle's window while another address (127.0.0.2) logs in, and a
// connection that does not log in within the login time-out is closed, with or without its session, pings or not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/sessions/session_table.h"
#include "db/server/tests/support/session_client.h"
#include "platform/rtl/clock.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;
using wire_test::SessionClient;

constexpr uint16_t kLoginLimitsNoReply = 0xFFFF;
// A fixed local time for the test clock.
constexpr double kClockStart = 46000.5;

// An installed server on both ports with the user Anna and the administrator, the process clock fixed.
class LoginLimits : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetTestClock(kClockStart); }
  void TearDown() override {
    rig_.engine.Reset();
    rtl::ClearTestClock();
  }

  void Start(const TZODAVELoginLimits& limits) {
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), rig_.Settings());
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(manager_->ServerConfiguration().AddUser("Anna", {.UserPassword = "a", .MaxConnections = 10}));
    manager_->SetLoginLimits(limits);
    rig_.engine.StartMainServer();
    rig_.engine.StartAdminServer();
  }

  // A client of the port, connecting from local_address when one is given.
  std::unique_ptr<SessionClient> Client(bool admin, std::string_view local_address = {}) {
    TZODAVEServerSocket& port = admin ? manager_->AdminServer() : manager_->MainServer();
    return std::make_unique<SessionClient>(client_engine_, static_cast<uint16_t>(port.SocketWrapper().LocalPort()),
                                           "wire", local_address);
  }

  // The entries whose text is this one.
  std::vector<TZODAVELogRecord> WithText(std::string_view text) {
    std::vector<TZODAVELogRecord> found;
    for (const TZODAVELogRecord& record : rig_.log.Records()) {
      if (record.Text == text) found.push_back(record);
    }
    return found;
  }

  ServerRig rig_;
  TZODAVEEngineManager client_engine_;
  TZODAVEServerManager* manager_ = nullptr;
};

// One port's login as a client sends it.
struct PortRow {
  const char* name;
  bool admin;
  const char* user;
  const char* password;
};
const PortRow kPorts[] = {
    {"main port", false, "Anna", "a"},
    {"administration port", true, "Admin", "admin-pw"},
};

TEST_F(LoginLimits, FailedLoginsLockTheirAddressForTheWindow) {
  Start({.throttle_window = 2});
  for (const PortRow& port : kPorts) {
    SCOPED_TRACE(port.name);
    rig_.log.Clear();
    {
      auto guesser = Client(port.admin);
      ASSERT_EQ(guesser->Connect(45100, /*encrypted=*/port.admin).result, 0);
      for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(guesser->Login(port.user, "falsch"), ZODAVE_REMOTEINVLOGIN) << attempt;
      }
    }
    // From a new connection of the same address the right password is refused, its check never made.
    auto same_address = Client(port.admin);
    ASSERT_EQ(same_address->Connect(45100, port.admin).result, 0);
    EXPECT_EQ(same_address->Login(port.user, port.password), ZODAVE_REMOTEINVLOGIN);
    EXPECT_EQ(same_address->Login(port.user, port.password), ZODAVE_REMOTEINVLOGIN);
    const std::vector<TZODAVELogRecord> throttled = WithText("Login throttled");
    ASSERT_EQ(throttled.size(), 1u) << "logged once";
    EXPECT_EQ(throttled[0].Category, static_cast<uint8_t>(lcWarning));
    EXPECT_EQ(throttled[0].EventType, static_cast<uint8_t>(leInvalidLogin));
    EXPECT_EQ(throttled[0].ClientAddress, "127.0.0.1");

    auto other_address = Client(port.admin, "127.0.0.2");
    if (!other_address->Socket().Connected()) GTEST_SKIP() << "no connection from 127.0.0.2 on this machine";
    ASSERT_EQ(other_address->Connect(45100, port.admin).result, 0);
    EXPECT_EQ(other_address->Login(port.user, port.password), 0) << "another address is not affected";

    rtl::AdvanceTestClock(1999);
    EXPECT_EQ(same_address->Login(port.user, port.password), ZODAVE_REMOTEINVLOGIN) << "inside the window";
    rtl::AdvanceTestClock(1);
    EXPECT_EQ(same_address->Login(port.user, port.password), 0) << "the window has passed";
  }
}

TEST_F(LoginLimits, ConnectionsThatDoNotLogInInTimeAreClosed) {
  Start({});
  struct Row {
    const char* name;
    bool admin;
    bool connect;  // Sends a connect request (the connection then has a session).
  };
  const Row rows[] = {
      {"main port, with a session", false, true},
      {"main port, without a session", false, false},
      {"administration port, with a session", true, true},
      {"administration port, without a session", true, false},
  };
  std::vector<std::unique_ptr<SessionClient>> silent;
  for (const Row& row : rows) {
    auto& client = silent.emplace_back(Client(row.admin));
    if (row.connect) {
      ASSERT_EQ(client->Connect(45100, row.admin).result, 0) << row.name;
    } else {
      // A reply shows that a worker has taken the connection: its time runs from then, not from the client's connect.
      ASSERT_EQ(client->Call(REQUEST_GETSERVERNAME), ZODAVE_REMOTEINVREQUEST) << row.name;
    }
  }
  auto logged_in = Client(/*admin=*/false);
  ASSERT_EQ(logged_in->Connect().result, 0);
  ASSERT_EQ(logged_in->Login("Anna", "a"), 0);
  ASSERT_EQ(manager_->Sessions().SessionCount(), 2);

  rtl::AdvanceTestClock(59999);
  for (size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_TRUE(silent[i]->Send(REQUEST_PING));
    EXPECT_EQ(silent[i]->Call(REQUEST_GETSERVERNAME), ZODAVE_REMOTEINVREQUEST) << "open for the last millisecond";
  }
  rtl::AdvanceTestClock(1);
  for (size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(silent[i]->Call(REQUEST_GETSERVERNAME), kLoginLimitsNoReply) << "closed: the pings did not extend the time";
  }
  EXPECT_EQ(logged_in->Call(REQUEST_GETSERVERNAME), 0) << "a logged-in connection has no such limit";
  EXPECT_TRUE(loopback::WaitUntil([&] { return manager_->Sessions().SessionCount() == 1; },
                                  "the session that never logged in freed"));
  EXPECT_TRUE(rig_.log.WaitFor("Connection from 127.0.0.1 closed: not logged in within 60 s", silent.size()));
  for (const TZODAVELogRecord& entry : WithText("Connection from 127.0.0.1 closed: not logged in within 60 s")) {
    EXPECT_EQ(entry.Category, static_cast<uint8_t>(lcWarning));
  }
}

}  // namespace
}  // namespace orvelle::db
