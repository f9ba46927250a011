// The remote client as an engine session drives it, against the independent Python server (remote_peer.py), which
// checks every request field by field and answers with canned values: the handshake and login, the session's
// settings (a changed value sent once, the same value again not at all), passwords, the in-memory tables, a
// database opened twice with one request, its table names, table test, transactions, backup and restore with the
// server's progress and log callbacks, a close that fails on the server, a procedure call with one 3-byte BLOB, and
// every administration call; pings of an idle session; and what changes when the peer plays an older server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/os/system_info.h"
#include "peer_run.h"
#include "session_rig.h"

namespace orvelle::db {
namespace {

using session_rig::SessionRig;
using session_rig::EngineErrorOf;
using session_rig::NameList;
using session_rig::Strings;
using peer_test::PeerRun;
using peer_test::StepsOk;

// Each test starts the Python peer with a named scenario and a map of values, points a SessionRig
// at its port and makes the calls under test. Two things are checked: what the calls return, and
// the list of steps the peer reports at Finish. Steps are compared in order, so the order of the
// calls in a test body is part of the test, and a call added or moved needs the same change in the
// step list. The rig lives in an inner block, which ends its session before the peer's outcome is
// read.
const std::vector<std::string> kTables = {"Kunden", "Artikel"};
constexpr const char* kBackupName = "/srv/sicherung/tag1.bkp";

// The peer's values for a scenario: the credentials the rig logs in with, this computer's name.
std::map<std::string, std::string> PeerValues(std::map<std::string, std::string> more = {}) {
  // emplace leaves a key that is already there alone, so a test that passes its own "password" or
  // "computer" keeps it and these two are only defaults. Passing {"version", "41600"} gives a map
  // of three entries: that one and the two below.
  more.emplace("password", "geheim");
  more.emplace("computer", ComputerName());
  return more;
}

// A procedure parameter set of one BLOB input of 3 bytes.
TZODAVEParamSet OneBlobInput() {
  // The definition, the row of values and the list of BLOBs describe the same single parameter and
  // have to agree: one definition, and one entry in blobs. The content of the BLOB travels in
  // blobs, not in values.
  TZODAVEParamSet in;
  TZODAVEFieldDefinition definition;
  definition.FieldNum = 1;
  definition.FieldName = "Bild";
  definition.DataType = 3;
  definition.DataSize = 8;
  definition.Offset = 0;
  in.definitions.push_back(definition);
  in.values = {1, 3, 0, 0, 0, 0, 0, 0, 0};
  // The length is given explicitly, so the string has 3 bytes whatever they are; built from the
  // literal alone it would end at the first zero byte.
  in.blobs.push_back(std::string("\x01\x02\x03", 3));
  return in;
}

TEST(ClientSessionPeer, EverySessionAndDatabaseRequestPassesThePeer) {
  PeerRun peer("session", PeerValues({peer_test::BlowfishValue()}));
  ORVELLE_REQUIRE_PEER(peer);
  {
    // The rig is destroyed at the end of this block, before Finish is called below. The peer's
    // last expected step is the disconnect, so no session may still be holding the connection by
    // then.
    SessionRig rig(peer.port());
    TZODAVESessionManager& session = rig.session;
    // These settings are made before the login and cause no request of their own: the first
    // REQUEST_SESSIONPARAMS in the step list comes after REQUEST_LOGIN.
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    session.SetLockRetries(7);
    session.SetLockWait(250);
    session.SetLockProtocol(1);
    session.SetProgress(20);
    rig.Open();
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(session.RemoteID(), 7) << "the server's handle from the connect reply";
    // The login does not send the settings by itself, this call does. It accounts for the first of
    // the two REQUEST_SESSIONPARAMS steps and the change to 300 for the second; a third would mean
    // that the repeated 300 was sent too.
    session.SetSessionParams();
    session.SetLockWait(300);  // Sent: a changed value of a session that is logged in.
    session.SetLockWait(300);  // The same value again: nothing.

    session.AddPassword("tabellen-geheim");
    session.DeletePassword("tabellen-geheim");
    // This is sent although the one password added here has just been deleted: the step list
    // expects REQUEST_DELALLPASSWORDS after REQUEST_DELPASSWORD.
    session.DeleteAllPasswords();
    session.RemoveAllRemoteMemoryTables();

    // "Memory" opened twice: one request, one manager used twice.
    TZODAVEDatabaseManager& memory = session.OpenDatabase("Memory", "", /*keep_shared_tables_open=*/true);
    TZODAVEDatabaseManager& again = session.OpenDatabase("Memory", "", /*keep_shared_tables_open=*/true);
    // The addresses are compared because OpenDatabase returns a reference; equal values in two
    // separate managers would not show that the second open reused the first.
    EXPECT_EQ(&again, &memory);
    EXPECT_EQ(memory.UseCount(), 2);
    EXPECT_EQ(memory.RemoteID(), 21) << "the server's handle of the database";

    std::vector<std::pair<std::string, uint16_t>> steps;
    std::vector<std::string> log;
    // Both handlers copy the text into a string at once, because a string_view only borrows it.
    // They append to local vectors captured by reference, so these must exist for as long as a
    // call on this manager can report something.
    memory.OnSteppedProgress = [&](std::string_view step, uint16_t percent) { steps.emplace_back(step, percent); };
    memory.OnLog = [&](std::string_view line) { log.emplace_back(line); };

    rtl::StringList names;
    memory.ListTableNames(names);
    EXPECT_EQ(Strings(names), kTables);
    EXPECT_TRUE(memory.TableExists("Kunden", /*open_only=*/false, /*is_temporary=*/false));
    // Progress and log lines come in while the call is running, so both vectors are complete when
    // TableExists returns. They add no entry to the peer's step list, which names one step for the
    // whole call.
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, uint16_t>>{{"Kunden (data)", 40}}));
    EXPECT_EQ(log, std::vector<std::string>{"Kunden geprueft"});

