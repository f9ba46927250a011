// TZODAVEServerManager: the database server, one per server engine. The engine root makes it through the factory
// that InstallDatabaseServer (server_installer.h) installs, owns it and forwards its server administration to it
// (db/engine/events/server_delegations.h).
//
// It owns the configuration (db/server/config), the two listening ports (main port for database work,
// administration port), the dead-session and scheduled-event timers and the scheduled events' threads, and writes
// the server log. It keeps no log itself: every entry goes to the host through the engine's server log event, and
// the log requests are answered by the host's log handlers.
//
// Life cycle:
//   construct    stores the settings (limits below what a server can work with raised: the largest message to
//                kSmallestServerMessageSize, the workers to 1); makes the encryption key; the configuration's file
//                is the given name with ".scf" forced ("dbsrvr.scf" without one), its password the given one (the
//                built-in one without);
//                reads it, adds the bootstrap administrator when it has none (raises EZODAVEServerStartError when
//                that is refused), checks the temporary directory; then starts both timers. The ports stay closed.
//   SetMainWorkerFactory, SetAdminWorkerFactory   (the wire end, before a port starts)
//   SetLoginLimits                                (the host, before the ports start; the defaults otherwise)
//   StartAdminServer, StartMainServer ... StopMainServer, StopAdminServer   (the host, any number of times)
//   destroy      on every path: both timers stopped and joined, the scheduled events' threads joined, the main
//                port and an open admin port stopped as the host would (every worker joined), the sessions left
//                freed, the configuration written when a change is unsaved.
// The dead-session timer runs the session table's sweep.
//
// Log entries (LogEvent): texts are cut at a character boundary to 255 bytes, the client address to 60, the user
// and the request name to 30; every entry carries the server version 4.51; an entry without a connection has
// session 0, thread 0 and request 0, named "REQUEST_CONNECTPARAMS" as the request table names it.
//
// Thread safety: the host thread starts and stops the ports and destroys the manager; LogEvent, the log queries,
// the configuration and the status calls may come from any thread (workers, timers, event threads). Log entries
// and log queries are serialised, so the host's log handlers never run twice at once. SetDeadSessionTimerInterval
// is serialised by a lock of its own, which the timer's sweep never takes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/engine/codec/cipher.h"
#include "db/engine/events/log_record.h"
#include "db/engine/events/server_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/server_socket.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/threads/timer.h"
#include "db/server/config/server_configuration.h"
#include "db/server/sessions/login_throttle.h"

namespace orvelle::db {

class TZODAVEScheduledEvents;
class TZODAVEServerSessions;

// One log entry as a caller describes it; LogEvent adds the time and the server version.
struct TZODAVELogEntry {
  TLogCategory Category = lcInformation;
  TLogEventType EventType = leNone;
  std::string_view Text{};
  uint32_t Session = 0;           // Session handle, 0 without a connection.
  uint32_t Thread = 0;            // The worker thread's id, 0 without a connection.
  uint16_t Request = 0;           // The request being served.
  std::string_view User{};
  bool Encrypted = false;
  std::string_view Address{};     // The peer's address.
  int64_t ClientVersion = 0;      // The version the client announced (x 10,000), 0 when none.
};

// Makes the worker for a connection a port accepted (the wire end). Runs in the port's accept thread.
using TZODAVEWorkerFactory =
    std::function<std::unique_ptr<TZODAVEServerClientThread>(TZODAVEServerSocketWrapper* listening_socket)>;

// The REQUEST_ name of a request code, empty for an unknown one.
using TZODAVERequestNameFunction = std::function<std::string(uint16_t request)>;

// The configuration file of a given name: the name ("dbsrvr" when empty) with ".scf" appended unless it ends so
// (without case).
std::string ServerConfigFileName(std::string_view name);

class TZODAVEServerManager final : public IZODAVEServerManager {
 public:
  // The version every log entry and the configuration carry: 4.51.
  static constexpr int64_t kServerVersion = 45100;
  // The configuration file without a name, and its extension.
  static constexpr std::string_view kDefaultConfigName = "dbsrvr";
  static constexpr std::string_view kConfigExtension = ".scf";

  // See the life cycle. REQUIRES: engine outlives the manager (it is the engine root that owns it).
  // Raises EZODAVEServerStartError when the bootstrap administrator is refused.
  TZODAVEServerManager(TZODAVEEngineManager& engine, const TZODAVEServerSettings& settings);
  ~TZODAVEServerManager() override;
  TZODAVEServerManager(const TZODAVEServerManager&) = delete;
  TZODAVEServerManager& operator=(const TZODAVEServerManager&) = delete;

  // --- What the server is ---
  std::string Name() const override { return settings_.server_name; }
  const std::string& Description() const { return settings_.server_description; }
  // As handed over, limits raised (see the life cycle).
  const TZODAVEServerSettings& Settings() const { return settings_; }
  TZODAVEEngineManager& Engine() { return engine_; }
  IZODAVEServerConfiguration& Configuration() override { return *configuration_; }
  TZODAVEServerConfiguration& ServerConfiguration() { return *configuration_; }
  // The configuration file's full name.
  std::string ConfigFileName() { return configuration_->FileName(); }
  bool EncryptedOnly() const { return settings_.encrypted_only; }
  const TMD5Digest& EncryptionDigest() const { return encryption_digest_; }
  // A cipher context of the connection cipher of its own (a worker's, one per connection).
  TZODAVECipherData NewEncryptionData() const;

