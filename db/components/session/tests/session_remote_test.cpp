// A remote session against a recording fake of its remote client: the activation (every connection setting, the
// traffic events bound and unbound, the login question and what it writes back), a failing login, and the
// administration forwarders with their conversions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/engine/component_types.h"
#include "db/components/session/database.h"
#include "db/components/engine/engine_error.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/session/session_remote.h"
#include "db/engine/session/trace_record.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using testing::TEngineFixture;

::testing::Environment* const session_remote_engine_environment = testing::RegisterEngineEnvironment();

// Joins the entries with commas and no spaces; an empty list gives an empty text, which the log
// lines below rely on.
std::string Join(const rtl::StringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) text += (i > 0 ? "," : "") + list[i];
  return text;
}

// What the fake saw, kept by the test (the fake itself goes with its engine session).
struct RemoteLog {
  std::vector<std::string> calls;  // One line per call, with its arguments.
  bool fail_login = false;         // Login raises ZODAVE_REMOTEINVLOGIN.
  int alive = 0;                   // Fakes in existence.
};

// The engine session's traffic events, as "1" (bound) or "0" per event, in the order login, send, receive, trace,
// timeout, reconnect, procedure progress.
std::string Bindings(const TZODAVESessionManager& s) {
  // For example "0111111" means that everything but the login event is bound.
  std::string text;
  for (const bool bound : {static_cast<bool>(s.OnLogin), static_cast<bool>(s.OnSend), static_cast<bool>(s.OnReceive),
                           static_cast<bool>(s.OnTrace), static_cast<bool>(s.OnTimeout),
                           static_cast<bool>(s.OnReconnect), static_cast<bool>(s.OnProcedureProgress)}) {
    text += bound ? "1" : "0";
  }
  return text;
}

// A remote client that answers from memory and writes every call into the test's log.
class RecordingRemoteClient final : public TZODAVESessionRemoteCalls, public TZODAVERemoteAdministration {
 public:
  // Keeps references to both objects, so the engine session and the log must outlive the client.
  // The count raised here and lowered in the destructor shows whether a closed session really let
  // its client go.
  RecordingRemoteClient(TZODAVESessionManager& session, RemoteLog& log) : session_(session), log_(log) {
    ++log_.alive;
  }
  ~RecordingRemoteClient() override {
    --log_.alive;
    // Reads the engine session's events while the client is being destroyed, so the log tells
    // whether they were unbound before that.
    log_.calls.push_back("gone, events " + Bindings(session_));
  }

  // --- Connection ---
  bool Connected() const override { return connected_; }
  bool LoggedIn() const override { return logged_in_; }
  void Connect() override {
    // Settings are read from the engine session at the time of the call, so the recorded line
    // shows what the component had passed on before it connected.
    const TZODAVERemoteConnection& c = session_.RemoteConnection();
    Record("Connect remote=" + Flag(session_.IsRemote()) + " encrypted=" + Flag(session_.IsEncrypted()) +
           " key=" + session_.EncryptPassword() + " compression=" + std::to_string(c.Compression) +
           " host=" + c.Host + " address=" + c.Address + " port=" + std::to_string(c.Port) +
           " service=" + c.Service + " trace=" + Flag(c.Tracing) + " user=" + c.UserName + " password=" +
           c.Password + " timeout=" + std::to_string(c.TimeOut) + " ping=" + Flag(c.Ping) +
           " interval=" + std::to_string(c.PingInterval) + " events " + Bindings(session_));
    connected_ = true;
  }
  void Login() override {
    // Copies, because DoLogin takes both texts by reference and the handler may change them.
    std::string user = session_.RemoteConnection().UserName;
    std::string password = session_.RemoteConnection().Password;
    // Runs the engine session's login event. The answer is false when the login should not go on,
    // as happens without a handler on the component.
    const bool go_on = session_.DoLogin(user, password);
    // The user is read from the session's settings again and not from the local copy, which shows
    // that the handler's answer was written back.
    Record("Login asked=" + Flag(go_on) + " user=" + session_.RemoteConnection().UserName +
           " events " + Bindings(session_));
    // Recorded first and raised afterwards, so a failed login leaves its line in the log too. A
    // rejected login and one that was not continued raise the same code.
    if (log_.fail_login || !go_on) session_.EngineManager().RaiseError(ZODAVE_REMOTEINVLOGIN);
    logged_in_ = true;
    // A recognisable number, which the component must report as its current remote ID.
    session_.SetRemoteID(77);
  }
  // Resets both states, so the client counts as neither connected nor logged in, whether or not
  // the login had succeeded.
  void Logout() noexcept override {
    Record("Logout events " + Bindings(session_));
    logged_in_ = false;
    connected_ = false;
  }
  void SetSessionParams() override { Record("SetSessionParams"); }
  void AddPassword(std::string_view password) override { Record("AddPassword " + std::string(password)); }
  void DeletePassword(std::string_view password) override { Record("DeletePassword " + std::string(password)); }
  void DeleteAllPasswords() override { Record("DeleteAllPasswords"); }
  // The name arrives as the component passed it on, with outer delimiters already removed:
  // "/Lager/" is recorded as Lager.
  TZODAVEDatabaseManager& OpenDatabase(std::string_view database_name, bool keep_shared_tables_open) override {
    Record("OpenDatabase " + std::string(database_name) + " keep=" + Flag(keep_shared_tables_open));
    // This is the remote half of opening a database, so the engine session is told to make no
    // remote call of its own for it.
    TZODAVEDatabaseManager& manager =
        session_.OpenDatabase(database_name, "", keep_shared_tables_open, /*no_remote_call=*/true);
    return manager;
  }
  void CloseDatabase(TZODAVEDatabaseManager& manager) noexcept override { Record("CloseDatabase " + manager.Name()); }
  // One object plays both roles, so connection calls and administration calls end up in one log in
  // the order they were made.
  TZODAVERemoteAdministration& Administration() override { return *this; }
  void RemoveAllRemoteMemoryTables() override { Record("RemoveAllRemoteMemoryTables"); }

