// Server procedures through the remote client against a server in this process (so the test can be the host whose
// procedure runs): the input parameters with a BLOB reach the procedure, its progress reaches the client as callback
// 7 and the client's answer comes back, its output parameters reach the client; a procedure the user may not run
// is refused with 11300 before it runs. Parameter blocks the server must not take (too many parameters, slots past
// 65,535 bytes, a BLOB longer than its slot says, a definition longer than its record) get an error reply before
// the procedure runs, and the connection stays usable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "requests_rig.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using requests_rig::Int32Bytes;
using requests_rig::MakeParams;
using session_rig::EngineErrorOf;

constexpr uint16_t kNoProcedure = 11300;


// A server in this process with the user Anna, who may run "Rechne" but not "Geheim". "Rechne" doubles its integer
// and reverses its BLOB, reporting its progress halfway.
class Procedures : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.engine.OnServerProcedure = [this](TZODAVEEngineSession* engine_session, std::string_view name,
                                           const TZODAVEParamSet& in, TZODAVEParamSet& out) {
      ++runs_;
      const TZODAVEParamReader reader(in);
      if (name != "Rechne" || reader.Count() != 2) return;
      bool abort = true;
      dynamic_cast<TZODAVESessionManager&>(*engine_session).DoProcedureProgress("Halbzeit", 50, abort);
      answered_abort_ = abort;
      const int32_t number = GetLittleEndian<int32_t>(reader.Data(0));
      const std::string_view blob = reader.Blob(1);
      out = MakeParams({{kDataTypeInteger, 4, Int32Bytes(2 * number)},
                     {kDataTypeBlob, 8, std::string(blob.rbegin(), blob.rend())}});
    };
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), rig_.Settings());
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    TZODAVEServerConfiguration& configuration = manager_->ServerConfiguration();
    ASSERT_TRUE(configuration.AddUser("Anna", {.UserPassword = "a", .MaxConnections = 5}));
    ASSERT_TRUE(configuration.AddProcedure("Rechne", "doppelt"));
    ASSERT_TRUE(configuration.AddProcedureUser("Rechne", "Anna", 1));
    ASSERT_TRUE(configuration.AddProcedure("Geheim", ""));
    rig_.engine.StartMainServer();
    client_ = std::make_unique<Client>(static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()));
  }
  void TearDown() override {
    client_.reset();
    rig_.engine.Reset();
  }

  struct Client : session_rig::SessionRig {
    explicit Client(uint16_t port) : SessionRig(port, "Anna", "a") {
      session.SetEncryptPassword("wire");  // The server's traffic password keys the login block.
      session.SetRemoteCalls(&client);
      Open();
    }
    ~Client() { session.SetRemoteCalls(nullptr); }
    TZODAVERemoteClient client{session};
  };

  // Doubles 21 and reverses "abc" through "Rechne"; true when the answer is right.
  bool CallWorks() {
    TZODAVEParamSet out;
    client_->session.CallRemoteProcedure("Rechne", MakeParams({{kDataTypeInteger, 4, Int32Bytes(21)},
                                                            {kDataTypeBlob, 8, "abc"}}),
                                         out);
    const TZODAVEParamReader reader(out);
    return reader.Count() == 2 && GetLittleEndian<int32_t>(reader.Data(0)) == 42 && reader.Blob(1) == "cba";
  }

  test_support::ServerRig rig_;
  TZODAVEServerManager* manager_ = nullptr;
  std::unique_ptr<Client> client_;
  std::atomic<int> runs_{0};               // Written on the worker's thread.
  std::atomic<bool> answered_abort_{true};
};

TEST_F(Procedures, RunsWithItsParametersAndReportsProgressToTheClient) {
  std::vector<std::string> progress;
  client_->session.OnProcedureProgress = [&](std::string_view status, uint16_t percent, bool& abort) {
    progress.push_back(std::string(status) + " " + std::to_string(percent) + (abort ? " abort" : ""));
    abort = false;
  };
  EXPECT_TRUE(CallWorks());
  EXPECT_EQ(progress, (std::vector<std::string>{"Halbzeit 50 abort"})) << "callback 7 with the procedure's values";
  EXPECT_FALSE(answered_abort_) << "the client's answer reached the procedure";
  EXPECT_EQ(runs_, 1);
}

