// The session component: construction, activation and deactivation, names, settings and passwords.
#include "db/components/session/session.h"

#include <memory>
#include <utility>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/params/params.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/private_directory.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/session/trace_record.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kActiveSession = "Cannot perform this operation on an active session";
constexpr std::string_view kInactiveSession = "Cannot perform this operation on an inactive session";
// The two minimums are applied silently: SetRemoteTimeout and SetRemotePingInterval lift smaller
// values to them. Values above kMaxProgressSteps are ignored by SetProgressSteps instead of being
// cut down.
constexpr uint16_t kMinRemoteTimeout = 60;
constexpr uint16_t kMinRemotePingInterval = 30;
constexpr uint16_t kMaxProgressSteps = 100;

// Raises when there is no engine instance, so callers can use the result without a test. The
// session's destructor asks GetEngineInstance itself, because it must cope with a missing instance
// without raising.
TZODAVEEngineInstance& Instance() {
  TZODAVEEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) data::DatabaseError("The database engine is not initialised");
  return *instance;
}

// Translates the engine's record into the one handed to OnRemoteTrace handlers. The event type is
// carried over by its number, so the values must mean the same on both sides.
TTraceRecord ToTraceRecord(const TZODAVETraceRecord& r) {
  return TTraceRecord{.DateTime = r.DateTime,
                      .EventType = static_cast<TTraceEventType>(r.EventType),
                      .ElapsedTime = r.ElapsedTime,
                      .RemoteEncryption = r.RemoteEncryption,
                      .RemoteCompression = r.RemoteCompression,
                      .RemoteHost = r.RemoteHost,
                      .RemoteAddress = r.RemoteAddress,
                      .RemotePort = r.RemotePort,
                      .RemoteService = r.RemoteService,
                      .RemoteUser = r.RemoteUser,
                      .RemoteRequestID = r.RemoteRequestID,
                      .RemoteRequestName = r.RemoteRequestName,
                      .RemoteRequestSize = r.RemoteRequestSize,
                      .RemoteReplyResultID = r.RemoteReplyResultID,
                      .RemoteReplyResultName = r.RemoteReplyResultName,
                      .RemoteReplySize = r.RemoteReplySize};
}

}  // namespace

// --- Construction and destruction ---

TZODAVESession::TZODAVESession(rtl::Component* owner)
    : rtl::Component(owner), remote_encryption_password_(kBuiltInServerPassword),
      remote_params_(std::make_unique<TZODAVEParams>(this)) {
  // The check comes before the session is registered. When a constructor raises, the destructor of
  // the class does not run, so nothing would take the session off the instance's list again.
  if (FindSiblingSession(/*auto_only=*/true) != nullptr) data::DatabaseError("This auto-session already exists");
  TZODAVEEngineInstance& instance = Instance();
  private_dir_ = DefaultPrivateDirectory(instance.Handle().OSLayer());
  instance.AddSession(*this);
  listed_ = true;
}

TZODAVESession::~TZODAVESession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    // A session that goes away cannot report; an explicit Close does.
  }
  // The databases this session owns go now, while its list still exists; the others fall back to the default one.
  DestroyComponents();
  std::vector<TZODAVEDatabase*> remaining;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    // The list is swapped out under the lock but walked without it, so the lock is not held while
    // the databases join the default session.
    remaining.swap(databases_);
  }
  for (TZODAVEDatabase* database : remaining) database->SessionDestroyed(*this);
  if (GetDefaultSession() == this) SetDefaultSession(nullptr);
  if (TZODAVEEngineInstance* instance = GetEngineInstance(); instance != nullptr && listed_) {
    // A number was taken by SetAutoSessionName for an automatically named session, so it is given
    // back in that case alone. Without an engine instance there is no list to leave and nobody to
    // return the number to.
    if (auto_session_name_) instance->ReleaseSessionNumber(session_number_);
    instance->RemoveSession(*this);
  }
}

// --- State ---