  // --- Administration ---
  void GetRemoteUserNames(rtl::StringList& list) override { Names("GetRemoteUserNames", list); }
  void GetRemoteUser(std::string_view user_name, TZODAVEServerUser& user) override {
    Record("GetRemoteUser " + std::string(user_name));
    // The values differ in type or content, so a field handed to the wrong output parameter shows
    // in the result.
    user = {"pw", "Beschreibung", true, 4};
  }
  // The component passes single arguments; they arrive here gathered in a record, which is written
  // out again for the comparison.
  void AddRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) override {
    Record("AddRemoteUser " + std::string(user_name) + " " + User(user));
  }
  void ModifyRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) override {
    Record("ModifyRemoteUser " + std::string(user_name) + " " + User(user));
  }
  void ModifyRemoteUserPassword(std::string_view user_name, std::string_view password) override {
    Record("ModifyRemoteUserPassword " + std::string(user_name) + " " + std::string(password));
  }
  void DeleteRemoteUser(std::string_view user_name) override { Record("DeleteRemoteUser " + std::string(user_name)); }
  void GetRemoteDatabaseNames(rtl::StringList& list) override { Names("GetRemoteDatabaseNames", list); }
  void GetRemoteDatabase(std::string_view name, TZODAVEServerDatabase& database) override {
    Record("GetRemoteDatabase " + std::string(name));
    database = {"Lager", "/srv/lager"};
  }
  void AddRemoteDatabase(std::string_view name, const TZODAVEServerDatabase& database) override {
    // Name, description and path are recorded in this order, so a swap of the two texts on the way
    // would be seen.
    Record("AddRemoteDatabase " + std::string(name) + " " + database.DatabaseDescription + " " + database.ServerPath);
  }
  void ModifyRemoteDatabase(std::string_view name, const TZODAVEServerDatabase& database) override {
    Record("ModifyRemoteDatabase " + std::string(name) + " " + database.DatabaseDescription + " " +
           database.ServerPath);
  }
  void DeleteRemoteDatabase(std::string_view name) override { Record("DeleteRemoteDatabase " + std::string(name)); }
  void GetRemoteDatabaseUserNames(std::string_view name, rtl::StringList& list) override {
    Names("GetRemoteDatabaseUserNames " + std::string(name), list);
  }
  void GetRemoteDatabaseUser(std::string_view name, std::string_view user, uint32_t& rights) override {
    Record("GetRemoteDatabaseUser " + std::string(name) + " " + std::string(user));
    // The caller must end up with 0x405, that is 1 + 4 + 1024 = 1029, with the bits above bit 10
    // masked away.
    rights = 0xFFFFFC05u;  // Read, update and restore, and stray bits above bit 10.
  }
  void AddRemoteDatabaseUser(std::string_view name, std::string_view user, uint32_t rights) override {
    // The set of rights arrives as a bit mask and is written in decimal: read and restore give 1 +
    // 1024 = 1025.
    Record("AddRemoteDatabaseUser " + std::string(name) + " " + std::string(user) + " " + std::to_string(rights));
  }
  void ModifyRemoteDatabaseUser(std::string_view name, std::string_view user, uint32_t rights) override {
    // Insert and backup, for instance, give 2 + 512 = 514.
    Record("ModifyRemoteDatabaseUser " + std::string(name) + " " + std::string(user) + " " + std::to_string(rights));
  }
  void DeleteRemoteDatabaseUser(std::string_view name, std::string_view user) override {
    Record("DeleteRemoteDatabaseUser " + std::string(name) + " " + std::string(user));
  }
  void GetRemoteProcedureNames(rtl::StringList& list) override { Names("GetRemoteProcedureNames", list); }
  void GetRemoteProcedure(std::string_view name, std::string& description) override {
    Record("GetRemoteProcedure " + std::string(name));
    description = "Rechnet";
  }
  void AddRemoteProcedure(std::string_view name, std::string_view description) override {
    Record("AddRemoteProcedure " + std::string(name) + " " + std::string(description));
  }
  void ModifyRemoteProcedure(std::string_view name, std::string_view description) override {
    Record("ModifyRemoteProcedure " + std::string(name) + " " + std::string(description));
  }
  void DeleteRemoteProcedure(std::string_view name) override { Record("DeleteRemoteProcedure " + std::string(name)); }
  void GetRemoteProcedureUserNames(std::string_view name, rtl::StringList& list) override {
    Names("GetRemoteProcedureUserNames " + std::string(name), list);
  }
  void GetRemoteProcedureUser(std::string_view name, std::string_view user, uint32_t& rights) override {
    Record("GetRemoteProcedureUser " + std::string(name) + " " + std::string(user));
    // Masked down to the one right a procedure has, this leaves 0, so the caller must get an empty
    // set.
    rights = 0xFFFFFFFEu;  // Every bit but execute.
  }
  void AddRemoteProcedureUser(std::string_view name, std::string_view user, uint32_t rights) override {
    Record("AddRemoteProcedureUser " + std::string(name) + " " + std::string(user) + " " + std::to_string(rights));
  }
  void ModifyRemoteProcedureUser(std::string_view name, std::string_view user, uint32_t rights) override {
    // An empty set of rights is sent as 0 and not left out.
    Record("ModifyRemoteProcedureUser " + std::string(name) + " " + std::string(user) + " " +
           std::to_string(rights));
  }
  void DeleteRemoteProcedureUser(std::string_view name, std::string_view user) override {
    Record("DeleteRemoteProcedureUser " + std::string(name) + " " + std::string(user));
  }
  void GetRemoteEventNames(rtl::StringList& list) override { Names("GetRemoteEventNames", list); }
  void GetRemoteEvent(std::string_view name, TZODAVEServerEvent& event) override {
    Record("GetRemoteEvent " + std::string(name));
    // Day of month and day of week count from 1 here and from 0 in the component's types, so both
    // 1s must come back as 0. Of the days the first and the seventh are set; of the months just
    // the first, since the remaining elements default to false.
    event = TZODAVEServerEvent{.EventDescription = "Nachts",
                               .EventRunType = 2,
                               .EventStartDate = 1,
                               .EventEndDate = 2,
                               .EventStartTime = 0.25,
                               .EventEndTime = 0.5,
                               .EventInterval = 15,
                               .EventDays = {true, false, false, false, false, false, true},
                               .EventDayOfMonth = 1,
                               .EventDayOfWeek = 1,
                               .EventMonths = {true},
                               .EventLastRun = 3};
  }
  void AddRemoteEvent(std::string_view name, const TZODAVEServerEvent& event) override {
    Record("AddRemoteEvent " + std::string(name) + " " + Event(event));
  }
  void ModifyRemoteEvent(std::string_view name, const TZODAVEServerEvent& event) override {
    Record("ModifyRemoteEvent " + std::string(name) + " " + Event(event));
  }
  void DeleteRemoteEvent(std::string_view name) override { Record("DeleteRemoteEvent " + std::string(name)); }
  void GetRemoteConfig(TZODAVEServerConfig& config, rtl::StringList& authorized,
                       rtl::StringList& blocked) override {
    // Recorded before anything is added, so the line shows whether the caller's old entries were
    // cleared on the way.
    Record("GetRemoteConfig authorized=" + Join(authorized) + " blocked=" + Join(blocked));
    // The numbers all differ, so two settings exchanged on the way back would be noticed.
    config = {true, 10, 60, 30, 600, 5, "/srv/tmp"};
    authorized.Add("10.*");
    blocked.Add("192.168.*");
  }
  void ModifyRemoteConfig(const TZODAVEServerConfig& config, const rtl::StringList& authorized,
                          const rtl::StringList& blocked) override {
    // Both address lists are written after the settings; an empty one leaves nothing behind its
    // equals sign.
    Record("ModifyRemoteConfig deny=" + Flag(config.DenyLogins) + " " + std::to_string(config.MaxConnections) + " " +
           std::to_string(config.ConnectTimeout) + " " + std::to_string(config.DeadSessionInterval) + " " +
           std::to_string(config.DeadSessionExpires) + " " + std::to_string(config.MaxDeadSessions) + " " +
           config.TempDirectory + " authorized=" + Join(authorized) + " blocked=" + Join(blocked));
  }
  // The comma operator records the call first and then yields the value to return; the getters
  // below use the same form.
  int32_t GetRemoteLogCount() override { return Record("GetRemoteLogCount"), 3; }
  TZODAVELogRecord GetRemoteLogRecord(int32_t number) override {
    Record("GetRemoteLogRecord " + std::to_string(number));
    // Fields not listed keep their default values; the test looks at the text, the client user and
    // the event type.
    return TZODAVELogRecord{.DateTime = 2, .Category = 1, .EventType = 6, .Text = "Anmeldung", .ClientUser = "anna"};
  }
  void StartRemoteServer() override { Record("StartRemoteServer"); }
  void StopRemoteServer() override { Record("StopRemoteServer"); }
  std::string GetRemoteEngineVersion() override { return Record("GetRemoteEngineVersion"), "4.51 Build 1"; }
  double GetRemoteDateTime() override { return Record("GetRemoteDateTime"), 45000.5; }
  double GetRemoteUTCDateTime() override { return Record("GetRemoteUTCDateTime"), 45000.25; }
  // 2 to the power of 40 does not fit into 32 bits, so an up time cut to a 32-bit type on the way
  // would be noticed.
  int64_t GetRemoteUpTime() override { return Record("GetRemoteUpTime"), int64_t{1} << 40; }
  double GetRemoteMemoryUsage() override { return Record("GetRemoteMemoryUsage"), 12.5; }
  std::string GetRemoteServerName() override { return Record("GetRemoteServerName"), "DBSRVR"; }
  std::string GetRemoteServerDescription() override { return Record("GetRemoteServerDescription"), "Lager"; }
  std::string GetRemoteMainAddress() override { return Record("GetRemoteMainAddress"), "127.0.0.1"; }
  int32_t GetRemoteMainPort() override { return Record("GetRemoteMainPort"), 12005; }
  int32_t GetRemoteMainThreadCacheSize() override { return Record("GetRemoteMainThreadCacheSize"), 10; }
  std::string GetRemoteAdminAddress() override { return Record("GetRemoteAdminAddress"), "127.0.0.2"; }
  // One more than the main port, so that a mix-up of the main and the administration settings
  // shows.
  int32_t GetRemoteAdminPort() override { return Record("GetRemoteAdminPort"), 12006; }
  int32_t GetRemoteAdminThreadCacheSize() override { return Record("GetRemoteAdminThreadCacheSize"), 1; }
  int32_t GetRemoteSessionCount() override { return Record("GetRemoteSessionCount"), 2; }
  int32_t GetRemoteConnectedSessionCount() override { return Record("GetRemoteConnectedSessionCount"), 1; }
  bool GetRemoteSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) override {
    Record("GetRemoteSessionInfo " + std::to_string(session_num));
    // Position 0 is the one session that exists here. For another number the record stays
    // untouched and the answer is false.
    if (session_num != 0) return false;
    info = {42, 1.5, 2.5, "anna", "10.0.0.1", true, "10.0.0.2"};
    return true;
  }
  // Succeeds for 42 alone, the ID that GetRemoteSessionInfo reports, so the test sees the server's
  // answer come back as true.
  bool DisconnectRemoteSession(int32_t id) override {
    return Record("DisconnectRemoteSession " + std::to_string(id)), id == 42;
  }
  // The table of calls asks for 7 here, which covers the answer false.
  bool RemoveRemoteSession(int32_t id) override { return Record("RemoveRemoteSession " + std::to_string(id)), id == 42; }

 private:
  static std::string Flag(bool value) { return value ? "1" : "0"; }
  // The fields go into one line in a set order, so a changed or swapped value shows up as a
  // different text.
  static std::string User(const TZODAVEServerUser& u) {
    return u.UserPassword + " " + u.UserDescription + " " + Flag(u.IsAdministrator) + " " +
           std::to_string(u.MaxConnections);
  }
  static std::string Event(const TZODAVEServerEvent& e) {
    // One digit per day in array order: with just the second day set the text is 0100000.
    std::string days;
    for (const bool day : e.EventDays) days += Flag(day);
    std::string months;
    for (const bool month : e.EventMonths) months += Flag(month);
    return e.EventDescription + " run=" + std::to_string(e.EventRunType) + " " + std::to_string(e.EventInterval) +
           " days=" + days + " month-day=" + std::to_string(e.EventDayOfMonth) +
           " week-day=" + std::to_string(e.EventDayOfWeek) + " months=" + months;
  }
  // Records what a name-list call found in the list, then fills it.
  void Names(const std::string& call, rtl::StringList& list) {
    // Must come before the list is filled: "found=" with nothing behind it proves that the
    // component cleared the list before the call.
    Record(call + " found=" + Join(list));
    list.Add("eins");
    list.Add("zwei");
  }
  void Record(const std::string& line) { log_.calls.push_back(line); }

  TZODAVESessionManager& session_;  // The engine session this client serves (it owns the client).
  RemoteLog& log_;                  // The test's log (outlives the client).
  bool connected_ = false;
  bool logged_in_ = false;
};