TEST_F(Procedures, AProcedureTheUserMayNotRunIsRefusedBeforeItRuns) {
  TZODAVEParamSet out;
  for (const char* name : {"Geheim", "Fehlt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EngineErrorOf([&] { client_->session.CallRemoteProcedure(name, MakeParams({}), out); }), kNoProcedure);
  }
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(CallWorks());
}

// The bytes of one definition record as a client sends it.
std::vector<uint8_t> DefinitionBytes(uint8_t type, int32_t size) {
  TZODAVEFieldDefinition d;
  d.FieldNum = 1;
  d.FieldName = "Param_0";
  d.DataType = type;
  d.DataSize = size;
  const TZODAVEDefinitionRecord record = PackFieldDefinition(d);
  return {record.begin(), record.end()};
}

TEST_F(Procedures, ParameterBlocksOutOfBoundsGetAnErrorBeforeTheProcedureRuns) {
  struct Row {
    const char* what;
    std::function<void(TZODAVEFrameWriter&)> block;
    uint16_t result;
  };
  const std::vector<uint8_t> integer = DefinitionBytes(kDataTypeInteger, 4);
  const std::vector<uint8_t> blob = DefinitionBytes(kDataTypeBlob, 8);
  const std::vector<uint8_t> big = DefinitionBytes(kDataTypeString, 40000);
  const Row rows[] = {
      {"1,025 parameters",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(1025);
         for (int i = 0; i < 1025; ++i) p.Pack(integer.data(), static_cast<int32_t>(integer.size()));
         for (int i = 0; i < 1025; ++i) p.Pack("\1\0\0\0\0", 5);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"slots past 65,535 bytes",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(2);
         p.Pack(big.data(), static_cast<int32_t>(big.size()));
         p.Pack(big.data(), static_cast<int32_t>(big.size()));
         const std::vector<uint8_t> slot(40001, 0);
         p.Pack(slot.data(), static_cast<int32_t>(slot.size()));
         p.Pack(slot.data(), static_cast<int32_t>(slot.size()));
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a BLOB longer than its slot says",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(1);
         p.Pack(blob.data(), static_cast<int32_t>(blob.size()));
         p.Pack("\1\3\0\0\0\0\0\0\0", 9);
         p.Pack("abcdef", 6);
       },
       ZODAVE_UNCOMPRESS},
      {"a BLOB length past the request",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(1);
         p.Pack(blob.data(), static_cast<int32_t>(blob.size()));
         p.Pack("\1\xff\xff\xff\x7f\0\0\0\0", 9);
         p.Pack("abc", 3);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a definition longer than its record",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(1);
         std::vector<uint8_t> longer = integer;
         longer.push_back(0);
         p.Pack(longer.data(), static_cast<int32_t>(longer.size()));
         p.Pack("\1\0\0\0\0", 5);
       },
       ZODAVE_UNCOMPRESS},
      {"a slot longer than its DataSize",
       [&](TZODAVEFrameWriter& p) {
         p.PackValue<uint16_t>(1);
         p.Pack(integer.data(), static_cast<int32_t>(integer.size()));
         p.Pack("\1\0\0\0\0\0", 6);
       },
       ZODAVE_UNCOMPRESS},
      {"a count past the request",
       [&](TZODAVEFrameWriter& p) { p.PackValue<uint16_t>(3); }, ZODAVE_REMOTEINVREQUEST},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      TZODAVERemoteRequest request(client_->client, REQUEST_PROCEDURE);
      request.Params().PackString("Rechne");
      row.block(request.Params());
      request.SendReceive();
      EXPECT_EQ(request.ResultCode(), row.result);
    }
    EXPECT_EQ(runs_, 0) << "the procedure never ran";
  }
  EXPECT_TRUE(CallWorks()) << "the connection and the server stay usable";
}

}  // namespace
}  // namespace orvelle::db
