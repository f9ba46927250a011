// The session's life cycle, settings, passwords and events.
#include "db/engine/session/session_manager.h"

#include <algorithm>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/private_directory.h"
#include "db/engine/session/session_remote.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/os/system_info.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

// on_password_ starts out pointing to an empty handler instead of being null, so AskForPassword
// and OnPassword can dereference it without a test.
TZODAVESessionManager::TZODAVESessionManager(TZODAVEEngineManager& engine)
    : engine_(engine),
      private_directory_(DefaultPrivateDirectory(engine.OSLayer())),
      on_password_(std::make_shared<const TZODAVEPasswordEvent>()) {}

TZODAVESessionManager::~TZODAVESessionManager() {
  // Each pass has its own try block, so an error in the pass without cursors does not keep the
  // pass with cursors from running.
  for (const bool reset_cursors : {false, true}) {
    try {
      ResetDatabaseManagers(reset_cursors);
    } catch (...) {
      // A session that goes away cannot report; an explicit CloseDatabase does.
    }
  }
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    // Before the passwords: the tables of the databases use their cipher contexts up to the end.
    database_managers_.FreeObjects();
  }
  callback_session_object_.reset();
  // Local and remote alike: the objects are ours (a remote session's lists stay empty).
  while (!password_list_.empty()) {
    // Emptying both through the stack fixes the order of freeing: with A, B listed and X deleted
    // earlier, the stack becomes X, B, A, and A goes first, then B, then X.
    password_stack_.push_back(std::move(password_list_.back()));
    password_list_.pop_back();
  }
  while (!password_stack_.empty()) password_stack_.pop_back();
}

// --- Settings ---

template <typename T>
void TZODAVESessionManager::StoreSetting(T& field, T value) {
  if (field == value) return;
  // Written before the call below, because SetSessionParams is given no values and the new one has
  // to be in the session by then.
  field = value;
  SessionParamsChanged();
}

void TZODAVESessionManager::SessionParamsChanged() {
  // Tests remote_calls_ instead of calling RemoteCalls(), so changing a setting before the login
  // only stores it and neither creates a client nor raises 11280.
  if (is_remote_ && remote_calls_ != nullptr && remote_calls_->LoggedIn()) remote_calls_->SetSessionParams();
}

void TZODAVESessionManager::SetProgress(uint16_t value) { StoreSetting(progress_, value); }
void TZODAVESessionManager::SetForceBufferFlush(bool value) { StoreSetting(force_buffer_flush_, value); }
void TZODAVESessionManager::SetStrictChangeDetection(bool value) { StoreSetting(strict_change_detection_, value); }
void TZODAVESessionManager::SetLockRetries(uint8_t value) { StoreSetting(lock_retries_, value); }
void TZODAVESessionManager::SetLockWait(uint16_t value) { StoreSetting(lock_wait_, value); }
void TZODAVESessionManager::SetLockProtocol(uint8_t value) { StoreSetting(lock_protocol_, value); }

std::string TZODAVESessionManager::PrivateDirectory() const {
  if (!private_directory_.empty()) return private_directory_;
  // The current folder is read at each call, so with no stored value the answer follows the
  // process when it changes folder.
  return AddTrailingPathDelimiter(NormalizePathDelimiters(rtl::Trim(CurrentDirectory())));
}

void TZODAVESessionManager::SetPrivateDirectory(std::string_view value) {
  if (value.empty()) {
    private_directory_.clear();
    return;
  }
  // For example, " C:\temp " is stored as "C:/temp/".
  std::string folder = AddTrailingPathDelimiter(NormalizePathDelimiters(rtl::Trim(value)));
  if (folder != private_directory_) private_directory_ = std::move(folder);
}

// --- Remote form ---

bool TZODAVESessionManager::Connected() const { return remote_calls_ != nullptr && remote_calls_->Connected(); }

// is_remote_ decides in many methods whether work goes to the server, so it must not flip under a
// live connection.
void TZODAVESessionManager::SetIsRemote(bool value) {
  if (!Connected()) is_remote_ = value;
}

void TZODAVESessionManager::SetIsEncrypted(bool value) {
  if (!Connected()) is_encrypted_ = value;
}

void TZODAVESessionManager::SetEncryptPassword(std::string_view value) {
  if (!Connected()) encrypt_password_ = value;
}

TZODAVESessionRemoteCalls& TZODAVESessionManager::RemoteCalls() {
  // A client set through SetRemoteCalls takes precedence over the factory. A client made here is
  // kept in both fields, so later calls return the same one.
  if (remote_calls_ == nullptr && engine_.RemoteClientFactory()) {
    owned_remote_calls_ = engine_.RemoteClientFactory()(*this);
    remote_calls_ = owned_remote_calls_.get();
  }
  // Also reached when the factory returns null. The return below relies on RaiseError not coming
  // back.
  if (remote_calls_ == nullptr) engine_.RaiseError(ZODAVE_REMOTECONNECT);
  return *remote_calls_;
}

