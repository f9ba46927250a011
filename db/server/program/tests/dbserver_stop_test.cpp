// Stopping the server program in the middle of the load. SIGTERM: the program disconnects every client (each ends
// with a lost connection, 11280, an outcome it cannot know, 11276, or a lock wait the stop ended; none hangs), writes its configuration (the
// database, user and connection limit given while it ran, read back by the independent reader), ends with status 0
// and leaves every table valid with every commit a client saw succeed. The same stop of a run in this process
// leaves no thread of the server behind: the process's threads are those from before the start.
//
// ORVELLE_STOP_CLIENTS (8) clients work until they have done 5 operations each on average.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/session_manager.h"
#include "db/server/program/server_program.h"
#include "db/server/tests/support/load_admin.h"
#include "db/server/tests/support/load_driver.h"
#include "db/server/tests/support/load_outcome.h"
#include "db/server/tests/support/server_process.h"
#include "platform/testing/env_count.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait_until.h"

namespace orvelle::db {
namespace {

using load::ClientLog;
using load::LoadPlan;
using load::LoadRun;
using load::LoadTarget;

constexpr int32_t kCounters = 4;
constexpr const char* kAdminPassword = "geheim";

using test_support::WaitUntil;

std::string StopSettings() {
  return std::string("[Server]\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\nAdminPassword=") + kAdminPassword +
         "\nLogFile=dbserver.log\n";
}

LoadPlan StopPlan() {
  return {.clients = test_support::EnvCount("ORVELLE_STOP_CLIENTS", 8),
          .operations = 1'000'000,  // More than they get to do: the stop ends them.
          .counters = kCounters,
          .max_blob = 3000};
}

// Every client ended by the stop: its connection lost, or (inside a transaction, where the driver does not try
// again) the lock it waited for refused because the server stopped; nothing wrong found.
void ExpectEndedByTheStop(const std::vector<ClientLog>& logs) {
  for (const ClientLog& log : logs) {
    SCOPED_TRACE("client " + std::to_string(log.client));
    EXPECT_TRUE(log.error == ZODAVE_REMOTECOMMLOST || log.error == ZODAVE_REMOTECONNECT ||
                log.error == ZODAVE_READLOCK || log.error == ZODAVE_WRITELOCK || log.error == ZODAVE_TRANSLOCK)
        << log.error << " " << log.error_text;
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    EXPECT_GT(log.operations_done, 0);
  }
}

// Both tables pass their verify through a local session, without a repair.
void ExpectTablesVerify(const std::string& folder) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  for (const char* table : {load::kLoadItems, load::kLoadCounters}) {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    EXPECT_TRUE(cursor.RepairTable(/*verify_only=*/true, false, false, false, false, false)) << table;
    cursor.Destroy();
  }
  session.CloseDatabase(database);
  engine.CloseSession(session);
}

// The configuration file's content as the independent reader dumps it; "SKIP ..." when it cannot decipher here.
std::string ReadConfiguration(const std::string& path) {
  const std::string root = std::getenv("ORVELLE_SOURCE_DIR") != nullptr ? std::getenv("ORVELLE_SOURCE_DIR") : ".";
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(root + "/db/server/config/tests/config_file_reference.py"),
       .args = {root + "/db/engine/codec/tests/blowfish_cbc_reference.py", "read", path,
                std::string(kBuiltInServerPassword)}});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  return r.out;
}