    const NameList tables(kTables);
    // With a list the peer reports "REQUEST_STARTTRANS with two tables"; the nullptr of the second
    // transaction gives the plain "REQUEST_STARTTRANS". Each transaction is ended before the next
    // one starts, once by a commit and once by a rollback.
    memory.StartTransaction(/*no_remote_call=*/false, &tables);
    memory.CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, /*no_remote_call=*/false);
    memory.StartTransaction(/*no_remote_call=*/false, nullptr);
    memory.RollbackTransaction(/*no_remote_call=*/false);

    // The handlers only append. Without this, the {"Kunden (data)", 40} of the table test would
    // still stand in front of the backup's {"Kunden", 50} and the comparison would fail.
    steps.clear();
    log.clear();
    EXPECT_TRUE(memory.Backup(kBackupName, "Tagessicherung", 6, tables, /*send_progress=*/true, /*send_log=*/true));
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, uint16_t>>{{"Kunden", 50}}));
    EXPECT_EQ(log, std::vector<std::string>{"Sicherung von Kunden fertig"});
    std::string description;
    double written = 0;
    rtl::StringList backup_tables;
    EXPECT_TRUE(memory.BackupInfo(kBackupName, description, written, backup_tables));
    EXPECT_EQ(description, "Tagessicherung");
    // Comparing doubles for equality works here because the fraction is a half, which binary
    // floating point holds exactly. The other dates and times in these tests use halves, quarters
    // and eighths, so they compare exactly as well; a value such as 0.1 would be rounded.
    EXPECT_EQ(written, 46000.5);
    EXPECT_EQ(Strings(backup_tables), kTables);
    // Only the steps are cleared: the restore is called with send_log false, and the log is not
    // looked at again.
    steps.clear();
    EXPECT_TRUE(memory.Restore(kBackupName, NameList({"Kunden"}), /*send_progress=*/true, /*send_log=*/false));
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, uint16_t>>{{"Kunden", 100}}));

    // The first close only counts down; the second asks the server, whose refusal is dropped.
    session.CloseDatabase(memory);
    EXPECT_TRUE(session.HasOpenDirectories());
    EXPECT_EQ(memory.UseCount(), 1);
    session.CloseDatabase(memory);
    // The server has refused the close, yet the session no longer counts the database as open. The
    // references memory and again are therefore not used after this line.
    EXPECT_FALSE(session.HasOpenDirectories());

    TZODAVEParamSet out;
    session.CallRemoteProcedure("Inventur", OneBlobInput(), out);
    TZODAVEParamReader reader(out);
    // An assertion that ends the test, because the lines below read parameters 0 and 1 and must
    // not do so when fewer came back.
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.Definition(0).FieldName, "Anzahl");
    int32_t count = 0;
    // The reader hands out the raw bytes of the value. Copying four of them into an int32_t avoids
    // reading an integer through a pointer that may not be aligned for one.
    std::memcpy(&count, reader.Data(0), sizeof count);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(reader.Definition(1).FieldName, "Protokoll");
    // The index is the parameter's position, not a count of BLOBs: this BLOB is the second
    // parameter, after the integer, and so is read with 1.
    EXPECT_EQ(reader.Blob(1), "fert");

    session.Logout();
    EXPECT_FALSE(session.Connected());
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  // Three calls above must leave no trace in this list: the second SetLockWait(300), the second
  // OpenDatabase and the first CloseDatabase. A client that sent any of them would add a step and
  // fail the comparison.
  ORVELLE_EXPECT_PEER_STEPS(
      outcome,
      StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_SESSIONPARAMS", "REQUEST_SESSIONPARAMS",
               "REQUEST_ADDPASSWORD", "REQUEST_DELPASSWORD", "REQUEST_DELALLPASSWORDS", "REQUEST_DELALLMEMTABLES",
               "REQUEST_OPENDATADIR Memory", "REQUEST_GETTABLENAMES", "REQUEST_TABLEEXISTS",
               "REQUEST_STARTTRANS with two tables", "REQUEST_COMMITTRANS", "REQUEST_STARTTRANS",
               "REQUEST_ROLLBACKTRANS", "REQUEST_BACKUP", "REQUEST_BACKUPINFO", "REQUEST_RESTORE",
               "REQUEST_CLOSEDATADIR", "REQUEST_PROCEDURE", "REQUEST_LOGOUT", "disconnect"}));
}

