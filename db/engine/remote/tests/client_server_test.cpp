// The remote client against the real server program: dbserver started as a process (ports 0 on 127.0.0.1, the
// administrator's password in its settings file), driven through engine sessions. The login (credentials right,
// rejected three times, missing), the session's settings sent only when they change, the logout, the
// administration (a user added and listed, long texts both ways plain and compressed, the settings' address lists
// read twice, a session number beyond the count), a local session's administration, a reconnect the user stops
// asking about, and a server killed under a logged-in session. What the client sent is read from its trace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "dbserver_run.h"
#include "session_rig.h"

namespace orvelle::db {
namespace {

using session_rig::SessionRig;
using session_rig::EngineErrorOf;
using session_rig::NameList;
using session_rig::Strings;
using server_test::Dbserver;
using server_test::kAdminPassword;

// A rig whose session uses a client the test holds (for LoggedIn, ChaosDisconnect and Disconnect).
struct ServerRig : SessionRig {
  // SessionRig is the base, so its session exists before the client member is built on it, and
  // both are ready when this body hands the client's address to the session.
  ServerRig(uint16_t port, const std::string& user, const std::string& password) : SessionRig(port, user, password) {
    session.SetRemoteCalls(&client);
  }
  // Runs before the client member is destroyed, so the session, which lives in the base and goes
  // last, is not left pointing at a dead client.
  ~ServerRig() { session.SetRemoteCalls(nullptr); }

  TZODAVERemoteClient client{session};
};

// The requests a session sent, by code, from its trace records.
struct SentRequests {
  // Requests sent earlier are not counted, so a test builds this before its Connect or Open. It
  // takes over the session's OnTrace, and the handler captures this object's address: it must not
  // be copied or moved while the session can still send.
  explicit SentRequests(TZODAVESessionManager& session) {
    session.RemoteConnection().Tracing = true;
    session.OnTrace = [this](const TZODAVETraceRecord& record) {
      if (record.EventType == 3) codes.push_back(record.RemoteRequestID);
    };
  }
  // Repeats count: a login tried three times leaves three REQUEST_LOGIN entries in codes.
  int Count(uint16_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
  std::vector<uint16_t> codes;
};

TEST(ClientServer, LoginWithCredentialsRejectionsAndNone) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);

  {
    SCOPED_TRACE("correct credentials: one login, OnLogin never asked");
    ServerRig rig(server.main_port(), "Admin", kAdminPassword);
    SentRequests sent(rig.session);
    int asked = 0;
    // The comma expression counts the call and then returns false, offering no credentials.
    rig.session.OnLogin = [&](std::string&, std::string&) { return ++asked, false; };
    rig.Open();
    EXPECT_TRUE(rig.client.LoggedIn());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(sent.Count(REQUEST_LOGIN), 1);
    EXPECT_NE(rig.session.RemoteID(), 0);
    rig.session.Logout();
  }
  {
    SCOPED_TRACE("three rejections: 11287, the credentials cleared, OnLogin asked before each retry");
    ServerRig rig(server.main_port(), "Admin", "falsch");
    SentRequests sent(rig.session);
    // Each entry is written before the handler fills in new values, so "/" means that user and
    // password both arrived empty. The first attempt uses "falsch", the next two "auch-falsch";
    // the handler runs after the first and second rejection but not after the third, which gives
    // two entries for three logins.
    std::vector<std::string> offered;  // What OnLogin found in its arguments.
    rig.session.OnLogin = [&](std::string& user, std::string& password) {
      offered.push_back(user + "/" + password);
      user = "Admin";
      password = "auch-falsch";
      return true;
    };
    // Connect stays outside the try block, so a connection that fails is not mistaken for a
    // rejected login.
    rig.session.Connect();
    try {
      rig.session.Login();
      ADD_FAILURE() << "logged in";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTEINVLOGIN);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"/", "/"})) << "cleared after each rejection";
    EXPECT_EQ(sent.Count(REQUEST_LOGIN), 3);
    // The third rejection clears the credentials too: what the handler supplied last does not stay
    // behind in the connection's settings.
    EXPECT_EQ(rig.session.RemoteConnection().UserName, "");
    EXPECT_EQ(rig.session.RemoteConnection().Password, "");
    EXPECT_FALSE(rig.session.Connected());
  }
  {
    SCOPED_TRACE("no credentials and no handler: a silent end after the disconnect");
    ServerRig rig(server.main_port(), "", "");
    SentRequests sent(rig.session);
    rig.session.Connect();
    // EAbort is not the engine error that rejected credentials raise. With nothing to send and
    // nobody to ask, the login ends before any REQUEST_LOGIN goes out.
    EXPECT_THROW(rig.session.Login(), rtl::EAbort);
    EXPECT_EQ(sent.Count(REQUEST_LOGIN), 0);
    EXPECT_FALSE(rig.session.Connected());
  }
  {
    SCOPED_TRACE("no password: OnLogin gives the credentials");
    // The user name alone is not enough: with an empty password OnLogin is asked, and it fills in
    // both values through its reference arguments.
    ServerRig rig(server.main_port(), "Admin", "");
    int asked = 0;
    rig.session.OnLogin = [&](std::string& user, std::string& password) {
      ++asked;
      user = "Admin";
      password = kAdminPassword;
      return true;
    };
    rig.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rig.client.LoggedIn());
    rig.session.Logout();
  }
}