// Gives a test a remote session named "Fern" that is not yet open, served by the recording client
// in place of a real connection.
class RemoteSessionTest : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    // Installed before the session is opened, since the engine asks this factory for the session's
    // client. It captures `this`, so it must not be used after the fixture is gone.
    Instance().Handle().SetRemoteClientFactory([this](TZODAVESessionManager& session) {
      return std::make_unique<RecordingRemoteClient>(session, log_);
    });
    session_ = std::make_unique<TZODAVESession>();
    session_->SetSessionName("Fern");
    // Makes the session go through a remote client when it opens; the type is set while it is
    // still inactive.
    session_->SetSessionType(stRemote);
  }
  void TearDown() override {
    // The session goes first, because closing it makes the client write its last lines into log_.
    session_.reset();
    TEngineFixture::TearDown();
    // Removes the factory, which refers to this fixture, so that a later test cannot run it.
    Instance().Handle().SetRemoteClientFactory(nullptr);
  }
  TZODAVESession& Session() { return *session_; }

  // Declared before session_ and so destroyed after it: a client that goes with the session can
  // still write here.
  RemoteLog log_;
  std::unique_ptr<TZODAVESession> session_;
};

TEST_F(RemoteSessionTest, ActivationSetsEveryRemoteSettingLogsInAndBindsTheEvents) {
  TZODAVESession& s = Session();
  // The settings are made before Open, because most of them are refused once the session is
  // active.
  s.SetRemoteEncryption(true);
  s.SetRemoteEncryptionPassword("schluessel");
  s.SetRemoteCompression(6);
  s.SetRemoteHost("db.example");
  s.SetRemoteAddress("127.0.0.2");
  s.SetRemotePort(15005);
  s.SetRemoteService("zodave");
  s.SetRemoteTrace(true);
  s.SetRemoteUser("anna");
  s.SetRemotePassword("pw");
  s.SetRemoteTimeout(120);
  s.SetRemotePing(false);
  s.SetRemotePingInterval(45);
  std::vector<std::string> events;
  // User and password come in by reference holding the configured values, and what the handler
  // leaves in them is used for the login.
  s.OnRemoteLogin = [&](TZODAVESession& sender, std::string& user, std::string& password, bool& go_on) {
    EXPECT_EQ(&sender, &s);
    // The login goes on unless the handler clears this flag.
    EXPECT_TRUE(go_on);
    events.push_back("login " + user + "/" + password);
    // Changes the user alone; the password must keep its configured value, which is checked
    // further down.
    user = "bert";
  };
  s.Open();
  ASSERT_TRUE(s.Active());
  // The order counts: the connection is made with all settings in place and no event bound, the
  // login runs with all seven bound, and the session parameters are sent after it.
  EXPECT_EQ(log_.calls,
            (std::vector<std::string>{
                "Connect remote=1 encrypted=1 key=schluessel compression=6 host=db.example address=127.0.0.2 "
                "port=15005 service=zodave trace=1 user=anna password=pw timeout=120 ping=0 interval=45 events 0000000",
                "Login asked=1 user=bert events 1111111", "SetSessionParams"}));
  // The question was asked once, with the values set on the component.
  EXPECT_EQ(events, std::vector<std::string>{"login anna/pw"});
  // The engine session is there because the session is active; the pointer is used unchecked.
  TZODAVESessionManager& engine = *s.EngineSession();
  EXPECT_EQ(Bindings(engine), "0111111");  // OnLogin is unbound again.
  // The user that logged in, which is the handler's answer and not the RemoteUser set before.
  EXPECT_EQ(s.CurrentRemoteUser(), "bert");
  EXPECT_EQ(engine.RemoteConnection().Password, "pw");
  EXPECT_EQ(s.CurrentRemoteID(), 77);
  EXPECT_EQ(s.CurrentServerUser(), "");  // Only inside an engine callback.

  // The engine session's events reach the session's handlers with the session as Sender.
  s.OnRemoteSendProgress = [&](TZODAVESession& sender, int32_t bytes, uint16_t percent) {
    // The events were bound before this handler was assigned. The component's own forwarders are
    // what is bound, and they look up the handler when an event comes, so it may be set at any
    // time.
    EXPECT_EQ(&sender, &s);
    events.push_back("send " + std::to_string(bytes) + " " + std::to_string(percent));
  };
  s.OnRemoteReceiveProgress = [&](TZODAVESession&, int32_t bytes, uint16_t percent) {
    events.push_back("receive " + std::to_string(bytes) + " " + std::to_string(percent));
  };
  // The engine raises its own trace record type; the handler gets the component's type with the
  // fields carried over.
  s.OnRemoteTrace = [&](TZODAVESession&, const TTraceRecord& trace) {
    events.push_back("trace " + std::to_string(static_cast<int>(trace.EventType)) + " " + trace.RemoteRequestName +
                     " " + std::to_string(trace.RemoteRequestSize));
  };
  // The answer is given through the reference and has to travel back to the engine.
  s.OnRemoteTimeout = [&](TZODAVESession&, bool& stay) { stay = false; };
  s.OnRemoteReconnect = [&](TZODAVESession&, bool& go_on, bool& stop) {
    go_on = false;
    stop = true;
  };
  // Status and percentage go to the handler, and its wish to abort goes back by reference.
  s.OnRemoteProcedureProgress = [&](TZODAVESession&, const std::string& status, uint16_t percent, bool& abort) {
    events.push_back("procedure " + status + " " + std::to_string(percent));
    abort = true;
  };
  // The engine's events are raised by hand, because the recording client causes no traffic.
  engine.DoSend(100, 50);
  engine.DoReceive(200, 100);
  engine.DoTrace(TZODAVETraceRecord{.EventType = 3, .RemoteRequestName = "REQUEST_LOGIN", .RemoteRequestSize = 9});
  // The flags start with the opposite of what the handlers answer, so an answer that got lost on
  // the way would leave the starting value and fail the checks.
  bool stay = true;
  engine.DoTimeout(stay);
  bool go_on = true;
  bool stop = false;
  engine.DoReconnect(go_on, stop);
  bool abort = false;
  engine.DoProcedureProgress("halb", 50, abort);
  EXPECT_FALSE(stay);
  EXPECT_FALSE(go_on);
  EXPECT_TRUE(stop);
  EXPECT_TRUE(abort);
  // Timeout and reconnect add nothing to this list, since their handlers just set flags.
  EXPECT_EQ(events, (std::vector<std::string>{"login anna/pw", "send 100 50", "receive 200 100",
                                              "trace 3 REQUEST_LOGIN 9", "procedure halb 50"}));

  // While active only the settings allowed at any time change.
  EXPECT_THROW(s.SetRemoteUser("carl"), data::EDatabaseError);
  // Allowed while active, and it has to reach the engine session at once instead of waiting for
  // the next Open.
  s.SetRemoteCompression(1);
  EXPECT_EQ(engine.RemoteConnection().Compression, 1);

  // Clears the lines of the activation, so that just the closing is compared.
  log_.calls.clear();
  s.Close();
  EXPECT_FALSE(s.Active());
  // The client must be gone together with its engine session.
  EXPECT_EQ(log_.alive, 0);
  // The events are still bound during the logout and are unbound before the client is destroyed.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"Logout events 0111111", "gone, events 0000000"}));
}