void TZODAVESession::SetActive(bool value) {
  if (IsLoading()) {
    // During loading the wish is just noted; Loaded carries it out once the properties have been
    // read.
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

TZODAVESessionManager& TZODAVESession::Handle() {
  // Asking for the handle activates the session on demand. The call can therefore start the
  // engine, fire OnStartup, log in to a server, and raise whatever those steps raise.
  SetActive(true);
  return *handle_;
}

void TZODAVESession::Activate() {
  TZODAVEEngineInstance& instance = Instance();
  instance.SetActive(true);
  // Fires before the name is tested and before the settings are passed on, while handle_ is still
  // unset, so the handler can still supply a session name or change settings for this activation.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) data::DatabaseError("Session name is missing");
  // The default session is brought up before the others. Comparing with this keeps it from
  // activating itself again without end.
  if (TZODAVESession* default_session = GetDefaultSession(); default_session != nullptr && default_session != this) {
    default_session->SetActive(true);
  }
  TZODAVESessionManager& engine_session = instance.Handle().StartSession();
  // Set before the configuration, since RemoteLogin writes to the connection through it and
  // Deactivate needs it to close the engine session if a later step fails.
  handle_ = &engine_session;
  acquired_handle_ = false;
  try {
    ConfigureEngineSession(engine_session);
    if (session_type_ == stLocal) {
      engine_session.SetIsRemote(false);
    } else {
      ConnectRemote(engine_session);
    }
  } catch (...) {
    try {
      // Closes the half-started engine session. When it runs to its end it also fires OnShutdown,
      // so that event can follow an activation that never succeeded.
      Deactivate();
    } catch (...) {
      // The activation's own error is the one to report.
    }
    throw;
  }
}

void TZODAVESession::ConfigureEngineSession(TZODAVESessionManager& engine_session) {
  // The number is appended as it is, whereas UpdateAutoSessionName adds one. An automatic session
  // with component name "Session1" and number 2 has the session name "Session1_3" and is known to
  // the engine as "Session1_3_2".
  engine_session.SetName(session_name_ + "_" + std::to_string(session_number_));
  engine_session.SetPrivateDirectory(private_dir_);
  engine_session.SetStrictChangeDetection(strict_change_detection_);
  engine_session.SetForceBufferFlush(force_buffer_flush_);
  engine_session.SetLockRetries(lock_retry_count_);
  engine_session.SetLockWait(lock_wait_time_);
  engine_session.SetLockProtocol(static_cast<uint8_t>(lock_protocol_));
  engine_session.SetProgress(progress_steps_);
  engine_session.SetOnPassword([this] { return GetPassword(); });
  engine_session.SetInsideEngine(false);
}

void TZODAVESession::ConnectRemote(TZODAVESessionManager& engine_session) {
  // Encryption and the connection fields must be in place before Connect, which works with them.
  engine_session.SetIsEncrypted(remote_encryption_);
  engine_session.SetEncryptPassword(remote_encryption_password_);
  TZODAVERemoteConnection& connection = engine_session.RemoteConnection();
  connection.Compression = remote_compression_;
  connection.Host = remote_host_;
  connection.Address = remote_address_;
  connection.Port = remote_port_;
  connection.Service = remote_service_;
  connection.Tracing = remote_trace_;
  connection.UserName = remote_user_;
  connection.Password = remote_password_;
  connection.TimeOut = remote_timeout_;
  connection.Ping = remote_ping_;
  connection.PingInterval = remote_ping_interval_;
  connection.MaxMessageSize = remote_max_message_size_;
  engine_session.SetIsRemote(true);
  engine_session.Connect();
  // Bound after Connect, so a failed connection attempt leaves no forwarders behind, and before
  // Login, so that the events are already available during the login.
  BindRemoteEvents(engine_session, /*bind=*/true);
  engine_session.OnLogin = [this](std::string& user_name, std::string& password) {
    return RemoteLogin(user_name, password);
  };
  // OnLogin serves this one login and is cleared on success and on failure. SetSessionParams is
  // inside the block too, so an error there does not leave it set.
  try {
    engine_session.Login();
    engine_session.SetSessionParams();
  } catch (...) {
    engine_session.OnLogin = nullptr;
    throw;
  }
  engine_session.OnLogin = nullptr;
}

void TZODAVESession::BindRemoteEvents(TZODAVESessionManager& engine_session, bool bind) {
  if (!bind) {
    engine_session.OnSend = nullptr;
    engine_session.OnReceive = nullptr;
    engine_session.OnTrace = nullptr;
    engine_session.OnTimeout = nullptr;
    engine_session.OnReconnect = nullptr;
    engine_session.OnProcedureProgress = nullptr;
    return;
  }
  // Each forwarder looks up the component's event when it is called, so handlers can be assigned
  // or removed while connected without binding again.
  engine_session.OnSend = [this](int32_t num_bytes, uint16_t percent_done) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(*this, num_bytes, percent_done);
  };
  engine_session.OnReceive = [this](int32_t num_bytes, uint16_t percent_done) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, num_bytes, percent_done);
  };
  engine_session.OnTrace = [this](const TZODAVETraceRecord& trace_record) {
    if (OnRemoteTrace) OnRemoteTrace(*this, ToTraceRecord(trace_record));
  };
  // The flag is passed by reference. Without a handler it keeps the value the engine put in, so
  // the engine's own default decides; the same holds for the flags of OnReconnect and
  // OnProcedureProgress.
  engine_session.OnTimeout = [this](bool& stay_connected) {
    if (OnRemoteTimeout) OnRemoteTimeout(*this, stay_connected);
  };
  engine_session.OnReconnect = [this](bool& continue_connecting, bool& stop_asking) {
    if (OnRemoteReconnect) OnRemoteReconnect(*this, continue_connecting, stop_asking);
  };
  engine_session.OnProcedureProgress = [this](std::string_view status, uint16_t percent_done, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(*this, std::string(status), percent_done, abort);
  };
}

