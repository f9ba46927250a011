// The main port of an installed server over 127.0.0.1, driven by a client that speaks the handshake as a remote
// client does: the handshake's refusals with their log entries and whether the connection stays, the dispatch by
// state, the session requests, and resuming a dead session from a new connection by handle and unique id (its
// databases, cursors and transaction intact, every cursor unsynched).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/sessions/session_table.h"
#include "db/server/tests/support/session_client.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;
using wire_test::SessionClient;

// Drives a server and its clients inside one process. Each test calls Start, which installs the
// server, fills its configuration and opens both ports; SessionClient objects then send requests
// to the main port. Outcomes are checked in up to three places: the reply code the client
// receives, the entry captured in rig_.log, and the server's own state, read through manager_ from
// its session table and configuration. Session state changes on the server's side, so tests that
// close or log out a connection poll until the table has caught up. The value below is what a
// client call yields when the connection closed without a reply.
constexpr uint16_t kMainPortNoReply = 0xFFFF;
constexpr auto kMain = TZODAVESessionKind::kMain;

// An open cursor on a new table "Items" (an integer ID, its primary index) of the database, as a cursor request
// will make one.
TZODAVECursor& NewOpenCursor(TZODAVEDatabaseManager& database) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("Items");
  // Exclusive use is set before the table is created, because CreateTable leaves this same cursor
  // open on it.
  cursor.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields(1);
  fields[0].FieldNum = 1;
  fields[0].FieldName = "ID";
  fields[0].DataType = kDataTypeInteger;
  TZODAVEIndexDefinitions indexes{};
  // Slot 0 describes the primary index, keyed on field 1, the FieldNum given above. The count
  // passed to CreateTable stays 0 although this slot is filled.
  indexes[0].IndexName = "ByID";
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = 1;
  cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, /*overwrite_existing=*/false, fields,
                     /*number_of_indexes=*/0, indexes, /*leave_open=*/true);
  return cursor;
}

// An installed server on both ports with the users Anna (at most 2 connections), Bob (at most 1) and the
// administrator, the databases Sales (Anna reads) and Secret (nobody), the procedures Report (Anna executes) and
// Hidden.
class MainPort : public ::testing::Test {
 protected:
  // Builds a server in a fixed order: settings are adjusted before Initialize takes them, and
  // users, databases, procedures and login limits are in place before either port opens, so no
  // client can meet a half-filled configuration. The function returns void because the ASSERT
  // macros need that. Both arguments may be left out; an empty adjust is skipped.
  void Start(const std::function<void(TZODAVEServerSettings&)>& adjust = {},
             const TZODAVELoginLimits& limits = {}) {
    TZODAVEServerSettings settings = rig_.Settings();
    if (adjust) adjust(settings);
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), settings);
    // The engine hands out its manager through a base type. The cast gives null if some other
    // manager is installed, and the assertion then stops Start before the pointer is used.
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    TZODAVEServerConfiguration& config = manager_->ServerConfiguration();
    ASSERT_TRUE(config.AddUser("Anna", {.UserPassword = "a", .MaxConnections = 2}));
    // The limit of 1 lets a single open login of Bob's use up his allowance, which the login test
    // relies on.
    ASSERT_TRUE(config.AddUser("Bob", {.UserPassword = "b", .MaxConnections = 1}));
    bool directory_error = false;
    ASSERT_TRUE(config.AddDatabase("Sales", {.ServerPath = rig_.dir.path()}, directory_error));
    ASSERT_TRUE(config.AddDatabase("Secret", {.ServerPath = rig_.dir.path()}, directory_error));
    // Anna's one database right. It decides what she is told later: Sales appears in her list of
    // names, while Secret stays hidden and its rights are refused to her.
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "Anna", kDatabaseRightRead));
    ASSERT_TRUE(config.AddProcedure("Report", ""));
    ASSERT_TRUE(config.AddProcedure("Hidden", ""));
    ASSERT_TRUE(config.AddProcedureUser("Report", "Anna", kProcedureRightExecute));
    manager_->SetLoginLimits(limits);
    rig_.engine.StartMainServer();
    rig_.engine.StartAdminServer();
  }
  // Runs after the clients local to a test are gone and while the log and the folder in rig_ still
  // exist.
  void TearDown() override { rig_.engine.Reset(); }

  // Reads the whole server record, lets the callback edit it and writes all of it back, so fields
  // the callback leaves alone keep their values. Changes last until the next call that alters
  // them; a test that varies one field per row has to set it back itself.
  void ModifyServer(const std::function<void(TZODAVEServerConfig&, rtl::StringList& blocked)>& change) {
    TZODAVEServerConfig server;
    rtl::StringList authorized, blocked;
    manager_->ServerConfiguration().GetServer(server, authorized, blocked);
    change(server, blocked);
    manager_->ServerConfiguration().ModifyServer(server, authorized, blocked);
  }

  // Asks the listening socket for its port on every call, so a client made after a restart reaches
  // the server that Start has just opened. Nothing is sent yet: the caller still has to connect
  // and log in.
  std::unique_ptr<SessionClient> NewClient() {
    return std::make_unique<SessionClient>(
        client_engine_, static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()), "wire");
  }
  // A connected client logged in as user.
  std::unique_ptr<SessionClient> LoggedIn(std::string_view user, std::string_view password) {
    auto client = NewClient();
    // EXPECT is used because ASSERT cannot appear in a function that returns a value; the client
    // is handed back even when a step failed.
    EXPECT_EQ(client->Connect().result, 0);
    EXPECT_EQ(client->Login(user, password), 0);
    return client;
  }

  // The last log entry of this type.
  TZODAVELogRecord LastOfType(TLogEventType type) {
    // With no matching entry an empty record is returned, so the caller's comparisons fail with a
    // readable message instead of back() being called on an empty list.
    const auto entries = rig_.log.OfType(type);
    return entries.empty() ? TZODAVELogRecord{} : entries.back();
  }

  ServerRig rig_;
  // The clients' own engine, separate from rig_.engine, so resetting the server leaves it alone.
  TZODAVEEngineManager client_engine_;
  // Null until Start has run, and assigned anew by each Start; not deleted here.
  TZODAVEServerManager* manager_ = nullptr;
};