TEST(ClientServer, SettingsAreSentWhenTheyChangeAndALogoutOnlyWhenLoggedIn) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  ServerRig rig(server.main_port(), "Admin", kAdminPassword);
  SentRequests sent(rig.session);
  rig.session.Connect();
  rig.session.Logout();  // Not logged in: nothing.
  EXPECT_EQ(sent.Count(REQUEST_LOGOUT), 0);
  // A logout without a login leaves the connection up, whereas the logout after a login further
  // down also closes it.
  EXPECT_TRUE(rig.session.Connected());
  rig.session.Login();
  rig.session.SetSessionParams();
  // One request for Login and SetSessionParams together.
  EXPECT_EQ(sent.Count(REQUEST_SESSIONPARAMS), 1);
  // Adding 50 gives a value that differs from the current one whatever the default is. The cast is
  // needed because the sum is an int.
  rig.session.SetLockWait(static_cast<uint16_t>(rig.session.LockWait() + 50));
  EXPECT_EQ(sent.Count(REQUEST_SESSIONPARAMS), 2) << "a changed LockWait is sent";
  rig.session.SetLockWait(rig.session.LockWait());
  EXPECT_EQ(sent.Count(REQUEST_SESSIONPARAMS), 2) << "the same value again sends nothing";
  rig.session.Logout();
  EXPECT_EQ(sent.Count(REQUEST_LOGOUT), 1);
  EXPECT_FALSE(rig.session.Connected());
  // The session is already logged out and disconnected here, so this call must neither send a
  // second logout nor reconnect to do so.
  rig.session.Logout();
  EXPECT_EQ(sent.Count(REQUEST_LOGOUT), 1);
}