// Pings keep an idle session alive: each is a request without parameters that waits for no reply, and the next
// request goes on the same connection.
TEST(ClientSessionPeer, PingsOfAnIdleSessionPassThePeer) {
  // The map is passed directly and not through PeerValues, so the peer is given the password but
  // no computer name.
  PeerRun peer("pings", {{"password", "geheim"}});
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.session.SetPingInterval(1);
    rig.session.SetPing(true);
    rig.Open();
    // Without this wait the next request could go out before any ping, and REQUEST_PING would be
    // missing between the login and REQUEST_GETSERVERNAME. If no ping is signalled, the test ends
    // here.
    ASSERT_TRUE(peer.WaitForSignal("pinged"));
    EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
    rig.session.Logout();
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_PING",
                                              "REQUEST_GETSERVERNAME", "REQUEST_LOGOUT", "disconnect"}));
}

// The scheduled event and the settings the peer's administration table holds.
TZODAVEServerEvent NightRun() {
  // This serves both as the record expected from the server and as the one sent by the add and
  // modify calls. EventLastRun is not set here; the reading test fills it in on its own copy.
  TZODAVEServerEvent event;
  event.EventDescription = "Nachtlauf";
  event.EventRunType = 2;
  event.EventStartDate = 46000.0;
  event.EventEndDate = 46365.0;
  event.EventStartTime = 0.125;
  event.EventEndTime = 0.25;
  event.EventInterval = 60;
  // The days alternate and the months change halfway, so a list shifted by one place would not
  // compare equal. A row of equal values would hide such a shift.
  event.EventDays = {true, false, true, false, true, false, true};
  event.EventDayOfMonth = 15;
  event.EventDayOfWeek = 2;
  event.EventMonths = {true, true, true, true, true, true, false, false, false, false, false, false};
  return event;
}

TZODAVEServerConfig PeerConfig() {
  // DenyLogins keeps its default, and the test compares it with that default. The same record is
  // later sent back with ModifyRemoteConfig, so a changed value has to be changed in the peer's
  // scenario for both directions.
  TZODAVEServerConfig config;
  config.MaxConnections = 64;
  config.ConnectTimeout = 300;
  config.DeadSessionInterval = 30;
  config.DeadSessionExpires = 600;
  config.MaxDeadSessions = 16;
  config.TempDirectory = "/tmp/server";
  return config;
}

