// A remote session's databases through the client: one open request for a database opened twice, the close
// request only for the last close (a failing one swallowed), and the database manager's remote branches - table
// names, table existence with the server's stepped-progress and log callbacks, transactions, backup and restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using fake_server::AcceptConnectAndLogin;
using fake_server::FakeConnection;
using fake_server::FakeMessage;
using fake_server::FakeServer;
using fake_server::Params;

// Drives a session's databases against a server script that loops over requests, answers by code
// and records what came, until the client closes and Read returns an empty message. The open reply
// (code 60) hands out this handle, which the manager keeps as its RemoteID and the second test
// expects at the head of each later request. Both tests disconnect and join before they compare
// the records, which the server's thread writes.
constexpr int32_t kHandle = 9;

// What the server saw of one request: its code and its parameters as text ("<n>" for 4-byte, "b<n>" for 1-byte).
struct Seen {
  uint16_t code;
  // Holds the bytes of each item as Next returns them, so a 1-byte value of 1 is a one-character
  // string containing '\1'.
  std::vector<std::string> params;
};

TEST(RemoteDatabase, OpeningTwiceSendsOneRequestAndOnlyTheLastCloseTellsTheServer) {
  std::vector<Seen> seen;
  FakeServer server([&](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    for (;;) {
      FakeMessage message = peer.Read();
      if (message.empty()) return;
      Seen s{message.code, {}};
      while (message.Remaining() > 0) s.params.push_back(message.Next());
      seen.push_back(s);
      // The byte after the handle becomes ReadOnly on the manager, here true.
      if (message.code == 60) {
        peer.Reply(0, Params().Int32(kHandle).Byte(1));
      } else {
        // An error reply carries eight strings and two integers even when they have nothing to
        // say, so the client can read its full context.
        Params error;
        for (int i = 0; i < 8; ++i) error.String("");
        error.Int32(0).Int32(0);
        peer.Reply(ZODAVE_REMOTENODB, error);  // The close fails on the server.
      }
    }
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  // The second call finds the open manager and raises its use count to 2 without a request.
  TZODAVEDatabaseManager& first = rig.session->OpenDatabase("Memory", "", true);
  TZODAVEDatabaseManager& second = rig.session->OpenDatabase("Memory", "", true);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UseCount(), 2);
  EXPECT_EQ(first.RemoteID(), kHandle);
  EXPECT_TRUE(first.ReadOnly());
  rig.session->CloseDatabase(first);
  EXPECT_EQ(first.UseCount(), 1);
  // Both names refer to one manager, so this close takes the count from 1 to 0 and sends code 70.
  // The server refuses it, yet the session lets the database go.
  rig.session->CloseDatabase(second);  // Its failing request is swallowed.
  EXPECT_FALSE(rig.session->HasOpenDirectories());
  rig.client->Disconnect();
  server.Join();
  // One open and one close, although each was called twice.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].code, 60);
  EXPECT_EQ(seen[0].params, (std::vector<std::string>{"Memory", std::string(1, '\1')}));
  EXPECT_EQ(seen[1].code, 70);
  EXPECT_EQ(seen[1].params.size(), 1u);
}

TEST(RemoteDatabase, TheDatabaseBranchesSendTheirRequestsAndServeProgressAndLog) {
  std::vector<uint16_t> codes;
  FakeServer server([&](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    for (;;) {
      FakeMessage message = peer.Read();
      if (message.empty()) return;
      codes.push_back(message.code);
      // Handled before the handle check, because an open request has no handle to send yet.
      if (message.code == 60) {
        peer.Reply(0, Params().Int32(kHandle).Byte(0));
        continue;
      }
      // Also moves past the handle, so the cases below start at the second parameter.
      EXPECT_EQ(message.NextValue<int32_t>(), kHandle) << message.code;
      switch (message.code) {
        case 50:
          peer.Reply(0, Params().Int32(2).String("Orders").String("Items"));
          break;
        case 450:
          EXPECT_EQ(message.Next(), "Orders");
          // Both callbacks arrive before the reply, so the handlers run inside the TableExists
          // call. The 2-byte 50 reaches OnSteppedProgress together with its text.
          peer.Callback(4, Params().String("Orders (data)").Word(50));
          peer.Callback(5, Params().String("checked"));
          peer.Reply(0, Params().Byte(1));
          break;
        case 110:
          // The number of tables comes first. With a list of one table its name follows; for the
          // null list nothing may follow the number.
          if (message.NextValue<int32_t>() == 1) {
            EXPECT_EQ(message.Next(), "Orders");
          }
          EXPECT_EQ(message.Remaining(), 0);
          peer.Reply(0);
          break;
        case 120:
          EXPECT_EQ(message.NextValue<uint8_t>(), 1);  // Release locks.
          EXPECT_EQ(message.NextValue<uint8_t>(), 0);  // Force flush.
          peer.Reply(0);
          break;
        case 131:
          EXPECT_EQ(message.Next(), "nightly.bak");
          peer.Callback(5, Params().String("backup done"));
          peer.Reply(0, Params().Byte(1));
          break;
        default:
          // Rollback (130) and close (70) end up here; they need no more than an empty success.
          peer.Reply(0);
      }
    }
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  TZODAVEDatabaseManager& database = rig.session->OpenDatabase("Shop", "", false);
  std::vector<std::string> events;
  // Both handlers add to one list, which also checks the order between progress and log. The text
  // is copied because a string_view does not own its characters.
  database.OnSteppedProgress = [&](std::string_view step, uint16_t percent) {
    events.push_back(std::string(step) + " " + std::to_string(percent));
  };
  database.OnLog = [&](std::string_view text) { events.push_back(std::string(text)); };
  rtl::StringList names;
  database.ListTableNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[1], "Items");
  EXPECT_TRUE(database.TableExists("Orders", false, false));
  rtl::StringList tables;
  tables.Add("Orders");
  database.StartTransaction(false, &tables);
  database.CommitTransaction(false, true, false);
  database.StartTransaction(false, nullptr);
  database.RollbackTransaction(false);
  EXPECT_TRUE(database.Backup("nightly.bak", "", 6, tables, true, true));
  EXPECT_EQ(events, (std::vector<std::string>{"Orders (data) 50", "checked", "backup done"}));
  rig.session->CloseDatabase(database);
  rig.client->Disconnect();
  server.Join();
  // One code per call in the order of the calls: the two transactions give 110, 120 and 110, 130,
  // and the backup 131.
  EXPECT_EQ(codes, (std::vector<uint16_t>{60, 50, 450, 110, 120, 110, 130, 131, 70}));
}

}  // namespace
}  // namespace orvelle::db