// Login: without OnRemoteLogin there is nobody to ask (the platform has no login dialog), so the login gives up.
// Whatever the handler leaves in the user name and password is written back to the engine session.
bool TZODAVESession::RemoteLogin(std::string& user_name, std::string& password) {
  bool go_on = false;
  if (OnRemoteLogin) {
    // Starts as true: a handler that just fills in the user name and password goes on with the
    // login, and one that wants to give up must set it to false.
    go_on = true;
    OnRemoteLogin(*this, user_name, password, go_on);
  }
  if (handle_ != nullptr) {
    // remote_user_ and remote_password_ are left alone. CurrentRemoteUser can thus differ from the
    // RemoteUser setting, and the next activation starts from the stored settings again.
    handle_->RemoteConnection().UserName = user_name;
    handle_->RemoteConnection().Password = password;
  }
  return go_on;
}

void TZODAVESession::Deactivate() {
  std::vector<TZODAVEDatabase*> databases;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    // The loop works on a copy, because deleting a temporary database takes it off databases_ in
    // the middle of the walk. The lock covers no more than the copying, so it is free while the
    // databases close.
    databases = databases_;
  }
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TZODAVEDatabase* database = *it;
    // A database with a handed-in handle is not this session's to close and stays connected.
    if (database->AcquiredHandle()) continue;
    if (database->Temporary()) {
      delete database;
    } else {
      database->Close();
    }
  }
  TZODAVESessionManager* engine_session = std::exchange(handle_, nullptr);
  if (acquired_handle_) {
    // The engine session stays; the callback object it kept is let go (this session is not the engine's to free).
    std::unique_ptr<rtl::Object> callback = engine_session->TakeCallbackSessionObject();
    // The unique_ptr now owns the callback object. If that object is this session, it has to be
    // released, or the session would be deleted while its own method is running; a different
    // object is freed at the end of the block.
    if (callback.get() == static_cast<rtl::Object*>(this)) static_cast<void>(callback.release());
    acquired_handle_ = false;
  } else if (engine_session != nullptr) {
    if (engine_session->IsRemote()) {
      // Logout comes before unbinding, so the remote events can still fire during it. They are
      // unbound before the engine session is closed.
      engine_session->Logout();
      BindRemoteEvents(*engine_session, /*bind=*/false);
    }
    Instance().Handle().CloseSession(*engine_session);
  }
  // handle_ is empty by now, so the handler finds the session inactive. The event also fires for
  // an attached session, whose engine session keeps running.
  if (OnShutdown) OnShutdown(*this);
}

