// The engine instance: construction, settings, events and activation. The session registry is in
// engine_instance_sessions.cpp, the services in engine_services_*.cpp, the bridges in engine_bridges.cpp.
#include "db/components/engine/engine_instance.h"

#include <algorithm>
#include <utility>

#include "db/components/engine/component_messages.h"
#include "db/components/bridges/functions.h"
#include "db/engine/remote/remote_installer.h"
#include "db/engine/root/engine_access.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

// Creates the engine root and the function list before anything else, because every later step
// uses them: the installers and BindPermanentHooks work on *handle_, and ResetToDefaults clears
// functions_. No server is started here; that waits for SetActive(true).
TZODAVEEngineInstance::TZODAVEEngineInstance()
    : handle_(std::make_unique<TZODAVEEngineManager>()), functions_(std::make_unique<TZODAVEFunctions>()) {
  InstallEngineManager(*handle_);
  InstallDatabaseServer(*handle_);
  InstallRemoteClient(*handle_);
  BindPermanentHooks();
  ResetToDefaults();
}

// Tears down from the outside in: the engine is shut down first, while sessions, functions and
// root all still exist, then each of these is released, the root last.
TZODAVEEngineInstance::~TZODAVEEngineInstance() {
  try {
    // Does nothing when the engine is already inactive; otherwise it runs the full shutdown, the
    // OnShutdown handler included. An exception from that path has to end here, since one that
    // left a destructor would terminate the program.
    SetActive(false);
  } catch (...) {
    // Destruction never raises; the engine root's Reset below frees what is left.
  }
  FreeSessions();
  functions_.reset();
  // Takes the root by reference, so it has to run before handle_ is reset.
  WithdrawEngineManager(*handle_);
  handle_.reset();
}

// Each hook is a lambda that captures this and forwards its arguments unchanged to one bridge
// method. The captured pointer ties the hooks to this very object: they stay valid because the
// instance owns the root that holds them, and would dangle if the root outlived it. They are bound
// once, whether or not a handler is assigned to the matching event.
void TZODAVEEngineInstance::BindPermanentHooks() {
  TZODAVEEngineManager& h = *handle_;
  // The vector is passed by reference and holds owning pointers, so definitions the bridge adds
  // belong to the caller of the hook.
  h.OnGetCustomFunctions = [this](std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) {
    GetCustomFunctionsBridge(definitions);
  };
  h.OnTrigger = [this](uint8_t type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* database,
                       TZODAVECursor* cursor, int32_t record_number, uint8_t* buffer, uint8_t* old_buffer) {
    TriggerBridge(type, session, database, cursor, record_number, buffer, old_buffer);
  };
  // The response travels back through a reference: the caller of the hook reads whatever the
  // bridge leaves in it. The exception is only lent for the duration of the call.
  h.OnError = [this](uint8_t type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* database,
                     TZODAVECursor* cursor, int32_t record_number, uint8_t* buffer, const std::exception& e,
                     uint8_t& response) {
    ErrorBridge(type, session, database, cursor, record_number, buffer, e, response);
  };
  h.OnRecordLockTrigger = [this](uint8_t type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* database,
                                 TZODAVECursor* cursor, int32_t record_number) {
    RecordLockTriggerBridge(type, session, database, cursor, record_number);
  };
  h.OnTransactionTrigger = [this](uint8_t type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* database,
                                  const rtl::StringList* tables) {
    TransactionTriggerBridge(type, session, database, tables);
  };
  h.OnSQLTrigger = [this](TZODAVEEngineSession* session, TZODAVEDatabaseManager* database, uint8_t statement_type,
                          std::string_view sql, double execution_time, int32_t rows_affected) {
    SQLTriggerBridge(session, database, statement_type, sql, execution_time, rows_affected);
  };
  h.OnServerStart = [this] { ServerStartBridge(); };
  h.OnServerStop = [this] { ServerStopBridge(); };
  h.OnServerLogEvent = [this](const TZODAVELogRecord& record) { ServerLogEventBridge(record); };
  h.OnServerLogCount = [this](int32_t& count) { ServerLogCountBridge(count); };
  h.OnServerLogRecord = [this](int32_t number, TZODAVELogRecord& record) { ServerLogRecordBridge(number, record); };
  // The user data is a reference to an owning pointer, so the bridge can put an object there that
  // the caller of the hook then owns. The reconnect, login and disconnect hooks get a plain
  // pointer, which lends the object without passing ownership.
  h.OnServerConnect = [this](bool encrypted, std::string_view address, std::unique_ptr<rtl::Object>& user_data) {
    ServerConnectBridge(encrypted, address, user_data);
  };
  h.OnServerReconnect = [this](bool encrypted, std::string_view address, rtl::Object* user_data) {
    ServerReconnectBridge(encrypted, address, user_data);
  };
  h.OnServerLogin = [this](std::string_view user_name, rtl::Object* user_data) {
    ServerLoginBridge(user_name, user_data);
  };
  // Gets the owning pointer again, unlike login, so the bridge is able to release or replace the
  // object.
  h.OnServerLogout = [this](std::unique_ptr<rtl::Object>& user_data) { ServerLogoutBridge(user_data); };
  h.OnServerDisconnect = [this](rtl::Object* user_data, std::string_view last_address) {
    ServerDisconnectBridge(user_data, last_address);
  };
  h.OnServerScheduledEvent = [this](std::string_view event_name, bool& completed) {
    ServerScheduledEventBridge(event_name, completed);
  };
  // The input parameters are read-only; results go back to the caller through out_params.
  h.OnServerProcedure = [this](TZODAVEEngineSession* session, std::string_view procedure_name,
                               const TZODAVEParamSet& in_params, TZODAVEParamSet& out_params) {
    ServerProcedureBridge(session, procedure_name, in_params, out_params);
  };
}