TEST(ClientSessionPeer, EveryAdministrationCallPassesThePeer) {
  PeerRun peer("admin", PeerValues());
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.Open();
    TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
    rtl::StringList list;

    admin.GetRemoteUserNames(list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"Admin", "Anna"}));
    TZODAVEServerUser anna;
    admin.GetRemoteUser("Anna", anna);
    EXPECT_EQ(anna.UserPassword, "anna-1");
    EXPECT_EQ(anna.UserDescription, "Buchhaltung");
    EXPECT_FALSE(anna.IsAdministrator);
    EXPECT_EQ(anna.MaxConnections, 5);
    // The members are filled by position. Swapping two of the same type in the struct, such as the
    // two strings, would still compile and would send the values in the wrong fields.
    const TZODAVEServerUser bert{"bert-1", "Lager", true, 3};
    admin.AddRemoteUser("Bert", bert);
    admin.ModifyRemoteUser("Bert", bert);
    // The peer reports this call as "own password" and not under a request name, so the step list
    // below has that text between REQUEST_MODIFYUSER and REQUEST_DELETEUSER.
    admin.ModifyRemoteUserPassword("Anna", "anna-2");
    admin.DeleteRemoteUser("Bert");

    // The same list is used for every query of names. Clearing it first keeps names of the
    // previous answer, here "Admin" and "Anna", out of the next comparison.
    list.Clear();
    admin.GetRemoteDatabaseNames(list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"Lager", "Sales"}));
    TZODAVEServerDatabase sales;
    admin.GetRemoteDatabase("Sales", sales);
    EXPECT_EQ(sales.DatabaseDescription, "Umsatz");
    EXPECT_EQ(sales.ServerPath, "/srv/sales");
    const TZODAVEServerDatabase lager{"Lagerbestand", "/srv/lager"};
    admin.AddRemoteDatabase("Lager", lager);
    admin.ModifyRemoteDatabase("Lager", lager);
    admin.DeleteRemoteDatabase("Lager");
    list.Clear();
    admin.GetRemoteDatabaseUserNames("Sales", list);
    EXPECT_EQ(Strings(list), std::vector<std::string>{"Anna"});
    uint32_t rights = 0;
    admin.GetRemoteDatabaseUser("Sales", "Anna", rights);
    EXPECT_EQ(rights, 0b101u);
    // 0x7FF has its eleven lowest bits set, more than a byte holds: cut to eight bits it would
    // arrive as 0xFF and lose three rights.
    admin.AddRemoteDatabaseUser("Sales", "Bert", 0x7FF);
    admin.ModifyRemoteDatabaseUser("Sales", "Bert", 0x7FF);
    admin.DeleteRemoteDatabaseUser("Sales", "Bert");

    list.Clear();
    admin.GetRemoteProcedureNames(list);
    EXPECT_EQ(Strings(list), std::vector<std::string>{"Monatsabschluss"});
    std::string description;
    admin.GetRemoteProcedure("Monatsabschluss", description);
    EXPECT_EQ(description, "month end");
    admin.AddRemoteProcedure("Inventur", "stock count");
    admin.ModifyRemoteProcedure("Inventur", "stock count");
    admin.DeleteRemoteProcedure("Inventur");
    list.Clear();
    admin.GetRemoteProcedureUserNames("Monatsabschluss", list);
    EXPECT_EQ(Strings(list), std::vector<std::string>{"Anna"});
    admin.GetRemoteProcedureUser("Monatsabschluss", "Anna", rights);
    // rights still held 0b101, that is 5, from the database query, so a 1 here also shows that the
    // call has written its output.
    EXPECT_EQ(rights, 1u);
    admin.AddRemoteProcedureUser("Monatsabschluss", "Bert", 1);
    admin.ModifyRemoteProcedureUser("Monatsabschluss", "Bert", 1);
    admin.DeleteRemoteProcedureUser("Monatsabschluss", "Bert");

    list.Clear();
    admin.GetRemoteEventNames(list);
    EXPECT_EQ(Strings(list), std::vector<std::string>{"Nachtlauf"});
    TZODAVEServerEvent event;
    admin.GetRemoteEvent("Nachtlauf", event);
    TZODAVEServerEvent wanted = NightRun();
    // The record read back carries the time of the last run, which NightRun leaves unset, so it is
    // added to the expected copy only. The events sent by the add and modify calls below go
    // without it.
    wanted.EventLastRun = 46001.25;
    EXPECT_EQ(event.EventDescription, wanted.EventDescription);
    EXPECT_EQ(event.EventRunType, wanted.EventRunType);
    EXPECT_EQ(event.EventStartDate, wanted.EventStartDate);
    EXPECT_EQ(event.EventEndDate, wanted.EventEndDate);
    EXPECT_EQ(event.EventStartTime, wanted.EventStartTime);
    EXPECT_EQ(event.EventEndTime, wanted.EventEndTime);
    EXPECT_EQ(event.EventInterval, wanted.EventInterval);
    EXPECT_EQ(event.EventDays, wanted.EventDays);
    EXPECT_EQ(event.EventDayOfMonth, wanted.EventDayOfMonth);
    EXPECT_EQ(event.EventDayOfWeek, wanted.EventDayOfWeek);
    EXPECT_EQ(event.EventMonths, wanted.EventMonths);
    EXPECT_EQ(event.EventLastRun, wanted.EventLastRun);
    admin.AddRemoteEvent("Nachtlauf", NightRun());
    admin.ModifyRemoteEvent("Nachtlauf", NightRun());
    admin.DeleteRemoteEvent("Nachtlauf");

    TZODAVEServerConfig config;
    rtl::StringList authorised;
    rtl::StringList blocked;
    admin.GetRemoteConfig(config, authorised, blocked);
    const TZODAVEServerConfig peer_config = PeerConfig();
    EXPECT_EQ(config.DenyLogins, peer_config.DenyLogins);
    EXPECT_EQ(config.MaxConnections, peer_config.MaxConnections);
    EXPECT_EQ(config.ConnectTimeout, peer_config.ConnectTimeout);
    EXPECT_EQ(config.DeadSessionInterval, peer_config.DeadSessionInterval);
    EXPECT_EQ(config.DeadSessionExpires, peer_config.DeadSessionExpires);
    EXPECT_EQ(config.MaxDeadSessions, peer_config.MaxDeadSessions);
    EXPECT_EQ(config.TempDirectory, peer_config.TempDirectory);
    EXPECT_EQ(Strings(authorised), (std::vector<std::string>{"127.0.0.1", "10.0.*"}));
    EXPECT_EQ(Strings(blocked), std::vector<std::string>{"192.168.1.66"});
    // The two address lists go back exactly as they were received, while the settings come from
    // PeerConfig, whose values have just been compared with the received ones.
    admin.ModifyRemoteConfig(PeerConfig(), authorised, blocked);

    EXPECT_EQ(admin.GetRemoteLogCount(), 2);
    const TZODAVELogRecord record = admin.GetRemoteLogRecord(1);
    EXPECT_EQ(record.DateTime, 46000.5);
    EXPECT_EQ(record.Category, 1);
    EXPECT_EQ(record.EventType, 6);
    EXPECT_EQ(record.Text, "Login of Anna");
    // Versions are numbers of the form major times 10000 plus minor times 100: 4.51 is 40000 +
    // 5100 = 45100. The table of older servers below uses the same form, 40800 for 4.08.
    EXPECT_EQ(record.ServerVersion, 45100);
    EXPECT_EQ(record.ClientAddress, "127.0.0.1");
    EXPECT_EQ(record.ClientUser, "Anna");
    EXPECT_EQ(record.ClientRequest, 20);
    EXPECT_EQ(record.ClientRequestName, "REQUEST_LOGIN");
    EXPECT_EQ(record.ClientThread, 4711u);
    EXPECT_EQ(record.ClientSession, 3u);

    admin.StartRemoteServer();
    // Stopping the server does not end this administration session: the calls that follow are
    // still answered on it.
    admin.StopRemoteServer();
    EXPECT_EQ(admin.GetRemoteServerName(), "PEER");
    EXPECT_EQ(admin.GetRemoteServerDescription(), "Python-Gegenstelle");
    EXPECT_EQ(admin.GetRemoteUpTime(), 86400123);
    EXPECT_EQ(admin.GetRemoteMemoryUsage(), 12.5);
    // The main and the administration values differ in address, port and cache size, so a call
    // that sent the request of the other side would return a wrong value and be noticed.
    EXPECT_EQ(admin.GetRemoteMainAddress(), "127.0.0.1");
    EXPECT_EQ(admin.GetRemoteMainPort(), 12005);
    EXPECT_EQ(admin.GetRemoteMainThreadCacheSize(), 10);
    EXPECT_EQ(admin.GetRemoteAdminAddress(), "127.0.0.2");
    EXPECT_EQ(admin.GetRemoteAdminPort(), 12006);
    EXPECT_EQ(admin.GetRemoteAdminThreadCacheSize(), 2);
    EXPECT_EQ(admin.GetRemoteSessionCount(), 4);
    EXPECT_EQ(admin.GetRemoteConnectedSessionCount(), 3);
    TZODAVEServerSessionInfo info;
    ASSERT_TRUE(admin.GetRemoteSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, 3);
    EXPECT_EQ(info.CreatedOn, 46000.25);
    EXPECT_EQ(info.LastConnectedOn, 46000.5);
    EXPECT_EQ(info.UserName, "Anna");
    EXPECT_EQ(info.UserAddress, "127.0.0.1");
    EXPECT_FALSE(info.IsEncryptedSession);
    EXPECT_EQ(info.LastUserAddress, "10.0.0.9");
    // Both members start with values that a default-constructed record would hardly have, so a
    // call that merely reset the record would be caught as well as one that filled it.
    TZODAVEServerSessionInfo untouched{.SessionID = 99, .UserName = "unchanged"};
    EXPECT_FALSE(admin.GetRemoteSessionInfo(9, untouched));
    EXPECT_EQ(untouched.SessionID, 99) << "a missing session leaves the outputs alone";
    EXPECT_EQ(untouched.UserName, "unchanged");
    EXPECT_TRUE(admin.DisconnectRemoteSession(3));
    // The peer answers the two calls differently, true and then false. The false has to come back
    // as a return value and not as an engine error.
    EXPECT_FALSE(admin.RemoveRemoteSession(3));
    EXPECT_EQ(admin.GetRemoteDateTime(), 46000.75);
    EXPECT_EQ(admin.GetRemoteUTCDateTime(), 46000.625);
    EXPECT_EQ(admin.GetRemoteEngineVersion(), "4.51 Build 7") << "from the connect reply; nothing sent";
    rig.session.Logout();
  }
  std::vector<std::string> steps = {"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN"};
  // The names stand in the order of the calls above. GetRemoteEngineVersion has no entry, and
  // GetRemoteSessionInfo has two, one for the session found and one for the missing one.
  for (const char* name :
       {"REQUEST_GETUSERNAMES", "REQUEST_GETUSER", "REQUEST_ADDUSER", "REQUEST_MODIFYUSER", "own password",
        "REQUEST_DELETEUSER", "REQUEST_GETDBNAMES", "REQUEST_GETDB", "REQUEST_ADDDB", "REQUEST_MODIFYDB",
        "REQUEST_DELETEDB", "REQUEST_GETDBUSERNAMES", "REQUEST_GETDBUSER", "REQUEST_ADDDBUSER",
        "REQUEST_MODIFYDBUSER", "REQUEST_DELETEDBUSER", "REQUEST_GETPROCNAMES", "REQUEST_GETPROC", "REQUEST_ADDPROC",
        "REQUEST_MODIFYPROC", "REQUEST_DELETEPROC", "REQUEST_GETPROCUSERNAMES", "REQUEST_GETPROCUSER",
        "REQUEST_ADDPROCUSER", "REQUEST_MODIFYPROCUSER", "REQUEST_DELETEPROCUSER", "REQUEST_GETEVENTNAMES",
        "REQUEST_GETEVENT", "REQUEST_ADDEVENT", "REQUEST_MODIFYEVENT", "REQUEST_DELETEEVENT", "REQUEST_GETCONFIG",
        "REQUEST_MODIFYCONFIG", "REQUEST_GETLOGCOUNT", "REQUEST_GETLOGRECORD", "REQUEST_STARTSERVER",
        "REQUEST_STOPSERVER", "REQUEST_GETSERVERNAME", "REQUEST_GETSERVERDESC", "REQUEST_GETUPTIME",
        "REQUEST_GETMEMORYUSAGE", "REQUEST_GETMAINADDRESS", "REQUEST_GETMAINPORT", "REQUEST_GETMAINTHREADCACHESIZE",
        "REQUEST_GETADMINADDRESS", "REQUEST_GETADMINPORT", "REQUEST_GETADMINTHREADCACHESIZE", "REQUEST_GETSESSIONS",
        "REQUEST_GETCONNECTEDSESSIONS", "REQUEST_GETSESSIONINFO", "REQUEST_GETSESSIONINFO of a missing session",
        "REQUEST_DISCONNECTSESSION", "REQUEST_REMOVESESSION", "REQUEST_GETDATETIME", "REQUEST_GETUTCDATETIME",
        "REQUEST_LOGOUT", "disconnect"}) {
    steps.push_back(name);
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk(steps));
}