void TZODAVESessionManager::SetPing(bool value) {
  if (value == remote_connection_.Ping) return;
  remote_connection_.Ping = value;
  // The new value is kept in remote_connection_ even without a client; no client is created merely
  // to be told about pings.
  if (remote_calls_ != nullptr) remote_calls_->PingSettingsChanged();
}

void TZODAVESessionManager::SetPingInterval(uint16_t value) {
  if (value == remote_connection_.PingInterval) return;
  remote_connection_.PingInterval = value;
  if (remote_calls_ != nullptr) remote_calls_->PingSettingsChanged();
}

double TZODAVESessionManager::RemoteEngineVersion() const {
  if (!is_remote_ || remote_calls_ == nullptr) return 0;
  // The client reports the version as a whole number scaled by 10000: 45100 becomes 4.51. Dividing
  // by a double keeps the fraction.
  return static_cast<double>(remote_calls_->RemoteEngineVersion()) / 10000.0;
}

int32_t TZODAVESessionManager::RemoteEngineBuildNumber() const {
  return is_remote_ && remote_calls_ != nullptr ? remote_calls_->RemoteEngineBuildNumber() : 0;
}

// This and the next two create the client on first use and do not look at is_remote_.
void TZODAVESessionManager::Connect() { RemoteCalls().Connect(); }
void TZODAVESessionManager::Login() { RemoteCalls().Login(); }
void TZODAVESessionManager::SetSessionParams() { RemoteCalls().SetSessionParams(); }

void TZODAVESessionManager::Logout() noexcept {
  // RemoteCalls() may raise, which a noexcept method cannot let out, so the pointer is tested
  // here; the client's own Logout must not raise either.
  if (remote_calls_ != nullptr) remote_calls_->Logout();
}

TZODAVERemoteAdministration& TZODAVESessionManager::RemoteAdministration() { return RemoteCalls().Administration(); }

TZODAVERemoteDatabaseCalls& TZODAVESessionManager::RemoteDatabaseCalls() {
  TZODAVERemoteDatabaseCalls* calls = RemoteCalls().DatabaseCalls();
  // RemoteCalls() has already raised if there is no client; this covers a client that has no
  // database calls, with the same error.
  if (calls == nullptr) engine_.RaiseError(ZODAVE_REMOTECONNECT);
  return *calls;
}

void TZODAVESessionManager::RemoveAllRemoteMemoryTables() {
  if (is_remote_) RemoteCalls().RemoveAllRemoteMemoryTables();
}

void TZODAVESessionManager::CallRemoteProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                                                TZODAVEParamSet& out_params) {
  // Cleared before anything else, so old values of the caller do not survive on any path.
  // in_params must be a different object, or it would be emptied before it is sent.
  out_params = {};
  if (!is_remote_) return;
  if (!RemoteCalls().CallRemoteProcedure(procedure_name, in_params, out_params)) {
    // The client may have filled in part of the answer before giving up, so the result is emptied
    // again before the error.
    out_params = {};
    engine_.RaiseError(ZODAVE_REMOTECONNECT);
  }
}

bool TZODAVESessionManager::DoLogin(std::string& user_name, std::string& password) {
  return OnLogin ? OnLogin(user_name, password) : false;
}

void TZODAVESessionManager::DoTimeout(bool& stay_connected) {
  // Without a handler stay_connected keeps the caller's value; true on entry means the request
  // goes on waiting.
  if (OnTimeout) OnTimeout(stay_connected);
}

void TZODAVESessionManager::DoSend(int32_t num_bytes, uint16_t percent_done) {
  if (OnSend) OnSend(num_bytes, percent_done);
}

void TZODAVESessionManager::DoReceive(int32_t num_bytes, uint16_t percent_done) {
  if (OnReceive) OnReceive(num_bytes, percent_done);
}

void TZODAVESessionManager::DoTrace(const TZODAVETraceRecord& trace_record) {
  if (OnTrace) OnTrace(trace_record);
}

void TZODAVESessionManager::DoReconnect(bool& continue_connecting, bool& stop_asking) {
  // Without a handler both flags come back as the client passed them in, so its own defaults
  // decide.
  if (OnReconnect) OnReconnect(continue_connecting, stop_asking);
}

// --- Inside the engine ---

void TZODAVESessionManager::SetInsideEngine(bool value) noexcept {
  // Needed for more than speed: turning it on twice would overwrite the handler put aside, and
  // turning it off twice would move a null pointer into on_password_.
  if (value == inside_engine_) return;
  inside_engine_ = value;
  if (value) {
    save_on_password_ = on_password_;
  } else {
    // With handler A set, turning this on, setting B and turning it off again leaves A in place.
    // Moving the pointer cannot fail, as this noexcept method requires.
    on_password_ = std::move(save_on_password_);
    save_on_password_.reset();
  }
}

// While the engine is calling the application for it, even a session of the database server
// answers false.
bool TZODAVESessionManager::IsServer() const { return engine_.IsServer() && !inside_engine_; }

