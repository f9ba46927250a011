// ShortTimeoutServer: the real server program for the tests that send it broken, mutated or guessing traffic:
// dbserver in a private folder with both ports 0 on 127.0.0.1, a configuration file whose Timeout is 2 seconds (a
// connection that sends nothing, or stops inside a message, is closed within seconds, so no test waits long), the
// administrator "Admin" with kAdminPassword, and the test's further settings lines (MaxMessageSize, LoginFailures,
// ...). Beside it: a database published through the administration port, the good client that every case is
// followed by, the server's peak resident memory, and a stop that must end with status 0 (under the sanitizers a leak
// or an error report ends it otherwise).
//
//   ShortTimeoutServer server("MaxMessageSize=1048576\n");
//   ORVELLE_REQUIRE_SHORT_TIMEOUT_SERVER(server);       // skips where the configuration cannot be written
//   EXPECT_EQ(ServeGoodClient(server.main_port()), "");
//   EXPECT_EQ(server.Stop(), 0);
//
// Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/server/tests/support/config_file_writer.h"
#include "db/server/tests/support/dbserver_child.h"
#include "db/server/tests/support/process_stats.h"
#include "db/server/tests/support/server_process.h"
#include "db/server/tests/support/session_client.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::short_timeout {

inline constexpr const char* kAdminPassword = "geheim";
// The configuration's Timeout in seconds.
inline constexpr uint16_t kTimeoutSeconds = 2;
// The memory bound of the cases: what the server's peak resident memory may gain over its peak after the first good
// client (a case that reads no table and a session that reads a few hundred rows need a few MiB). ASan keeps freed
// memory back for its checks (its quarantine, 256 MiB by default), which is no part of what the server holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int64_t kPeakMemoryGain = int64_t{64 + 256} << 20;
#else
inline constexpr int64_t kPeakMemoryGain = int64_t{64} << 20;
#endif

class ShortTimeoutServer {
 public:
  explicit ShortTimeoutServer(const std::string& more_settings = {}) : dir_("orvelle-short-timeout") {
    problem_ = test_support::WriteServerConfigFile(dir_ / "server.cfg.scf", kBuiltInServerPassword,
                                                   {.timeout = kTimeoutSeconds});
    if (!problem_.empty()) return;
    test_support::WriteFileBytes(dir_ / "server.ini", test_support::DbserverSettings(kAdminPassword, more_settings));
    process_ = std::make_unique<test_support::ServerProcess>(ORVELLE_DBSERVER, dir_ / "server.ini");
    const std::vector<std::string> lines = process_->ReadLines(2);
    if (lines.size() == 2) {
      main_port_ = test_support::PrintedPort(lines[0], "main");
      admin_port_ = test_support::PrintedPort(lines[1], "admin");
    }
    if (main_port_ == 0 || admin_port_ == 0) problem_ = "the server did not start: " + process_->ReadErrors();
  }
  ShortTimeoutServer(const ShortTimeoutServer&) = delete;
  ShortTimeoutServer& operator=(const ShortTimeoutServer&) = delete;

  // "" while it runs; "SKIP <reason>" where the configuration cannot be written here; else what went wrong.
  const std::string& problem() const { return problem_; }
  uint16_t main_port() const { return main_port_; }
  uint16_t admin_port() const { return admin_port_; }
  int pid() const { return process_ ? process_->pid() : -1; }
  const std::string& dir() const { return dir_.path(); }
  // What the server logged so far.
  std::string LogText() const { return test_support::ReadFileBytes(dir_ / "dbserver.log"); }
  // Its last `lines` log lines, for the report of a failure.
  std::string LogTail(size_t lines = 12) const {
    const std::string text = LogText();
    size_t from = text.size();
    for (size_t seen = 0; from > 0 && seen <= lines; --from) {
      if (text[from - 1] == '\n') ++seen;
    }
    return "the server's last log lines:\n" + text.substr(from);
  }
  // The most memory it has held resident so far, in bytes (-1 once it has ended).
  int64_t PeakResidentBytes() const {
    const int64_t kib = test_support::ReadProcessStats(pid()).peak_resident_kib;
    return kib < 0 ? -1 : kib * 1024;
  }
  // SIGTERM (once), then its exit status: 0 for a clean stop. What it wrote to standard error (a sanitizer's report,
  // say) is kept for errors().
  int Stop() {
    if (!stopped_) {
      process_->Terminate();
      status_ = process_->Wait();
      errors_ = process_->ReadErrors();
      stopped_ = true;
    }
    return status_;
  }
  const std::string& errors() const { return errors_; }
  // For a test that failed: stops a server that still runs and prints what it wrote to standard error.
  void ReportAfterFailure() {
    if (!problem_.empty()) return;
    Stop();
    std::fprintf(stderr, "dbserver ended with status %d; its standard error:\n%s\n%s\n", status_, errors_.c_str(),
                 LogTail(40).c_str());
  }

 private:
  test_support::TempDir dir_;                            // Settings, configuration and log.
  std::string problem_;
  std::unique_ptr<test_support::ServerProcess> process_;
  uint16_t main_port_ = 0;
  uint16_t admin_port_ = 0;
  bool stopped_ = false;
  int status_ = -1;     // The exit status once stopped.
  std::string errors_;  // Its standard error once stopped.
};

#define ORVELLE_REQUIRE_SHORT_TIMEOUT_SERVER(server)                                       \
  do {                                                                                     \
    if ((server).problem().starts_with("SKIP ")) GTEST_SKIP() << (server).problem();       \
    ASSERT_EQ((server).problem(), "");                                                     \
  } while (false)

// An administrator's session on the administration port (enciphered, as that port takes only such connections).
struct AdminSession {
  explicit AdminSession(const ShortTimeoutServer& server) : rig(server.admin_port(), "Admin", kAdminPassword) {
    rig.session.SetIsEncrypted(true);
    rig.Open();
  }
  ~AdminSession() { rig.session.Logout(); }
  AdminSession(const AdminSession&) = delete;
  AdminSession& operator=(const AdminSession&) = delete;

  TZODAVERemoteAdministration& Administration() { return rig.session.RemoteAdministration(); }

  // Removes every session of the main port (dead ones left by broken connections among them); how many.
  int RemoveMainSessions() {
    TZODAVERemoteAdministration& admin = Administration();
    std::vector<int32_t> ids;
    const int32_t count = admin.GetRemoteSessionCount();
    for (int32_t number = 1; number <= count; ++number) {
      TZODAVEServerSessionInfo info;
      if (admin.GetRemoteSessionInfo(number, info)) ids.push_back(info.SessionID);
    }
    int removed = 0;
    for (const int32_t id : ids) removed += admin.RemoveRemoteSession(id) ? 1 : 0;
    return removed;
  }

  session_rig::SessionRig rig;
};

// A good client of the main port: connect, the administrator's login, a request, logout. "" when each step went
// as it should; else the step that failed.
inline std::string ServeGoodClient(uint16_t main_port) {
  TZODAVEEngineManager engine;
  wire_test::SessionClient client(engine, main_port, std::string(kBuiltInServerPassword));
  const wire_test::ConnectReply connected = client.Connect();
  if (connected.result != 0) return "connect answered " + std::to_string(connected.result);
  const uint16_t login = client.Login("Admin", kAdminPassword);
  if (login != 0) return "login answered " + std::to_string(login);
  const uint16_t name = client.Call(REQUEST_GETSERVERNAME);
  if (name != 0) return "the server's name answered " + std::to_string(name);
  if (!client.Send(REQUEST_LOGOUT)) return "the logout could not be sent";
  return {};
}

}  // namespace orvelle::db::short_timeout
