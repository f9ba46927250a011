// The load test: clients of the load driver (support/load_driver.h) working at once on one database of the real
// server program, each in its own key range and on a shared counter table under record locks. Afterwards the
// tables equal what sqlite3 holds after replaying the commits the clients logged; after every client logged out the
// server has no session left, its open descriptors and threads are back at their numbers from before the load, and
// its resident memory stayed under kServerMemoryBound. The driver itself is checked on local sessions of one engine
// first (the same work and the same replay without a server).
//
// ORVELLE_LOAD_CLIENTS (16) and ORVELLE_LOAD_OPERATIONS (25 per client) size the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/remote/tests/dbserver_run.h"
#include "platform/testing/env_count.h"
#include "platform/testing/temp_dir.h"
#include "support/load_admin.h"
#include "support/load_driver.h"
#include "support/load_replay.h"
#include "support/process_stats.h"

namespace orvelle::db {
namespace {

using load::ClientLog;
using load::LoadPlan;
using load::LoadRun;
using load::LoadTarget;

constexpr int32_t kLoadCounters = 4;
// The most the server may hold resident (its peak, VmHWM) through the load: sanitizer builds included, whose shadow
// memory and quarantine make up most of it. A plain build stays far below (see the load benchmark).
constexpr int64_t kServerMemoryBoundKiB = 768 * 1024;

LoadPlan Plan() {
  return {.clients = test_support::EnvCount("ORVELLE_LOAD_CLIENTS", 16),
          .operations = test_support::EnvCount("ORVELLE_LOAD_OPERATIONS", 25),
          .counters = kLoadCounters,
          .max_blob = 3000};
}

// Polls `condition` until it holds or a minute passes (which no loaded machine needs); never sleeps for a result.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Every client ran its plan without an error and found nothing wrong; the number of commits they logged.
size_t ExpectCleanRun(const std::vector<ClientLog>& logs, const LoadPlan& plan) {
  EXPECT_EQ(logs.size(), static_cast<size_t>(plan.clients));
  size_t commits = 0;
  for (const ClientLog& log : logs) {
    SCOPED_TRACE("client " + std::to_string(log.client));
    EXPECT_EQ(log.error, 0) << log.error_text;
    EXPECT_EQ(log.operations_done, plan.operations);
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    EXPECT_FALSE(log.unknown.has_value());
    commits += log.committed.size();
  }
  return commits;
}

// The tables in `folder` equal sqlite3's after the replay of every commit the clients logged.
void ExpectTablesEqualTheReplay(const std::string& folder, const std::vector<ClientLog>& logs) {
  const std::vector<std::string> ours = load::LoadTableLines(folder);
  const std::vector<std::string> replayed = load::SqliteReplayLines(load::LoadLogText(logs), kLoadCounters);
  ASSERT_FALSE(replayed.empty());
  EXPECT_EQ(ours.size(), replayed.size());
  EXPECT_EQ(ours, replayed);
}

TEST(LoadDriver, LocalSessionsOfOneEngineLeaveWhatSqliteReplays) {
  test_support::TempDir folder("orvelle-load-local");
  load::MakeLoadTables(folder.path(), kLoadCounters);
  LoadPlan plan = Plan();
  plan.clients = std::min(plan.clients, 4);
  LoadRun run({.folder = folder.path()}, plan);
  run.Start();
  const std::vector<ClientLog> logs = run.Join();
  EXPECT_GT(ExpectCleanRun(logs, plan), 0u);
  ExpectTablesEqualTheReplay(folder.path(), logs);
}

TEST(Load, RemoteClientsLeaveWhatSqliteReplaysAndTheServerAsItWas) {
  test_support::TempDir data("orvelle-load-data");
  load::MakeLoadTables(data.path(), kLoadCounters);
  // No idle workers kept, so that the server's threads go back to their number once the clients have gone.
  server_test::Dbserver server("MainThreadCacheSize=0\nAdminThreadCacheSize=0\n");
  ORVELLE_REQUIRE_SERVER(server);
  const pid_t pid = server.process().pid();
  const test_support::ProcessStats before = test_support::ReadProcessStats(pid);
  ASSERT_GT(before.open_files, 0);
  ASSERT_GT(before.threads, 0);

  LoadPlan plan = Plan();
  plan.timing = true;  // Also counts the messages each session sent (the load benchmark's round trips).
  const LoadTarget target{.port = server.main_port(), .user = "Loader", .password = "Last-63"};
  load::ServeLoadDatabase(server.admin_port(), server_test::kAdminPassword, data.path(), target,
                          static_cast<uint16_t>(plan.clients));
  LoadRun run(target, plan);
  run.Start();
  const std::vector<ClientLog> logs = run.Join();
  EXPECT_GT(ExpectCleanRun(logs, plan), 0u);
  // Every operation is at least one request; the transactions' share is a part of them, and some ran.
  int64_t inside_transactions = 0;
  for (const ClientLog& log : logs) {
    EXPECT_GE(log.messages_sent, log.operations_done) << "client " << log.client;
    EXPECT_LE(log.messages_inside_transactions, log.messages_sent) << "client " << log.client;
    inside_transactions += log.messages_inside_transactions;
  }
  EXPECT_GT(inside_transactions, 0);

  int32_t sessions = -1;
  EXPECT_TRUE(Eventually([&] {
    sessions = load::ServerSessionCount(server.admin_port(), server_test::kAdminPassword);
    return sessions == 0;
  })) << sessions << " sessions left after every client logged out";
  test_support::ProcessStats after;
  EXPECT_TRUE(Eventually([&] {
    after = test_support::ReadProcessStats(pid);
    return after.open_files == before.open_files && after.threads == before.threads;
  })) << "descriptors " << before.open_files << " -> " << after.open_files << ", threads " << before.threads << " -> "
      << after.threads;
  EXPECT_GT(after.peak_resident_kib, 0);
  EXPECT_LT(after.peak_resident_kib, kServerMemoryBoundKiB);
  std::cout << "server peak resident " << after.peak_resident_kib / 1024 << " MiB (bound "
            << kServerMemoryBoundKiB / 1024 << " MiB), descriptors " << before.open_files << ", threads "
            << before.threads << "\n";

  server.process().Terminate();
  EXPECT_EQ(server.process().Wait(), 0) << server.errors();
  ExpectTablesEqualTheReplay(data.path(), logs);
}

}  // namespace
}  // namespace orvelle::db