// One connect attempt and its expected outcome. The defaults describe an accepted, unencrypted
// connect, so a row states just what differs from that, and the last row needs nothing but a name.
struct HandshakeRow {
  const char* name;
  std::function<void(TZODAVEServerSettings&)> settings = {};          // Host settings; may be empty.
  std::function<void(TZODAVEServerConfig&, rtl::StringList&)> config = {};  // Configuration; may be empty.
  // Major version times 10000 plus minor times 100: 4.51 is 45100, 3.99 is 39900 and 4.37 is
  // 43700.
  int64_t version = 45100;
  bool encrypted = false;
  uint16_t result = 0;
  TLogEventType event = leConnect;
  const char* text = "Connection accepted";
  bool stays_open = true;
};

TEST_F(MainPort, ConnectRefusalsAreLoggedAndLeaveNoSession) {
  // A row's settings take effect before the server starts, its config after the ports are open.
  // The second kind therefore also shows that a running server applies a changed configuration to
  // the next connect.
  const std::vector<HandshakeRow> rows = {
      {.name = "version 3.99", .version = 39900, .result = ZODAVE_REMOTEVERSION, .event = leVersionMismatch,
       .text = "Connection rejected, incorrect client version", .stays_open = false},
      {.name = "version 5.00", .version = 50000, .result = ZODAVE_REMOTEVERSION, .event = leVersionMismatch,
       .text = "Connection rejected, incorrect client version", .stays_open = false},
      {.name = "encryption required",
       .settings = [](TZODAVEServerSettings& s) { s.encrypted_only = true; },
       .result = ZODAVE_REMOTEENCRYPTREQ, .event = leEncryptionMismatch,
       .text = "Connection rejected, encrypted connection required", .stays_open = false},
      {.name = "blocked address",
       .config = [](TZODAVEServerConfig&, rtl::StringList& blocked) { blocked.Add("127.0.0.*"); },
       .result = ZODAVE_REMOTEADDRESSBLOCK, .event = leAddressBlock,
       .text = "Connection rejected, address is blocked", .stays_open = false},
      {.name = "max connections",
       .config = [](TZODAVEServerConfig& c, rtl::StringList&) { c.MaxConnections = 0; },
       .result = ZODAVE_REMOTEMAXCONNECT, .event = leMaxConnect,
       .text = "Connection rejected, max connections reached", .stays_open = false},
      {.name = "encrypted and accepted", .encrypted = true},
      {.name = "accepted"},
  };
  for (const HandshakeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a fresh server. The old one is stopped first, then the log is cleared so that
    // LastOfType cannot find an earlier row's entry, and the server files are deleted so that
    // Start adds its users and databases to an empty configuration. In the first round there is
    // nothing to delete, which remove() reports by returning false, not by throwing.
    rig_.engine.Reset();
    rig_.log.Clear();
    for (const char* file : {"server.scf", "server.scb"}) std::filesystem::remove(rig_.dir.File(file));
    Start(row.settings);
    if (row.config) ModifyServer(row.config);
    auto client = NewClient();
    const wire_test::ConnectReply reply = client->Connect(row.version, row.encrypted);
    EXPECT_EQ(reply.result, row.result);
    const TZODAVELogRecord entry = LastOfType(row.event);
    EXPECT_EQ(entry.Text, row.text);
    // Acceptance is logged as information and every refusal as a warning, so the category follows
    // from the result and needs no column in the table.
    EXPECT_EQ(entry.Category, static_cast<uint8_t>(row.result == 0 ? lcInformation : lcWarning));
    EXPECT_EQ(entry.ClientAddress, "127.0.0.1");
    EXPECT_EQ(entry.ClientVersion, row.version);
    // Any reply counts as an open connection, even an error code. In the accepted rows nobody has
    // logged in, so the request itself is refused, yet the refusal proves that the connection is
    // still there.
    EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME) != kMainPortNoReply, row.stays_open);
    EXPECT_EQ(manager_->Sessions().SessionCount(), row.result == 0 ? 1 : 0) << "a refused connect leaves none";
    if (row.result == 0) {
      // The handle in the reply and the one in the log must name the same session; the log holds
      // it unsigned, hence the cast.
      EXPECT_EQ(reply.session, static_cast<int32_t>(entry.ClientSession));
      EXPECT_EQ(reply.server_version, 45100);
      EXPECT_EQ(reply.build, 1);
      EXPECT_EQ(reply.edition, "ZUVADERAVUDARUD");
      // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
      EXPECT_EQ(reply.unique_id.size(), 38u);
    }
  }
}

