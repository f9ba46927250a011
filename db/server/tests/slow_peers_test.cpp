// Slow peers cannot starve the server: 200 silent connections, 200 that only ping and never connect and 200 that
// stop inside a message (ORVELLE_SLOW_PEERS per kind), from several loopback addresses and held at that number for
// as long as the test needs them, while a good client from another address connects, logs in, opens a database,
// writes and reads. Every slow connection is closed by the server, none before its time-out: 2 seconds from the
// configuration file for the silent and stalled ones; the pinging ones, whose pings that time-out counts as
// traffic, are ended by the settings file's login time-out of 3 seconds. None gets a byte back, the log names why,
// and the server serves and stops as usual afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/server/requests/tests/remote_shop.h"
#include "platform/testing/env_count.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait_until.h"
#include "support/config_file_writer.h"
#include "support/server_process.h"
#include "support/slow_peers.h"

namespace orvelle::db {
namespace {

using test_support::SlowPeerKind;
using test_support::SlowPeers;

constexpr int kTimeoutSeconds = 2;
constexpr int kLoginTimeoutSeconds = 3;

using test_support::WaitUntil;

// Raises the soft limit of open descriptors (the server inherits it) to hold `needed`; false when the hard limit
// does not allow it.
bool RaiseDescriptorLimit(rlim_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= needed) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
  limit.rlim_cur = needed;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The good client's work: connect and log in from 127.0.0.1, open "Shop", append a row, read the table back.
void GoodClientWorks(uint16_t main_port, int32_t id) {
  session_rig::SessionRig rig(main_port, "Admin", "geheim");
  rig.Open();
  TZODAVEDatabaseManager& database = rig.session.OpenDatabase("Shop", "", false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("Items");
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  request_tests::PutRow(cursor, record, {id, "Gut", id});
  cursor.AppendRecord(record.data());
  const std::vector<request_tests::Row> rows = request_tests::ReadForwards(cursor);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), (request_tests::Row{id, "Gut", id}));
  cursor.Destroy();
  database.Reset(/*reset_cursors=*/true);
  rig.session.CloseDatabase(database);
  rig.session.Logout();
}

TEST(SlowPeers, ClosedAfterTheTimeOutWhileAGoodClientWorks) {
  const int per_kind = test_support::EnvCount("ORVELLE_SLOW_PEERS", 200);
  if (!RaiseDescriptorLimit(static_cast<rlim_t>(3 * per_kind + 256))) {
    GTEST_SKIP() << "the hard limit of open descriptors is below " << 3 * per_kind + 256;
  }
  test_support::TempDir dir("orvelle-slow-peers");
  const std::string skip = test_support::WriteServerConfigFile(
      dir / "server.cfg.scf", kBuiltInServerPassword, {.timeout = kTimeoutSeconds, .max_connections = 10});
  if (!skip.empty()) GTEST_SKIP() << skip;
  test_support::TempDir folder("orvelle-slow-peers-shop");
  request_tests::MakeTable(folder.path(), "Items", 5);
  test_support::WriteFileBytes(dir / "server.ini", "[Server]\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\n"
                                                   "AdminPassword=geheim\nLogFile=dbserver.log\nLoginTimeout=" +
                                                       std::to_string(kLoginTimeoutSeconds) + "\nMaxWorkers=" +
                                                       std::to_string(3 * per_kind + 64) + "\n");
  test_support::ServerProcess server(ORVELLE_DBSERVER, dir / "server.ini");
  const std::vector<std::string> lines = server.ReadLines(2);
  ASSERT_EQ(lines.size(), 2u) << server.ReadErrors();
  const uint16_t main_port = test_support::PrintedPort(lines[0], "main");
  const uint16_t admin_port = test_support::PrintedPort(lines[1], "admin");
  ASSERT_TRUE(main_port != 0 && admin_port != 0);
  {
    session_rig::SessionRig admin(admin_port, "Admin", "geheim");
    admin.session.SetIsEncrypted(true);
    admin.Open();
    admin.session.RemoteAdministration().AddRemoteDatabase("Shop", {.ServerPath = folder.path()});
    admin.session.Logout();
  }

  SlowPeers peers({.port = main_port,
                   .per_kind = per_kind,
                   .addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}});
  peers.Start();
  ASSERT_TRUE(WaitUntil([&] { return peers.AllOpened() || !peers.Problem().empty(); }));
  ASSERT_EQ(peers.Problem(), "");

  // Closed ones are replaced at once, so the good client meets the full number however long it takes.
  GoodClientWorks(main_port, 1001);
  for (SlowPeerKind kind : test_support::kSlowPeerKinds) {
    EXPECT_GT(peers.Figures(kind).open_now, 0) << SlowPeerKindName(kind) << " peers held while the client worked";
  }

  peers.StopReplacing();
  ASSERT_TRUE(WaitUntil([&] { return peers.AllClosed(); })) << "slow connections the server did not close";
  EXPECT_EQ(peers.Problem(), "");
  for (SlowPeerKind kind : test_support::kSlowPeerKinds) {
    SCOPED_TRACE(SlowPeerKindName(kind));
    const test_support::SlowPeerFigures figures = peers.Figures(kind);
    std::cout << SlowPeerKindName(kind) << ": " << figures.opened << " opened, " << figures.closed
              << " closed by the server, the shortest after " << figures.shortest_ms << " ms, " << figures.pings
              << " pings\n";
    EXPECT_GE(figures.opened, per_kind);
    EXPECT_EQ(figures.closed, figures.opened) << "every one closed by the server";
    EXPECT_EQ(figures.answered, 0) << "no reply to a slow peer";
    // Never before the time-out (a few milliseconds for the server's clock against ours).
    const int seconds = kind == SlowPeerKind::kPingOnly ? kLoginTimeoutSeconds : kTimeoutSeconds;
    EXPECT_GE(figures.shortest_ms, seconds * 1000 - 20);
  }
  EXPECT_GE(peers.Figures(SlowPeerKind::kPingOnly).pings, peers.Figures(SlowPeerKind::kPingOnly).opened)
      << "the pinging peers pinged";

  GoodClientWorks(main_port, 1002);
  server.Terminate();
  EXPECT_EQ(server.Wait(), 0) << server.ReadErrors();
  const std::string log = test_support::ReadFileBytes(dir / "dbserver.log");
  EXPECT_NE(log.find("closed: not logged in within 3 s"), std::string::npos) << "the pinging ones";
  EXPECT_NE(log.find("ms inside a message"), std::string::npos) << "the stalled ones";
  EXPECT_EQ(request_tests::LocalRows(folder.path()).size(), 7u) << "both good clients' rows";
}

}  // namespace
}  // namespace orvelle::db