// Puts the type, signature, functions, settings and events back to their initial state. It assigns
// the fields directly instead of going through the property setters, so CheckSettingChange is not
// applied to them. A newly added event needs its own line here, or its handler survives a reset.
void TZODAVEEngineInstance::ResetToDefaults() {
  engine_type_ = etClient;
  engine_signature_ = std::string(TZODAVEEngineManager::kDefaultSignature);
  functions_->Clear();
  filter_record_counts_ = true;
  settings_ = TZODAVEEngineInstanceSettings{};
  // Every event but OnStartup and OnShutdown; the optional ones through their setters, which unbind the hooks.
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
  SetOnCustomFunction({});
  // These six slots have the same type, so one array of pointers covers them; the slots below are
  // cleared one by one.
  for (TEventSlot<TTriggerEvent>* slot :
       {&events_.BeforeInsertTrigger, &events_.AfterInsertTrigger, &events_.BeforeUpdateTrigger,
        &events_.AfterUpdateTrigger, &events_.BeforeDeleteTrigger, &events_.AfterDeleteTrigger}) {
    slot->Clear();
  }
  events_.OnInsertError.Clear();
  events_.OnUpdateError.Clear();
  events_.OnDeleteError.Clear();
  events_.RecordLockTrigger.Clear();
  events_.RecordUnlockTrigger.Clear();
  events_.StartTransactionTrigger.Clear();
  events_.CommitTrigger.Clear();
  events_.RollbackTrigger.Clear();
  events_.SQLTrigger.Clear();
  events_.OnServerStart.Clear();
  events_.OnServerStop.Clear();
  events_.OnServerLogEvent.Clear();
  events_.OnServerLogCount.Clear();
  events_.OnServerLogRecord.Clear();
  events_.OnServerConnect.Clear();
  events_.OnServerReconnect.Clear();
  events_.OnServerLogin.Clear();
  events_.OnServerLogout.Clear();
  events_.OnServerDisconnect.Clear();
  events_.OnServerScheduledEvent.Clear();
  events_.OnServerProcedure.Clear();
}

// --- State ---

bool TZODAVEEngineInstance::Active() const {
  // Waits while another thread is inside SetActive, so the answer describes the engine before or
  // after a switch, not in the middle of one.
  TZODAVECriticalSectionGuard guard(section_);
  return handle_->Initialized();
}

