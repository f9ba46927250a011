// The remote statement handle against a scripted server on 127.0.0.1: what create, prepare, execute and free send,
// the statement callbacks served while a request waits (progress that may abort and lost data answered with the
// handle's events, an unassigned event answering what the server sent), and prepare replies the handle must not
// take (a tree that does not unpack, a tree count beyond the reply): refused with an error, the connection usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using fake_server::AcceptConnectAndLogin;
using fake_server::FakeConnection;
using fake_server::FakeMessage;
using fake_server::FakeServer;
using fake_server::Params;

constexpr int32_t kDatabase = 3;
constexpr int32_t kStatement = 11;

// What the server saw of the answers to its callbacks (each answer's parameters as text).
struct Seen {
  std::vector<std::string> answers;
  std::vector<uint16_t> codes;
};

// Serves open, create and free; prepares answer with `prepared` by turn; an execute calls back 3 and 6.
void Script(FakeConnection& peer, Seen& seen, const std::vector<std::string>& prepared) {
  ASSERT_TRUE(AcceptConnectAndLogin(peer));
  size_t prepare = 0;
  for (;;) {
    FakeMessage message = peer.Read();
    if (message.empty()) return;
    seen.codes.push_back(message.code);
    switch (message.code) {
      case 60:
        peer.Reply(0, Params().Int32(kDatabase).Byte(0));
        break;
      case 790:
        EXPECT_EQ(message.NextValue<int32_t>(), kDatabase);
        peer.Reply(0, Params().Int32(kStatement));
        break;
      case 800: {
        EXPECT_EQ(message.NextValue<int32_t>(), kStatement);
        Params reply;
        reply.Byte(kStatementUpdate).Byte(0).Byte(0).Byte(0);
        std::string area = reply.area() + prepared.at(prepare++);
        peer.SendRaw(fake_server::Frame(0, 0, area));
        break;
      }
      case 810: {
        peer.Callback(3, Params().Word(40).Byte(0));
        FakeMessage abort = peer.Read();
        seen.answers.push_back(std::to_string(abort.code) + ":" + std::to_string(abort.NextValue<uint8_t>()));
        peer.Callback(6, Params().Byte(3).String("Feld Name").Byte(0).Byte(1));
        FakeMessage lost = peer.Read();
        const auto go_on = lost.NextValue<uint8_t>();
        const auto stop = lost.NextValue<uint8_t>();
        seen.answers.push_back(std::to_string(lost.code) + ":" + std::to_string(go_on) + std::to_string(stop));
        peer.Reply(0, Params().Double(0.5).Int32(4));
        break;
      }
      default:
        peer.Reply(0);
    }
  }
}

TEST(StatementRemote, ExecuteServesTheStatementCallbacksWithTheHandlesEvents) {
  Seen seen;
  // Count 0, no trees.
  const std::string no_parameters = Params().Int32(0).Int32(0).String("Orders").area();
  FakeServer server([&](FakeConnection& peer, int) { Script(peer, seen, {no_parameters, no_parameters}); });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  TZODAVEDatabaseManager& database = rig.session->OpenDatabase("Shop", "", false);
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
  EXPECT_EQ(statement.RemoteID(), kStatement);
  statement.PrepareStatement("UPDATE Orders SET Name = 'x'", 0, 0);
  EXPECT_EQ(statement.StatementType(), kStatementUpdate);
  EXPECT_EQ(statement.TableName(), "Orders");
  std::vector<std::string> events;
  statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
    events.push_back("abort? " + std::to_string(percent));
    abort = true;
  };
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, {}, false, plan, /*send_progress=*/true, /*send_data_lost=*/true);
  EXPECT_EQ(statement.RowsAffected(), 4);
  EXPECT_EQ(statement.ExecutionTime(), 0.5);
  EXPECT_EQ(events, (std::vector<std::string>{"abort? 40"}));
  statement.Destroy();
  rig.client->Disconnect();
  server.Join();
  // The handle's answer to 3; no OnDataLost: 6 is answered with what the server sent.
  EXPECT_EQ(seen.answers, (std::vector<std::string>{"780:1", "780:01"}));
  EXPECT_EQ(seen.codes.back(), 820) << "Destroy frees the server's statement";
}

TEST(StatementRemote, PrepareRepliesOutOfBoundsAreRefused) {
  struct Row {
    const char* what;
    std::string after_flags;
  };
  const std::vector<Row> rows = {
      {"a tree that does not unpack", Params().Int32(1).Int32(1).Int32(3).Bytes("\xff\xff\xff").area()},
      {"more trees than the reply holds", Params().Int32(1).Int32(1000).area()},
      {"a tree size beyond the reply", Params().Int32(1).Int32(1).Int32(100000).Bytes("abc").area()},
      {"a negative parameter count", Params().Int32(-1).Int32(0).area()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Seen seen;
    const std::string good = Params().Int32(0).Int32(0).String("Orders").area();
    FakeServer server([&](FakeConnection& peer, int) { Script(peer, seen, {row.after_flags, good}); });
    ClientRig rig(server.port());
    rig.client->Connect();
    rig.client->Login();
    TZODAVEDatabaseManager& database = rig.session->OpenDatabase("Shop", "", false);
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
    EXPECT_NE(client_rig::ErrorOf([&] { statement.PrepareStatement("UPDATE Orders SET Name = ?", 0, 0); }), 0);
    EXPECT_EQ(statement.StatementType(), kStatementNone);
    EXPECT_EQ(statement.ConstantParameters().Count(), 0);
    statement.PrepareStatement("UPDATE Orders SET Name = 'x'", 0, 0);
    EXPECT_EQ(statement.StatementType(), kStatementUpdate) << "the connection stays usable";
    statement.Destroy();
    rig.client->Disconnect();
    server.Join();
  }
}

}  // namespace
}  // namespace orvelle::db