// What changes when the peer plays an older server: one row per version and scenario.
struct OldServerCase {
  const char* name;
  const char* scenario;
  int64_t version;
  std::function<void(SessionRig&)> calls;  // What the test does between the login and the logout.
  // This can be shorter or longer than the calls suggest: a call the server's version does not
  // know leaves no step, and a call interrupted by a reconnect leaves three.
  std::vector<std::string> steps;         // The peer's steps between the login and the logout.
  const char* version_text;               // GetRemoteEngineVersion: the build number only from 4.23.
  // Goes into the connection before it is opened. Rows that do not name it run with 0.
  uint8_t compression = 0;
};

// Three rows share this function and expect the same two steps. What differs between their
// versions lies inside the requests, in the keep-open byte and the table list, and is left to the
// peer's check of the fields.
void OpenSalesWithTransaction(SessionRig& rig) {
  TZODAVEDatabaseManager& sales = rig.session.OpenDatabase("Sales", "", /*keep_shared_tables_open=*/true);
  EXPECT_EQ(sales.RemoteID(), 22);
  const NameList tables(kTables);
  sales.StartTransaction(/*no_remote_call=*/false, &tables);
  // The close is made on the client only, with the transaction still open, so neither a
  // REQUEST_CLOSEDATADIR nor a request ending the transaction appears in the steps.
  rig.session.CloseDatabase(sales, /*no_remote_call=*/true);
}