// Switches the engine on or off with section_ held from start to end, the event handlers included.
// A thread that calls Active or SetActive meanwhile waits until the switch and its handler are
// done.
void TZODAVEEngineInstance::SetActive(bool value) {
  TZODAVECriticalSectionGuard guard(section_);
  // A repeated request is a no-op, so OnStartup and OnShutdown run only for a real change of
  // state.
  if (value == handle_->Initialized()) return;
  if (value) {
    // Runs before the settings are copied below and while the root is still uninitialised, so the
    // handler can still adjust settings and have them count for this activation. If it raises,
    // nothing has been started.
    if (TEngineNotifyEvent on_startup = events_.OnStartup.Get()) on_startup(this);
    // Built afresh from settings_ at each activation. This is why the server setters only need to
    // store their value: it reaches the engine root here.
    TZODAVEServerSettings server;
    server.server_name = settings_.ServerName;
    server.server_description = settings_.ServerDescription;
    server.main_address = settings_.ServerMainAddress;
    server.main_port = static_cast<uint16_t>(settings_.ServerMainPort);
    server.main_thread_cache_size = settings_.ServerMainThreadCacheSize;
    server.admin_address = settings_.ServerAdminAddress;
    server.admin_port = static_cast<uint16_t>(settings_.ServerAdminPort);
    server.admin_thread_cache_size = settings_.ServerAdminThreadCacheSize;
    server.encrypted_only = settings_.ServerEncryptedOnly;
    server.encryption_password = settings_.ServerEncryptionPassword;
    server.config_file_name = settings_.ServerConfigFileName;
    server.config_password = settings_.ServerConfigPassword;
    server.admin_password = settings_.ServerAdminPassword;
    server.max_message_size = settings_.ServerMaxMessageSize;
    server.max_workers = settings_.ServerMaxWorkers;
    server.file_folders = settings_.ServerFileFolders;
    handle_->Initialize(settings_.LockFileName, server);
    // The login limits are not part of the server settings, so they are handed over separately
    // once Initialize has run. The cast gives null when the root has no server manager or one of
    // another type, and the limits are then skipped.
    if (auto* server_manager = dynamic_cast<TZODAVEServerManager*>(handle_->ServerManager())) {
      server_manager->SetLoginLimits({.timeout = settings_.ServerLoginTimeout,
                                      .failures = settings_.ServerLoginFailures,
                                      .throttle_window = settings_.ServerLoginThrottleWindow});
    }
    // Started only after the login limits are set, so that the first connection already falls
    // under them. The admin server comes up first and goes down last.
    handle_->StartAdminServer();
    handle_->StartMainServer();
  } else {
    // The servers stop before the sessions are deactivated, and the sessions before the root is
    // reset, so each step still finds the parts it relies on. An exception in one step skips those
    // after it, OnShutdown included.
    handle_->StopMainServer();
    handle_->StopAdminServer();
    DeactivateSessions();
    handle_->Reset();
    // Called last, after Reset, so the handler sees an engine that is already down.
    if (TEngineNotifyEvent on_shutdown = events_.OnShutdown.Get()) on_shutdown(this);
  }
}

// Guard for operations that need a running engine: raises a database error when the root is not
// initialised and returns silently otherwise. It asks the root directly and does not take
// section_.
void TZODAVEEngineInstance::CheckActive() const {
  if (!handle_->Initialized()) data::DatabaseError(kEngineNotActiveText);
}

// The opposite guard, for changes that are allowed only while the engine is down.
void TZODAVEEngineInstance::CheckInactive() const {
  if (handle_->Initialized()) data::DatabaseError(kEngineActiveText);
}

// Lets a setter accept the value it already holds even while the engine is active, and raises for
// a different one. Setters call it before they write, so a refused change leaves the old value in
// place.
void TZODAVEEngineInstance::CheckSettingChange(bool unchanged) const {
  if (!unchanged) CheckInactive();
}

// --- Settings ---

void TZODAVEEngineInstance::SetEngineType(TEngineType value) {
  CheckSettingChange(value == engine_type_);
  engine_type_ = value;
  // The root knows only a yes or no here: etServer gives true, any other type false.
  handle_->SetIsServer(value == etServer);
}

void TZODAVEEngineInstance::SetEngineSignature(std::string_view value) {
  CheckSettingChange(value == engine_signature_);
  engine_signature_ = std::string(value);
  handle_->SetSignature(value);
}

// Has no CheckSettingChange, so functions can also be assigned while the engine is active. The
// functions_ object stays the same one; only its content is assigned.
void TZODAVEEngineInstance::SetFunctions(const TZODAVEFunctions& value) { functions_->Assign(value); }

