// The dataset components' session of remote type against the real server program: the engine instance installs the
// remote client itself, so a session component with the server's address and credentials opens, logs in without
// asking OnRemoteLogin, and administers the server; wrong credentials end its opening after three attempts, asking
// OnRemoteLogin before the second and the third; a local session component's administration sends nothing,
// clears the name lists and leaves the outputs of a session look-up alone.
#include <gtest/gtest.h>

#include <string>

#include "db/components/session/session.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/engine_error.h"
#include "platform/rtl/string_list.h"
#include "dbserver_run.h"

namespace orvelle::db {
namespace {

using server_test::Dbserver;
using server_test::kAdminPassword;
using testing::TEngineFixture;

::testing::Environment* const engine_environment = testing::RegisterEngineEnvironment();

class ClientComponent : public TEngineFixture {};

TEST_F(ClientComponent, ARemoteSessionComponentLogsInAndAdministersTheServer) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  TZODAVESession session;
  session.SetSessionName("Fern");
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemotePort(server.admin_port());
  session.SetRemoteEncryption(true);  // The administration port takes enciphered connections only.
  session.SetRemoteUser("Admin");
  session.SetRemotePassword(kAdminPassword);
  session.SetRemotePing(false);
  int asked = 0;
  session.OnRemoteLogin = [&](TZODAVESession&, std::string&, std::string&, bool&) { ++asked; };
  session.Open();
  ASSERT_TRUE(session.Active());
  EXPECT_EQ(asked, 0) << "the credentials were right";
  EXPECT_NE(session.CurrentRemoteID(), 0);

  session.AddRemoteUser("Emil", "emil-1", "Einkauf", false, 2);
  rtl::StringList users;
  users.Add("left over");
  session.GetRemoteUserNames(users);
  EXPECT_EQ(users.IndexOf("left over"), -1);
  EXPECT_NE(users.IndexOf("Emil"), -1);
  EXPECT_EQ(session.GetRemoteServerName(), "DBSRVR");
  session.Close();
  EXPECT_FALSE(session.Active());
}

TEST_F(ClientComponent, ThreeRejectedLoginsEndTheOpenWith11287) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  TZODAVESession session;
  session.SetSessionName("Falsch");
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemotePort(server.main_port());
  session.SetRemoteUser("Admin");
  session.SetRemotePassword("falsch");
  session.SetRemotePing(false);
  int asked = 0;
  session.OnRemoteLogin = [&](TZODAVESession&, std::string& user, std::string& password, bool& go_on) {
    ++asked;
    EXPECT_EQ(user + "/" + password, "/") << "cleared after the rejection";
    user = "Admin";
    password = "auch-falsch";
    go_on = true;
  };
  try {
    session.Open();
    ADD_FAILURE() << "opened";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTEINVLOGIN);
  }
  EXPECT_EQ(asked, 2) << "before the second and the third attempt";
  EXPECT_FALSE(session.Active());
}

TEST_F(ClientComponent, ALocalSessionComponentsAdministrationSendsNothing) {
  TZODAVESession session;
  session.SetSessionName("Lokal");
  session.SetSessionType(stLocal);
  session.SetRemotePort(1);  // Nothing listens there: a request would fail.
  session.Open();
  ASSERT_TRUE(session.Active());
  rtl::StringList names;
  names.Add("left over");
  session.GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 0) << "cleared";
  names.Add("left over");
  session.GetRemoteDatabaseNames(names);
  EXPECT_EQ(names.Count(), 0);
  int32_t id = 4711;
  rtl::TDateTime created = 1.5;
  rtl::TDateTime connected = 2.5;
  std::string user = "unchanged";
  std::string address = "unchanged";
  bool encrypted = true;
  std::string last = "unchanged";
  EXPECT_FALSE(session.GetRemoteSessionInfo(1, id, created, connected, user, address, encrypted, last));
  EXPECT_EQ(id, 4711);
  EXPECT_EQ(user, "unchanged");
  EXPECT_EQ(session.GetRemoteServerName(), "");
  EXPECT_EQ(session.GetRemoteSessionCount(), 0);
  EXPECT_FALSE(session.EngineSession()->Connected());
  session.Close();
}

}  // namespace
}  // namespace orvelle::db
