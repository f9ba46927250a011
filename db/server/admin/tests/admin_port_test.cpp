// The administration port of an installed server over 127.0.0.1, driven by a client that speaks the handshake as a
// remote administration does: the handshake's refusals (encryption always required, administrators only), then
// every administration request as one table of calls in order, each with its result code and its reply values,
// and the main-port sessions a busy or locked session leaves to the administrator.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/events/log_record_layout.h"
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

// Runs an installed server inside the test process and talks to both of its ports over loopback,
// judging it by result codes, reply items and log entries. The fixture starts the server, and each
// test then connects and logs in with clients of a second engine. The long table runs over one
// administration connection in order, so later rows depend on what earlier ones stored or deleted.
// The value below is what a call yields when no reply arrives; it proves a closed connection in
// some places and, by its absence, a surviving one in others.
constexpr uint16_t kNoReply = 0xFFFF;

class AdminPort : public ::testing::Test {
 protected:
  // The order matters: the log handlers are in place before the server is installed, and Anna
  // exists before a port opens. Admin is not added here, yet the user-names row of the long test
  // finds that account beside Anna. A fatal failure in this method makes the test library skip the
  // test body, so the tests use manager_ without checking it.
  void SetUp() override {
    rig_.engine.OnServerLogCount = [this](int32_t& count) { count = static_cast<int32_t>(rig_.log.Count()); };
    // The records are copied first, so the range check and the read see the same list even if
    // logging goes on meanwhile. A number below 0 or beyond the list leaves the caller's record as
    // it was.
    rig_.engine.OnServerLogRecord = [this](int32_t number, TZODAVELogRecord& record) {
      const auto records = rig_.log.Records();
      if (number >= 0 && static_cast<size_t>(number) < records.size()) record = records[static_cast<size_t>(number)];
    };
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), rig_.Settings());
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    // Anna is the ordinary user: the handshake test expects her to be refused on the
    // administration port, and the other tests log her in on the main port.
    ASSERT_TRUE(manager_->ServerConfiguration().AddUser("Anna", {.UserPassword = "a", .MaxConnections = 5}));
    rig_.engine.StartMainServer();
    rig_.engine.StartAdminServer();
  }
  // The engine is reset while the fixture's members still exist, because the log handlers hold
  // this and read rig_.log. The clients are locals of the test bodies and are already gone by
  // then.
  void TearDown() override { rig_.engine.Reset(); }

  // The port is asked of the listening socket, since the configured number is 0 and the system
  // picks a free one; the ports must therefore be started first. The client returned still has to
  // connect and log in.
  std::unique_ptr<SessionClient> Client(bool main = false) {
    TZODAVEServerSocket& port = main ? manager_->MainServer() : manager_->AdminServer();
    return std::make_unique<SessionClient>(client_engine_, static_cast<uint16_t>(port.SocketWrapper().LocalPort()),
                                           "wire");
  }
  // Reads the whole configuration, changes one flag and writes it back. Passing a fresh config or
  // empty lists to ModifyServer would replace the other settings and both lists as well.
  void ModifyDenyLogins(bool deny) {
    TZODAVEServerConfig config;
    rtl::StringList authorized, blocked;
    manager_->ServerConfiguration().GetServer(config, authorized, blocked);
    config.DenyLogins = deny;
    manager_->ServerConfiguration().ModifyServer(config, authorized, blocked);
  }
  // Gives the newest entry of the type. With no such entry it returns an empty text, so a
  // comparison fails with a readable message instead of calling back() on an empty vector.
  std::string LastText(TLogEventType type) {
    const auto entries = rig_.log.OfType(type);
    return entries.empty() ? std::string() : entries.back().Text;
  }

  ServerRig rig_;
  // The clients' own engine, separate from the server's in rig_. Declared after rig_, it is
  // destroyed before it.
  TZODAVEEngineManager client_engine_;
  // Borrowed from rig_.engine and set in SetUp; not to be used once the engine has been reset.
  TZODAVEServerManager* manager_ = nullptr;
};