TEST_F(MainPort, LoginRefusalsKeepTheConnection) {
  struct Row {
    const char* name;
    std::function<void(TZODAVEServerConfig&, rtl::StringList&)> config;
    const char* user;
    const char* password;
    uint16_t result;
    TLogEventType event;
    const char* text;
  };
  Start({}, {.failures = 10});  // More failed logins than the throttle's default five come from 127.0.0.1 here.
  // Holds Bob's only permitted connection for the whole test. If it were released before the loop,
  // the row for Bob's maximum would be accepted.
  auto holder = LoggedIn("Bob", "b");
  const Row rows[] = {
      {"logins denied", [](TZODAVEServerConfig& c, rtl::StringList&) { c.DenyLogins = true; }, "Anna", "a",
       ZODAVE_REMOTENOLOGIN, leLoginDenied, "Login denied"},
      {"wrong password", {}, "Anna", "b", ZODAVE_REMOTEINVLOGIN, leInvalidLogin, "Invalid login"},
      {"unknown user", {}, "Eve", "a", ZODAVE_REMOTEINVLOGIN, leInvalidLogin, "Invalid login"},
      {"the user's maximum connections", {}, "Bob", "b", ZODAVE_REMOTEMAXCONNECT, leMaxConnect,
       "Connection rejected, max user connections reached"},
      {"accepted", {}, "Anna", "a", 0, leLogin, "Login"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModifyServer([&](TZODAVEServerConfig& c, rtl::StringList& blocked) {
      // ModifyServer's changes persist, so without this line the first row's denial would also
      // refuse all the rows after it. The row's own change comes second and can set the flag
      // again.
      c.DenyLogins = false;
      if (row.config) row.config(c, blocked);
    });
    auto client = NewClient();
    ASSERT_EQ(client->Connect().result, 0);
    EXPECT_EQ(client->Login(row.user, row.password), row.result);
    const TZODAVELogRecord entry = LastOfType(row.event);
    EXPECT_EQ(entry.Text, row.text);
    // The name that was tried is logged even when no such user exists, as with Eve.
    EXPECT_EQ(entry.ClientUser, row.user);
    EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME), row.result == 0 ? 0 : ZODAVE_REMOTEINVREQUEST)
        << "the connection stays; only a logged-in session is served";
  }

  // Credentials blocks that break their bounds are invalid logins too, and the connection stays.
  auto client = NewClient();
  ASSERT_EQ(client->Connect().result, 0);
  const std::vector<uint8_t> good = client->CredentialsBlock("Anna", "a");
  // In turn: a valid block cut to 5 bytes, a valid block announced as 16 bytes, and 520 zero
  // bytes. With the four refused rows above that makes seven refusals, still below the ten
  // failures Start allowed, so the throttle does not stop the final login.
  EXPECT_EQ(client->LoginWithBlock(std::vector<uint8_t>(good.begin(), good.begin() + 5)), ZODAVE_REMOTEINVLOGIN);
  EXPECT_EQ(client->LoginWithBlock(good, /*announced_size=*/16), ZODAVE_REMOTEINVLOGIN);
  EXPECT_EQ(client->LoginWithBlock(std::vector<uint8_t>(520, 0)), ZODAVE_REMOTEINVLOGIN);
  EXPECT_EQ(client->Login("Anna", "a"), 0) << "still open; a later attempt passes";
}