TEST(ClientServer, AdministrationThroughTheAdministrationPort) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  ServerRig rig(server.admin_port(), "Admin", kAdminPassword);
  rig.session.SetIsEncrypted(true);  // The administration port takes enciphered connections only.
  rig.Open();
  TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();

  // The braces fill the user's password, description, a flag and the connection limit, in that
  // order.
  admin.AddRemoteUser("Carla", {"carla-1", "Versand", false, 4});
  rtl::StringList users;
  admin.GetRemoteUserNames(users);
  EXPECT_NE(users.IndexOf("Carla"), -1) << "users: " << ::testing::PrintToString(Strings(users));
  EXPECT_NE(users.IndexOf("Admin"), -1);
  EXPECT_EQ(EngineErrorOf([&] { admin.AddRemoteUser("Carla", {"carla-1", "Versand", false, 4}); }),
            ZODAVE_REMOTEDUPUSER);

  TZODAVEServerConfig config;
  rtl::StringList authorised;
  rtl::StringList blocked;
  // The current configuration is read first, so that the modify call below sends the server's own
  // values back apart from what the test changes.
  admin.GetRemoteConfig(config, authorised, blocked);
  config.TempDirectory = "";
  // The authorised list names the loopback address because the test opens another connection from
  // there after this change.
  admin.ModifyRemoteConfig(config, NameList({"127.0.0.1"}), NameList({"10.9.9.9", "10.9.9.10"}));
  // Emptied once, then filled by two reads without clearing in between: the two blocked addresses
  // therefore appear as four entries, the same pair twice in the same order.
  authorised.Clear();
  blocked.Clear();
  admin.GetRemoteConfig(config, authorised, blocked);
  admin.GetRemoteConfig(config, authorised, blocked);
  EXPECT_EQ(Strings(authorised), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"})) << "appended, not cleared";
  EXPECT_EQ(Strings(blocked), (std::vector<std::string>{"10.9.9.9", "10.9.9.10", "10.9.9.9", "10.9.9.10"}));

  ServerRig worker(server.main_port(), "Admin", kAdminPassword);  // The sessions listed are the main port's.
  worker.Open();
  const int32_t sessions = admin.GetRemoteSessionCount();
  // The administration session is logged in as well but is not counted, so the worker is the one
  // session expected.
  EXPECT_EQ(sessions, 1);
  TZODAVEServerSessionInfo info{.SessionID = 4711, .UserName = "unchanged"};
  // With a count of 1 this asks for number 6. The call reports false instead of raising an error,
  // and the preset 4711 and "unchanged" show that nothing was written.
  EXPECT_FALSE(admin.GetRemoteSessionInfo(sessions + 5, info));
  EXPECT_EQ(info.SessionID, 4711) << "outputs left alone";
  EXPECT_EQ(info.UserName, "unchanged");
  // Session numbers start at 1, so with a single session this is both the first and the last valid
  // one.
  EXPECT_TRUE(admin.GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "Admin");
  // Matching the ID matters because both rigs log in as Admin: the user name could not tell the
  // worker from the administration session.
  EXPECT_EQ(info.SessionID, worker.session.RemoteID());
  worker.session.Logout();
  rig.session.Logout();
}

// Long texts both ways through the server's decoder and encoder: plain and at compression 6 (enciphered, as the
// administration port demands).
TEST(ClientServer, AdministrationRoundTripsPlainAndCompressed) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  for (const uint8_t compression : {uint8_t{0}, uint8_t{6}}) {
    // Cast because a uint8_t would be printed as a character rather than as 0 or 6.
    SCOPED_TRACE(static_cast<int>(compression));
    ServerRig rig(server.admin_port(), "Admin", kAdminPassword);
    rig.session.SetIsEncrypted(true);
    rig.session.RemoteConnection().Compression = compression;
    rig.Open();
    TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
    // The server lives through both rounds and refuses a user name it already has, so the name
    // carries the compression level.
    const std::string name = "Nutzer" + std::to_string(compression);
    std::string description;
    // Stops at the first length of 5000 or more: ten pieces of 9 bytes, ninety of 10 and 365 of 11
    // make 5005 bytes. The running number keeps the pieces distinct, so a lost or swapped part
    // shows in the comparison.
    for (int i = 0; description.size() < 5000; ++i) description += "Zeile " + std::to_string(i) + ", ";
    admin.AddRemoteUser(name, {"pw-" + name, description, false, 7});
    TZODAVEServerUser user;
    admin.GetRemoteUser(name, user);
    EXPECT_EQ(user.UserPassword, "pw-" + name);
    EXPECT_EQ(user.UserDescription, description);
    EXPECT_EQ(user.MaxConnections, 7);
    rig.session.Logout();
  }
}