// Several rows come in pairs on the two sides of a version limit, 4.16 and 4.17, 4.18 and 4.20,
// 4.37 and 4.38, with the same calls in both, so that a limit moved in the client fails one of
// them. Designated initialisers have to follow the order of the struct's members.
const OldServerCase kOldServers[] = {
    {.name = "4.08: a user carries no maximum connections, errors no line and column",
     .scenario = "old users",
     .version = 40800,
     .calls =
         [](SessionRig& rig) {
           TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
           admin.AddRemoteUser("Bert", {"bert-1", "Lager", true, 3});
           TZODAVEServerUser anna;
           admin.GetRemoteUser("Anna", anna);
           EXPECT_EQ(anna.UserPassword, "anna-1");
           EXPECT_EQ(anna.MaxConnections, 100) << "assumed for servers before 4.09";
           // The server's refusal comes back as an engine error and its code is compared. The
           // request was sent all the same, so REQUEST_DELETEUSER is among the expected steps.
           EXPECT_EQ(EngineErrorOf([&] { admin.DeleteRemoteUser("Bert"); }), ZODAVE_REMOTENOUSER);
         },
     .steps = {"REQUEST_ADDUSER", "REQUEST_GETUSER", "REQUEST_DELETEUSER"},
     .version_text = "4.08 Build 0"},
    {.name = "4.16: no keep-open byte",
     .scenario = "old open",
     .version = 41600,
     .calls = OpenSalesWithTransaction,
     .steps = {"REQUEST_OPENDATADIR Sales", "REQUEST_STARTTRANS"},
     .version_text = "4.16 Build 0"},
    {.name = "4.17: the keep-open byte",
     .scenario = "old open",
     .version = 41700,
     .calls = OpenSalesWithTransaction,
     .steps = {"REQUEST_OPENDATADIR Sales", "REQUEST_STARTTRANS"},
     .version_text = "4.17 Build 0"},
    {.name = "4.05: no table list with a transaction",
     .scenario = "old open",
     .version = 40500,
     .calls = OpenSalesWithTransaction,
     .steps = {"REQUEST_OPENDATADIR Sales", "REQUEST_STARTTRANS"},
     .version_text = "4.05 Build 0"},
    {.name = "4.10: no adaptive levels, every body at the session's level",
     .scenario = "compression",
     .version = 41000,
     .calls =
         [](SessionRig& rig) {
           rig.session.SetSessionParams();
           TZODAVEServerUser user;
           // The 600 letters make this request far longer than an ordinary user query, enough for
           // its compression to matter. The row for 4.51 sends the same name, so only the server's
           // version can change the level chosen.
           rig.session.RemoteAdministration().GetRemoteUser(std::string(600, 'A'), user);
           EXPECT_EQ(user.MaxConnections, 5);
         },
     .steps = {"REQUEST_SESSIONPARAMS", "REQUEST_GETUSER"},
     .version_text = "4.10 Build 0",
     .compression = 6},
    {.name = "4.51: the adaptive levels",
     .scenario = "compression",
     .version = 45100,
     .calls =
         [](SessionRig& rig) {
           rig.session.SetSessionParams();
           TZODAVEServerUser user;
           rig.session.RemoteAdministration().GetRemoteUser(std::string(600, 'A'), user);
         },
     .steps = {"REQUEST_SESSIONPARAMS", "REQUEST_GETUSER"},
     .version_text = "4.51 Build 7",
     .compression = 6},
    {.name = "4.18: the in-memory tables are not dropped through the server",
     .scenario = "memory tables",
     .version = 41800,
     .calls =
         [](SessionRig& rig) {
           rig.session.RemoveAllRemoteMemoryTables();
           // The call above sends nothing to a server of this version. This request must then be
           // the first step after the login, which shows both that nothing went out and that the
           // session is still usable.
           EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
         },
     .steps = {"REQUEST_GETSERVERNAME"},
     .version_text = "4.18 Build 0"},
    {.name = "4.20: the in-memory tables dropped",
     .scenario = "memory tables",
     .version = 42000,
     .calls =
         [](SessionRig& rig) {
           rig.session.RemoveAllRemoteMemoryTables();
           EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
         },
     .steps = {"REQUEST_DELALLMEMTABLES", "REQUEST_GETSERVERNAME"},
     .version_text = "4.20 Build 0"},
    {.name = "4.37: the reconnect carries no unique identifier",
     .scenario = "reconnect",
     .version = 43700,
     .calls =
         [](SessionRig& rig) {
           // One call makes three steps: the request, the reconnect, and the request again. The
           // client does this by itself, and the caller sees only the answer "PEER", with no
           // error.
           EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
         },
     .steps = {"REQUEST_GETSERVERNAME", "REQUEST_RECONNECT", "REQUEST_GETSERVERNAME again"},
     .version_text = "4.37 Build 7"},
    {.name = "4.38: the reconnect sends the unique identifier back",
     .scenario = "reconnect",
     .version = 43800,
     .calls =
         [](SessionRig& rig) {
           EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
         },
     .steps = {"REQUEST_GETSERVERNAME", "REQUEST_RECONNECT", "REQUEST_GETSERVERNAME again"},
     .version_text = "4.38 Build 7"},
};

TEST(ClientSessionPeer, OlderServersGetWhatTheirVersionKnows) {
  // Each row gets a peer and a session of its own, so nothing learned from one server version
  // carries over to the next.
  for (const OldServerCase& c : kOldServers) {
    SCOPED_TRACE(c.name);
    PeerRun peer(c.scenario, PeerValues({{"version", std::to_string(c.version)}}));
    ORVELLE_REQUIRE_PEER(peer);
    {
      SessionRig rig(peer.port());
      rig.session.RemoteConnection().Compression = c.compression;
      rig.Open();
      // The text is made from what the connect reply brought and sends no request, so asking for
      // it before the row's calls does not disturb the expected steps.
      EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteEngineVersion(), c.version_text);
      c.calls(rig);
      rig.session.Logout();
    }
    // A row lists only its own steps; the connect, login, logout and disconnect common to all rows
    // are put around them here. For 4.18 that gives five steps, with REQUEST_GETSERVERNAME in the
    // middle.
    std::vector<std::string> steps = {"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.insert(steps.end(), {"REQUEST_LOGOUT", "disconnect"});
    const peer_test::PeerOutcome& outcome = peer.Finish();
    ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk(steps));
  }
}

}  // namespace
}  // namespace orvelle::db
