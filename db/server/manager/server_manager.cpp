// The server manager: its life cycle, its ports, its log and its timers.
#include "db/server/manager/server_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "db/engine/remote/request_codes.h"
#include "db/engine/root/server_password.h"
#include "db/server/events/scheduled_events.h"
#include "db/server/sessions/session_table.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Most bytes each text of a log record keeps.
constexpr size_t kLogTextBytes = 255;
constexpr size_t kLogAddressBytes = 60;
constexpr size_t kLogNameBytes = 30;
// The dead-session sweep's interval when the configuration says 0.
constexpr uint32_t kShortestSweepInterval = 1000;

// The settings with the limits raised to what a server can work with.
TZODAVEServerSettings WithWorkableLimits(TZODAVEServerSettings settings) {
  // Limits are only ever raised: 0 workers become 1, and larger values pass unchanged. settings_
  // is built from the result, so OpenPort works with the raised figures.
  settings.max_message_size = std::max(settings.max_message_size, kSmallestServerMessageSize);
  settings.max_workers = std::max(settings.max_workers, int32_t{1});
  return settings;
}

}  // namespace

std::string ServerConfigFileName(std::string_view name) {
  if (name.empty()) name = TZODAVEServerManager::kDefaultConfigName;
  std::string file(name);
  const std::string_view extension = TZODAVEServerManager::kConfigExtension;
  // The length is tested first because the subtraction is unsigned: for a name shorter than the
  // extension it would wrap, and substr would throw.
  const bool has_extension =
      file.size() >= extension.size() && rtl::SameText(std::string_view(file).substr(file.size() - extension.size()),
                                                       extension);
  return has_extension ? file : file + std::string(extension);
}

// Builds in order of dependence: cipher data and sockets, the configuration, the sessions, and
// last the timers, whose ticks use all of these from other threads. No port is opened here.
// login_throttle_ is initialised from login_limits_, so login_limits_ has to stay declared ahead
// of it.
TZODAVEServerManager::TZODAVEServerManager(TZODAVEEngineManager& engine, const TZODAVEServerSettings& settings)
    : engine_(engine),
      settings_(WithWorkableLimits(settings)),
      request_names_([](uint16_t request) { return std::string(TranslateRequestConstant(request)); }),
      login_throttle_(login_limits_.failures, int64_t{login_limits_.throttle_window} * 1000) {
  MD5String(settings_.encryption_password, encryption_digest_);
  // The cipher data is keyed with the 16 bytes of the password's digest, not with the password's
  // text.
  const std::array<uint8_t, 16> key = MD5DigestBytes(encryption_digest_);
  encryption_data_ = engine_.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
  main_server_ = std::make_unique<TZODAVEServerSocket>();
  admin_server_ = std::make_unique<TZODAVEServerSocket>();

  configuration_ = std::make_unique<TZODAVEServerConfiguration>(
      engine_, engine_.OSLayer(), [this](uint8_t category, uint8_t event_type, std::string_view text) {
        LogPlain(static_cast<TLogCategory>(category), static_cast<TLogEventType>(event_type), text);
      });
  // File name and password are set before the read. The administrator, the directory check and the
  // sweep interval come after it, so that they work on the loaded configuration.
  configuration_->SetFileName(ServerConfigFileName(settings_.config_file_name));
  configuration_->SetPassword(settings_.config_password.empty() ? kBuiltInServerPassword
                                                                : std::string_view(settings_.config_password));
  configuration_->ReadFromFile();
  configuration_->EnsureAdministrator(settings_.admin_password);
  configuration_->CheckTemporaryDirectory();
  sessions_ = std::make_unique<TZODAVEServerSessions>(*this);

  dead_session_timer_.SetOnTimer([this](TZODAVEBaseObject*) { DeadSessionTimerTick(); });
  // The configured value is in seconds: 30 gives 30,000 ms, and 0 passes through as 0 for the
  // setter to replace.
  SetDeadSessionTimerInterval(uint32_t{configuration_->DeadSessionInterval()} * 1000u);
  dead_session_timer_.SetEnabled(true);
  scheduled_events_ = std::make_unique<TZODAVEScheduledEvents>(*this);
  scheduled_events_->Start();
}