TEST_F(AdminPort, HandshakeNeedsEncryptionAndAnAdministrator) {
  struct ConnectRow {
    const char* name;
    // The version times 10,000: 3.99 is 39900, and the accepted 45100 is 4.51.
    int64_t version;
    bool encrypted;
    uint16_t result;
    TLogEventType event;
    const char* text;
  };
  // Each refused row breaks one rule only: the plain row has an accepted version, and the version
  // rows are encrypted. They lie on either side of the accepted one, so both too old and too new
  // are covered.
  const ConnectRow connects[] = {
      {"plain", 45100, false, ZODAVE_REMOTEENCRYPTREQ, leEncryptionMismatch,
       "Admin connection rejected, encrypted connection required"},
      {"version 3.99", 39900, true, ZODAVE_REMOTEVERSION, leVersionMismatch,
       "Admin connection rejected, incorrect client version"},
      {"version 5.00", 50000, true, ZODAVE_REMOTEVERSION, leVersionMismatch,
       "Admin connection rejected, incorrect client version"},
      {"accepted", 45100, true, 0, leConnect, "Admin connection accepted"},
  };
  for (const ConnectRow& row : connects) {
    SCOPED_TRACE(row.name);
    // A new client for each row, because a refusal closes the connection.
    auto client = Client();
    EXPECT_EQ(client->Connect(row.version, row.encrypted).result, row.result);
    // Read without waiting, so the test relies on the entry being logged before the reply reaches
    // the client.
    EXPECT_EQ(LastText(row.event), row.text);
    // Compares two truth values: a reply must be missing exactly when the connection was refused.
    // On the accepted row nobody has logged in yet, so it matters that some reply comes, not which
    // code it carries.
    EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME) == kNoReply, row.result != 0) << "refusals close";
  }

  struct LoginRow {
    const char* name;
    const char* user;
    const char* password;
    uint16_t result;
    TLogEventType event;
    const char* text;
  };
  // Set before the first login, so that the administrator's success in the last row shows the flag
  // has no effect here.
  ModifyDenyLogins(true);
  // Anna's password is the right one, so her refusal can come only from her missing administrator
  // right. The log text is the same as for a wrong password; the result code tells the two apart.
  const LoginRow logins[] = {
      {"wrong password", "Admin", "x", ZODAVE_REMOTEINVLOGIN, leInvalidLogin, "Invalid admin login"},
      {"not an administrator", "Anna", "a", ZODAVE_REMOTENOTADMIN, leInvalidLogin, "Invalid admin login"},
      {"administrator, DenyLogins does not apply", "Admin", "admin-pw", 0, leLogin, "Admin login"},
  };
  // One connection serves all three rows: a refused login leaves it open for the next attempt.
  auto client = Client();
  ASSERT_EQ(client->Connect(45100, /*encrypted=*/true).result, 0);
  for (const LoginRow& row : logins) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(client->Login(row.user, row.password), row.result);
    EXPECT_EQ(LastText(row.event), row.text);
    EXPECT_EQ(rig_.log.OfType(row.event).back().ClientUser, row.user);
  }
  EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME), 0);
  EXPECT_EQ(manager_->Sessions().SessionCount(), 0) << "administration sessions are not main-port sessions";
  // Logout is sent without waiting for an answer; the missing reply to the next request shows that
  // the connection has ended.
  ASSERT_TRUE(client->Send(REQUEST_LOGOUT));
  EXPECT_EQ(client->Call(REQUEST_GETSERVERNAME), kNoReply);
  // With no reply to synchronise on, the log entry may come a little later than the client's last
  // call, so this check polls.
  EXPECT_TRUE(loopback::WaitUntil([&] { return LastText(leLogout) == "Admin logout"; }, "the logout logged"));
}

// One administration call: what is sent, the result, and what the reply must hold.
struct Call {
  const char* name;
  uint16_t code;
  // Writes the request's items in the order the server unpacks them.
  std::function<void(TZODAVEFrameWriter&)> pack;
  // Zero is success, so rows that expect it and check no reply leave it out.
  uint16_t result = 0;
  // Empty by default, and the loop tests it before calling. The rows that expect an error have
  // none.
  std::function<void(TZODAVEFrameReader&)> check = {};
};