TEST(DbserverStop, SigtermDuringTheLoadDisconnectsEveryClientWritesTheConfigurationAndEndsWithZero) {
  test_support::TempDir dir("orvelle-dbserver-stop");
  test_support::TempDir data("orvelle-dbserver-stop-data");
  load::MakeLoadTables(data.path(), kCounters);
  test_support::WriteFileBytes(dir / "server.ini", StopSettings());
  test_support::ServerProcess server(ORVELLE_DBSERVER, dir / "server.ini");
  const std::vector<std::string> lines = server.ReadLines(2);
  ASSERT_EQ(lines.size(), 2u) << server.ReadErrors();
  const LoadPlan plan = StopPlan();
  const LoadTarget target{.port = test_support::PrintedPort(lines[0], "main"), .user = "Loader",
                          .password = "Last-63"};
  load::ServeLoadDatabase(test_support::PrintedPort(lines[1], "admin"), kAdminPassword, data.path(), target,
                          static_cast<uint16_t>(plan.clients));
  LoadRun run(target, plan);
  run.Start();
  ASSERT_TRUE(WaitUntil([&] {
    return (run.OperationsDone() >= 5 * plan.clients && run.ClientsAtWork() == plan.clients) ||
           run.ClientsEnded() > 0;
  }));
  if (run.ClientsEnded() != 0) {
    server.Kill();
    FAIL() << "a client ended before the stop:\n" << load::EndedClientsText(run.Join());
  }

  server.Terminate();
  EXPECT_EQ(server.Wait(), 0) << server.ReadErrors();
  ASSERT_TRUE(WaitUntil([&] { return run.ClientsEnded() == plan.clients; }))
      << plan.clients - run.ClientsEnded() << " clients still waiting after the stop";
  const std::vector<ClientLog> logs = run.Join();
  ExpectEndedByTheStop(logs);

  const std::string log = test_support::ReadFileBytes(dir / "dbserver.log");
  EXPECT_NE(log.find("Stopping admin server"), std::string::npos) << log;
  const std::string config = "\n" + ReadConfiguration(dir / "server.cfg.scf");
  if (!config.starts_with("\nSKIP")) {
    EXPECT_NE(config.find("\ndatabase Load||"), std::string::npos) << config;
    EXPECT_NE(config.find("\nuser Loader||Last-63||0|"), std::string::npos) << config;
    EXPECT_NE(config.find("\nsettings 0|" + std::to_string(plan.clients + 8) + "|"), std::string::npos) << config;
  }
  ExpectTablesVerify(data.path());
  const std::vector<std::string> problems =
      load::CheckLoadOutcome(load::LoadTableLines(data.path()), logs, kCounters, load::LoadEnd::kStopped);
  EXPECT_TRUE(problems.empty()) << problems.size() << " rows depart from the logs, the first: " << problems.front();
}

// The threads of this process by their ids.
std::set<std::string> ProcessThreads() {
  std::set<std::string> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') threads.insert(entry->d_name);
    }
    closedir(tasks);
  }
  return threads;
}

// Standard output of a run in this process, read while the run writes it.
class SharedText : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard lock(mutex_);
      text_.push_back(static_cast<char>(c));
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

uint16_t PortAfter(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + " 127.0.0.1:");
  if (at == std::string::npos) return 0;
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return 0;
  return test_support::PrintedPort(text.substr(at, end - at), name);
}

TEST(DbserverStop, AStopInTheMiddleOfTheLoadLeavesNoThreadOfTheServer) {
  std::thread([] {}).join();  // Runtime helpers that start with the first thread are there before the count.
  const std::set<std::string> before = ProcessThreads();
  test_support::TempDir dir("orvelle-dbserver-stop");
  test_support::TempDir data("orvelle-dbserver-stop-data");
  load::MakeLoadTables(data.path(), kCounters);
  test_support::WriteFileBytes(dir / "server.ini", StopSettings());

  SharedText out_text;
  std::ostream out(&out_text);
  std::ostringstream errors;
  std::mutex mutex;
  std::condition_variable stop_asked;
  bool stop = false;
  std::atomic<int> status{-1};
  std::thread program([&] {
    status = RunServerProgram(dir / "server.ini", out, errors, [&] {
      std::unique_lock lock(mutex);
      stop_asked.wait(lock, [&] { return stop; });
    });
  });
  auto ask_stop = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    stop_asked.notify_all();
  };
  uint16_t main_port = 0;
  uint16_t admin_port = 0;
  const bool started = WaitUntil([&] {
    const std::string text = out_text.Text();
    main_port = PortAfter(text, "main");
    admin_port = PortAfter(text, "admin");
    return (main_port != 0 && admin_port != 0) || status != -1;
  });
  if (!started || main_port == 0) {
    ask_stop();
    program.join();
    FAIL() << "the run did not start: " << errors.str();
  }

  LoadPlan plan = StopPlan();
  plan.clients = std::min(plan.clients, 4);
  const LoadTarget target{.port = main_port, .user = "Loader", .password = "Last-63"};
  load::ServeLoadDatabase(admin_port, kAdminPassword, data.path(), target, static_cast<uint16_t>(plan.clients));
  {
    LoadRun run(target, plan);
    run.Start();
    EXPECT_TRUE(WaitUntil([&] {
      return (run.OperationsDone() >= 3 * plan.clients && run.ClientsAtWork() == plan.clients) ||
             run.ClientsEnded() > 0;
    }));
    const bool ended_early = run.ClientsEnded() != 0;
    ask_stop();
    program.join();
    EXPECT_EQ(status.load(), 0) << errors.str();
    EXPECT_TRUE(WaitUntil([&] { return run.ClientsEnded() == plan.clients; }));
    const std::vector<ClientLog> logs = run.Join();
    if (ended_early) ADD_FAILURE() << "a client ended before the stop:\n" << load::EndedClientsText(logs);
    ExpectEndedByTheStop(logs);
  }
  EXPECT_EQ(ProcessThreads(), before) << "threads left after the stop";
}

}  // namespace
}  // namespace orvelle::db
