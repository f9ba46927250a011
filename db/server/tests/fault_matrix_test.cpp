// The fault matrix: each kind of request cut off at each place a connection can fail, through the fault proxy
// between the remote client and the server, and what the client makes of it. The client reconnects at once and
// resumes its session; then it sends the request again only where that cannot apply it twice (a repeatable read:
// GetNextRecord, which sends the client's position, so the server returns the record after the client's and not
// the one after that), and otherwise ends it in 11276, "outcome unknown". The tables then show that nothing ran
// twice: a request cut inside its message did not run at all, one whose reply was lost ran exactly once.
//
// Cut points: inside the request (its first 24 bytes reach the server, which never runs a partial message), after
// the request and before its reply (the server ran it and its reply is lost), inside the reply (the first 24 bytes
// of it arrive), and during a callback wait (the server's callback is lost; where a request has none, the point
// has no row). The requests of the main port are chosen by their plain codes; the administration port's traffic is
// enciphered, so there the next message after arming is chosen. The procedure runs in a server of this process:
// the server program has no procedures of its own, and here the test is the host that counts the runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"
#include "proxied_shop.h"
#include "support/fault_proxy.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using proxied_shop::CountOfID;
using proxied_shop::ProxiedClient;
using proxied_shop::ProxiedShop;
using request_tests::ReadRow;
using request_tests::RowNumber;
using session_rig::EngineErrorOf;
using test_support::FaultProxy;
using test_support::ProxyDirection;

constexpr int32_t kRows = 10;
constexpr size_t kInsideAMessage = 24;  // Past the 20-byte prefix, inside the 27-byte header.

// A server of this process with the user Anna, who may run the procedure "Zaehle": it counts its runs and reports
// its progress halfway (callback 7), whatever the client answers.
class ProcedureHost {
 public:
  static constexpr const char* kTrafficPassword = "wire";  // The rig's.

  ProcedureHost() {
    rig_.engine.OnServerProcedure = [this](TZODAVEEngineSession* session, std::string_view, const TZODAVEParamSet&,
                                           TZODAVEParamSet&) {
      bool abort = false;
      dynamic_cast<TZODAVESessionManager&>(*session).DoProcedureProgress("Halbzeit", 50, abort);
      ++runs_;
    };
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), rig_.Settings());
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    if (manager_ == nullptr) return;
    TZODAVEServerConfiguration& configuration = manager_->ServerConfiguration();
    EXPECT_TRUE(configuration.AddUser("Anna", {.UserPassword = "a", .MaxConnections = 5}));
    EXPECT_TRUE(configuration.AddProcedure("Zaehle", "counts its runs"));
    EXPECT_TRUE(configuration.AddProcedureUser("Zaehle", "Anna", 1));
    rig_.engine.StartMainServer();
  }
  ~ProcedureHost() { rig_.engine.Reset(); }
  ProcedureHost(const ProcedureHost&) = delete;
  ProcedureHost& operator=(const ProcedureHost&) = delete;

  uint16_t port() const {
    return manager_ == nullptr ? 0 : static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort());
  }
  int runs() const { return runs_.load(); }

 private:
  test_support::ServerRig rig_;
  TZODAVEServerManager* manager_ = nullptr;  // The engine's.
  std::atomic<int> runs_{0};                 // Counted on the server's worker threads.
};

enum class Cut { kInsideRequest, kBeforeReply, kInsideReply, kCallbackWait };
enum class Outcome { kSentAgain, kOutcomeUnknown };
enum class Server { kMainPort, kAdminPort, kProcedureHost };

// One row's state, made by its kind's prepare.
struct Trial {
  ProxiedShop& shop;
  ProcedureHost& host;
  int32_t key;  // The row's own ID and names.
  std::unique_ptr<ProxiedClient> client{};
  TZODAVECursor* cursor = nullptr;
  std::vector<uint8_t> record{};
  TZODAVEStatementManager* statement = nullptr;
  std::optional<request_tests::Row> read{};
  int runs_before = 0;
};

struct Kind {
  const char* name;
  uint16_t code;  // The request the act sends.
  Server server;
  std::function<void(Trial&)> prepare;            // Before the cut is armed.
  std::function<void(Trial&)> act;                // The request; it may raise.
  std::function<void(Trial&, bool ran)> check;    // The tables: the request ran once (ran) or not at all.
};