void TZODAVESession::Attach(TZODAVESessionManager& engine_session) {
  handle_ = &engine_session;
  acquired_handle_ = true;
  // The engine's values go straight into the fields. Through the setters, the settings would be
  // written back to the engine session they came from, and the name would be refused on an active
  // session.
  session_name_ = engine_session.Name();
  private_dir_ = engine_session.PrivateDirectory();
  strict_change_detection_ = engine_session.StrictChangeDetection();
  force_buffer_flush_ = engine_session.ForceBufferFlush();
  lock_retry_count_ = engine_session.LockRetries();
  lock_wait_time_ = engine_session.LockWait();
  lock_protocol_ = static_cast<TLockProtocol>(engine_session.LockProtocol());
  progress_steps_ = engine_session.Progress();
  engine_session.SetOnPassword([this] { return GetPassword(); });
}

void TZODAVESession::Loaded() {
  rtl::Component::Loaded();
  // The name is rebuilt before activation, because SetSessionName refuses a change once the
  // session is active.
  if (auto_session_name_) UpdateAutoSessionName();
  // The exchange clears the noted wish as it reads it, so it takes effect once.
  if (std::exchange(streamed_active_, false)) SetActive(true);
}

// --- Names ---

void TZODAVESession::SetSessionName(std::string_view value) {
  if (value == session_name_) return;
  // An automatic name changes through UpdateAutoSessionName alone, which raises the flag tested
  // here for the length of its call.
  if (auto_session_name_ && !updating_auto_session_name_) {
    data::DatabaseError("Cannot perform this operation on the active auto-session");
  }
  CheckInactive();
  // The empty name is exempt from the uniqueness test, so several sessions can be unnamed at once.
  // Activate refuses to start such a session.
  if (!value.empty()) {
    TZODAVESession* holder = Instance().FindSession(value);
    if (holder != nullptr && holder != this) data::DatabaseErrorFmt("Session name '%s' already exists", {value});
  }
  session_name_ = value;
}

void TZODAVESession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (value) {
    CheckInactive();
    // Here a sibling of either kind stands in the way, while the constructor refuses a new session
    // beside an automatic one. Between them, the two checks keep an automatic session the only one
    // of its owner.
    if (FindSiblingSession(/*auto_only=*/false) != nullptr) {
      data::DatabaseError("The active auto-session can be the only active session");
    }
    session_number_ = Instance().AllocateSessionNumber();
    try {
      auto_session_name_ = true;
      UpdateAutoSessionName();
    } catch (...) {
      // Undoes both steps, so a failed switch neither leaves the session marked as automatic nor
      // keeps its number occupied.
      auto_session_name_ = false;
      Instance().ReleaseSessionNumber(session_number_);
      throw;
    }
  } else {
    Instance().ReleaseSessionNumber(session_number_);
    // The generated name stays as it is and becomes an ordinary one that SetSessionName may
    // change.
    auto_session_name_ = false;
  }
}

void TZODAVESession::UpdateAutoSessionName() {
  updating_auto_session_name_ = true;
  try {
    // Numbers are shown one higher than they are stored: component name "Session1" with number 0
    // gives "Session1_1".
    SetSessionName(Name() + "_" + std::to_string(session_number_ + 1));
  } catch (...) {
    // The flag has to drop on an error too, or SetSessionName would go on accepting outside
    // changes to an automatic name.
    updating_auto_session_name_ = false;
    throw;
  }
  updating_auto_session_name_ = false;
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TZODAVEDatabase*>(Owner()->Components(i));
    // Databases of the same owner follow the new name, including one that had been given another
    // session's name. The setter raises for a connected database, which ends the walk.
    if (database != nullptr && database->SessionName() != session_name_) database->SetSessionName(session_name_);
  }
}

void TZODAVESession::NameChanged() {
  // During loading the rename is left to Loaded. Afterwards, renaming the component while the
  // session is active raises, because the new session name is refused.
  if (auto_session_name_ && !IsLoading()) UpdateAutoSessionName();
}