// The texts are captured by value because the function runs later, when the table is worked
// through and the arguments are long gone. They are written one after another, with no count in
// front.
std::function<void(TZODAVEFrameWriter&)> Texts(std::vector<std::string> texts) {
  return [texts](TZODAVEFrameWriter& w) {
    for (const std::string& text : texts) w.PackString(text);
  };
}

// The order is the database or procedure, then the user pattern, then the rights as an int32.
std::function<void(TZODAVEFrameWriter&)> TextsAndRights(std::string a, std::string b, int32_t rights) {
  return [a, b, rights](TZODAVEFrameWriter& w) {
    w.PackString(a);
    w.PackString(b);
    w.PackValue<int32_t>(rights);
  };
}

// Serves both add and modify, which take the same items. The widths are spelled out because the
// conditional expression is an int and would otherwise not be packed as one byte. The maximum is
// always sent, as the administration client logs in with version 4.51, above the 4.09 from which
// it is expected.
std::function<void(TZODAVEFrameWriter&)> User(std::string name, std::string password, bool admin, uint16_t max) {
  return [=](TZODAVEFrameWriter& w) {
    w.PackString(name);
    w.PackString(password);
    w.PackString("Buchhaltung");
    w.PackValue<uint8_t>(admin ? 1 : 0);
    w.PackValue<uint16_t>(max);
  };
}

// Serves both add and modify. The four doubles differ from each other, so two swapped items would
// show up when the event is read back; the interval is a parameter so that a modification can be
// told from the first version.
std::function<void(TZODAVEFrameWriter&)> Event(std::string name, uint16_t interval) {
  return [=](TZODAVEFrameWriter& w) {
    w.PackString(name);
    w.PackString("Nachts");
    w.PackValue<uint8_t>(2);
    w.PackDouble(45000);
    w.PackDouble(46000);
    w.PackDouble(0.25);
    w.PackDouble(0.5);
    w.PackValue<uint16_t>(interval);
    // Sunday and Saturday, packed as a single item of 7 bytes.
    const uint8_t days[7] = {1, 0, 0, 0, 0, 0, 1};
    w.Pack(days, 7);
    w.PackValue<uint8_t>(0);
    w.PackValue<uint8_t>(1);
    // January to June and December; the uneven pattern lets the reader of the reply detect a
    // reversed order.
    const uint8_t months[12] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1};
    w.Pack(months, 12);
  };
}

std::function<void(TZODAVEFrameWriter&)> Int(int32_t value) {
  return [value](TZODAVEFrameWriter& w) { w.PackValue<int32_t>(value); };
}

// Reads the count and then that many texts, the layout lists have in replies; an empty list is
// just the count 0.
std::vector<std::string> ReadList(TZODAVEFrameReader& r) {
  std::vector<std::string> list(static_cast<size_t>(r.UnpackValue<int32_t>()));
  for (std::string& item : list) r.UnpackString(item);
  return list;
}

// Returns the text by value so that a check fits into one expression. Each call moves the reader
// on, so the order of the calls must follow the order of the reply.
std::string ReadText(TZODAVEFrameReader& r) {
  std::string text;
  r.UnpackString(text);
  return text;
}