TEST_F(MainPort, DispatchFollowsTheConnectionsState) {
  Start();
  auto client = NewClient();
  // Even a login is refused until the connect parameters have been exchanged. All eight refusals
  // go over one connection, which must survive them for the connect further down to work.
  const uint16_t before_connect[] = {REQUEST_LOGIN, REQUEST_SESSIONPARAMS, REQUEST_GETFILTEROPTIMIZELEVEL,
                                     REQUEST_CALLBACKRESPONSE, REQUEST_GETSERVERNAME, REQUEST_GETUSERNAMES,
                                     REQUEST_GETMAINTHREADCACHESIZE, REQUEST_OPENCURSOR};
  for (const uint16_t code : before_connect) {
    SCOPED_TRACE(code);
    EXPECT_EQ(client->Call(code), ZODAVE_REMOTEINVREQUEST);
  }
  // Send does not wait for an answer. If the server did reply to the ping, the next Call would
  // read that reply as its own and the comparison would fail.
  ASSERT_TRUE(client->Send(REQUEST_PING));
  EXPECT_EQ(client->Call(REQUEST_GETDATETIME), ZODAVE_REMOTEINVREQUEST) << "a ping gets no reply";

  ASSERT_EQ(client->Connect().result, 0);
  const uint16_t before_login[] = {REQUEST_SESSIONPARAMS, REQUEST_GETFILTEROPTIMIZELEVEL, REQUEST_CALLBACKRESPONSE,
                                   REQUEST_GETDBNAMES, REQUEST_GETSERVERNAME, REQUEST_GETDATETIME};
  for (const uint16_t code : before_login) {
    SCOPED_TRACE(code);
    EXPECT_EQ(client->Call(code), ZODAVE_REMOTEINVREQUEST);
  }
  ASSERT_TRUE(client->Send(REQUEST_PING));
  ASSERT_EQ(client->Login("Anna", "a"), 0) << "the first reply after the ping answers the login";

  // Refused on this port in every state, login or not, including a number that is no known
  // request. The server name asked for afterwards shows that six refusals in a row leave the
  // session usable.
  const uint16_t never[] = {REQUEST_GETFILTEROPTIMIZELEVEL, REQUEST_CALLBACKRESPONSE, REQUEST_GETUSERNAMES,
                            REQUEST_GETMAINTHREADCACHESIZE, REQUEST_GETADMINTHREADCACHESIZE, 9999};
  for (const uint16_t code : never) {
    SCOPED_TRACE(code);
    EXPECT_EQ(client->Call(code), ZODAVE_REMOTEINVREQUEST);
  }
  EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME), 0);

  // Sent without waiting, as a logout is answered by closing the connection.
  ASSERT_TRUE(client->Send(REQUEST_LOGOUT));
  EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME), kMainPortNoReply) << "the logout closes the connection";
  // The client can see the connection close before the server has finished with the session, so
  // the table is polled. The user's connection count is read after that.
  EXPECT_TRUE(loopback::WaitUntil([&] { return manager_->Sessions().SessionCount() == 0; }, "the session freed"));
  EXPECT_EQ(manager_->ServerConfiguration().Content().Users.find("Anna")->second.CurConnections, 0);
}