namespace {

// Stores a setting that only the engine root's Initialize reads.
template <class T, class V>
void StoreSetting(T& setting, const V& value) {
  // The explicit conversion is needed because a std::string_view does not turn into a std::string
  // by itself. It also builds the new string before the old one is overwritten, so value may point
  // into the setting itself.
  setting = T(value);
}

}  // namespace

// The root is not touched here; SetActive passes the name to Initialize at the next activation.
void TZODAVEEngineInstance::SetLockFileName(std::string_view value) {
  CheckSettingChange(value == settings_.LockFileName);
  StoreSetting(settings_.LockFileName, value);
}

// This and the five setters below differ only in the pair of fields they pass and in the minimum.
// Here a request for 4096 is stored as 8192, while 65536 is kept as it is.
void TZODAVEEngineInstance::SetMaxTableDataBufferSize(uint32_t value) {
  SetBufferLimit(settings_.MaxTableDataBufferSize, handle_->Settings().MaxDataBufferSize, value, 8192);
}

void TZODAVEEngineInstance::SetMaxTableDataBufferCount(uint32_t value) {
  SetBufferLimit(settings_.MaxTableDataBufferCount, handle_->Settings().MaxDataBufferCount, value, 16);
}

// The minimum for index buffers is 32768, four times that of data and blob buffers, so a size of
// 8192 that is valid for those is raised here.
void TZODAVEEngineInstance::SetMaxTableIndexBufferSize(uint32_t value) {
  SetBufferLimit(settings_.MaxTableIndexBufferSize, handle_->Settings().MaxIndexBufferSize, value, 32768);
}

// A request for 0 buffers is not an error; it ends up as 8.
void TZODAVEEngineInstance::SetMaxTableIndexBufferCount(uint32_t value) {
  SetBufferLimit(settings_.MaxTableIndexBufferCount, handle_->Settings().MaxIndexBufferCount, value, 8);
}

void TZODAVEEngineInstance::SetMaxTableBlobBufferSize(uint32_t value) {
  SetBufferLimit(settings_.MaxTableBlobBufferSize, handle_->Settings().MaxBlobBufferSize, value, 8192);
}

void TZODAVEEngineInstance::SetMaxTableBlobBufferCount(uint32_t value) {
  SetBufferLimit(settings_.MaxTableBlobBufferCount, handle_->Settings().MaxBlobBufferCount, value, 32);
}

// Writes the raised value to both the instance's setting and the root's, so the two agree and a
// reader of the property sees the limit in force, not the one asked for.
void TZODAVEEngineInstance::SetBufferLimit(uint32_t& setting, uint32_t& engine_setting, uint32_t value,
                                           uint32_t minimum) {
  // Compares the value as passed, before it is raised to the minimum. With 8192 stored and the
  // engine active, passing 8192 is accepted, but 4096 counts as a change and raises although it
  // would be stored as 8192.
  CheckSettingChange(value == setting);
  setting = std::max(value, minimum);
  engine_setting = setting;
}

// Shared by all the extension setters. Keeps the rule that a stored extension is not empty and
// starts with a dot, and writes the same text to the instance's setting and the root's.
void TZODAVEEngineInstance::SetExtension(std::string& setting, std::string& engine_setting, std::string_view value) {
  CheckSettingChange(value == setting);
  // Has to come before the next line, because front() is undefined on an empty view.
  if (value.empty()) data::DatabaseError(kEmptyExtensionText);
  // Only the first character is examined: "tmp" becomes ".tmp", while ".tmp" stays as it is. The
  // result is a separate string, so value may point into the setting that is overwritten next.
  std::string stored = value.front() == '.' ? std::string(value) : "." + std::string(value);
  setting = stored;
  engine_setting = std::move(stored);
}