TEST_F(RemoteSessionTest, WithoutALoginHandlerTheLoginGivesUp) {
  try {
    // No OnRemoteLogin is assigned in this test, so nobody can answer the login question.
    Session().Open();
    ADD_FAILURE() << "the login went through";
  } catch (const EZODAVEEngineError& e) {
    // The client raises this code because the login was not to go on; the component lets it
    // through to the caller.
    EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTEINVLOGIN);
  }
  EXPECT_FALSE(Session().Active());
  // asked=0 although the engine's login event was bound: the component's forwarder answers no
  // without a handler. The size check avoids reading past the end of a shorter log.
  EXPECT_EQ(log_.calls.size() > 1 ? log_.calls[1] : "", "Login asked=0 user= events 1111111");
}

TEST_F(RemoteSessionTest, AFailingLoginLeavesTheSessionInactiveWithItsEngineSessionClosed) {
  TZODAVESession& s = Session();
  // Changes nothing, so the flag to go on stays true and the login is attempted with an empty
  // user.
  s.OnRemoteLogin = [](TZODAVESession&, std::string&, std::string&, bool&) {};
  // Makes the client raise after it has recorded the attempt.
  log_.fail_login = true;
  // The engine may not be initialised before the first session opens, so the count is asked for
  // only when it is and taken as 0 otherwise.
  const int sessions_before = Instance().Handle().Initialized() ? Instance().Handle().SessionCount() : 0;
  bool shut_down = false;
  s.OnShutdown = [&](TZODAVESession&) { shut_down = true; };
  try {
    s.Open();
    ADD_FAILURE() << "the login went through";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTEINVLOGIN);
  }
  EXPECT_FALSE(s.Active());
  // The shutdown event fires although the session never became active.
  EXPECT_TRUE(shut_down);
  EXPECT_EQ(log_.alive, 0);
  // The default session's engine session is the one left.
  EXPECT_EQ(Instance().Handle().SessionCount(), sessions_before + 1);
  // Stops the test if the number differs, because the lines below index up to 3. The session
  // parameters are not among the four, since they are sent after a successful login.
  ASSERT_EQ(log_.calls.size(), 4u);
  EXPECT_EQ(log_.calls[1], "Login asked=1 user= events 1111111");
  // The client is logged out even though its login failed, and the login event is unbound by then.
  EXPECT_EQ(log_.calls[2], "Logout events 0111111");
  // The remaining events were unbound before the client was destroyed, as on an ordinary Close.
  EXPECT_EQ(log_.calls[3], "gone, events 0000000");
}