TEST_F(AdminPort, EveryRequestAnswersAsSpecified) {
  const std::string stock = rig_.dir.File("stock");
  // Anna's main-port session must exist before the table starts and live through it: the session
  // rows count it, describe it, disconnect it and remove it.
  auto main_client = Client(/*main=*/true);
  ASSERT_EQ(main_client->Connect().result, 0);
  ASSERT_EQ(main_client->Login("Anna", "a"), 0);
  auto admin = Client();
  ASSERT_EQ(admin->Connect(45100, true).result, 0);
  ASSERT_EQ(admin->Login("Admin", "admin-pw"), 0);

  const auto none = [](TZODAVEFrameWriter&) {};
  // The order of the rows is part of the test. Repeated adds in another case ("carl", "STOCK",
  // "report", "backup") show that names are compared without regard to case. A blank pattern on
  // the unknown database "Nowhere" gives the pattern's error, while the pattern "x" gives the
  // database's, so the pattern is checked first. Stopping the main port comes after the session
  // rows, which need its session.
  const std::vector<Call> calls = {
      {"session parameters", REQUEST_SESSIONPARAMS, none},
      {"user names", REQUEST_GETUSERNAMES, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), (std::vector<std::string>{"Admin", "Anna"})); }},
      {"add user", REQUEST_ADDUSER, User("Carl", "c", false, 3)},
      {"add user again", REQUEST_ADDUSER, User("carl", "c", false, 3), ZODAVE_REMOTEDUPUSER},
      {"add a blank user", REQUEST_ADDUSER, User("", "c", false, 3), ZODAVE_REMOTEINVUSER},
      {"get user", REQUEST_GETUSER, Texts({"Carl"}), 0,
       [](TZODAVEFrameReader& r) {
         // The reply omits the name, which the client already knows, and starts with the password.
         // The values are those of the first add, as the row that modifies Carl follows later.
         EXPECT_EQ(ReadText(r), "c");
         EXPECT_EQ(ReadText(r), "Buchhaltung");
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 0);
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 3);
       }},
      {"modify user", REQUEST_MODIFYUSER, User("Carl", "c2", true, 4)},
      {"modify an unknown user", REQUEST_MODIFYUSER, User("Nobody", "x", false, 1), ZODAVE_REMOTENOUSER},
      {"delete an unknown user", REQUEST_DELETEUSER, Texts({"Nobody"}), ZODAVE_REMOTENOUSER},
      {"delete user", REQUEST_DELETEUSER, Texts({"Carl"})},
      {"add database", REQUEST_ADDDB, Texts({"Stock", "Lager", stock})},
      {"add memory", REQUEST_ADDDB, Texts({"memory", "", stock}), ZODAVE_REMOTEINVDB},
      {"add database again", REQUEST_ADDDB, Texts({"STOCK", "", stock}), ZODAVE_REMOTEDUPDB},
      {"get database", REQUEST_GETDB, Texts({"Stock"}), 0,
       [stock](TZODAVEFrameReader& r) {
         // The refused add of "STOCK" carried an empty description, so finding "Lager" also shows
         // that it changed nothing.
         EXPECT_EQ(ReadText(r), "Lager");
         EXPECT_EQ(ReadText(r), stock);
       }},
      {"modify an unknown database", REQUEST_MODIFYDB, Texts({"Nowhere", "", stock}), ZODAVE_REMOTENODB},
      {"database names", REQUEST_GETDBNAMES, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), std::vector<std::string>{"Stock"}); }},
      {"add database user", REQUEST_ADDDBUSER, TextsAndRights("Stock", "C*", 3)},
      {"add database user again", REQUEST_ADDDBUSER, TextsAndRights("Stock", "C*", 3), ZODAVE_REMOTEDUPDBUSER},
      {"add a blank database user pattern", REQUEST_ADDDBUSER, TextsAndRights("Nowhere", "", 3),
       ZODAVE_REMOTEINVDBUSER},
      {"add a user of an unknown database", REQUEST_ADDDBUSER, TextsAndRights("Nowhere", "x", 3),
       ZODAVE_REMOTENODB},
      {"get database user", REQUEST_GETDBUSER, Texts({"Stock", "C*"}), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 3); }},
      {"modify database user", REQUEST_MODIFYDBUSER, TextsAndRights("Stock", "C*", 7)},
      {"database user names", REQUEST_GETDBUSERNAMES, Texts({"Stock"}), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), std::vector<std::string>{"C*"}); }},
      {"delete database user", REQUEST_DELETEDBUSER, Texts({"Stock", "C*"})},
      {"get a deleted database user", REQUEST_GETDBUSER, Texts({"Stock", "C*"}), ZODAVE_REMOTENODBUSER},
      {"delete database", REQUEST_DELETEDB, Texts({"Stock"})},
      {"delete it again", REQUEST_DELETEDB, Texts({"Stock"}), ZODAVE_REMOTENODB},
      {"add procedure", REQUEST_ADDPROC, Texts({"Report", "Bericht"})},
      {"add procedure again", REQUEST_ADDPROC, Texts({"report", ""}), 11301},
      {"add a blank procedure", REQUEST_ADDPROC, Texts({"", ""}), 11299},
      {"get procedure", REQUEST_GETPROC, Texts({"Report"}), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadText(r), "Bericht"); }},
      {"modify an unknown procedure", REQUEST_MODIFYPROC, Texts({"Nowhere", ""}), 11300},
      {"add procedure user", REQUEST_ADDPROCUSER, TextsAndRights("Report", "*", 1)},
      {"add a blank procedure user pattern", REQUEST_ADDPROCUSER, TextsAndRights("Nowhere", "", 1), 11302},
      {"add procedure user again", REQUEST_ADDPROCUSER, TextsAndRights("Report", "*", 1), 11304},
      {"get procedure user", REQUEST_GETPROCUSER, Texts({"Report", "*"}), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 1); }},
      {"modify procedure user", REQUEST_MODIFYPROCUSER, TextsAndRights("Report", "*", 1)},
      {"procedure user names", REQUEST_GETPROCUSERNAMES, Texts({"Report"}), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), std::vector<std::string>{"*"}); }},
      {"procedure names", REQUEST_GETPROCNAMES, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), std::vector<std::string>{"Report"}); }},
      {"delete procedure user", REQUEST_DELETEPROCUSER, Texts({"Report", "*"})},
      {"get a deleted procedure user", REQUEST_GETPROCUSER, Texts({"Report", "*"}), 11303},
      {"delete procedure", REQUEST_DELETEPROC, Texts({"Report"})},
      {"add event", REQUEST_ADDEVENT, Event("Backup", 2)},
      {"add event again", REQUEST_ADDEVENT, Event("backup", 2), 11307},
      {"add a blank event", REQUEST_ADDEVENT, Event("", 2), 11305},
      {"modify event", REQUEST_MODIFYEVENT, Event("Backup", 3)},
      {"modify an unknown event", REQUEST_MODIFYEVENT, Event("Nowhere", 3), 11306},
      {"get event", REQUEST_GETEVENT, Texts({"Backup"}), 0,
       [](TZODAVEFrameReader& r) {
         EXPECT_EQ(ReadText(r), "Nachts");
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 2);
         EXPECT_EQ(r.UnpackDouble(), 45000);
         EXPECT_EQ(r.UnpackDouble(), 46000);
         EXPECT_EQ(r.UnpackDouble(), 0.25);
         EXPECT_EQ(r.UnpackDouble(), 0.5);
         // The event was added with 2 and modified with 3, so this value proves that the
         // modification was stored.
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 3);
         uint8_t days[7];
         EXPECT_EQ(r.Unpack(days, 7), 7);
         EXPECT_EQ(std::vector<uint8_t>(days, days + 7), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 1}));
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 0);
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 1);
         uint8_t months[12];
         EXPECT_EQ(r.Unpack(months, 12), 12);
         // Packs three months into one number: January 1, December 2, July 4. Sent in order, they
         // give 1 + 2 + 0 = 3; a reversed array would have June's 1 in July's place and give 7.
         EXPECT_EQ(months[0] + months[11] * 2 + months[6] * 4, 3) << "January first";
         // This last item exists only in the reply; the add and modify requests do not carry it.
         EXPECT_EQ(r.UnpackDouble(), 0) << "never run";
       }},
      {"event names", REQUEST_GETEVENTNAMES, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadList(r), std::vector<std::string>{"Backup"}); }},
      {"delete event", REQUEST_DELETEEVENT, Texts({"Backup"})},
      {"get a deleted event", REQUEST_GETEVENT, Texts({"Backup"}), 11306},
      {"modify configuration with a time-out of 30", REQUEST_MODIFYCONFIG,
       [](TZODAVEFrameWriter& w) {
         w.PackValue<uint8_t>(0);
         w.PackValue<uint16_t>(7);
         // The time-out, below the minimum on purpose; the next row expects 60 in this place.
         w.PackValue<uint16_t>(30);
         // The interval of the dead-session sweep in seconds, checked as 12,000 ms after the loop.
         w.PackValue<uint16_t>(12);
         w.PackValue<uint16_t>(600);
         w.PackValue<uint16_t>(9);
         w.PackString("");
         // Two lists follow, each a count and then its texts: one entry, "127.*", and then an
         // empty list, which is nothing but its count.
         w.PackValue<int32_t>(1);
         w.PackString("127.*");
         w.PackValue<int32_t>(0);
       }},
      {"configuration", REQUEST_GETCONFIG, none, 0,
       [](TZODAVEFrameReader& r) {
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 0);
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 7);
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 60) << "a time-out of 30 is stored as 60";
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 12);
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 600);
         EXPECT_EQ(r.UnpackValue<uint16_t>(), 9);
         // Read only to move on to the lists; the text itself is not compared.
         ReadText(r);
         EXPECT_EQ(ReadList(r), std::vector<std::string>{"127.*"});
         EXPECT_TRUE(ReadList(r).empty());
       }},
      {"log count", REQUEST_GETLOGCOUNT, none, 0, [](TZODAVEFrameReader& r) { EXPECT_GT(r.UnpackValue<int32_t>(), 0); }},
      {"log record", REQUEST_GETLOGRECORD, Int(0), 0,
       [](TZODAVEFrameReader& r) {
         // The record travels as raw bytes of fixed size, without a count. Number 0 is the oldest
         // entry the log handler serves, and the row before has shown that the log is not empty.
         std::vector<uint8_t> record(kLogRecordSize);
         EXPECT_EQ(r.Unpack(record.data(), record.size()), kLogRecordSize);
       }},
      {"server name", REQUEST_GETSERVERNAME, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadText(r), "TESTSRV"); }},
      {"server description", REQUEST_GETSERVERDESC, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadText(r), "Test server"); }},
      {"up time", REQUEST_GETUPTIME, none, 0, [](TZODAVEFrameReader& r) { EXPECT_GE(r.UnpackValue<int64_t>(), 0); }},
      {"memory usage", REQUEST_GETMEMORYUSAGE, none, 0, [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackDouble(), 0); }},
      {"main port", REQUEST_GETMAINPORT, none, 0, [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 0); }},
      {"admin port", REQUEST_GETADMINPORT, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 0); }},
      {"main address", REQUEST_GETMAINADDRESS, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadText(r), "127.0.0.1"); }},
      {"admin address", REQUEST_GETADMINADDRESS, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(ReadText(r), "127.0.0.1"); }},
      {"sessions", REQUEST_GETSESSIONS, none, 0, [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 1); }},
      {"connected sessions", REQUEST_GETCONNECTEDSESSIONS, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int32_t>(), 1); }},
      {"session info", REQUEST_GETSESSIONINFO, Int(1), 0,
       [](TZODAVEFrameReader& r) {
         // The byte 1 says that the session exists and its details follow. The 1 in the request is
         // a position within the session count, whereas removal takes the session number that the
         // connect reply gives.
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 1);
         EXPECT_GT(r.UnpackValue<int32_t>(), 0);
         EXPECT_GT(r.UnpackDouble(), 0);
         EXPECT_GT(r.UnpackDouble(), 0);
         EXPECT_EQ(ReadText(r), "Anna");
         EXPECT_EQ(ReadText(r), "127.0.0.1");
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 0);
         EXPECT_EQ(ReadText(r), "127.0.0.1");
       }},
      {"session info beyond the count", REQUEST_GETSESSIONINFO, Int(2), 0,
       [](TZODAVEFrameReader& r) {
         EXPECT_EQ(r.UnpackValue<uint8_t>(), 0);
         EXPECT_EQ(r.Remaining(), 0) << "only the byte 0";
       }},
      {"local time", REQUEST_GETDATETIME, none, 0, [](TZODAVEFrameReader& r) { EXPECT_GT(r.UnpackDouble(), 40000); }},
      {"UTC time", REQUEST_GETUTCDATETIME, none, 0, [](TZODAVEFrameReader& r) { EXPECT_GT(r.UnpackDouble(), 40000); }},
      {"main thread cache size", REQUEST_GETMAINTHREADCACHESIZE, none, ZODAVE_REMOTEINVREQUEST},
      {"admin thread cache size", REQUEST_GETADMINTHREADCACHESIZE, none, ZODAVE_REMOTEINVREQUEST},
      {"a main-port request", REQUEST_OPENCURSOR, none, ZODAVE_REMOTEINVREQUEST},
      {"callback response", REQUEST_CALLBACKRESPONSE, none, ZODAVE_REMOTEINVREQUEST},
      {"disconnect the main-port session", REQUEST_DISCONNECTSESSION, Int(1), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<uint8_t>(), 1); }},
      {"remove it", REQUEST_REMOVESESSION, Int(1), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<uint8_t>(), 1); }},
      {"remove an unknown session", REQUEST_REMOVESESSION, Int(1), 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<uint8_t>(), 0); }},
      {"stop the main port", REQUEST_STOPSERVER, none},
      {"up time while stopped", REQUEST_GETUPTIME, none, 0,
       [](TZODAVEFrameReader& r) { EXPECT_EQ(r.UnpackValue<int64_t>(), -1); }},
      {"start the main port", REQUEST_STARTSERVER, none},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    // Fatal, unlike the checks below: without a connection every later row would fail too and bury
    // the cause. A wrong code or value lets the table go on.
    ASSERT_NE(admin->Call(call.code, call.pack), kNoReply) << "the connection stays";
    EXPECT_EQ(admin->Frames().ReplyHeader().ResultCode, call.result);
    // The reply belongs to the call just made, so it is read before the next row sends another.
    if (call.check) call.check(admin->Reply());
  }
  // The 12 seconds sent by the configuration row, in milliseconds. The main port has been stopped
  // and started since, and the interval still holds.
  EXPECT_EQ(manager_->DeadSessionTimerInterval(), 12000u) << "the sweep re-armed with the new interval";
  // The main port is running again by now, but that does not revive the old connection.
  EXPECT_EQ(main_client->Call(REQUEST_GETSERVERNAME), kNoReply) << "the disconnected session's connection closed";
}