void TZODAVEEngineInstance::SetTableDataExtension(std::string_view value) {
  SetExtension(settings_.TableDataExtension, handle_->Settings().DataExtension, value);
}
void TZODAVEEngineInstance::SetTableIndexExtension(std::string_view value) {
  SetExtension(settings_.TableIndexExtension, handle_->Settings().IndexExtension, value);
}
void TZODAVEEngineInstance::SetTableBlobExtension(std::string_view value) {
  SetExtension(settings_.TableBlobExtension, handle_->Settings().BlobExtension, value);
}
void TZODAVEEngineInstance::SetTableDataBackupExtension(std::string_view value) {
  SetExtension(settings_.TableDataBackupExtension, handle_->Settings().DataBackupExtension, value);
}
void TZODAVEEngineInstance::SetTableIndexBackupExtension(std::string_view value) {
  SetExtension(settings_.TableIndexBackupExtension, handle_->Settings().IndexBackupExtension, value);
}
void TZODAVEEngineInstance::SetTableBlobBackupExtension(std::string_view value) {
  SetExtension(settings_.TableBlobBackupExtension, handle_->Settings().BlobBackupExtension, value);
}
void TZODAVEEngineInstance::SetTableDataUpgradeExtension(std::string_view value) {
  SetExtension(settings_.TableDataUpgradeExtension, handle_->Settings().DataUpgradeExtension, value);
}
void TZODAVEEngineInstance::SetTableIndexUpgradeExtension(std::string_view value) {
  SetExtension(settings_.TableIndexUpgradeExtension, handle_->Settings().IndexUpgradeExtension, value);
}
void TZODAVEEngineInstance::SetTableBlobUpgradeExtension(std::string_view value) {
  SetExtension(settings_.TableBlobUpgradeExtension, handle_->Settings().BlobUpgradeExtension, value);
}
void TZODAVEEngineInstance::SetTableDataTempExtension(std::string_view value) {
  SetExtension(settings_.TableDataTempExtension, handle_->Settings().DataTempExtension, value);
}
void TZODAVEEngineInstance::SetTableIndexTempExtension(std::string_view value) {
  SetExtension(settings_.TableIndexTempExtension, handle_->Settings().IndexTempExtension, value);
}
void TZODAVEEngineInstance::SetTableBlobTempExtension(std::string_view value) {
  SetExtension(settings_.TableBlobTempExtension, handle_->Settings().BlobTempExtension, value);
}

// Like the lock and threshold setters below, writes the root's settings at once as well as its own
// copy, so the value does not have to be carried over in SetActive.
void TZODAVEEngineInstance::SetCreateTempTablesInDatabase(bool value) {
  CheckSettingChange(value == settings_.CreateTempTablesInDatabase);
  settings_.CreateTempTablesInDatabase = value;
  handle_->Settings().TempTablesInDatabase = value;
}

void TZODAVEEngineInstance::SetTableFilterIndexThreshhold(uint8_t value) {
  CheckSettingChange(value == settings_.TableFilterIndexThreshhold);
  // Values from 0 to 100 are accepted. A larger one is dropped without an error and the current
  // value stays: with 40 stored, 101 leaves 40. While the engine is active, 101 raises in the
  // check above instead.
  const uint8_t stored = value > 100 ? settings_.TableFilterIndexThreshhold : value;
  settings_.TableFilterIndexThreshhold = stored;
  handle_->Settings().FilterIndexThreshhold = stored;
}

void TZODAVEEngineInstance::SetTableReadLockTimeout(uint16_t value) {
  CheckSettingChange(value == settings_.TableReadLockTimeout);
  settings_.TableReadLockTimeout = value;
  handle_->Settings().ReadLockTimeout = value;
}

void TZODAVEEngineInstance::SetTableWriteLockTimeout(uint16_t value) {
  CheckSettingChange(value == settings_.TableWriteLockTimeout);
  settings_.TableWriteLockTimeout = value;
  handle_->Settings().WriteLockTimeout = value;
}

void TZODAVEEngineInstance::SetTableTransLockTimeout(uint16_t value) {
  CheckSettingChange(value == settings_.TableTransLockTimeout);
  settings_.TableTransLockTimeout = value;
  handle_->Settings().TransLockTimeout = value;
}

void TZODAVEEngineInstance::SetTableMaxReadLockCount(uint16_t value) {
  CheckSettingChange(value == settings_.TableMaxReadLockCount);
  // Zero is ignored and the current count kept, so the stored count cannot be set to 0 through
  // this setter.
  const uint16_t stored = value == 0 ? settings_.TableMaxReadLockCount : value;
  settings_.TableMaxReadLockCount = stored;
  handle_->Settings().MaxReadLockCount = stored;
}