TEST(ClientServer, ALocalSessionsAdministrationSendsNothing) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  ServerRig rig(server.admin_port(), "Admin", kAdminPassword);
  // The client stays installed and a server is listening, so a request could go out; the session's
  // type alone has to hold it back. The rig is deliberately not opened.
  rig.session.SetIsRemote(false);
  SentRequests sent(rig.session);
  TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
  rtl::StringList names;
  names.Add("left over");
  admin.GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 0) << "cleared";
  names.Add("left over");
  admin.GetRemoteDatabaseNames(names);
  EXPECT_EQ(names.Count(), 0);
  TZODAVEServerSessionInfo info{.SessionID = 4711};
  EXPECT_FALSE(admin.GetRemoteSessionInfo(0, info));
  EXPECT_EQ(info.SessionID, 4711);
  EXPECT_EQ(admin.GetRemoteServerName(), "");
  EXPECT_EQ(admin.GetRemoteSessionCount(), 0);
  const TZODAVELogRecord record = admin.GetRemoteLogRecord(1);
  EXPECT_EQ(record.Text, "");
  EXPECT_EQ(record.ClientSession, 0u);
  // A call that would change the server returns quietly as well, without an error to tell the
  // caller that no user was added.
  admin.AddRemoteUser("Dora", {"dora-1", "", false, 1});
  // Checked after the last call, so it covers the reads and the write above.
  EXPECT_TRUE(sent.codes.empty());
  EXPECT_FALSE(rig.session.Connected());
}

TEST(ClientServer, AReconnectTheUserStopsAskingAboutAbortsUntilTheNextConnect) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  ServerRig rig(server.main_port(), "Admin", kAdminPassword);
  TZODAVERemoteClient& client = rig.client;
  int asked = 0;
  bool go_on = false;
  // The handler reads go_on by reference, so the test changes the answer later without installing
  // another handler. While it is false, the handler declines the reconnect and also asks not to be
  // consulted again.
  rig.session.OnReconnect = [&](bool& continue_connecting, bool& stop_asking) {
    ++asked;
    continue_connecting = go_on;
    stop_asking = !go_on;
  };
  rig.Open();
  TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
  EXPECT_EQ(admin.GetRemoteServerName(), "DBSRVR");

  client.ChaosDisconnect();
  EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteServerName(); }), ZODAVE_REMOTECOMMLOST);
  EXPECT_EQ(asked, 1);
  // The earlier stop_asking still holds: this drop fails with the same error, but the count stays
  // at 1 because the handler is not called.
  client.ChaosDisconnect();
  EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteServerName(); }), ZODAVE_REMOTECOMMLOST);
  EXPECT_EQ(asked, 1) << "not asked again";

  // A new connect asks again; this time the user goes on, and the request is answered on the resumed session.
  client.Disconnect();
  rig.Open();
  // Set after Open, which makes a new connection and does not consult OnReconnect. The final count
  // of 2 is thus the refusal at the first drop plus the consent at this one.
  go_on = true;
  client.ChaosDisconnect();
  EXPECT_EQ(admin.GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(asked, 2);
  rig.session.Logout();
}

TEST(ClientServer, AKilledServerEndsTheNextRequestWithoutAHang) {
  Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  // Two sessions, because the same loss ends in different errors: without an OnReconnect handler
  // the client tries to reconnect and reports the failed connect, while a handler that declines
  // makes it report the lost connection.
  ServerRig refused(server.main_port(), "Admin", kAdminPassword);
  ServerRig declined(server.main_port(), "Admin", kAdminPassword);
  declined.session.OnReconnect = [](bool& continue_connecting, bool&) { continue_connecting = false; };
  refused.Open();
  declined.Open();
  // An answered request before the kill shows that the session worked, so the later error comes
  // from the dead server.
  EXPECT_EQ(refused.session.RemoteAdministration().GetRemoteServerName(), "DBSRVR");

  server.process().Kill();
  // Waiting for the process to end makes sure that its port is closed before the next requests;
  // otherwise a reconnect might still reach it. A killed process yields -1 here.
  EXPECT_EQ(server.process().Wait(), -1);
  EXPECT_EQ(EngineErrorOf([&] { refused.session.RemoteAdministration().GetRemoteServerName(); }),
            ZODAVE_REMOTECONNECT)
      << "the reconnect is refused";
  EXPECT_EQ(EngineErrorOf([&] { declined.session.RemoteAdministration().GetRemoteServerName(); }),
            ZODAVE_REMOTECOMMLOST)
      << "OnReconnect declines";
  // Both ways of failing must leave the session disconnected, not half open.
  EXPECT_FALSE(refused.session.Connected());
  EXPECT_FALSE(declined.session.Connected());
}

}  // namespace
}  // namespace orvelle::db