void TZODAVESession::Notification(rtl::Component* component, rtl::TOperation operation) {
  rtl::Component::Notification(component, operation);
  // The session's own insertion is skipped, and removals need nothing here.
  if (operation != rtl::opInsert || !auto_session_name_ || component == this) return;
  // A component under construction is not yet a database (it joins this session in its own constructor).
  if (auto* database = dynamic_cast<TZODAVEDatabase*>(component);
      database != nullptr && database->Owner() == Owner() && !database->Connected()) {
    database->SetSessionName(session_name_);
  }
}

TZODAVESession* TZODAVESession::FindSiblingSession(bool auto_only) const {
  // A session without an owner has no siblings, so the rules for automatic sessions do not
  // restrict it.
  if (Owner() == nullptr) return nullptr;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    rtl::Component* component = Owner()->Components(i);
    if (component == this) continue;
    auto* session = dynamic_cast<TZODAVESession*>(component);
    if (session != nullptr && (!auto_only || session->AutoSessionName())) return session;
  }
  return nullptr;
}

// --- Settings ---

void TZODAVESession::CheckInactive() const {
  if (Active()) data::DatabaseError(kActiveSession);
}

// Unlike Handle, this does not activate the session: the password calls and
// RemoveAllRemoteMemoryTables raise on an inactive one.
TZODAVESessionManager& TZODAVESession::CheckActive() const {
  if (!Active()) data::DatabaseError(kInactiveSession);
  return *handle_;
}

template <typename T, typename V>
void TZODAVESession::SetInactiveSetting(T& field, const V& value) {
  // Equal values pass before the state check, so writing back the current setting is accepted on
  // an active session.
  if (field == value) return;
  CheckInactive();
  field = T(value);
}

// This setter and those down to SetRemoteMaxMessageSize also work on an active session. The field
// keeps the value for the next activation, and a running engine session receives it at once.
void TZODAVESession::SetForceBufferFlush(bool value) {
  if (value == force_buffer_flush_) return;
  force_buffer_flush_ = value;
  if (handle_ != nullptr) handle_->SetForceBufferFlush(value);
}

void TZODAVESession::SetStrictChangeDetection(bool value) {
  if (value == strict_change_detection_) return;
  strict_change_detection_ = value;
  if (handle_ != nullptr) handle_->SetStrictChangeDetection(value);
}

void TZODAVESession::SetLockRetryCount(uint8_t value) {
  if (value == lock_retry_count_) return;
  lock_retry_count_ = value;
  if (handle_ != nullptr) handle_->SetLockRetries(value);
}

void TZODAVESession::SetLockWaitTime(uint16_t value) {
  if (value == lock_wait_time_) return;
  lock_wait_time_ = value;
  if (handle_ != nullptr) handle_->SetLockWait(value);
}

void TZODAVESession::SetLockProtocol(TLockProtocol value) {
  if (value == lock_protocol_) return;
  lock_protocol_ = value;
  if (handle_ != nullptr) handle_->SetLockProtocol(static_cast<uint8_t>(value));
}

void TZODAVESession::SetProgressSteps(uint16_t value) {
  // A value of 101 or more is dropped without an error and the old setting stays.
  if (value > kMaxProgressSteps || value == progress_steps_) return;
  progress_steps_ = value;
  if (handle_ != nullptr) handle_->SetProgress(value);
}

void TZODAVESession::SetPrivateDir(std::string_view value) {
  if (value == private_dir_) return;
  private_dir_ = value;
  if (handle_ != nullptr) handle_->SetPrivateDirectory(private_dir_);
}

void TZODAVESession::SetRemoteCompression(uint8_t value) {
  if (value == remote_compression_) return;
  remote_compression_ = value;
  if (handle_ != nullptr) handle_->RemoteConnection().Compression = value;
}

void TZODAVESession::SetRemoteTrace(bool value) {
  if (value == remote_trace_) return;
  remote_trace_ = value;
  if (handle_ != nullptr) handle_->RemoteConnection().Tracing = value;
}

void TZODAVESession::SetRemoteTimeout(uint16_t value) {
  // Raised to the minimum before the comparison: 20 becomes 60, and if 60 is stored already,
  // nothing changes.
  if (value < kMinRemoteTimeout) value = kMinRemoteTimeout;
  if (value == remote_timeout_) return;
  remote_timeout_ = value;
  if (handle_ != nullptr) handle_->RemoteConnection().TimeOut = value;
}

