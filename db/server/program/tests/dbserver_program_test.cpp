// The server program as its users run it: started as a process with a settings file in a private folder (ports 0),
// it prints both bound ports on 127.0.0.1, accepts a connect and the administrator's login on both ports, ends with
// status 0 on SIGTERM and leaves the configuration file owner-only and its log file behind; a port in use, a
// missing settings file and a bad port number end it at once with status 1 and a message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/server_password.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/program/server_program.h"
#include "db/server/tests/support/server_process.h"
#include "db/server/tests/support/session_client.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// A started dbserver with pipes on its standard output and error.
class ServerProcess : public test_support::ServerProcess {
 public:
  explicit ServerProcess(const std::string& ini_path) : test_support::ServerProcess(ORVELLE_DBSERVER, ini_path) {}
};

std::string Settings(const std::string& main_port = "0", const std::string& admin_port = "0") {
  return "; written by the test\n[Server]\nMainPort=" + main_port + "\nAdminPort=" + admin_port +
         "\nConfigFile=server.cfg\nAdminPassword=geheim\nLogFile=dbserver.log\n";
}

// "main 127.0.0.1:40123" -> 40123; 0 for another form.
uint16_t PortOf(const std::string& line, const std::string& name) { return test_support::PrintedPort(line, name); }

TEST(DbserverProgram, ServesBothPortsOnLoopbackAndStopsOnSigterm) {
  test_support::TempDir dir("orvelle-dbserver");
  test_support::WriteFileBytes(dir / "server.ini", Settings());
  ServerProcess server(dir / "server.ini");
  const std::vector<std::string> lines = server.ReadLines(2);
  ASSERT_EQ(lines.size(), 2u) << server.ReadErrors();
  const uint16_t main_port = PortOf(lines[0], "main");
  const uint16_t admin_port = PortOf(lines[1], "admin");
  ASSERT_NE(main_port, 0) << lines[0];
  ASSERT_NE(admin_port, 0) << lines[1];

  TZODAVEEngineManager engine;
  {
    wire_test::SessionClient client(engine, main_port, std::string(kBuiltInServerPassword));
    const wire_test::ConnectReply reply = client.Connect();
    ASSERT_EQ(reply.result, 0) << "the connect reply";
    EXPECT_NE(reply.session, 0);
    EXPECT_EQ(reply.server_version, 45100);
    EXPECT_EQ(client.Login("Admin", "geheim"), 0) << "the administrator of the settings file";
    EXPECT_EQ(client.Call(REQUEST_GETSERVERNAME), 0);
  }
  {
    wire_test::SessionClient client(engine, admin_port, std::string(kBuiltInServerPassword));
    ASSERT_EQ(client.Connect(45100, /*encrypted=*/true).result, 0) << "an enciphered administration connection";
    EXPECT_EQ(client.Login("Admin", "geheim"), 0);
    EXPECT_EQ(client.Call(REQUEST_GETSESSIONS), 0);
    EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 1) << "the main-port session";
  }

  server.Terminate();
  EXPECT_EQ(server.Wait(), 0) << server.ReadErrors();
  struct stat config {};
  ASSERT_EQ(stat((dir / "server.cfg.scf").c_str(), &config), 0);
  EXPECT_EQ(config.st_mode & 0777, 0600u);
  const std::string log = test_support::ReadFileBytes(dir / "dbserver.log");
  EXPECT_NE(log.find("Starting server on address 127.0.0.1 and port 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Stopping admin server on address 127.0.0.1"), std::string::npos) << log;
}

