// Server procedures: the session's CallRemoteProcedure through a recording remote client, and the server-procedure
// bridge called through the engine's hook; 1,024 parameters each way, answers checked before they are read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/fake_server_manager.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/session/session_remote.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;
using testing::TEngineFixture;

::testing::Environment* const remote_procedure_engine_environment = testing::RegisterEngineEnvironment();

// Fills `params` with `count` parameters named prefix + i of four kinds in turn, so that every value tells its
// index: integer i * factor, string "s<i>", float i + 0.5, memo of i % 7 + 1 bytes.
void FillParams(TZODAVEParams& params, const std::string& prefix, int count, int factor) {
  // Starts from empty, so a list that still holds an earlier fill or an answer ends with exactly
  // `count` parameters.
  params.Clear();
  for (int i = 0; i < count; ++i) {
    // No kind is given here; the value setter picked by i % 4 follows at once.
    TZODAVEParam& p = params.CreateParam(ftUnknown, prefix + std::to_string(i));
    switch (i % 4) {
      case 0: p.SetAsInteger(i * factor); break;
      case 1: p.SetAsString("s" + std::to_string(i)); break;
      case 2: p.SetAsFloat(i + 0.5); break;
      // The length runs from 1 to 7, so no memo is empty: index 3 gets 4 bytes, index 7 gets 1.
      default: p.SetAsMemo(std::string(static_cast<size_t>(i % 7 + 1), 'm')); break;
    }
  }
}

// Checks what FillParams made, read back from the engine format.
void ExpectFilled(const TZODAVEParams& params, const std::string& prefix, int count, int factor) {
  // The count is settled before Items(i) is dereferenced. A failed ASSERT leaves only this helper,
  // and the calling test runs on.
  ASSERT_EQ(params.Count(), count);
  for (int i = 0; i < count; ++i) {
    const TZODAVEParam& p = *params.Items(i);
    SCOPED_TRACE(p.Name());
    ASSERT_EQ(p.Name(), prefix + std::to_string(i));
    switch (i % 4) {
      case 0: ASSERT_EQ(p.AsInteger(), i * factor); break;
      case 1: ASSERT_EQ(p.AsString(), "s" + std::to_string(i)); break;
      // i + 0.5 has an exact binary form at these sizes, so the trip through the engine format
      // loses nothing.
      case 2: ASSERT_DOUBLE_EQ(p.AsFloat(), i + 0.5); break;
      default: ASSERT_EQ(p.AsBlob(), std::string(static_cast<size_t>(i % 7 + 1), 'm')); break;
    }
  }
}

// What the recording client saw and what it answers.
struct ProcedureLog {
  // Holds accepted calls only, since a client with can_call false returns before it records
  // anything.
  std::vector<std::string> calls;      // Procedure names, in order.
  TZODAVEParamSet last_in;             // The last in-parameters sent.
  TZODAVEParamSet answer;              // What the server sends back.
  bool can_call = true;                // False: a client that cannot call procedures.
};

// A remote client that connects and logs in at once and answers procedure calls from the log.
class RecordingProcedureClient final : public TZODAVESessionRemoteCalls {
 public:
  explicit RecordingProcedureClient(ProcedureLog& log) : log_(log) {}

  bool Connected() const override { return connected_; }
  bool LoggedIn() const override { return logged_in_; }
  void Connect() override { connected_ = true; }
  void Login() override { logged_in_ = true; }
  // Clears both flags, so a later use has to connect and log in again.
  void Logout() noexcept override { logged_in_ = connected_ = false; }
  // A reference must be returned and there is no object for it, so an unexpected use ends in an
  // exception.
  TZODAVERemoteAdministration& Administration() override { throw std::logic_error("not used by these tests"); }
  void RemoveAllRemoteMemoryTables() override {}
  void SetSessionParams() override {}
  void AddPassword(std::string_view) override {}
  void DeletePassword(std::string_view) override {}
  void DeleteAllPasswords() override {}
  TZODAVEDatabaseManager& OpenDatabase(std::string_view, bool) override {
    throw std::logic_error("not used by these tests");
  }
  void CloseDatabase(TZODAVEDatabaseManager&) noexcept override {}
  bool CallRemoteProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                           TZODAVEParamSet& out_params) override {
    // Refusing comes first, so the log and `out_params` stay as they were.
    if (!log_.can_call) return false;
    log_.calls.emplace_back(procedure_name);
    // A copy, because the test reads it after the call has returned and the caller's set may be
    // gone.
    log_.last_in = in_params;
    out_params = log_.answer;
    return true;
  }

 private:
  ProcedureLog& log_;  // The test's log (outlives the client).
  bool connected_ = false;
  bool logged_in_ = false;
};