  // --- Ports ---
  TZODAVEServerSocket& MainServer() { return *main_server_; }
  TZODAVEServerSocket& AdminServer() { return *admin_server_; }
  // The worker factories of the ports; without one a port closes each connection at once.
  // REQUIRES: the port is closed.
  void SetMainWorkerFactory(TZODAVEWorkerFactory factory) { main_worker_factory_ = std::move(factory); }
  void SetAdminWorkerFactory(TZODAVEWorkerFactory factory) { admin_worker_factory_ = std::move(factory); }
  // Starting logs first, then opens the port with the settings' address, port, thread cache and MaxWorkers as its
  // MaxNumThreads; a failure logs an error entry and raises again. The main port starts only when stopped and stops
  // only when running; the admin port starts and stops every time.
  void StartMainServer() override;
  void StopMainServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  bool MainServerRunning() const { return !stopped_.load(); }

  // --- Log ---
  void LogEvent(const TZODAVELogEntry& entry);
  // The host's log.
  int32_t GetLogCount();
  TZODAVELogRecord GetLogRecord(int32_t number);
  // Names the request codes of log entries: the message format's table of REQUEST_ names from construction on
  // (so entries without a connection name request 0 "REQUEST_CONNECTPARAMS"); tests set others.
  void SetRequestNames(TZODAVERequestNameFunction names);

  // --- Status ---
  double GetUTCDateTime() override;
  // Whole seconds since the main port started; -1 while it is stopped.
  int64_t GetUpTime() override;
  double GetMemoryUsage() override { return 0; }
  // The main-port sessions (session_table.h).
  int32_t GetServerSessionCount() override;
  int32_t GetConnectedServerSessionCount() override;
  bool GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) override;
  bool DisconnectServerSession(int32_t session_id) override;
  bool RemoveServerSession(int32_t session_id) override;
  // The table of both ports' sessions.
  TZODAVEServerSessions& Sessions() { return *sessions_; }
  // The login limits (login_throttle.h), values below 1 raised to 1. REQUIRES: both ports closed.
  void SetLoginLimits(const TZODAVELoginLimits& limits);
  const TZODAVELoginLimits& LoginLimits() const { return login_limits_; }
  // Failed logins per client address, for both ports.
  TZODAVELoginThrottle& LoginThrottle() { return login_throttle_; }
  // Milliseconds a connection has to log in after it was accepted.
  int64_t LoginTimeoutMs() const { return int64_t{login_limits_.timeout} * 1000; }

  // --- Timers ---
  // Restarts the dead-session sweep with this interval (0: once a second). Any thread.
  void SetDeadSessionTimerInterval(uint32_t milliseconds) override;
  uint32_t DeadSessionTimerInterval();
  // The scheduled events (their check and threads).
  TZODAVEScheduledEvents& ScheduledEvents() { return *scheduled_events_; }

 private:
  // Opens or closes a port, logging as the table of texts says.
  void OpenPort(TZODAVEServerSocket& port, bool main);
  void ClosePort(TZODAVEServerSocket& port, bool main);
  // "<what> on address a and port p" or "<what> on all addresses and port p".
  static std::string PortText(std::string_view what, std::string_view address, uint16_t port);
  void LogPlain(TLogCategory category, TLogEventType type, std::string_view text);
  void DeadSessionTimerTick();
  void StopTimers() noexcept;

  TZODAVEEngineManager& engine_;                          // The engine root (borrowed; owns this manager).
  const TZODAVEServerSettings settings_;                   // As handed to Initialize, limits raised.
  TMD5Digest encryption_digest_{};                         // MD5 digest of the encryption password.
  TZODAVECipherData encryption_data_;                      // Key schedule of the connection cipher.
  std::unique_ptr<TZODAVEServerConfiguration> configuration_;  // Owned.
  std::unique_ptr<TZODAVEServerSocket> main_server_;       // Main port.
  std::unique_ptr<TZODAVEServerSocket> admin_server_;      // Administration port.
  TZODAVEWorkerFactory main_worker_factory_;               // Workers of the main port; empty: none.
  TZODAVEWorkerFactory admin_worker_factory_;              // Workers of the admin port; empty: none.
  std::atomic<bool> stopped_{true};                        // The main port is closed.
  std::atomic<std::chrono::steady_clock::rep> start_time_{0};  // When the main port opened (monotonic clock).
  std::mutex ports_mutex_;                                 // Serialises starting and stopping the ports.
  TZODAVECriticalSection log_section_;                     // Serialises log entries and log queries.
  TZODAVERequestNameFunction request_names_;               // Names request codes; under log_section_.
  std::mutex dead_session_interval_mutex_;                 // Serialises SetDeadSessionTimerInterval.
  TZODAVEThreadTimer dead_session_timer_;                  // Sweeps dead sessions.
  std::unique_ptr<TZODAVEScheduledEvents> scheduled_events_;  // The events' check, timer and threads.
  TZODAVELoginLimits login_limits_{};                      // Raised to workable values; set before the ports start.
  TZODAVELoginThrottle login_throttle_;                    // Failed logins per client address.
  std::unique_ptr<TZODAVEServerSessions> sessions_;        // Both ports' sessions; freed after the ports stop.
};

}  // namespace orvelle::db