// The Items cursor stands on row 2.
void StandOnRowTwo(Trial& t) {
  t.cursor = &t.client->Cursor("Items");
  t.cursor->OpenCursor();
  t.record.assign(static_cast<size_t>(t.cursor->RecordSize()), 0);
  t.cursor->SetToBegin();
  EXPECT_EQ(t.cursor->GetNextRecord(t.record.data()), 0);
  EXPECT_EQ(t.cursor->GetNextRecord(t.record.data()), 0);
}

// The next row, or none when the read found none. Failures are not fatal here, so that the matrix goes on.
void ReadNext(Trial& t) {
  const uint16_t result = t.cursor->GetNextRecord(t.record.data());
  EXPECT_EQ(result, 0);
  t.read.reset();
  if (result == 0) t.read = ReadRow(*t.cursor, t.record);
}

void CheckReadWentOnFromTheClientsRow(Trial& t, bool) {
  EXPECT_EQ(t.read, RowNumber(3, kRows)) << "the record after the client's";
  ReadNext(t);
  EXPECT_EQ(t.read, RowNumber(4, kRows));
}

void AppendKeyRow(Trial& t) {
  std::vector<uint8_t> added(static_cast<size_t>(t.cursor->RecordSize()), 0);
  t.cursor->InitRecord(added.data());
  request_tests::PutRow(*t.cursor, added, {t.key, "Neu", 1});
  t.cursor->AppendRecord(added.data());
}

int UserCount(ProxiedShop& shop, const std::string& name) {
  rtl::StringList names;
  shop.Administration().GetRemoteUserNames(names);
  int count = 0;
  for (int i = 0; i < names.Count(); ++i) count += names[i] == name ? 1 : 0;
  return count;
}

std::string UserName(const Trial& t) { return "Nutzer" + std::to_string(t.key); }

const Kind kKinds[] = {
    {.name = "GetNextRecord",
     .code = REQUEST_GETNEXTRECORD,
     .server = Server::kMainPort,
     .prepare = StandOnRowTwo,
     .act = ReadNext,
     .check = CheckReadWentOnFromTheClientsRow},
    {.name = "GetNextRecord under a callback filter",
     .code = REQUEST_GETNEXTRECORD,
     .server = Server::kMainPort,
     .prepare =
         [](Trial& t) {
           t.cursor = &t.client->Cursor("Items");
           t.cursor->OpenCursor();
           const int32_t filter = t.cursor->AddFilter(
               {}, nullptr, false, [](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) { return true; }, false,
               false, false, false);
           t.cursor->ActivateFilter(filter);
           t.record.assign(static_cast<size_t>(t.cursor->RecordSize()), 0);
           t.cursor->SetToBegin();
           EXPECT_EQ(t.cursor->GetNextRecord(t.record.data()), 0);
           EXPECT_EQ(t.cursor->GetNextRecord(t.record.data()), 0);
         },
     .act = ReadNext,
     .check = CheckReadWentOnFromTheClientsRow},
    {.name = "AppendRecord",
     .code = REQUEST_APPENDRECORD,
     .server = Server::kMainPort,
     .prepare =
         [](Trial& t) {
           t.cursor = &t.client->Cursor("Items");
           t.cursor->OpenCursor();
         },
     .act = AppendKeyRow,
     .check = [](Trial& t, bool ran) { EXPECT_EQ(CountOfID(t.shop.folder.path(), t.key), ran ? 1 : 0); }},
    {.name = "ModifyRecord with a BLOB",
     .code = REQUEST_MODIFYRECORD,
     .server = Server::kMainPort,
     .prepare =
         [](Trial& t) {
           t.cursor = &t.client->Cursor("notes");
           t.cursor->OpenCursor();
           engine_testing::AppendMemo(*t.cursor, t.key, "alt");
           t.record.assign(static_cast<size_t>(t.cursor->RecordSize()), 0);
           // The edit starts from the record as read, then locked.
           EXPECT_EQ(t.cursor->GetCurrentRecord(t.record.data(), /*lock_it=*/false), 0);
           EXPECT_EQ(t.cursor->GetCurrentRecord(t.record.data(), /*lock_it=*/true), 0);
           engine_testing::SetBlobBytes(*t.cursor, t.record, engine_testing::kMemoBody, "neu");
         },
     .act = [](Trial& t) { t.cursor->ModifyRecord(t.record.data()); },
     .check =
         [](Trial& t, bool ran) {
           const request_tests::BlobRows rows = request_tests::LocalBlobRows(t.shop.folder.path());
           EXPECT_EQ(rows.count(t.key), 1u);
           if (rows.count(t.key) == 1) {
             EXPECT_EQ(rows.at(t.key).first, ran ? "neu" : "alt");
           }
         }},
    {.name = "AddUser",
     .code = REQUEST_ADDUSER,
     .server = Server::kAdminPort,
     .prepare = [](Trial&) {},
     .act =
         [](Trial& t) {
           t.client->session.RemoteAdministration().AddRemoteUser(UserName(t),
                                                                  {.UserPassword = "x", .MaxConnections = 1});
         },
     .check = [](Trial& t, bool ran) { EXPECT_EQ(UserCount(t.shop, UserName(t)), ran ? 1 : 0); }},
    {.name = "StartTransaction",
     .code = REQUEST_STARTTRANS,
     .server = Server::kMainPort,
     .prepare =
         [](Trial& t) {
           t.cursor = &t.client->Cursor("Items");
           t.cursor->OpenCursor();
         },
     .act = [](Trial& t) { t.client->Shop().StartTransaction(/*no_remote_call=*/false, nullptr); },
     .check =
         [](Trial& t, bool ran) {
           // A row written now belongs to the server's transaction when it started one, and a rollback takes it
           // back; without one the server's rollback does nothing. (The client, told 11276, is in no transaction
           // of its own: it takes one up without asking the server, so that its rollback is sent.)
           AppendKeyRow(t);
           t.client->Shop().StartTransaction(/*no_remote_call=*/true, nullptr);
           t.client->Shop().RollbackTransaction(/*no_remote_call=*/false);
           EXPECT_EQ(CountOfID(t.shop.folder.path(), t.key), ran ? 0 : 1);
         }},
    {.name = "ExecuteStatement INSERT",
     .code = REQUEST_EXECUTESTMT,
     .server = Server::kMainPort,
     .prepare =
         [](Trial& t) {
           t.statement = &TZODAVEStatementManager::Create(t.client->Shop());
           t.statement->PrepareStatement("INSERT INTO Items VALUES (" + std::to_string(t.key) + ", 'Neu', 1)", 0, 0);
         },
     .act =
         [](Trial& t) {
           TZODAVECursor* result = nullptr;
           std::string plan;
           t.statement->ExecuteStatement(result, {}, false, plan);
         },
     .check = [](Trial& t, bool ran) { EXPECT_EQ(CountOfID(t.shop.folder.path(), t.key), ran ? 1 : 0); }},
    {.name = "procedure call",
     .code = REQUEST_PROCEDURE,
     .server = Server::kProcedureHost,
     .prepare = [](Trial& t) { t.runs_before = t.host.runs(); },
     .act =
         [](Trial& t) {
           TZODAVEParamSet out;
           t.client->session.CallRemoteProcedure("Zaehle", {}, out);
         },
     .check = [](Trial& t, bool ran) { EXPECT_EQ(t.host.runs() - t.runs_before, ran ? 1 : 0); }},
};