class RemoteProcedure : public TEngineFixture {
 protected:
  // Installs the factory before the session is created, and leaves the session closed so that each
  // test decides when to open it.
  void SetUp() override {
    TEngineFixture::SetUp();
    Instance().Handle().SetRemoteClientFactory(
        [this](TZODAVESessionManager&) { return std::make_unique<RecordingProcedureClient>(log_); });
    session_ = std::make_unique<TZODAVESession>();
    session_->SetName("Fern");
    session_->SetSessionName("Fern");
    // The remote type is what sends calls to the recording client; the local session below never
    // reaches it.
    session_->SetSessionType(stRemote);
  }
  void TearDown() override {
    // The session goes while the log its client refers to still exists. The factory captures
    // `this`, so it must be removed before the fixture object ends.
    session_.reset();
    TEngineFixture::TearDown();
    Instance().Handle().SetRemoteClientFactory(nullptr);
  }

  ProcedureLog log_;
  std::unique_ptr<TZODAVESession> session_;
};

// Sends the full limit of parameters and receives as many. The factors 1 and 3 and the two
// prefixes keep sent and received values apart.
TEST_F(RemoteProcedure, ThousandTwentyFourParametersEachWay) {
  TZODAVESession& s = *session_;
  EXPECT_THROW(s.CallRemoteProcedure("Rechne"), data::EDatabaseError) << "inactive";
  EXPECT_TRUE(log_.calls.empty());
  s.Open();
  FillParams(s.RemoteParams(), "in", kMaxEngineParams, 1);
  {
    TZODAVEParams answer;
    FillParams(answer, "out", kMaxEngineParams, 3);
    // Packs the answer into the engine format, the form in which the client hands it back.
    BuildParamDefinitions(answer, log_.answer);
  }
  s.CallRemoteProcedure("Rechne");
  EXPECT_EQ(log_.calls, std::vector<std::string>{"Rechne"});
  TZODAVEParams sent;
  // Unpacks what the client received, so the outgoing conversion is checked apart from the answer.
  ApplyParamDefinitions(sent, log_.last_in, true);
  ExpectFilled(sent, "in", kMaxEngineParams, 1);
  ExpectFilled(s.RemoteParams(), "out", kMaxEngineParams, 3);
  // The parameter was created as "out1020", so the lookup ignores case. 1020 % 4 is 0, which makes
  // it an integer: 1020 * 3 = 3060.
  EXPECT_EQ(s.RemoteParamByName("OUT1020").AsInteger(), 3060);
  try {
    s.RemoteParamByName("in0");
    ADD_FAILURE() << "the in-parameters were replaced";
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Fern: Parameter 'in0' nicht gefunden");
  }
}