// Takes down the users of a part before the part itself: the timers first, then the ports and
// their workers, then the sessions. The configuration is written last, when event runs have been
// joined and can no longer change it.
TZODAVEServerManager::~TZODAVEServerManager() {
  StopTimers();
  try {
    StopMainServer();
  } catch (...) {
    // Logged by StopMainServer; the manager goes all the same.
  }
  try {
    // StopMainServer returns by itself when not running, but StopAdminServer has no such test and
    // would log a stop for a port that was not open.
    if (admin_server_->Opened()) StopAdminServer();
  } catch (...) {
    // Logged by StopAdminServer.
  }
  sessions_.reset();
  configuration_->WriteToFile();
}

void TZODAVEServerManager::StopTimers() noexcept {
  // Done before the mutex is taken: it waits for running event handlers, and calls that read or
  // set the sweep interval should not wait with it.
  if (scheduled_events_ != nullptr) scheduled_events_->Stop();
  std::lock_guard<std::mutex> guard(dead_session_interval_mutex_);
  dead_session_timer_.SetEnabled(false);
}

TZODAVECipherData TZODAVEServerManager::NewEncryptionData() const {
  TZODAVECipherData copy(encryption_data_.Size());
  // An empty buffer skips the copy, since memcpy must not be given a null pointer even for zero
  // bytes.
  if (copy.Size() != 0) std::memcpy(copy.Data(), encryption_data_.Data(), copy.Size());
  return copy;
}

// --- Ports ---

std::string TZODAVEServerManager::PortText(std::string_view what, std::string_view address, uint16_t port) {
  std::string text(what);
  // An empty address stands for all of them: "Starting server" with port 5000 reads "Starting
  // server on all addresses and port 5000".
  text += address.empty() ? " on all addresses" : " on address " + std::string(address);
  return text + " and port " + std::to_string(port);
}

// Callers hold ports_mutex_. The main flag selects the settings, worker factory and wording that
// go with the port, so it has to agree with the socket passed in.
void TZODAVEServerManager::OpenPort(TZODAVEServerSocket& port, bool main) {
  const std::string& address = main ? settings_.main_address : settings_.admin_address;
  const uint16_t number = main ? settings_.main_port : settings_.admin_port;
  LogPlain(lcInformation, leServerStart, PortText(main ? "Starting server" : "Starting admin server", address, number));
  try {
    port.SetAddress(address);
    port.SetPort(number);
    port.SetThreadCacheSize(main ? settings_.main_thread_cache_size : settings_.admin_thread_cache_size);
    if (port.MaxNumThreads() != settings_.max_workers) port.SetMaxNumThreads(settings_.max_workers);
    const TZODAVEWorkerFactory& factory = main ? main_worker_factory_ : admin_worker_factory_;
    if (factory) {
      // The captured references outlive this call: factory refers to a member of the manager, not
      // to a local, and port to a socket the manager owns.
      port.SetOnGetThread([&factory, &port](TZODAVEBaseObject*, std::unique_ptr<TZODAVEServerClientThread>& thread) {
        thread = factory(&port.SocketWrapper());
      });
    } else {
      // Clears a handler that an earlier opening may have left, now that there is no factory.
      port.SetOnGetThread({});
    }
    port.Open(/*no_delay=*/true);
  } catch (const std::exception& e) {
    LogPlain(lcError, leServerStart,
             std::string(main ? "Internal error starting server [" : "Internal error starting admin server [") +
                 e.what() + "]");
    // Passed on so that StartMainServer stops here with stopped_ still true, and a later start can
    // try again.
    throw;
  }
}