// The settings file: paths against its folder, limits and their defaults.
TEST(DbserverProgram, SettingsFileGivesTheHostSettings) {
  test_support::TempDir dir("orvelle-dbserver");
  struct Row {
    const char* name;
    std::string extra;              // Lines added to the [Server] section.
    int32_t max_message_size;
    int32_t max_workers;
    int32_t login_timeout = 60;
    int32_t login_failures = 5;
    int32_t login_throttle_window = 60;
    std::vector<std::string> file_folders = {};  // Relative ones against the settings file's folder.
    std::array<uint16_t, 3> lock_timeouts = {90, 90, 90};  // Read, write, transaction.
  };
  const Row rows[] = {
      {"defaults", "", 268435456, 4096},
      {"limits given",
       "MaxMessageSize=65536\nMaxWorkers=3\nLoginTimeout=20\nLoginFailures=3\nLoginThrottleWindow=2\n", 65536, 3,
       20, 3, 2},
      {"file folders given", "FileFolders= exports ; /srv/backups;;\n", 268435456, 4096, 60, 5, 60,
       {dir / "exports", "/srv/backups"}},
      {"lock time-outs given", "TableReadLockTimeout=0\nTableWriteLockTimeout=1\nTableTransLockTimeout=65535\n",
       268435456, 4096, 60, 5, 60, {}, {0, 1, 65535}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::WriteFileBytes(dir / "server.ini", Settings() + row.extra);
    const TServerProgramSettings settings = ReadServerProgramSettings(dir / "server.ini");
    EXPECT_EQ(settings.server.max_message_size, row.max_message_size);
    EXPECT_EQ(settings.server.max_workers, row.max_workers);
    EXPECT_EQ(settings.login.timeout, row.login_timeout);
    EXPECT_EQ(settings.login.failures, row.login_failures);
    EXPECT_EQ(settings.login.throttle_window, row.login_throttle_window);
    EXPECT_EQ(settings.server.main_address, "127.0.0.1");
    EXPECT_EQ(settings.server.admin_address, "127.0.0.1");
    EXPECT_EQ(settings.server.config_file_name, dir / "server.cfg");
    EXPECT_EQ(settings.log_file, dir / "dbserver.log");
    EXPECT_EQ(settings.server.admin_password, "geheim");
    EXPECT_EQ(settings.server.file_folders, row.file_folders);
    EXPECT_EQ((std::array<uint16_t, 3>{settings.read_lock_timeout, settings.write_lock_timeout,
                                       settings.trans_lock_timeout}),
              row.lock_timeouts);
  }
}

TEST(DbserverProgram, RefusedStartsEndWithAMessage) {
  loopback::RawListener taken;
  struct Row {
    const char* name;
    std::string settings;      // "" : no settings file at all.
    std::string message;       // Part of the message on standard error.
  };
  const Row rows[] = {
      {"a port in use", Settings(std::to_string(taken.port())), "Address already in use"},
      {"no settings file", "", "No settings file"},
      {"a bad port number", Settings("0", "70000"), "AdminPort is not a port number"},
      {"no workers", Settings() + "MaxWorkers=0\n", "MaxWorkers is below 1"},
      {"a message limit below any handshake", Settings() + "MaxMessageSize=512\n", "MaxMessageSize is below 1024"},
      {"a lock time-out beyond 16 bits", Settings() + "TableWriteLockTimeout=65536\n",
       "TableWriteLockTimeout is not a time-out in seconds"},
      {"a negative lock time-out", Settings() + "TableReadLockTimeout=-1\n",
       "TableReadLockTimeout is not a time-out in seconds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDir dir("orvelle-dbserver");
    if (!row.settings.empty()) test_support::WriteFileBytes(dir / "server.ini", row.settings);
    ServerProcess server(dir / "server.ini");
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.ReadErrors().find(row.message), std::string::npos);
    EXPECT_TRUE(server.ReadLines(1).empty()) << "no port printed";
  }
}

// The engine's caches are host settings: the engine's own defaults, values given, and anything that is not a cache
// size refused with the key named.
TEST(DbserverProgram, CacheSettingsAreTheEnginesUnlessGiven) {
  test_support::TempDir dir("orvelle-dbserver");
  const TZODAVEEngineSettings engine;
  struct Row {
    const char* name;
    std::string extra;
    std::vector<uint32_t> caches;  // Data size and count, index size and count, BLOB size and count; empty: refused.
    std::string message = {};
  };
  const Row rows[] = {
      {"defaults",
       "",
       {engine.MaxDataBufferSize, engine.MaxDataBufferCount, engine.MaxIndexBufferSize, engine.MaxIndexBufferCount,
        engine.MaxBlobBufferSize, engine.MaxBlobBufferCount}},
      {"given",
       "MaxDataBufferSize=67108864\nMaxDataBufferCount=1\nMaxIndexBufferSize=0\nMaxIndexBufferCount=65536\n"
       "MaxBlobBufferSize=2147483647\nMaxBlobBufferCount=7\n",
       {67108864, 1, 0, 65536, 2147483647, 7}},
      {"negative", "MaxIndexBufferSize=-1\n", {}, "MaxIndexBufferSize is not a cache size"},
      {"beyond 31 bits", "MaxBlobBufferCount=2147483648\n", {}, "MaxBlobBufferCount is not a cache size"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::WriteFileBytes(dir / "server.ini", Settings() + row.extra);
    if (row.caches.empty()) {
      try {
        ReadServerProgramSettings(dir / "server.ini");
        ADD_FAILURE() << "read";
      } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
      }
      continue;
    }
    const TServerProgramSettings s = ReadServerProgramSettings(dir / "server.ini");
    EXPECT_EQ((std::vector<uint32_t>{s.data_cache_size, s.data_cache_count, s.index_cache_size, s.index_cache_count,
                                     s.blob_cache_size, s.blob_cache_count}),
              row.caches);
  }
}

}  // namespace
}  // namespace orvelle::db