void TZODAVESessionManager::SetOnPassword(TZODAVEPasswordEvent handler) {
  // Makes a new object instead of changing the old one, so a handler that is still running in
  // AskForPassword stays intact until it returns.
  on_password_ = std::make_shared<const TZODAVEPasswordEvent>(std::move(handler));
}

// --- Passwords ---

namespace {

using PasswordList = std::vector<std::unique_ptr<TZODAVEPassword>>;

PasswordList::iterator FindPassword(PasswordList& list, std::string_view text) {
  return std::find_if(list.begin(), list.end(), [text](const auto& entry) { return entry->ComparePassword(text); });
}

}  // namespace

void TZODAVESessionManager::AddPassword(std::string_view password) {
  if (is_remote_) {
    RemoteCalls().AddPassword(password);
    return;
  }
  if (password.empty() || CheckForPassword(password)) return;
  // Room is made before anything moves. If memory runs out here, both vectors are unchanged; after
  // this, the push_back calls below need no allocation and cannot lose a password object between
  // the two.
  password_list_.reserve(password_list_.size() + 1);
  const auto kept = FindPassword(password_stack_, password);
  if (kept != password_stack_.end()) {
    // The object returns at the end of the list, not at its old place: with A, B listed, deleting
    // A and adding it again gives B, A.
    password_list_.push_back(std::move(*kept));
    password_stack_.erase(kept);
    return;
  }
  auto entry = std::make_unique<TZODAVEPassword>(engine_, this);
  // Prepared outside the list, so a password whose setup raises is never seen by the lookups.
  entry->Initialize(password);
  password_list_.push_back(std::move(entry));
}

void TZODAVESessionManager::DeletePassword(std::string_view password) {
  if (is_remote_) {
    RemoteCalls().DeletePassword(password);
    return;
  }
  const auto found = FindPassword(password_list_, password);
  if (found == password_list_.end()) return;
  // The stack is a separate vector, so found stays valid across this push; the slot it leaves
  // empty is erased next.
  password_stack_.push_back(std::move(*found));
  password_list_.erase(found);
}

void TZODAVESessionManager::DeleteAllPasswords() {
  if (is_remote_) {
    RemoteCalls().DeleteAllPasswords();
    return;
  }
  // Reserving for all of them first means that either every password moves or none does. With A,
  // B, C listed, the stack then receives C, B, A.
  password_stack_.reserve(password_stack_.size() + password_list_.size());
  while (!password_list_.empty()) {
    password_stack_.push_back(std::move(password_list_.back()));
    password_list_.pop_back();
  }
}

// Looks at the list only: a deleted password is no longer recognised, although its object lives on
// in the stack.
bool TZODAVESessionManager::CheckForPassword(std::string_view password) const {
  return std::any_of(password_list_.begin(), password_list_.end(),
                     [password](const auto& entry) { return entry->ComparePassword(password); });
}

// The pointer is borrowed. It stays good until the session ends, even if the password is deleted
// later, because deleting only moves the object to the stack.
TZODAVEPassword* TZODAVESessionManager::GetDataPassword(std::string_view password) {
  const auto found = FindPassword(password_list_, password);
  return found == password_list_.end() ? nullptr : found->get();
}

TZODAVEPassword* TZODAVESessionManager::CheckForDigest(const TMD5Digest& digest) {
  for (auto& entry : password_list_) {
    if (entry->CompareDigest(digest)) return entry.get();
  }
  return nullptr;
}

bool TZODAVESessionManager::AskForPassword() {
  // A copy: the handler may replace OnPassword while it runs.
  const std::shared_ptr<const TZODAVEPasswordEvent> handler = on_password_;
  return *handler ? (*handler)() : false;
}

// --- Events ---

void TZODAVESessionManager::DoGetPath(std::string_view database_name, std::string& path) {
  if (OnGetPath) OnGetPath(database_name, path);
}

void TZODAVESessionManager::DoGetRights(std::string_view database_name, uint32_t& rights) {
  if (OnGetRights) OnGetRights(database_name, rights);
}

void TZODAVESessionManager::DoCheckRights(TZODAVEDatabaseManager& database_manager, uint8_t right_to_check) {
  // A refusal is expressed by raising, so without a handler every right passes.
  if (OnCheckRights) OnCheckRights(database_manager, right_to_check);
}

void TZODAVESessionManager::DoProcedureProgress(std::string_view status, uint16_t percent_done, bool& abort) {
  if (OnProcedureProgress) OnProcedureProgress(status, percent_done, abort);
}

void TZODAVESessionManager::DoRemoveStatementManager(TZODAVEDatabaseStatement& statement_manager) {
  // The handler gets a statement manager that is about to go away, so it must drop its references
  // and keep none.
  if (OnRemoveStatementManager) OnRemoveStatementManager(statement_manager);
}

void TZODAVESessionManager::DoRemoveCursor(TZODAVEDatabaseCursor& cursor) {
  if (OnRemoveCursor) OnRemoveCursor(cursor);
}

void TZODAVESessionManager::ServerProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                                            TZODAVEParamSet& out_params) {
  engine_.ServerProcedure(this, procedure_name, in_params, out_params);
}

}  // namespace orvelle::db