// A refused answer, an oversized call and a client that declines must all leave the session's
// parameters as they were before the call.
TEST_F(RemoteProcedure, BadAnswersAndOversizedCallsChangeNothing) {
  TZODAVESession& s = *session_;
  s.Open();
  TZODAVEParams good;
  // Eight parameters give every row something to spoil: index 1 is a string, index 4 an integer,
  // and 3 and 7 are memos.
  FillParams(good, "out", 8, 1);
  TZODAVEParamSet good_set;
  BuildParamDefinitions(good, good_set);
  struct Row {
    const char* name;
    std::function<void(TZODAVEParamSet&)> spoil;
  };
  const std::vector<Row> rows = {
      {"1,025 records", [](TZODAVEParamSet& a) { a.definitions.resize(1025, a.definitions[0]); }},
      {"slot past the buffer", [](TZODAVEParamSet& a) { a.definitions[4].Offset = 65000; }},
      {"short BLOB list", [](TZODAVEParamSet& a) { a.blobs.pop_back(); }},
      {"unterminated string", [](TZODAVEParamSet& a) {
         const TZODAVEFieldDefinition& d = a.definitions[1];
         // The byte just behind the string's DataSize bytes is its terminator; overwriting it
         // leaves the string without an end.
         a.values[d.Offset + d.DataSize] = 'x';
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Three "in" parameters against eight "out" ones: even a partly applied answer would change
    // the count or a name.
    FillParams(s.RemoteParams(), "in", 3, 1);
    // Every row starts from the intact set, so only its own damage can cause the exception.
    log_.answer = good_set;
    row.spoil(log_.answer);
    EXPECT_THROW(s.CallRemoteProcedure("Rechne"), data::EDatabaseError);
    ExpectFilled(s.RemoteParams(), "in", 3, 1);
  }

  // The spoiled answers above did reach the client, so the check compares with the present count
  // and not with zero.
  const size_t calls = log_.calls.size();
  // One more than the limit, which must be refused before the client is called.
  FillParams(s.RemoteParams(), "in", kMaxEngineParams + 1, 1);
  EXPECT_THROW(s.CallRemoteProcedure("Rechne"), data::EDatabaseError);
  EXPECT_EQ(log_.calls.size(), calls) << "nothing was sent";

  // The client now returns false without throwing; the session has to turn that into the engine's
  // connection error.
  log_.can_call = false;
  FillParams(s.RemoteParams(), "in", 2, 1);
  try {
    s.CallRemoteProcedure("Rechne");
    ADD_FAILURE() << "a client that cannot call procedures must fail the call";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTECONNECT);
  }
  ExpectFilled(s.RemoteParams(), "in", 2, 1);
}

// A session left at its default type accepts the call but ends with an empty parameter list, and
// the recording client stays unused.
TEST_F(RemoteProcedure, ALocalSessionGetsNoParametersBack) {
  TZODAVESession local;
  local.SetSessionName("Hier");
  local.Open();
  FillParams(local.RemoteParams(), "in", 4, 1);
  local.CallRemoteProcedure("Rechne");
  EXPECT_EQ(local.RemoteParams().Count(), 0);
  EXPECT_TRUE(log_.calls.empty());
}

class ServerProcedureBridge : public TEngineFixture {};

// Follows a call from the worker session into the handler and back: the packed set becomes the
// callback session's RemoteParams, and what the handler leaves there becomes the out set.
TEST_F(ServerProcedureBridge, TheHandlerReceivesAndAnswersThousandTwentyFourParameters) {
  // Declared before `scope`; locals are destroyed in reverse order, so the state outlives the
  // engine's use of it.
  test::FakeServerState server;
  test::InstallFakeServer(Instance().Handle(), server);
  // Deactivates and removes the factory before `server` goes, on every path.
  struct ServerScope {
    TZODAVEEngineInstance& instance;
    // Deactivates first, so the factory is not taken away from a running engine.
    ~ServerScope() {
      instance.SetActive(false);
      instance.Handle().SetServerManagerFactory({});
    }
  } scope{Instance()};
  std::vector<TZODAVESession*> sessions;
  std::vector<std::string> names;
  Engine().SetOnServerProcedure([&](rtl::Object* sender, TZODAVESession* server_session, const std::string& name) {
    EXPECT_EQ(sender, &Instance());
    // Leaves only the handler when it fails; the size check after the calls then stops the test.
    ASSERT_NE(server_session, nullptr);
    EXPECT_TRUE(server_session->AcquiredHandle());
    sessions.push_back(server_session);
    names.push_back(name);
    ExpectFilled(server_session->RemoteParams(), "in", kMaxEngineParams, 1);
    // The answer goes into the same list that brought the in-parameters, replacing them.
    FillParams(server_session->RemoteParams(), "out", kMaxEngineParams, 5);
  });
  Engine().SetEngineType(etServer);
  Engine().SetActive(true);
  TZODAVEEngineManager& root = Instance().Handle();
  TZODAVESessionManager& worker = root.StartSession();
  struct Close {
    TZODAVEEngineManager& root;
    TZODAVESessionManager& worker;
    // Declared after `scope`, so the worker session is closed before the engine is deactivated.
    ~Close() { root.CloseSession(worker); }
  } close{root, worker};

  TZODAVEParams in;
  FillParams(in, "in", kMaxEngineParams, 1);
  TZODAVEParamSet in_set;
  BuildParamDefinitions(in, in_set);
  // The second call proves that the kept session is loaded afresh: the handler again expects "in"
  // parameters, not the "out" ones it left there.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    TZODAVEParamSet out_set;
    worker.ServerProcedure("Rechne", in_set, out_set);
    TZODAVEParams out;
    ApplyParamDefinitions(out, out_set, true);
    ExpectFilled(out, "out", kMaxEngineParams, 5);
  }
  // Stops here if a call was missed, since both elements are indexed next.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0], sessions[1]) << "the callback session is kept with the engine session";
  EXPECT_EQ(names, (std::vector<std::string>{"Rechne", "Rechne"}));

  // A malformed call is refused before the handler runs.
  TZODAVEParamSet bad = in_set;
  // A quarter of the 1,024 parameters, 256, are memos; without the last entry one of them has no
  // data.
  bad.blobs.pop_back();
  TZODAVEParamSet out_set;
  EXPECT_THROW(worker.ServerProcedure("Rechne", bad, out_set), data::EDatabaseError);
  EXPECT_EQ(sessions.size(), 2u);

  // Without OnServerProcedure the client receives no out-parameters.
  Engine().SetOnServerProcedure(nullptr);
  // Filled beforehand, so the empty result shows that the call clears old content and does not
  // merely add nothing.
  out_set = in_set;
  worker.ServerProcedure("Rechne", in_set, out_set);
  EXPECT_TRUE(out_set.definitions.empty());
  EXPECT_TRUE(out_set.values.empty());
  EXPECT_TRUE(out_set.blobs.empty());
}

}  // namespace
}  // namespace orvelle::db