// A main-port session that stays locked beyond 2,000 ms cannot be removed: 10243, and the connection stays.
TEST_F(AdminPort, SessionThatStaysLockedGives10243) {
  auto main_client = Client(/*main=*/true);
  // The reply is kept for its session number, which both the lock below and the removal request
  // need.
  const wire_test::ConnectReply connected = main_client->Connect();
  ASSERT_EQ(connected.result, 0);
  ASSERT_EQ(main_client->Login("Anna", "a"), 0);
  TZODAVEServerSessions& sessions = manager_->Sessions();
  // The test plays the busy worker: it takes the session from the server's own table and holds it
  // locked, so the removal cannot get hold of it.
  TZODAVEBaseSession* session =
      sessions.AcquireSession(TZODAVESessionKind::kMain, static_cast<uint32_t>(connected.session), true);
  ASSERT_NE(session, nullptr);

  auto admin = Client();
  ASSERT_EQ(admin->Connect(45100, true).result, 0);
  ASSERT_EQ(admin->Login("Admin", "admin-pw"), 0);
  // Returns only after the server has given up waiting for the lock, so this call takes about two
  // seconds.
  EXPECT_EQ(admin->Call(REQUEST_REMOVESESSION, Int(connected.session)), 10243);
  // The removal failed, yet the client has lost its connection: closing it does not depend on
  // getting the lock.
  EXPECT_EQ(main_client->Call(REQUEST_GETSERVERNAME), kNoReply) << "the busy session's connection was cancelled";
  // Releases the lock taken above, before the fixture resets the engine that owns the session.
  sessions.UnlockSession(*session);
  EXPECT_EQ(admin->Call(REQUEST_GETSERVERNAME), 0) << "the administration connection stays";
}

}  // namespace
}  // namespace orvelle::db