// Callers hold ports_mutex_. A failure is logged here and thrown again, which leaves the choice to
// the caller; the destructor, for one, carries on.
void TZODAVEServerManager::ClosePort(TZODAVEServerSocket& port, bool main) {
  const std::string& address = main ? settings_.main_address : settings_.admin_address;
  const uint16_t number = main ? settings_.main_port : settings_.admin_port;
  LogPlain(lcInformation, leServerStop, PortText(main ? "Stopping server" : "Stopping admin server", address, number));
  try {
    port.Close();
  } catch (const std::exception& e) {
    LogPlain(lcError, leServerStop,
             std::string(main ? "Internal error stopping server [" : "Internal error stopping admin server [") +
                 e.what() + "]");
    throw;
  }
}

void TZODAVEServerManager::StartMainServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  // A start while the server runs does nothing, not even a log entry.
  if (!stopped_.load()) return;
  OpenPort(*main_server_, /*main=*/true);
  // Stored before stopped_ turns false, because GetUpTime reads both without the mutex: in the
  // other order it could see a running server with an old start time.
  start_time_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  stopped_.store(false);
  engine_.ServerStart();
}

void TZODAVEServerManager::StopMainServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  if (stopped_.load()) return;
  // Set before the port closes, so GetUpTime reports -1 during the stop as well.
  stopped_.store(true);
  // The port's workers are joined: a request that waits for a lock held by a session whose connection the stop
  // has closed (kept for a resume that will not come) would keep the stop waiting for its whole lock time-out.
  struct CancelledLockWaits {
    TZODAVEEngineManager& engine;
    explicit CancelledLockWaits(TZODAVEEngineManager& e) : engine(e) { engine.SetLockWaitsCancelled(true); }
    // As a destructor this also runs when ClosePort throws, so a failed close does not leave lock
    // waits cancelled in the engine.
    ~CancelledLockWaits() { engine.SetLockWaitsCancelled(false); }
  } cancelled{engine_};
  ClosePort(*main_server_, /*main=*/true);
  engine_.ServerStop();
}

// The admin port has no part in stopped_, the up time or the engine's ServerStart, which belong to
// the main port alone. The mutex is shared, so starts and stops of the two ports take turns.
void TZODAVEServerManager::StartAdminServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  OpenPort(*admin_server_, /*main=*/false);
}

void TZODAVEServerManager::StopAdminServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  ClosePort(*admin_server_, /*main=*/false);
}

// --- Log ---

void TZODAVEServerManager::LogPlain(TLogCategory category, TLogEventType type, std::string_view text) {
  LogEvent({.Category = category, .EventType = type, .Text = text});
}

// The whole record is built and handed over inside log_section_. Entries from different threads
// therefore reach the engine one at a time, in the order their times were taken, and
// request_names_ cannot be replaced during its call.
void TZODAVEServerManager::LogEvent(const TZODAVELogEntry& entry) {
  TZODAVECriticalSectionGuard guard(log_section_);
  TZODAVELogRecord record;
  record.DateTime = rtl::Now();
  record.Category = static_cast<uint8_t>(entry.Category);
  record.EventType = static_cast<uint8_t>(entry.EventType);
  // The limit is in bytes but the cut respects characters, so a long text may keep slightly fewer
  // than 255 bytes.
  record.Text = rtl::CutAtCharBoundary(entry.Text, kLogTextBytes);
  record.ServerVersion = kServerVersion;
  record.ClientVersion = entry.ClientVersion;
  record.ClientAddress = rtl::CutAtCharBoundary(entry.Address, kLogAddressBytes);
  record.ClientEncrypted = entry.Encrypted;
  record.ClientUser = rtl::CutAtCharBoundary(entry.User, kLogNameBytes);
  record.ClientRequest = entry.Request;
  // Without a name function the record keeps its default name and just the request number is
  // filled in.
  if (request_names_) record.ClientRequestName = rtl::CutAtCharBoundary(request_names_(entry.Request), kLogNameBytes);
  record.ClientThread = entry.Thread;
  record.ClientSession = entry.Session;
  engine_.LogServerEvent(record);
}