const Kind& KindNamed(const std::string& name) {
  for (const Kind& kind : kKinds) {
    if (name == kind.name) return kind;
  }
  ADD_FAILURE() << "no kind " << name;
  return kKinds[0];
}

struct MatrixRow {
  const char* kind;
  Cut cut;
  Outcome outcome;
  bool ran;  // The server ran the request (once).
};

constexpr Outcome kAgain = Outcome::kSentAgain;
constexpr Outcome kUnknown = Outcome::kOutcomeUnknown;

// Kinds x cut points. A request cut inside its message never ran; the client, whose send went out whole to the
// proxy, cannot know that, so a request it must not repeat ends in 11276 there too.
const MatrixRow kMatrix[] = {
    {"GetNextRecord", Cut::kInsideRequest, kAgain, false},
    {"GetNextRecord", Cut::kBeforeReply, kAgain, true},
    {"GetNextRecord", Cut::kInsideReply, kAgain, true},
    {"GetNextRecord under a callback filter", Cut::kCallbackWait, kAgain, true},
    {"AppendRecord", Cut::kInsideRequest, kUnknown, false},
    {"AppendRecord", Cut::kBeforeReply, kUnknown, true},
    {"AppendRecord", Cut::kInsideReply, kUnknown, true},
    {"ModifyRecord with a BLOB", Cut::kInsideRequest, kUnknown, false},
    {"ModifyRecord with a BLOB", Cut::kBeforeReply, kUnknown, true},
    {"ModifyRecord with a BLOB", Cut::kInsideReply, kUnknown, true},
    {"AddUser", Cut::kInsideRequest, kUnknown, false},
    {"AddUser", Cut::kBeforeReply, kUnknown, true},
    {"AddUser", Cut::kInsideReply, kUnknown, true},
    {"StartTransaction", Cut::kInsideRequest, kUnknown, false},
    {"StartTransaction", Cut::kBeforeReply, kUnknown, true},
    {"StartTransaction", Cut::kInsideReply, kUnknown, true},
    {"ExecuteStatement INSERT", Cut::kInsideRequest, kUnknown, false},
    {"ExecuteStatement INSERT", Cut::kBeforeReply, kUnknown, true},
    {"ExecuteStatement INSERT", Cut::kInsideReply, kUnknown, true},
    {"procedure call", Cut::kInsideRequest, kUnknown, false},
    {"procedure call", Cut::kBeforeReply, kUnknown, true},
    {"procedure call", Cut::kInsideReply, kUnknown, true},
    {"procedure call", Cut::kCallbackWait, kUnknown, true},
};