TEST_F(MainPort, SessionRequests) {
  Start();
  // Anna must log in first: the helper below looks her session up by handle 1.
  auto anna = LoggedIn("Anna", "a");
  auto admin = LoggedIn("Admin", "admin-pw");
  TZODAVEServerSessions& sessions = manager_->Sessions();
  // Lets a check look at the engine session behind Anna's connection. The session is locked while
  // look runs and unlocked afterwards, so each check sees settled values between two requests.
  const auto with_engine_session = [&](const std::function<void(TZODAVESessionManager&)>& look) {
    TZODAVEBaseSession* session = sessions.AcquireSession(kMain, 1, /*lock=*/true);
    ASSERT_NE(session, nullptr);
    look(static_cast<TZODAVEServerSession*>(session)->SessionManager());
    sessions.UnlockSession(*session);
  };

  ASSERT_EQ(anna->Call(REQUEST_SESSIONPARAMS,
                       [](TZODAVEFrameWriter& w) {
                         // The values are identified by position and width alone, so both must
                         // match what the server unpacks. The template argument fixes the width,
                         // since a bare literal would be an int. In order: buffer flush, strict
                         // change detection, 7 lock retries, a lock wait of 250, lock protocol 1,
                         // progress 5.
                         w.PackValue<uint8_t>(1);
                         w.PackValue<uint8_t>(1);
                         w.PackValue<uint8_t>(7);
                         w.PackValue<uint16_t>(250);
                         w.PackValue<uint8_t>(1);
                         w.PackValue<uint16_t>(5);
                       }),
            0);
  with_engine_session([](TZODAVESessionManager& s) {
    EXPECT_TRUE(s.ForceBufferFlush());
    EXPECT_TRUE(s.StrictChangeDetection());
    EXPECT_EQ(s.LockRetries(), 7);
    EXPECT_EQ(s.LockWait(), 250);
    EXPECT_EQ(s.LockProtocol(), 1);
    EXPECT_EQ(s.Progress(), 5);
  });

  // The string is captured by value because the returned packer runs later, when the parameter no
  // longer exists.
  const auto text = [](std::string value) { return [value](TZODAVEFrameWriter& w) { w.PackString(value); }; };
  ASSERT_EQ(anna->Call(REQUEST_ADDPASSWORD, text("Tresor")), 0);
  with_engine_session([](TZODAVESessionManager& s) { EXPECT_TRUE(s.CheckForPassword("Tresor")); });
  ASSERT_EQ(anna->Call(REQUEST_DELPASSWORD, text("Tresor")), 0);
  with_engine_session([](TZODAVESessionManager& s) { EXPECT_FALSE(s.CheckForPassword("Tresor")); });
  // Added again so that deleting all passwords has one to remove; otherwise the count would be 0
  // beforehand and the check would prove nothing.
  ASSERT_EQ(anna->Call(REQUEST_ADDPASSWORD, text("Tresor")), 0);
  ASSERT_EQ(anna->Call(REQUEST_DELALLPASSWORDS), 0);
  with_engine_session([](TZODAVESessionManager& s) { EXPECT_EQ(s.PasswordCount(), 0); });

  const auto two_texts = [](std::string a, std::string b) {
    return [a, b](TZODAVEFrameWriter& w) {
      w.PackString(a);
      w.PackString(b);
    };
  };
  // A session can change the password of its own user and no other. Names are compared without
  // regard to case: "anna" is accepted for Anna, and LoginUser then takes the new password.
  EXPECT_EQ(anna->Call(840, two_texts("Bob", "neu")), ZODAVE_REMOTENOUSER);
  EXPECT_EQ(admin->Call(840, two_texts("Anna", "neu")), ZODAVE_REMOTENOUSER) << "even for an administrator";
  EXPECT_EQ(anna->Call(840, two_texts("anna", "neu")), 0);
  EXPECT_TRUE(manager_->ServerConfiguration().LoginUser("Anna", "neu"));

  // Rights are told only to the user they belong to, administrators included. An unknown database
  // has its own code, whereas a database without rights for the caller, such as Secret, answers
  // like a foreign user.
  EXPECT_EQ(anna->Call(REQUEST_GETDBUSER, two_texts("Sales", "Bob")), ZODAVE_REMOTENODBUSER);
  EXPECT_EQ(admin->Call(REQUEST_GETDBUSER, two_texts("Sales", "Anna")), ZODAVE_REMOTENODBUSER);
  EXPECT_EQ(anna->Call(REQUEST_GETDBUSER, two_texts("Nowhere", "Anna")), ZODAVE_REMOTENODB);
  EXPECT_EQ(anna->Call(REQUEST_GETDBUSER, two_texts("Secret", "Anna")), ZODAVE_REMOTENODBUSER);
  ASSERT_EQ(anna->Call(REQUEST_GETDBUSER, two_texts("Sales", "Anna")), 0);
  // The rights come as an int32; 1 is the read right that Start granted.
  EXPECT_EQ(anna->Reply().UnpackValue<int32_t>(), 1);

  // Reads a count and then that many strings, each unpacked straight into a new list element. A
  // failed request gives an empty list, which no caller below expects, so it shows up as a
  // mismatch.
  const auto names = [](SessionClient& client, uint16_t code) {
    std::vector<std::string> list;
    if (client.Call(code) != 0) return list;
    const int32_t count = client.Reply().UnpackValue<int32_t>();
    for (int32_t i = 0; i < count; ++i) client.Reply().UnpackString(list.emplace_back());
    return list;
  };
  EXPECT_EQ(names(*anna, REQUEST_GETDBNAMES), std::vector<std::string>{"Sales"});
  EXPECT_EQ(names(*anna, REQUEST_GETPROCNAMES), std::vector<std::string>{"Report"});
  // The administrator sees every database without having been granted a right on any.
  EXPECT_EQ(names(*admin, REQUEST_GETDBNAMES), (std::vector<std::string>{"Sales", "Secret"}));

  std::string value;
  ASSERT_EQ(anna->Call(REQUEST_GETSERVERNAME), 0);
  anna->Reply().UnpackString(value);
  EXPECT_EQ(value, "TESTSRV");
  ASSERT_EQ(anna->Call(REQUEST_GETSERVERDESC), 0);
  anna->Reply().UnpackString(value);
  EXPECT_EQ(value, "Test server");
  for (const uint16_t code : {REQUEST_GETDATETIME, REQUEST_GETUTCDATETIME}) {
    ASSERT_EQ(anna->Call(code), 0);
    // The clock's value cannot be predicted, so the test sets just a lower bound.
    EXPECT_GT(anna->Reply().UnpackDouble(), 40000.0) << code;
  }
  EXPECT_EQ(anna->Call(REQUEST_DELALLMEMTABLES, text("")), ZODAVE_REMOTEINVREQUEST) << "not every client's tables";
  EXPECT_EQ(anna->Call(REQUEST_DELALLMEMTABLES, text("PC-1")), 0);
}