TEST_F(RemoteSessionTest, EachAdministrationForwarderSendsItsArguments) {
  TZODAVESession& s = Session();
  // An empty handler is enough for the login to go through; without one it would be given up.
  s.OnRemoteLogin = [](TZODAVESession&, std::string&, std::string&, bool&) {};
  // Shared by the rows that ask for names, and therefore reset before each use.
  rtl::StringList list;
  // Prepares the list with a single old entry. If the component failed to clear it, the log would
  // read "found=alt".
  const auto stale = [&list]() -> rtl::StringList& {
    list.Clear();
    list.Add("alt");
    return list;
  };
  // The calls are stored as functions, so the same table can run twice: first with the session
  // inactive, then with it open.
  const struct {
    const char* name;
    std::function<std::string()> call;  // The call; what it returns to the caller, as text.
    std::string sent;                   // What reached the server.
    std::string returned;
  } rows[] = {
      {"user names", [&] { s.GetRemoteUserNames(stale()); return Join(list); }, "GetRemoteUserNames found=",
       "eins,zwei"},
      {"user",
       [&] {
         // Filled with an old value, so that an output parameter that is not written shows in the
         // result.
         std::string password = "x", description = "x";
         bool admin = false;
         uint16_t max = 0;
         s.GetRemoteUser("anna", password, description, admin, max);
         return password + " " + description + " " + (admin ? "1" : "0") + " " + std::to_string(max);
       },
       "GetRemoteUser anna", "pw Beschreibung 1 4"},
      {"add user", [&] { s.AddRemoteUser("anna", "pw", "Neu", true, 3); return std::string(); },
       "AddRemoteUser anna pw Neu 1 3", ""},
      {"modify user", [&] { s.ModifyRemoteUser("anna", "pw2", "Alt", false, 0); return std::string(); },
       "ModifyRemoteUser anna pw2 Alt 0 0", ""},
      {"user password", [&] { s.ModifyRemoteUserPassword("anna", "neu"); return std::string(); },
       "ModifyRemoteUserPassword anna neu", ""},
      {"delete user", [&] { s.DeleteRemoteUser("anna"); return std::string(); }, "DeleteRemoteUser anna", ""},
      {"database names", [&] { s.GetRemoteDatabaseNames(stale()); return Join(list); },
       "GetRemoteDatabaseNames found=", "eins,zwei"},
      {"database",
       [&] {
         std::string description, path;
         s.GetRemoteDatabase("Lager", description, path);
         // Description first and path second, the order of the output parameters.
         return description + " " + path;
       },
       "GetRemoteDatabase Lager", "Lager /srv/lager"},
      {"add database", [&] { s.AddRemoteDatabase("Lager", "Neu", "/srv/neu"); return std::string(); },
       "AddRemoteDatabase Lager Neu /srv/neu", ""},
      {"modify database", [&] { s.ModifyRemoteDatabase("Lager", "Alt", "/srv/alt"); return std::string(); },
       "ModifyRemoteDatabase Lager Alt /srv/alt", ""},
      {"delete database", [&] { s.DeleteRemoteDatabase("Lager"); return std::string(); },
       "DeleteRemoteDatabase Lager", ""},
      {"database user names", [&] { s.GetRemoteDatabaseUserNames("Lager", stale()); return Join(list); },
       "GetRemoteDatabaseUserNames Lager found=", "eins,zwei"},
      {"database user rights ignore stray bits",
       [&] {
         TDatabaseRights rights;
         s.GetRemoteDatabaseUser("Lager", "anna", rights);
         // The bits are shown as a number, here 1029, so a stray bit that got through would change
         // the text.
         return std::to_string(rights.Bits());
       },
       "GetRemoteDatabaseUser Lager anna", std::to_string(0x405)},
      {"add database user", [&] { s.AddRemoteDatabaseUser("Lager", "anna", {drRead, drRestore}); return std::string(); },
       "AddRemoteDatabaseUser Lager anna 1025", ""},
      {"modify database user",
       [&] { s.ModifyRemoteDatabaseUser("Lager", "anna", {drInsert, drBackup}); return std::string(); },
       "ModifyRemoteDatabaseUser Lager anna 514", ""},
      {"delete database user", [&] { s.DeleteRemoteDatabaseUser("Lager", "anna"); return std::string(); },
       "DeleteRemoteDatabaseUser Lager anna", ""},
      {"procedure names", [&] { s.GetRemoteProcedureNames(stale()); return Join(list); },
       "GetRemoteProcedureNames found=", "eins,zwei"},
      {"procedure",
       [&] {
         // An old text that the server's description has to replace.
         std::string description = "x";
         s.GetRemoteProcedure("Summe", description);
         return description;
       },
       "GetRemoteProcedure Summe", "Rechnet"},
      {"add procedure", [&] { s.AddRemoteProcedure("Summe", "Neu"); return std::string(); },
       "AddRemoteProcedure Summe Neu", ""},
      {"modify procedure", [&] { s.ModifyRemoteProcedure("Summe", "Alt"); return std::string(); },
       "ModifyRemoteProcedure Summe Alt", ""},
      {"delete procedure", [&] { s.DeleteRemoteProcedure("Summe"); return std::string(); },
       "DeleteRemoteProcedure Summe", ""},
      {"procedure user names", [&] { s.GetRemoteProcedureUserNames("Summe", stale()); return Join(list); },
       "GetRemoteProcedureUserNames Summe found=", "eins,zwei"},
      {"procedure user rights ignore stray bits",
       [&] {
         // Starts with the execute right set, so the 0 in the result proves that the old rights
         // are replaced and not added to.
         TProcedureRights rights{prExecute};
         s.GetRemoteProcedureUser("Summe", "anna", rights);
         return std::to_string(rights.Bits());
       },
       "GetRemoteProcedureUser Summe anna", "0"},
      {"add procedure user", [&] { s.AddRemoteProcedureUser("Summe", "anna", {prExecute}); return std::string(); },
       "AddRemoteProcedureUser Summe anna 1", ""},
      {"modify procedure user", [&] { s.ModifyRemoteProcedureUser("Summe", "anna", {}); return std::string(); },
       "ModifyRemoteProcedureUser Summe anna 0", ""},
      {"delete procedure user", [&] { s.DeleteRemoteProcedureUser("Summe", "anna"); return std::string(); },
       "DeleteRemoteProcedureUser Summe anna", ""},
      {"event names", [&] { s.GetRemoteEventNames(stale()); return Join(list); }, "GetRemoteEventNames found=",
       "eins,zwei"},
      {"event: day of month and week come back minus one",
       [&] {
         std::string description;
         // This and the two day values below start with something other than the expected answer,
         // so a value that was not written is noticed.
         TEventRunType run = rtOnce;
         rtl::TDateTime start_date = 0, end_date = 0, start_time = 0, end_time = 0, last_run = 0;
         uint16_t interval = 0;
         TEventDays days{};
         TEventDayOfMonth month_day = mdLastDayOfWeek;
         TEventDayOfWeek week_day = wdSaturday;
         TEventMonths months{};
         s.GetRemoteEvent("Nacht", description, run, start_date, end_date, start_time, end_time, interval, days,
                          month_day, week_day, months, last_run);
         // The server's 1 for both day values must read 0 here. The last day of the week and the
         // first month are picked out to show that the arrays keep their order.
         return description + " " + std::to_string(static_cast<int>(run)) + " " + std::to_string(interval) + " " +
                std::to_string(static_cast<int>(month_day)) + " " + std::to_string(static_cast<int>(week_day)) +
                " " + (days[6] ? "sat" : "-") + " " + (months[0] ? "jan" : "-") + " " +
                std::to_string(static_cast<int>(last_run));
       },
       "GetRemoteEvent Nacht", "Nachts 2 15 0 0 sat jan 3"},
      {"add event: day of month and week go plus one",
       [&] {
         // The component's 31st is element 30 and goes out as 31; Saturday is 6 and goes out as 7.
         // The second day and the third month are set, which gives 0100000 and 001000000000.
         s.AddRemoteEvent("Nacht", "Neu", rtWeekly, 1, 2, 0.1, 0.2, 30, {false, true}, md31st, wdSaturday,
                          {false, false, true});
         return std::string();
       },
       "AddRemoteEvent Nacht Neu run=3 30 days=0100000 month-day=31 week-day=7 months=001000000000", ""},
      {"modify event",
       [&] {
         // The first day of the week follows the 31 numbered days, so it is 31 in the component
         // and 32 on the way out; Sunday goes from 0 to 1. Empty braces leave every day and month
         // unset.
         s.ModifyRemoteEvent("Nacht", "Alt", rtMinute, 1, 2, 0.1, 0.2, 1, {}, mdFirstDayOfWeek, wdSunday, {});
         return std::string();
       },
       "ModifyRemoteEvent Nacht Alt run=5 1 days=0000000 month-day=32 week-day=1 months=000000000000", ""},
      {"delete event", [&] { s.DeleteRemoteEvent("Nacht"); return std::string(); }, "DeleteRemoteEvent Nacht", ""},
      {"configuration: both address lists cleared first",
       [&] {
         // Starts as false because the server answers true; the numbers start at 0 for the same
         // reason.
         bool deny = false;
         uint16_t max = 0, timeout = 0, interval = 0, expires = 0, dead = 0;
         std::string temp;
         rtl::StringList authorized;
         // An old entry in this list and in the next one, which must both be empty by the time the
         // server is asked.
         authorized.Add("alt");
         rtl::StringList blocked;
         blocked.Add("alt");
         // The lists come back holding just what the server added, so the old entries appear
         // neither in the log nor in the result.
         s.GetRemoteConfig(deny, max, timeout, interval, expires, dead, temp, authorized, blocked);
         return std::string(deny ? "1" : "0") + " " + std::to_string(max) + " " + std::to_string(timeout) + " " +
                std::to_string(interval) + " " + std::to_string(expires) + " " + std::to_string(dead) + " " + temp +
                " " + Join(authorized) + " " + Join(blocked);
       },
       "GetRemoteConfig authorized= blocked=", "1 10 60 30 600 5 /srv/tmp 10.* 192.168.*"},
      {"modify configuration",
       [&] {
         rtl::StringList authorized;
         authorized.Add("10.*");
         // Left empty on purpose: an empty list is sent as such.
         rtl::StringList blocked;
         s.ModifyRemoteConfig(false, 20, 90, 60, 0, 3, "/tmp/x", authorized, blocked);
         return std::string();
       },
       "ModifyRemoteConfig deny=0 20 90 60 0 3 /tmp/x authorized=10.* blocked=", ""},
      {"log count", [&] { return std::to_string(s.GetRemoteLogCount()); }, "GetRemoteLogCount", "3"},
      {"log record",
       [&] {
         const TLogRecord record = s.GetRemoteLogRecord(2);
         // The server's record is converted to the component's type; these three fields stand for
         // the conversion.
         return record.Text + " " + record.ClientUser + " " + std::to_string(record.EventType);
       },
       "GetRemoteLogRecord 2", "Anmeldung anna 6"},
      {"start server", [&] { s.StartRemoteServer(); return std::string(); }, "StartRemoteServer", ""},
      {"stop server", [&] { s.StopRemoteServer(); return std::string(); }, "StopRemoteServer", ""},
      {"engine version", [&] { return s.GetRemoteEngineVersion(); }, "GetRemoteEngineVersion", "4.51 Build 1"},
      {"date and time", [&] { return std::to_string(s.GetRemoteDateTime()); }, "GetRemoteDateTime",
       std::to_string(45000.5)},
      {"UTC date and time", [&] { return std::to_string(s.GetRemoteUTCDateTime()); }, "GetRemoteUTCDateTime",
       std::to_string(45000.25)},
      {"up time", [&] { return std::to_string(s.GetRemoteUpTime()); }, "GetRemoteUpTime",
       std::to_string(int64_t{1} << 40)},
      {"memory usage", [&] { return std::to_string(s.GetRemoteMemoryUsage()); }, "GetRemoteMemoryUsage",
       std::to_string(12.5)},
      {"server name", [&] { return s.GetRemoteServerName(); }, "GetRemoteServerName", "DBSRVR"},
      {"server description", [&] { return s.GetRemoteServerDescription(); }, "GetRemoteServerDescription", "Lager"},
      {"main address", [&] { return s.GetRemoteMainAddress(); }, "GetRemoteMainAddress", "127.0.0.1"},
      {"main port", [&] { return std::to_string(s.GetRemoteMainPort()); }, "GetRemoteMainPort", "12005"},
      {"main thread cache", [&] { return std::to_string(s.GetRemoteMainThreadCacheSize()); },
       "GetRemoteMainThreadCacheSize", "10"},
      {"admin address", [&] { return s.GetRemoteAdminAddress(); }, "GetRemoteAdminAddress", "127.0.0.2"},
      {"admin port", [&] { return std::to_string(s.GetRemoteAdminPort()); }, "GetRemoteAdminPort", "12006"},
      {"admin thread cache", [&] { return std::to_string(s.GetRemoteAdminThreadCacheSize()); },
       "GetRemoteAdminThreadCacheSize", "1"},
      {"session count", [&] { return std::to_string(s.GetRemoteSessionCount()); }, "GetRemoteSessionCount", "2"},
      {"connected session count", [&] { return std::to_string(s.GetRemoteConnectedSessionCount()); },
       "GetRemoteConnectedSessionCount", "1"},
      {"session info",
       [&] {
         // The values differ from the server's answer, so the result shows that they were written.
         int32_t id = 0;
         rtl::TDateTime created = 0, last = 0;
         std::string user, address, last_address;
         bool encrypted = false;
         const bool found = s.GetRemoteSessionInfo(0, id, created, last, user, address, encrypted, last_address);
         // The two addresses differ, so the current one and the last one cannot be confused
         // unnoticed.
         return std::string(found ? "1" : "0") + " " + std::to_string(id) + " " + user + " " + address + " " +
                (encrypted ? "1" : "0") + " " + last_address;
       },
       "GetRemoteSessionInfo 0", "1 42 anna 10.0.0.1 1 10.0.0.2"},
      {"session info of no session leaves the values",
       [&] {
         // This value and the "x" below must survive the call, since the server knows no session 5
         // and answers false.
         int32_t id = -1;
         rtl::TDateTime created = 0, last = 0;
         std::string user = "x", address, last_address;
         bool encrypted = false;
         const bool found = s.GetRemoteSessionInfo(5, id, created, last, user, address, encrypted, last_address);
         return std::string(found ? "1" : "0") + " " + std::to_string(id) + " " + user;
       },
       "GetRemoteSessionInfo 5", "0 -1 x"},
      {"disconnect session", [&] { return std::string(s.DisconnectRemoteSession(42) ? "1" : "0"); },
       "DisconnectRemoteSession 42", "1"},
      {"remove session", [&] { return std::string(s.RemoveRemoteSession(7) ? "1" : "0"); }, "RemoveRemoteSession 7",
       "0"},
      {"remove memory tables", [&] { s.RemoveAllRemoteMemoryTables(); return std::string(); },
       "RemoveAllRemoteMemoryTables", ""},
  };
  // Inactive, every one refuses before anything is sent.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Also holds for the calls that return a value: they raise instead of answering with a
    // default.
    EXPECT_THROW(row.call(), data::EDatabaseError);
  }
  // Not even a connection was attempted, so a forwarder does not open the session by itself.
  EXPECT_TRUE(log_.calls.empty());
  // The rows run a second time, now with a server to answer them.
  s.Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the lines of the activation or of the row before, so that the comparison below sees
    // one call.
    log_.calls.clear();
    // Has to run before the log is compared, because this call is what fills it.
    EXPECT_EQ(row.call(), row.returned);
    // Exactly one line is allowed, so an additional request to the server would fail the row.
    EXPECT_EQ(log_.calls, std::vector<std::string>{row.sent});
  }
}

TEST_F(RemoteSessionTest, PasswordsAndDatabasesOfARemoteSessionGoToTheServer) {
  TZODAVESession& s = Session();
  s.OnRemoteLogin = [](TZODAVESession&, std::string&, std::string&, bool&) {};
  s.Open();
  // The activation's lines are of no interest here.
  log_.calls.clear();
  // The session is active, so the password goes straight to the server.
  s.AddPassword("geheim");
  // On a remote session the name without its outer delimiters becomes the remote database, even
  // though it looks like a path, and the directory stays empty.
  TZODAVEDatabase& database = s.OpenDatabase("/Lager/");
  EXPECT_EQ(database.RemoteDatabase(), "Lager");
  EXPECT_EQ(database.Directory(), "");
  // The database is requested from the server as soon as it is opened, and keep=0 shows that
  // shared tables are not kept open unless that is asked for.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"AddPassword geheim", "OpenDatabase Lager keep=0"}));
}

}  // namespace
}  // namespace orvelle::db
