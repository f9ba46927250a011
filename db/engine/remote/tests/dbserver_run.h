// Dbserver: the real server program (dbserver) started for a test in a private folder: both ports 0 on
// 127.0.0.1, the administrator "Admin" with kAdminPassword from its settings file, and no login throttle that a
// test's rejected logins could reach. The ports are read from what the program prints; 0 when it did not start
// (ORVELLE_REQUIRE_SERVER then fails the test with its errors). Further lines of the [Server] section (such as
// FileFolders) may be given. The process is killed, if still running, when the object goes. Thread safety: one test
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/server/tests/support/dbserver_child.h"
#include "db/server/tests/support/server_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::server_test {

inline constexpr const char* kAdminPassword = "geheim";

class Dbserver {
 public:
  explicit Dbserver(const std::string& more_settings = {}) : dir_("orvelle-remote-client") {
    test_support::WriteFileBytes(dir_ / "server.ini",
                                 test_support::DbserverSettings(kAdminPassword, "LoginFailures=1000\n" + more_settings));
    process_ = std::make_unique<test_support::ServerProcess>(ORVELLE_DBSERVER, dir_ / "server.ini");
    const std::vector<std::string> lines = process_->ReadLines(2);
    if (lines.size() == 2) {
      main_port_ = test_support::PrintedPort(lines[0], "main");
      admin_port_ = test_support::PrintedPort(lines[1], "admin");
    }
  }
  Dbserver(const Dbserver&) = delete;
  Dbserver& operator=(const Dbserver&) = delete;

  // The server's private folder (its settings, configuration and log).
  const std::string& dir() const { return dir_.path(); }
  uint16_t main_port() const { return main_port_; }
  uint16_t admin_port() const { return admin_port_; }
  test_support::ServerProcess& process() { return *process_; }
  std::string errors() { return process_->ReadErrors(); }

 private:
  test_support::TempDir dir_;                            // The settings, configuration and log files.
  std::unique_ptr<test_support::ServerProcess> process_;
  uint16_t main_port_ = 0;
  uint16_t admin_port_ = 0;
};

#define ORVELLE_REQUIRE_SERVER(server) \
  ASSERT_TRUE((server).main_port() != 0 && (server).admin_port() != 0) << (server).errors()

}  // namespace orvelle::db::server_test