// This and the server setters below change only settings_. The values are not checked for range
// here and take effect at the next activation, which is also why a change is refused while the
// engine is active.
void TZODAVEEngineInstance::SetServerName(std::string_view value) {
  CheckSettingChange(value == settings_.ServerName);
  StoreSetting(settings_.ServerName, value);
}
void TZODAVEEngineInstance::SetServerDescription(std::string_view value) {
  CheckSettingChange(value == settings_.ServerDescription);
  StoreSetting(settings_.ServerDescription, value);
}
void TZODAVEEngineInstance::SetServerMainAddress(std::string_view value) {
  CheckSettingChange(value == settings_.ServerMainAddress);
  StoreSetting(settings_.ServerMainAddress, value);
}
void TZODAVEEngineInstance::SetServerMainPort(int32_t value) {
  CheckSettingChange(value == settings_.ServerMainPort);
  settings_.ServerMainPort = value;
}
void TZODAVEEngineInstance::SetServerMainThreadCacheSize(int32_t value) {
  CheckSettingChange(value == settings_.ServerMainThreadCacheSize);
  settings_.ServerMainThreadCacheSize = value;
}
void TZODAVEEngineInstance::SetServerAdminAddress(std::string_view value) {
  CheckSettingChange(value == settings_.ServerAdminAddress);
  StoreSetting(settings_.ServerAdminAddress, value);
}
void TZODAVEEngineInstance::SetServerAdminPort(int32_t value) {
  CheckSettingChange(value == settings_.ServerAdminPort);
  settings_.ServerAdminPort = value;
}
void TZODAVEEngineInstance::SetServerAdminThreadCacheSize(int32_t value) {
  CheckSettingChange(value == settings_.ServerAdminThreadCacheSize);
  settings_.ServerAdminThreadCacheSize = value;
}
void TZODAVEEngineInstance::SetServerEncryptedOnly(bool value) {
  CheckSettingChange(value == settings_.ServerEncryptedOnly);
  settings_.ServerEncryptedOnly = value;
}
void TZODAVEEngineInstance::SetServerEncryptionPassword(std::string_view value) {
  CheckSettingChange(value == settings_.ServerEncryptionPassword);
  StoreSetting(settings_.ServerEncryptionPassword, value);
}
void TZODAVEEngineInstance::SetServerConfigFileName(std::string_view value) {
  CheckSettingChange(value == settings_.ServerConfigFileName);
  StoreSetting(settings_.ServerConfigFileName, value);
}
void TZODAVEEngineInstance::SetServerConfigPassword(std::string_view value) {
  CheckSettingChange(value == settings_.ServerConfigPassword);
  StoreSetting(settings_.ServerConfigPassword, value);
}
void TZODAVEEngineInstance::SetServerAdminPassword(std::string_view value) {
  CheckSettingChange(value == settings_.ServerAdminPassword);
  StoreSetting(settings_.ServerAdminPassword, value);
}
void TZODAVEEngineInstance::SetServerMaxMessageSize(int32_t value) {
  CheckSettingChange(value == settings_.ServerMaxMessageSize);
  settings_.ServerMaxMessageSize = value;
}
void TZODAVEEngineInstance::SetServerMaxWorkers(int32_t value) {
  CheckSettingChange(value == settings_.ServerMaxWorkers);
  settings_.ServerMaxWorkers = value;
}
// This and the next two setters feed the login limits, which SetActive gives to the server manager
// after Initialize and not through the server settings.
void TZODAVEEngineInstance::SetServerLoginTimeout(int32_t value) {
  CheckSettingChange(value == settings_.ServerLoginTimeout);
  settings_.ServerLoginTimeout = value;
}
void TZODAVEEngineInstance::SetServerLoginFailures(int32_t value) {
  CheckSettingChange(value == settings_.ServerLoginFailures);
  settings_.ServerLoginFailures = value;
}
void TZODAVEEngineInstance::SetServerLoginThrottleWindow(int32_t value) {
  CheckSettingChange(value == settings_.ServerLoginThrottleWindow);
  settings_.ServerLoginThrottleWindow = value;
}
// The list is taken by value and moved into place, so a caller that passes a temporary avoids a
// copy. The comparison is by content and order: the same folders in another order count as a
// change.
void TZODAVEEngineInstance::SetServerFileFolders(std::vector<std::string> value) {
  CheckSettingChange(value == settings_.ServerFileFolders);
  settings_.ServerFileFolders = std::move(value);
}

}  // namespace orvelle::db