const char* CutName(Cut cut) {
  switch (cut) {
    case Cut::kInsideRequest: return "inside the request";
    case Cut::kBeforeReply: return "after the request, before its reply";
    case Cut::kInsideReply: return "inside the reply";
    case Cut::kCallbackWait: return "during a callback wait";
  }
  return "";
}

// Arms the row's cut: by the request's code on plain traffic, else on the next message after arming.
void Arm(FaultProxy& proxy, const Kind& kind, Cut cut) {
  const bool by_code = kind.server != Server::kAdminPort;
  switch (cut) {
    case Cut::kInsideRequest:
      proxy.CutAt(ProxyDirection::kToServer,
                  by_code ? test_support::RequestCoded(kind.code) : test_support::AnyMessage(), kInsideAMessage);
      break;
    case Cut::kBeforeReply:
      proxy.CutAt(ProxyDirection::kToClient, by_code ? test_support::ReplyTo(kind.code) : test_support::AnyMessage(),
                  0);
      break;
    case Cut::kInsideReply:
      proxy.CutAt(ProxyDirection::kToClient, by_code ? test_support::ReplyTo(kind.code) : test_support::AnyMessage(),
                  kInsideAMessage);
      break;
    case Cut::kCallbackWait:
      proxy.CutAt(ProxyDirection::kToClient, test_support::CallbackDuring(kind.code), 0);
      break;
  }
}

TEST(FaultMatrix, EachRequestCutAnywhereIsSentAgainOrEndsInOutcomeUnknownAndNothingRunsTwice) {
  ProxiedShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  ProcedureHost host;
  ASSERT_NE(host.port(), 0);
  int32_t key = 1000;
  for (const MatrixRow& row : kMatrix) {
    const Kind& kind = KindNamed(row.kind);
    SCOPED_TRACE(std::string(kind.name) + ", cut " + CutName(row.cut));
    const uint16_t target = kind.server == Server::kMainPort    ? shop.server.main_port()
                            : kind.server == Server::kAdminPort ? shop.server.admin_port()
                                                                : host.port();
    FaultProxy proxy(target);
    ASSERT_NE(proxy.port(), 0);
    Trial trial{.shop = shop, .host = host, .key = ++key};
    trial.client = kind.server == Server::kProcedureHost
                       ? std::make_unique<ProxiedClient>(proxy.port(), false, "Anna", "a",
                                                         ProcedureHost::kTrafficPassword)
                       : std::make_unique<ProxiedClient>(proxy.port(), kind.server == Server::kAdminPort);
    try {
      kind.prepare(trial);
    } catch (const EZODAVEEngineError& e) {
      ADD_FAILURE() << "prepare: " << e.what();
      continue;
    }
    const int32_t session = trial.client->session.RemoteID();
    Arm(proxy, kind, row.cut);

    const uint16_t error = EngineErrorOf([&] { kind.act(trial); });
    EXPECT_EQ(proxy.cuts(), 1) << "the cut fired";
    EXPECT_EQ(error, row.outcome == kAgain ? 0 : ZODAVE_REMOTECOMMLOST);
    EXPECT_EQ(proxy.connections(), 2) << "one reconnect";
    EXPECT_TRUE(trial.client->session.Connected()) << "the session was resumed";
    EXPECT_EQ(trial.client->session.RemoteID(), session);
    try {
      kind.check(trial, row.ran);
    } catch (const EZODAVEEngineError& e) {
      ADD_FAILURE() << "check: " << e.what();
    }
    if (trial.statement != nullptr && trial.client != nullptr) trial.statement->Destroy();
    trial.client.reset();
    loopback::WaitUntil([&] { return proxy.open_connections() == 0; }, "the logout relayed");
  }
}

}  // namespace
}  // namespace orvelle::db