void TZODAVESession::SetRemotePing(bool value) {
  if (value == remote_ping_) return;
  remote_ping_ = value;
  if (handle_ != nullptr) handle_->SetPing(value);
}

void TZODAVESession::SetRemotePingInterval(uint16_t value) {
  // As with the timeout, the limit comes first: 5 becomes 30.
  if (value < kMinRemotePingInterval) value = kMinRemotePingInterval;
  if (value == remote_ping_interval_) return;
  remote_ping_interval_ = value;
  if (handle_ != nullptr) handle_->SetPingInterval(value);
}

void TZODAVESession::SetRemoteMaxMessageSize(int32_t value) {
  if (value == remote_max_message_size_) return;
  remote_max_message_size_ = value;
  if (handle_ != nullptr) handle_->RemoteConnection().MaxMessageSize = value;
}

// This setting and those below are read while the session is being activated, so they are locked
// until it is inactive again.
void TZODAVESession::SetSessionType(TSessionType value) { SetInactiveSetting(session_type_, value); }
void TZODAVESession::SetRemoteEncryption(bool value) { SetInactiveSetting(remote_encryption_, value); }
void TZODAVESession::SetRemoteEncryptionPassword(std::string_view value) {
  SetInactiveSetting(remote_encryption_password_, value);
}
void TZODAVESession::SetRemoteHost(std::string_view value) { SetInactiveSetting(remote_host_, value); }
void TZODAVESession::SetRemoteAddress(std::string_view value) { SetInactiveSetting(remote_address_, value); }
void TZODAVESession::SetRemotePort(int32_t value) { SetInactiveSetting(remote_port_, value); }
void TZODAVESession::SetRemoteService(std::string_view value) { SetInactiveSetting(remote_service_, value); }
void TZODAVESession::SetRemoteUser(std::string_view value) { SetInactiveSetting(remote_user_, value); }
void TZODAVESession::SetRemotePassword(std::string_view value) { SetInactiveSetting(remote_password_, value); }

// --- Current user ---

std::string TZODAVESession::CurrentRemoteUser() const {
  // Reads the connection, not remote_user_, since a login handler may have replaced the name.
  // Empty while inactive.
  return handle_ != nullptr ? handle_->RemoteConnection().UserName : std::string();
}

int32_t TZODAVESession::CurrentRemoteID() const { return handle_ != nullptr ? handle_->RemoteID() : 0; }

std::string TZODAVESession::CurrentServerUser() const {
  // ConfigureEngineSession switches InsideEngine off, so a session this component started itself
  // normally answers with an empty string; the address below follows the same rule.
  return handle_ != nullptr && handle_->InsideEngine() ? handle_->RemoteConnection().UserName : std::string();
}

std::string TZODAVESession::CurrentServerUserAddress() const {
  return handle_ != nullptr && handle_->InsideEngine() ? handle_->RemoteConnection().Address : std::string();
}

// --- Passwords ---

void TZODAVESession::AddPassword(std::string_view password) { CheckActive().AddPassword(password); }
void TZODAVESession::RemovePassword(std::string_view password) { CheckActive().DeletePassword(password); }
void TZODAVESession::RemoveAllPasswords() { CheckActive().DeleteAllPasswords(); }

bool TZODAVESession::GetPassword() {
  if (OnPassword) {
    // Starts as false, the reverse of RemoteLogin: the handler must set it to true to go on, and
    // doing nothing gives up.
    bool go_on = false;
    OnPassword(*this, go_on);
    return go_on;
  }
  // A server gives up here, because a dialog would hold it up waiting for an answer.
  if (Instance().EngineType() == etServer) return false;
  return data::ShowPasswordDialog(*this);
}

// --- Server procedures ---

void TZODAVESession::SendProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort) {
  // Does nothing unless the session was attached to an engine session in a server; Abort then
  // keeps the caller's value.
  if (handle_ == nullptr || !acquired_handle_ || Instance().EngineType() != etServer) return;
  handle_->DoProcedureProgress(Status, PercentDone, Abort);
}

void TZODAVESession::RemoveAllRemoteMemoryTables() { CheckActive().RemoveAllRemoteMemoryTables(); }

}  // namespace orvelle::db