TEST_F(MainPort, DeadSessionIsResumedFromANewConnection) {
  Start();
  auto first = NewClient();
  // Kept for the whole test: its handle and unique id are the proof of identity needed to resume
  // the session.
  const wire_test::ConnectReply connected = first->Connect();
  ASSERT_EQ(connected.result, 0);
  ASSERT_EQ(first->Login("Anna", "a"), 0);
  TZODAVEServerSessions& sessions = manager_->Sessions();
  // Handles, not pointers, are carried across the break, because the resumed session must find the
  // same objects under the same numbers.
  int32_t database_handle = 0;
  int32_t memory_handle = 0;
  int32_t cursor_handle = 0;
  {
    // What the database and cursor requests will do, done in the session's engine session.
    TZODAVEBaseSession* session = sessions.AcquireSession(kMain, static_cast<uint32_t>(connected.session), true);
    ASSERT_NE(session, nullptr);
    auto& server_session = static_cast<TZODAVEServerSession&>(*session);
    database_handle = server_session.SessionManager().OpenDatabase("Sales", rig_.dir.path(), false).Handle();
    TZODAVEDatabaseManager& memory = server_session.SessionManager().OpenDatabase("Memory", "", false);
    memory_handle = memory.Handle();
    TZODAVECursor& cursor = NewOpenCursor(memory);
    cursor_handle = server_session.AddCursor(cursor);
    // Set to true so that the check after the reconnect can tell whether resuming the session
    // cleared it.
    cursor.SetServerSynched(true);
    memory.StartTransaction(/*no_remote_call=*/false, nullptr);
    sessions.UnlockSession(*session);
  }
  // Closing without a logout is what makes a session dead: it stays in the table (SessionCount 1)
  // but no longer counts as connected (ConnectedSessionCount 0). The wait gives the server time to
  // notice.
  first->Close();
  ASSERT_TRUE(loopback::WaitUntil([&] { return sessions.ConnectedSessionCount() == 0; }, "the session dead"));
  EXPECT_EQ(sessions.SessionCount(), 1);

  struct Attempt {
    const char* name;
    int64_t version;
    std::string unique_id;
    std::string process = "PC-1 4711";  // The session's own process text and thread unless stated.
    uint32_t thread = 7;
  };
  // Each row gets part of the identity wrong. The last two cover clients from before the unique
  // id: neither the right process and thread nor an entirely empty identity may open a session
  // that has a unique id.
  const Attempt refused[] = {
      {"another unique id", 45100, "{00000000-0000-0000-0000-000000000000}"},
      {"an empty unique id", 45100, ""},
      {"a 4.37 client with the session's process and thread (no unique id)", 43700, connected.unique_id},
      {"a 4.37 client with an empty identity", 43700, "", "", 0},
  };
  for (const Attempt& attempt : refused) {
    SCOPED_TRACE(attempt.name);
    // A refused reconnect closes its connection, so every attempt needs a client of its own.
    auto stranger = NewClient();
    EXPECT_EQ(stranger->Reconnect(connected.session, attempt.unique_id, attempt.version, false, attempt.process,
                                  attempt.thread),
              ZODAVE_REMOTECONNECT);
    const TZODAVELogRecord entry = LastOfType(leNoSession);
    EXPECT_EQ(entry.Text, "Re-connection rejected, session not found");
    EXPECT_EQ(entry.ClientSession, static_cast<uint32_t>(connected.session)) << "names the requested session";
    EXPECT_EQ(stranger->Call(REQUEST_GETSERVERNAME), kMainPortNoReply) << "closed";
  }

  auto second = NewClient();
  // The handle and the unique id suffice. Version 50000, which a first connect rejects, and a
  // different process text are both accepted, and the new text replaces the stored one, as checked
  // below.
  ASSERT_EQ(second->Reconnect(connected.session, connected.unique_id, /*version=*/50000, false, "PC-9 1"), 0)
      << "a reconnect does not look at the version";
  EXPECT_EQ(LastOfType(leReconnect).ClientUser, "Anna");
  EXPECT_EQ(second->Call(REQUEST_GETSERVERNAME), 0) << "logged in as before";
  TZODAVEBaseSession* session = sessions.AcquireSession(kMain, static_cast<uint32_t>(connected.session), true);
  ASSERT_NE(session, nullptr);
  auto& server_session = static_cast<TZODAVEServerSession&>(*session);
  EXPECT_NE(server_session.FindDatabase(database_handle), nullptr);
  TZODAVEDatabaseManager* memory = server_session.FindDatabase(memory_handle);
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(memory->InTransaction()) << "the transaction goes on";
  // The lookup returns a base type; the cast gives null both for an unknown handle and for an
  // object of another kind.
  auto* cursor = dynamic_cast<TZODAVECursor*>(server_session.FindCursor(cursor_handle));
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_FALSE(cursor->ServerSynched()) << "the next request's position is applied";
  // Ends the transaction opened before the break while the session is still locked.
  memory->RollbackTransaction(/*no_remote_call=*/false);
  EXPECT_EQ(session->UserProcess(), "PC-9 1");
  sessions.UnlockSession(*session);
  // The resumed session counts once: the lost connection was taken off and the new one added,
  // giving 1 and not 2.
  EXPECT_EQ(manager_->ServerConfiguration().Content().Users.find("Anna")->second.CurConnections, 1);
}

}  // namespace
}  // namespace orvelle::db
