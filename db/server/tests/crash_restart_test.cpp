// The server killed (SIGKILL) in the middle of the load: every client ends with 11276 (a request whose outcome is
// unknown) or 11280 (the connection lost) instead of hanging; the server started again on the same folders serves
// the database and the user it had been given, every table passes its verify or is made valid by repair through
// it, and every commit made with ForceFlush that a client saw succeed is in the tables.
//
// ORVELLE_CRASH_CLIENTS (8) clients work, each session forcing its flushes, until they have done
// ORVELLE_CRASH_OPERATIONS (5) operations each on average; then the server is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/tests/session_rig.h"
#include "platform/testing/env_count.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait_until.h"
#include "support/load_admin.h"
#include "support/load_driver.h"
#include "support/load_outcome.h"
#include "support/server_process.h"

namespace orvelle::db {
namespace {

using load::ClientLog;
using load::LoadPlan;
using load::LoadRun;
using load::LoadTarget;

constexpr int32_t kCounters = 4;
constexpr const char* kCrashRestartAdminPassword = "geheim";

using test_support::WaitUntil;

struct Ports {
  uint16_t main = 0;
  uint16_t admin = 0;
};

Ports ReadPorts(test_support::ServerProcess& server) {
  const std::vector<std::string> lines = server.ReadLines(2);
  if (lines.size() != 2) return {};
  return {test_support::PrintedPort(lines[0], "main"), test_support::PrintedPort(lines[1], "admin")};
}

// Verifies a table through a remote session; when the verify finds damage, repairs it and verifies again.
// Returns "verified", "repaired" or what went wrong.
std::string VerifyOrRepair(TZODAVEDatabaseManager& database, const std::string& table) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.SetExclusive(true);
  std::string outcome;
  try {
    if (cursor.RepairTable(/*verify_only=*/true, false, false, false, false, false)) {
      outcome = "verified";
    } else {
      cursor.RepairTable(/*verify_only=*/false, false, false, false, false, false);
      outcome = cursor.RepairTable(/*verify_only=*/true, false, false, false, false, false)
                    ? "repaired"
                    : "still damaged after its repair";
    }
  } catch (const std::exception& error) {
    outcome = error.what();
  }
  cursor.Destroy();
  return outcome;
}

TEST(CrashRestart, KilledDuringTheLoadRestartsWithEveryForcedCommit) {
  test_support::TempDir dir("orvelle-crash-server");
  test_support::TempDir data("orvelle-crash-data");
  load::MakeLoadTables(data.path(), kCounters);
  const std::string ini = dir / "server.ini";
  test_support::WriteFileBytes(ini, std::string("[Server]\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\n") +
                                        "AdminPassword=" + kCrashRestartAdminPassword + "\nLogFile=dbserver.log\n");
  const LoadPlan plan{.clients = test_support::EnvCount("ORVELLE_CRASH_CLIENTS", 8),
                      .operations = 1'000'000,  // More than they get to do: the kill ends them.
                      .counters = kCounters,
                      .max_blob = 3000,
                      .force_flush_writes = true};
  const int64_t operations_before_kill =
      int64_t{plan.clients} * test_support::EnvCount("ORVELLE_CRASH_OPERATIONS", 5);
  LoadTarget target{.user = "Loader", .password = "Last-63"};

  std::vector<ClientLog> logs;
  {
    test_support::ServerProcess server(ORVELLE_DBSERVER, ini);
    const Ports ports = ReadPorts(server);
    ASSERT_TRUE(ports.main != 0 && ports.admin != 0) << server.ReadErrors();
    target.port = ports.main;
    load::ServeLoadDatabase(ports.admin, kCrashRestartAdminPassword, data.path(), target, static_cast<uint16_t>(plan.clients));
    LoadRun run(target, plan);
    run.Start();
    ASSERT_TRUE(WaitUntil([&] { return run.OperationsDone() >= operations_before_kill || run.ClientsEnded() > 0; }));
    if (run.ClientsEnded() != 0) {
      server.Kill();
      FAIL() << "a client ended before the kill:\n" << load::EndedClientsText(run.Join());
    }
    server.Kill();
    EXPECT_EQ(server.Wait(), -1);
    ASSERT_TRUE(WaitUntil([&] { return run.ClientsEnded() == plan.clients; }))
        << plan.clients - run.ClientsEnded() << " clients still waiting after the kill";
    logs = run.Join();
  }
  size_t forced = 0;
  for (const ClientLog& log : logs) {
    SCOPED_TRACE("client " + std::to_string(log.client));
    EXPECT_TRUE(log.error == 11276 || log.error == 11280) << log.error << " " << log.error_text;
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    for (const load::Commit& commit : log.committed) forced += commit.force_flush ? 1 : 0;
  }
  EXPECT_GT(forced, 0u) << "ForceFlush commits before the kill";
  std::cout << forced << " ForceFlush commits seen before the kill\n";

  test_support::ServerProcess again(ORVELLE_DBSERVER, ini);
  const Ports ports = ReadPorts(again);
  ASSERT_TRUE(ports.main != 0 && ports.admin != 0) << again.ReadErrors();
  {
    // The user and the database given before the kill, from the configuration file.
    session_rig::SessionRig loader(ports.main, target.user, target.password);
    loader.Open();
    TZODAVEDatabaseManager& database = loader.session.OpenDatabase(target.database, "", false);
    for (const char* table : {load::kLoadItems, load::kLoadCounters}) {
      const std::string outcome = VerifyOrRepair(database, table);
      std::cout << table << ": " << outcome << "\n";
      EXPECT_TRUE(outcome == "verified" || outcome == "repaired") << table << ": " << outcome;
    }
    loader.session.CloseDatabase(database);
    loader.session.Logout();
  }
  again.Terminate();
  EXPECT_EQ(again.Wait(), 0) << again.ReadErrors();

  const std::vector<std::string> problems =
      load::CheckLoadOutcome(load::LoadTableLines(data.path()), logs, kCounters, load::LoadEnd::kKilled);
  EXPECT_TRUE(problems.empty()) << problems.size() << " rows depart from the logs, the first: " << problems.front();
}

}  // namespace
}  // namespace orvelle::db