// The count holds only for the moment: the section is left on return, so entries may be added
// before a following GetLogRecord.
int32_t TZODAVEServerManager::GetLogCount() {
  TZODAVECriticalSectionGuard guard(log_section_);
  return engine_.GetServerLogCount();
}

TZODAVELogRecord TZODAVEServerManager::GetLogRecord(int32_t number) {
  TZODAVECriticalSectionGuard guard(log_section_);
  return engine_.GetServerLogRecord(number);
}

// Takes the log section because LogEvent calls this function from any thread that logs. An empty
// function switches the names off.
void TZODAVEServerManager::SetRequestNames(TZODAVERequestNameFunction names) {
  TZODAVECriticalSectionGuard guard(log_section_);
  request_names_ = std::move(names);
}

// --- Status ---

double TZODAVEServerManager::GetUTCDateTime() { return rtl::NowUtc(); }

// Whole seconds since the start, rounded down: 90.9 seconds give 90. The steady clock keeps the
// result free of changes to the system's date and time.
int64_t TZODAVEServerManager::GetUpTime() {
  if (stopped_.load()) return -1;
  const std::chrono::steady_clock::duration since_start =
      std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(start_time_.load());
  return std::chrono::duration_cast<std::chrono::seconds>(since_start).count();
}

// --- Timers ---

void TZODAVEServerManager::SetLoginLimits(const TZODAVELoginLimits& limits) {
  login_limits_ = limits.Workable();
  // Uses the adjusted limits, not the caller's. The window is widened before it is multiplied:
  // 3,000,000 becomes 3,000,000,000, more than a signed 32-bit number holds.
  login_throttle_.Configure(login_limits_.failures, int64_t{login_limits_.throttle_window} * 1000);
}

void TZODAVEServerManager::SetDeadSessionTimerInterval(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(dead_session_interval_mutex_);
  // Just 0 is replaced, by 1,000 ms; other values are taken as they are, even shorter ones.
  dead_session_timer_.SetInterval(milliseconds == 0 ? kShortestSweepInterval : milliseconds);
}

uint32_t TZODAVEServerManager::DeadSessionTimerInterval() {
  std::lock_guard<std::mutex> guard(dead_session_interval_mutex_);
  return dead_session_timer_.Interval();
}

// Runs on the timer's thread, so an error is logged here instead of leaving the callback; the next
// tick tries the sweep again.
void TZODAVEServerManager::DeadSessionTimerTick() {
  try {
    sessions_->RemoveDeadSessions();
  } catch (const std::exception& e) {
    LogPlain(lcError, leDeadSession, std::string("Internal error removing dead sessions [") + e.what() + "]");
  }
}

// --- Sessions ---

int32_t TZODAVEServerManager::GetServerSessionCount() { return sessions_->SessionCount(); }

int32_t TZODAVEServerManager::GetConnectedServerSessionCount() { return sessions_->ConnectedSessionCount(); }

bool TZODAVEServerManager::GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) {
  return sessions_->SessionInfo(session_num, info);
}

bool TZODAVEServerManager::DisconnectServerSession(int32_t session_id) {
  // The sign is tested before the cast, which would turn -1 into 4,294,967,295. Ids of 0 or less
  // give false without a look at the sessions.
  return session_id > 0 && sessions_->DisconnectSession(TZODAVESessionKind::kMain,
                                                        static_cast<uint32_t>(session_id), nullptr);
}

bool TZODAVEServerManager::RemoveServerSession(int32_t session_id) {
  // Limited to sessions of the main kind, with the same test of the id before its cast.
  return session_id > 0 && sessions_->RemoveSession(TZODAVESessionKind::kMain, static_cast<uint32_t>(session_id));
}

}  // namespace orvelle::db
