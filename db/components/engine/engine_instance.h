// TZODAVEEngineInstance: the process's one database engine behind every engine component.
//
// The instance owns the engine root (TZODAVEEngineManager) and holds every engine-wide setting and event handler,
// starts and stops the engine, keeps the list of session components and hands out the numbers of automatically
// named sessions. The engine components (engine_component.h) store nothing of their own: they forward here.
//
// Life cycle:
//   construction  the engine root is made and handed over to the engine (GetEngineManager returns it, and it
//                 becomes the runtime library's engine services); the permanent engine hooks are bound to this
//                 instance's bridges; every setting and event takes its default.
//   SetActive     activation fires OnStartup and initialises the engine root with the lock file and the server
//                 settings, then starts the listeners of a server engine; deactivation stops the listeners, sets
//                 every listed session inactive (last first, sessions that merely wrap a trigger's engine session
//                 excepted), resets the engine root and fires OnShutdown.
//   destruction   the engine is set inactive, every listed session is freed (last first), then the functions, and
//                 the engine root is withdrawn and freed.
// The engine counts as active exactly when the engine root's Initialize has completed.
//
// Settings. A setting marked "only while inactive" may be set to its current value at any time; any other value
// while the engine is active raises EDatabaseError "Cannot perform this operation when the engine is active" and
// changes nothing. Numeric settings and table file extensions reach the engine root at once; the lock file name and
// the server settings only at activation. Clamps: MaxTableDataBufferSize >= 8192, MaxTableDataBufferCount >= 16,
// MaxTableIndexBufferSize >= 32768, MaxTableIndexBufferCount >= 8, MaxTableBlobBufferSize >= 8192,
// MaxTableBlobBufferCount >= 32 (smaller values are raised); a TableFilterIndexThreshhold above 100 and a
// TableMaxReadLockCount of 0 are ignored. An extension without a leading "." gets one; an empty extension raises
// EDatabaseError "Table file extension must not be empty" and the old value stays.
//
// Built-in secrets: ServerEncryptionPassword and ServerConfigPassword default to the engine's built-in server
// password (db/engine/root/server_password.h); they go only to the engine root's Initialize, never into a message.
// ServerAdminPassword (empty by default) is the password of the administrator a server adds when its configuration
// has none; empty, the server makes a random one and hands it over in a file beside its configuration.
//
// Server: the instance installs the database server into its engine root when it is made, so activating an
// etServer engine runs the server (db/server) and starts its ports. ServerMaxMessageSize (256 MiB) bounds every
// message a connection sends, inflated bodies included; ServerMaxWorkers (4,096) is the most connections each port
// serves at once. The server raises a largest message below 1,024 bytes and fewer than one worker.
// ServerLoginTimeout (60 s) closes a connection that has not logged in that long after it was accepted;
// ServerLoginFailures (5) failed logins from one address within ServerLoginThrottleWindow (60 s) refuse that
// address's logins for the window's length. They reach the server as its login limits when the engine becomes
// active (before its ports start); the server raises values below 1 to 1. ServerFileFolders (empty) lists the
// folders inside which a server's users may name files for table import and export and for backups
// (db/engine/root/server_file_paths.h); it reaches the engine root when the engine becomes active.
//
// Events. Every handler receives this instance as Sender. Assigning or clearing OnCryptoInit .. OnCustomFunction
// binds or unbinds the engine root's hook of the same name (cleared, the engine uses its built-in Blowfish, zlib
// and text-index handling, and has no custom-function handler); every other event is read by a bridge that the
// engine root always calls.
//
// Thread safety: FSection (section_) serialises activation, deactivation and reading Active; OnStartup and
// OnShutdown run inside it (it is re-entrant, so they may read Active). FSessionSection (session_section_) guards
// the session list and the number set. Events may be assigned while other threads fire them (event_slot.h).
// Settings belong to the thread that configures the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/engine/component_types.h"
#include "db/components/engine/event_slot.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/text/string_routines.h"
#include "db/server/sessions/login_throttle.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEEngineSession;
class TZODAVEFunctions;
class TZODAVESession;
class TZODAVEStringList;

// The engine-wide settings with their defaults, one field per property of the engine component.
struct TZODAVEEngineInstanceSettings {
  std::string LockFileName{TZODAVEEngineManager::kDefaultLockFileName};
  uint32_t MaxTableDataBufferSize = 32768;
  uint32_t MaxTableDataBufferCount = 8192;
  uint32_t MaxTableIndexBufferSize = 65536;
  uint32_t MaxTableIndexBufferCount = 8192;
  uint32_t MaxTableBlobBufferSize = 32768;
  uint32_t MaxTableBlobBufferCount = 8192;
  std::string TableDataExtension{".dat"};
  std::string TableIndexExtension{".idx"};
  std::string TableBlobExtension{".blb"};
  std::string TableDataBackupExtension{".dbk"};
  std::string TableIndexBackupExtension{".ibk"};
  std::string TableBlobBackupExtension{".bbk"};
  std::string TableDataUpgradeExtension{".dup"};
  std::string TableIndexUpgradeExtension{".iup"};
  std::string TableBlobUpgradeExtension{".bup"};
  std::string TableDataTempExtension{".dat"};
  std::string TableIndexTempExtension{".idx"};
  std::string TableBlobTempExtension{".blb"};
  bool CreateTempTablesInDatabase = false;
  uint8_t TableFilterIndexThreshhold = 1;
  uint16_t TableReadLockTimeout = 90;
  uint16_t TableWriteLockTimeout = 90;
  uint16_t TableTransLockTimeout = 90;
  uint16_t TableMaxReadLockCount = 100;
  std::string ServerName{"DBSRVR"};
  std::string ServerDescription{"ZODAVE Database Server"};
  // The loopback address by default (an explicit empty value listens on all addresses).
  std::string ServerMainAddress{"127.0.0.1"};
  int32_t ServerMainPort = 12005;
  int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress{"127.0.0.1"};
  int32_t ServerAdminPort = 12006;
  int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword{kBuiltInServerPassword};
  std::string ServerConfigFileName{"dbsrvr.scf"};
  std::string ServerConfigPassword{kBuiltInServerPassword};
  std::string ServerAdminPassword{};
  // The server's limits (host settings): the largest message in bytes, the connections each port serves at once.
  int32_t ServerMaxMessageSize = kDefaultMaxMessageSize;
  int32_t ServerMaxWorkers = kDefaultServerMaxWorkers;
  // The server's login limits (host settings), in seconds and failed logins.
  int32_t ServerLoginTimeout = TZODAVELoginLimits{}.timeout;
  int32_t ServerLoginFailures = TZODAVELoginLimits{}.failures;
  int32_t ServerLoginThrottleWindow = TZODAVELoginLimits{}.throttle_window;
  // The folders a server's users may name files in (import, export, backup; host setting); empty: none.
  std::vector<std::string> ServerFileFolders{};
};

class TZODAVEEngineInstance : public rtl::Object {
 public:
  // The version the engine reports.
  static constexpr std::string_view kEngineVersion = "4.51 Build 1";

  // Makes the engine root and hands it over (see the top). REQUIRES: no other engine root is handed over.
  TZODAVEEngineInstance();
  // See "Life cycle". Never raises: errors of the deactivation are dropped.
  ~TZODAVEEngineInstance() override;
  TZODAVEEngineInstance(const TZODAVEEngineInstance&) = delete;
  TZODAVEEngineInstance& operator=(const TZODAVEEngineInstance&) = delete;

  // The engine root.
  TZODAVEEngineManager& Handle() const { return *handle_; }

  // --- State ---
  // The engine root's Initialized, read under FSection.
  bool Active() const;
  // See "Life cycle". Errors of Initialize and of starting the listeners propagate after OnStartup fired.
  void SetActive(bool value);
  // Raises EDatabaseError "Cannot perform this operation when the engine is not active" unless active.
  void CheckActive() const;
  // Raises EDatabaseError "Cannot perform this operation when the engine is active" while active.
  void CheckInactive() const;
  // Every setting to its default (without the setting rules and without copying to the engine root, whose defaults
  // are the same), the functions cleared, every event but OnStartup and OnShutdown cleared.
  void ResetToDefaults();

  // --- Settings (see the top) ---
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  TEngineType EngineType() const { return engine_type_; }
  // Only while inactive; also sets the engine root's IsServer.
  void SetEngineType(TEngineType value);
  const std::string& EngineSignature() const { return engine_signature_; }
  // Only while inactive; also the engine root's signature.
  void SetEngineSignature(std::string_view value);
  // Any time; read by the datasets.
  bool FilterRecordCounts() const { return filter_record_counts_; }
  void SetFilterRecordCounts(bool value) { filter_record_counts_ = value; }
  const TZODAVEEngineInstanceSettings& Settings() const { return settings_; }
  const std::string& LockFileName() const { return settings_.LockFileName; }
  void SetLockFileName(std::string_view value);
  uint32_t MaxTableDataBufferSize() const { return settings_.MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(uint32_t value);
  uint32_t MaxTableDataBufferCount() const { return settings_.MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(uint32_t value);
  uint32_t MaxTableIndexBufferSize() const { return settings_.MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(uint32_t value);
  uint32_t MaxTableIndexBufferCount() const { return settings_.MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(uint32_t value);
  uint32_t MaxTableBlobBufferSize() const { return settings_.MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(uint32_t value);
  uint32_t MaxTableBlobBufferCount() const { return settings_.MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(uint32_t value);
  const std::string& TableDataExtension() const { return settings_.TableDataExtension; }
  void SetTableDataExtension(std::string_view value);
  const std::string& TableIndexExtension() const { return settings_.TableIndexExtension; }
  void SetTableIndexExtension(std::string_view value);
  const std::string& TableBlobExtension() const { return settings_.TableBlobExtension; }
  void SetTableBlobExtension(std::string_view value);
  const std::string& TableDataBackupExtension() const { return settings_.TableDataBackupExtension; }
  void SetTableDataBackupExtension(std::string_view value);
  const std::string& TableIndexBackupExtension() const { return settings_.TableIndexBackupExtension; }
  void SetTableIndexBackupExtension(std::string_view value);
  const std::string& TableBlobBackupExtension() const { return settings_.TableBlobBackupExtension; }
  void SetTableBlobBackupExtension(std::string_view value);
  const std::string& TableDataUpgradeExtension() const { return settings_.TableDataUpgradeExtension; }
  void SetTableDataUpgradeExtension(std::string_view value);
  const std::string& TableIndexUpgradeExtension() const { return settings_.TableIndexUpgradeExtension; }
  void SetTableIndexUpgradeExtension(std::string_view value);
  const std::string& TableBlobUpgradeExtension() const { return settings_.TableBlobUpgradeExtension; }
  void SetTableBlobUpgradeExtension(std::string_view value);
  const std::string& TableDataTempExtension() const { return settings_.TableDataTempExtension; }
  void SetTableDataTempExtension(std::string_view value);
  const std::string& TableIndexTempExtension() const { return settings_.TableIndexTempExtension; }
  void SetTableIndexTempExtension(std::string_view value);
  const std::string& TableBlobTempExtension() const { return settings_.TableBlobTempExtension; }
  void SetTableBlobTempExtension(std::string_view value);
  bool CreateTempTablesInDatabase() const { return settings_.CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value);
  uint8_t TableFilterIndexThreshhold() const { return settings_.TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(uint8_t value);
  uint16_t TableReadLockTimeout() const { return settings_.TableReadLockTimeout; }
  void SetTableReadLockTimeout(uint16_t value);
  uint16_t TableWriteLockTimeout() const { return settings_.TableWriteLockTimeout; }
  void SetTableWriteLockTimeout(uint16_t value);
  uint16_t TableTransLockTimeout() const { return settings_.TableTransLockTimeout; }
  void SetTableTransLockTimeout(uint16_t value);
  uint16_t TableMaxReadLockCount() const { return settings_.TableMaxReadLockCount; }
  void SetTableMaxReadLockCount(uint16_t value);
  const std::string& ServerName() const { return settings_.ServerName; }
  void SetServerName(std::string_view value);
  const std::string& ServerDescription() const { return settings_.ServerDescription; }
  void SetServerDescription(std::string_view value);
  const std::string& ServerMainAddress() const { return settings_.ServerMainAddress; }
  void SetServerMainAddress(std::string_view value);
  int32_t ServerMainPort() const { return settings_.ServerMainPort; }
  void SetServerMainPort(int32_t value);
  int32_t ServerMainThreadCacheSize() const { return settings_.ServerMainThreadCacheSize; }
  void SetServerMainThreadCacheSize(int32_t value);
  const std::string& ServerAdminAddress() const { return settings_.ServerAdminAddress; }
  void SetServerAdminAddress(std::string_view value);
  int32_t ServerAdminPort() const { return settings_.ServerAdminPort; }
  void SetServerAdminPort(int32_t value);
  int32_t ServerAdminThreadCacheSize() const { return settings_.ServerAdminThreadCacheSize; }
  void SetServerAdminThreadCacheSize(int32_t value);
  bool ServerEncryptedOnly() const { return settings_.ServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool value);
  const std::string& ServerEncryptionPassword() const { return settings_.ServerEncryptionPassword; }
  void SetServerEncryptionPassword(std::string_view value);
  const std::string& ServerConfigFileName() const { return settings_.ServerConfigFileName; }
  void SetServerConfigFileName(std::string_view value);
  const std::string& ServerConfigPassword() const { return settings_.ServerConfigPassword; }
  void SetServerConfigPassword(std::string_view value);
  const std::string& ServerAdminPassword() const { return settings_.ServerAdminPassword; }
  void SetServerAdminPassword(std::string_view value);
  int32_t ServerMaxMessageSize() const { return settings_.ServerMaxMessageSize; }
  void SetServerMaxMessageSize(int32_t value);
  int32_t ServerMaxWorkers() const { return settings_.ServerMaxWorkers; }
  void SetServerMaxWorkers(int32_t value);
  int32_t ServerLoginTimeout() const { return settings_.ServerLoginTimeout; }
  void SetServerLoginTimeout(int32_t value);
  int32_t ServerLoginFailures() const { return settings_.ServerLoginFailures; }
  void SetServerLoginFailures(int32_t value);
  int32_t ServerLoginThrottleWindow() const { return settings_.ServerLoginThrottleWindow; }
  void SetServerLoginThrottleWindow(int32_t value);
  const std::vector<std::string>& ServerFileFolders() const { return settings_.ServerFileFolders; }
  void SetServerFileFolders(std::vector<std::string> value);

  // --- Custom functions (functions.h) ---
  TZODAVEFunctions& Functions() const { return *functions_; }
  // Copies the items of `value` (the functions' engine-inactive rule applies).
  void SetFunctions(const TZODAVEFunctions& value);

  // --- Events (see the top) ---
  TCryptoInitEvent OnCryptoInit() const { return events_.OnCryptoInit.Get(); }
  void SetOnCryptoInit(TCryptoInitEvent handler);
  TEncryptBlockEvent OnEncryptBlock() const { return events_.OnEncryptBlock.Get(); }
  void SetOnEncryptBlock(TEncryptBlockEvent handler);
  TDecryptBlockEvent OnDecryptBlock() const { return events_.OnDecryptBlock.Get(); }
  void SetOnDecryptBlock(TDecryptBlockEvent handler);
  TCryptoResetEvent OnCryptoReset() const { return events_.OnCryptoReset.Get(); }
  void SetOnCryptoReset(TCryptoResetEvent handler);
  TCompressEvent OnCompress() const { return events_.OnCompress.Get(); }
  void SetOnCompress(TCompressEvent handler);
  TDecompressEvent OnDecompress() const { return events_.OnDecompress.Get(); }
  void SetOnDecompress(TDecompressEvent handler);
  TTextIndexFilterEvent OnTextIndexFilter() const { return events_.OnTextIndexFilter.Get(); }
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter() const { return events_.OnTextIndexTokenFilter.Get(); }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  TCustomFunctionEvent OnCustomFunction() const { return events_.OnCustomFunction.Get(); }
  void SetOnCustomFunction(TCustomFunctionEvent handler);
  TTriggerEvent BeforeInsertTrigger() const { return events_.BeforeInsertTrigger.Get(); }
  void SetBeforeInsertTrigger(TTriggerEvent handler);
  TTriggerEvent AfterInsertTrigger() const { return events_.AfterInsertTrigger.Get(); }
  void SetAfterInsertTrigger(TTriggerEvent handler);
  TTriggerEvent BeforeUpdateTrigger() const { return events_.BeforeUpdateTrigger.Get(); }
  void SetBeforeUpdateTrigger(TTriggerEvent handler);
  TTriggerEvent AfterUpdateTrigger() const { return events_.AfterUpdateTrigger.Get(); }
  void SetAfterUpdateTrigger(TTriggerEvent handler);
  TTriggerEvent BeforeDeleteTrigger() const { return events_.BeforeDeleteTrigger.Get(); }
  void SetBeforeDeleteTrigger(TTriggerEvent handler);
  TTriggerEvent AfterDeleteTrigger() const { return events_.AfterDeleteTrigger.Get(); }
  void SetAfterDeleteTrigger(TTriggerEvent handler);
  TErrorEvent OnInsertError() const { return events_.OnInsertError.Get(); }
  void SetOnInsertError(TErrorEvent handler);
  TErrorEvent OnUpdateError() const { return events_.OnUpdateError.Get(); }
  void SetOnUpdateError(TErrorEvent handler);
  TErrorEvent OnDeleteError() const { return events_.OnDeleteError.Get(); }
  void SetOnDeleteError(TErrorEvent handler);
  TRecordLockTriggerEvent RecordLockTrigger() const { return events_.RecordLockTrigger.Get(); }
  void SetRecordLockTrigger(TRecordLockTriggerEvent handler);
  TRecordLockTriggerEvent RecordUnlockTrigger() const { return events_.RecordUnlockTrigger.Get(); }
  void SetRecordUnlockTrigger(TRecordLockTriggerEvent handler);
  TStartTransactionTriggerEvent StartTransactionTrigger() const { return events_.StartTransactionTrigger.Get(); }
  void SetStartTransactionTrigger(TStartTransactionTriggerEvent handler);
  TEndTransactionTriggerEvent CommitTrigger() const { return events_.CommitTrigger.Get(); }
  void SetCommitTrigger(TEndTransactionTriggerEvent handler);
  TEndTransactionTriggerEvent RollbackTrigger() const { return events_.RollbackTrigger.Get(); }
  void SetRollbackTrigger(TEndTransactionTriggerEvent handler);
  TSQLTriggerEvent SQLTrigger() const { return events_.SQLTrigger.Get(); }
  void SetSQLTrigger(TSQLTriggerEvent handler);
  TEngineNotifyEvent OnServerStart() const { return events_.OnServerStart.Get(); }
  void SetOnServerStart(TEngineNotifyEvent handler);
  TEngineNotifyEvent OnServerStop() const { return events_.OnServerStop.Get(); }
  void SetOnServerStop(TEngineNotifyEvent handler);
  TServerLogEventEvent OnServerLogEvent() const { return events_.OnServerLogEvent.Get(); }
  void SetOnServerLogEvent(TServerLogEventEvent handler);
  TServerLogCountEvent OnServerLogCount() const { return events_.OnServerLogCount.Get(); }
  void SetOnServerLogCount(TServerLogCountEvent handler);
  TServerLogRecordEvent OnServerLogRecord() const { return events_.OnServerLogRecord.Get(); }
  void SetOnServerLogRecord(TServerLogRecordEvent handler);
  TServerConnectEvent OnServerConnect() const { return events_.OnServerConnect.Get(); }
  void SetOnServerConnect(TServerConnectEvent handler);
  TServerReconnectEvent OnServerReconnect() const { return events_.OnServerReconnect.Get(); }
  void SetOnServerReconnect(TServerReconnectEvent handler);
  TServerLoginEvent OnServerLogin() const { return events_.OnServerLogin.Get(); }
  void SetOnServerLogin(TServerLoginEvent handler);
  TServerLogoutEvent OnServerLogout() const { return events_.OnServerLogout.Get(); }
  void SetOnServerLogout(TServerLogoutEvent handler);
  TServerDisconnectEvent OnServerDisconnect() const { return events_.OnServerDisconnect.Get(); }
  void SetOnServerDisconnect(TServerDisconnectEvent handler);
  TServerScheduledEventEvent OnServerScheduledEvent() const { return events_.OnServerScheduledEvent.Get(); }
  void SetOnServerScheduledEvent(TServerScheduledEventEvent handler);
  TServerProcedureEvent OnServerProcedure() const { return events_.OnServerProcedure.Get(); }
  void SetOnServerProcedure(TServerProcedureEvent handler);
  TEngineNotifyEvent OnStartup() const { return events_.OnStartup.Get(); }
  void SetOnStartup(TEngineNotifyEvent handler);
  TEngineNotifyEvent OnShutdown() const { return events_.OnShutdown.Get(); }
  void SetOnShutdown(TEngineNotifyEvent handler);

  // --- Session registry ---
  // The session whose SessionName equals `session_name` (locale-aware, case ignored); an empty name gives the
  // default session; null when none matches.
  TZODAVESession* FindSession(std::string_view session_name) const;
  // As FindSession; a miss raises EDatabaseError "Session name '%s' is not valid".
  TZODAVESession& GetSessionByName(std::string_view session_name) const;
  // The listed sessions in creation order. REQUIRES for GetSession: 0 <= index < SessionCount().
  TZODAVESession& GetSession(int index) const;
  int SessionCount() const;
  // Clears `list` and adds every session's SessionName in list order (between BeginUpdate and EndUpdate).
  void GetSessionNames(rtl::StringList& list) const;
  // The session of that name, or a new one without owner (freed with this instance), set active and returned.
  TZODAVESession& OpenSession(std::string_view session_name);
  // Session bookkeeping of the session component: it lists itself when made and leaves when freed.
  void AddSession(TZODAVESession& session);
  void RemoveSession(TZODAVESession& session);
  // The lowest automatic session number not in use (0 first), marked used.
  int32_t AllocateSessionNumber();
  // Frees a number (nothing for a negative one).
  void ReleaseSessionNumber(int32_t number);

  // --- SQL literals (engine_services_sql.cpp) ---
  std::string QuotedSQLStr(std::string_view Value) const;
  std::string DateToAnsiStr(rtl::TDateTime Value) const;
  std::string TimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const;
  std::string DateTimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const;
  rtl::TDateTime AnsiStrToDate(std::string_view Value) const;
  rtl::TDateTime AnsiStrToTime(std::string_view Value) const;
  rtl::TDateTime AnsiStrToDateTime(std::string_view Value) const;
  std::string BooleanToAnsiStr(bool Value) const;
  bool AnsiStrToBoolean(std::string_view Value) const;
  std::string FloatToAnsiStr(double Value) const;
  double AnsiStrToFloat(std::string_view Value) const;
  std::string CurrToAnsiStr(rtl::Currency Value) const;
  rtl::Currency AnsiStrToCurr(std::string_view Value) const;

  // --- Text index (engine_services_text.cpp); neither needs an active engine ---
  void BuildWordList(std::string_view TableName, std::string_view FieldName, std::string_view WordBuffer,
                     TZODAVEStringList& WordList, std::string_view SpaceChars, std::string_view IncludeChars,
                     bool Occurrences, bool PartialWords);
  void GetDefaultTextIndexParams(rtl::StringList& StopWordsList, std::string& TextSpaceChars,
                                 std::string& TextIncludeChars);

  // --- Server administration and locales (engine_services_admin.cpp); each needs an active engine ---
  void GetServerUserNames(rtl::StringList& List);
  void GetServerUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, uint16_t& MaxConnections);
  void AddServerUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                        bool IsAdministrator, uint16_t MaxConnections);
  void ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteServerUser(std::string_view UserName);

  void GetServerDatabaseNames(rtl::StringList& List);
  void GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteServerDatabase(std::string_view DatabaseName);
  void GetServerDatabaseUserNames(std::string_view DatabaseName, rtl::StringList& List);
  void GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);

  void GetServerProcedureNames(rtl::StringList& List);
  void GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteServerProcedure(std::string_view ProcedureName);
  void GetServerProcedureUserNames(std::string_view ProcedureName, rtl::StringList& List);
  void GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);

  void GetServerEventNames(rtl::StringList& List);
  void GetServerEvent(std::string_view EventName, std::string& EventDescription, TEventRunType& EventRunType,
                      rtl::TDateTime& EventStartDate, rtl::TDateTime& EventEndDate, rtl::TDateTime& EventStartTime,
                      rtl::TDateTime& EventEndTime, uint16_t& EventInterval, TEventDays& EventDays,
                      TEventDayOfMonth& EventDayOfMonth, TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                      rtl::TDateTime& EventLastRun);
  void AddServerEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                      rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                      rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                      TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                      const TEventMonths& EventMonths);
  void ModifyServerEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                         rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                         rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                         TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                         const TEventMonths& EventMonths);
  void DeleteServerEvent(std::string_view EventName);

  void GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                       std::string& TempDirectory, rtl::StringList& AuthorizedAddresses,
                       rtl::StringList& BlockedAddresses);
  void ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                          std::string_view TempDirectory, const rtl::StringList& AuthorizedAddresses,
                          const rtl::StringList& BlockedAddresses);

  int32_t GetServerLogCount();
  TLogRecord GetServerLogRecord(int32_t Number);

  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();

  rtl::TDateTime GetServerUTCDateTime();
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, rtl::TDateTime& CreatedOn,
                            rtl::TDateTime& LastConnectedOn, std::string& UserName, std::string& UserAddress,
                            bool& Encrypted, std::string& LastUserAddress);
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

  bool IsValidLocale(uint32_t LocaleID);
  bool IsValidLocaleConstant(std::string_view LocaleConstant);
  uint32_t ConvertLocaleConstantToID(std::string_view LocaleConstant);
  std::string ConvertIDToLocaleConstant(uint32_t LocaleID);
  void GetLocaleNames(rtl::StringList& List);

  // --- Bridges: the engine root's hooks, turned into this instance's events (engine_bridges.cpp). The engine root
  // calls them; they are public so that they can be driven directly. ---
  TZODAVECipherData CryptoInitBridge(const uint8_t* key, uint32_t key_len);
  void EncryptBlockBridge(TZODAVECipherData& data, uint8_t* block_buffer);
  void DecryptBlockBridge(TZODAVECipherData& data, uint8_t* block_buffer);
  void CryptoResetBridge(TZODAVECipherData& data);
  std::vector<uint8_t> CompressBridge(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level);
  std::vector<uint8_t> DecompressBridge(const uint8_t* in_buffer, uint32_t in_bytes, uint32_t max_out_bytes);
  void TextIndexFilterBridge(std::string_view table_name, std::string_view field_name, std::string& text_to_index);
  void TextIndexTokenFilterBridge(std::string_view table_name, std::string_view field_name,
                                  std::string_view text_index_token, bool& include);
  std::optional<std::vector<uint8_t>> CustomFunctionBridge(const TZODAVECustomFunctionCall& call);
  void GetCustomFunctionsBridge(std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& function_definitions);
  void TriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                     TZODAVECursor* data_cursor, int32_t record_number, uint8_t* record_buffer,
                     uint8_t* old_record_buffer);
  void ErrorBridge(uint8_t error_type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                   TZODAVECursor* data_cursor, int32_t record_number, uint8_t* record_buffer,
                   const std::exception& e, uint8_t& response);
  void RecordLockTriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session,
                               TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                               int32_t record_number);
  void TransactionTriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session,
                                TZODAVEDatabaseManager* data_directory, const rtl::StringList* tables);
  void SQLTriggerBridge(TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                        uint8_t statement_type, std::string_view sql, double execution_time, int32_t rows_affected);
  void ServerStartBridge();
  void ServerStopBridge();
  void ServerLogEventBridge(const TZODAVELogRecord& log_record);
  void ServerLogCountBridge(int32_t& log_count);
  void ServerLogRecordBridge(int32_t number, TZODAVELogRecord& log_record);
  void ServerConnectBridge(bool is_encrypted, std::string_view connect_address,
                           std::unique_ptr<rtl::Object>& user_data);
  void ServerReconnectBridge(bool is_encrypted, std::string_view connect_address, rtl::Object* user_data);
  void ServerLoginBridge(std::string_view user_name, rtl::Object* user_data);
  void ServerLogoutBridge(std::unique_ptr<rtl::Object>& user_data);
  void ServerDisconnectBridge(rtl::Object* user_data, std::string_view last_connect_address);
  void ServerScheduledEventBridge(std::string_view event_name, bool& completed);
  void ServerProcedureBridge(TZODAVEEngineSession* session, std::string_view procedure_name,
                             const TZODAVEParamSet& in_params, TZODAVEParamSet& out_params);

 private:
  struct Events {
    TEventSlot<TCryptoInitEvent> OnCryptoInit;
    TEventSlot<TEncryptBlockEvent> OnEncryptBlock;
    TEventSlot<TDecryptBlockEvent> OnDecryptBlock;
    TEventSlot<TCryptoResetEvent> OnCryptoReset;
    TEventSlot<TCompressEvent> OnCompress;
    TEventSlot<TDecompressEvent> OnDecompress;
    TEventSlot<TTextIndexFilterEvent> OnTextIndexFilter;
    TEventSlot<TTextIndexTokenFilterEvent> OnTextIndexTokenFilter;
    TEventSlot<TCustomFunctionEvent> OnCustomFunction;
    TEventSlot<TTriggerEvent> BeforeInsertTrigger;
    TEventSlot<TTriggerEvent> AfterInsertTrigger;
    TEventSlot<TTriggerEvent> BeforeUpdateTrigger;
    TEventSlot<TTriggerEvent> AfterUpdateTrigger;
    TEventSlot<TTriggerEvent> BeforeDeleteTrigger;
    TEventSlot<TTriggerEvent> AfterDeleteTrigger;
    TEventSlot<TErrorEvent> OnInsertError;
    TEventSlot<TErrorEvent> OnUpdateError;
    TEventSlot<TErrorEvent> OnDeleteError;
    TEventSlot<TRecordLockTriggerEvent> RecordLockTrigger;
    TEventSlot<TRecordLockTriggerEvent> RecordUnlockTrigger;
    TEventSlot<TStartTransactionTriggerEvent> StartTransactionTrigger;
    TEventSlot<TEndTransactionTriggerEvent> CommitTrigger;
    TEventSlot<TEndTransactionTriggerEvent> RollbackTrigger;
    TEventSlot<TSQLTriggerEvent> SQLTrigger;
    TEventSlot<TEngineNotifyEvent> OnServerStart;
    TEventSlot<TEngineNotifyEvent> OnServerStop;
    TEventSlot<TServerLogEventEvent> OnServerLogEvent;
    TEventSlot<TServerLogCountEvent> OnServerLogCount;
    TEventSlot<TServerLogRecordEvent> OnServerLogRecord;
    TEventSlot<TServerConnectEvent> OnServerConnect;
    TEventSlot<TServerReconnectEvent> OnServerReconnect;
    TEventSlot<TServerLoginEvent> OnServerLogin;
    TEventSlot<TServerLogoutEvent> OnServerLogout;
    TEventSlot<TServerDisconnectEvent> OnServerDisconnect;
    TEventSlot<TServerScheduledEventEvent> OnServerScheduledEvent;
    TEventSlot<TServerProcedureEvent> OnServerProcedure;
    TEventSlot<TEngineNotifyEvent> OnStartup;
    TEventSlot<TEngineNotifyEvent> OnShutdown;
  };

  // Binds the engine root's permanent hooks to the bridges (construction).
  void BindPermanentHooks();
  // Raises the active-engine error unless `unchanged` (the new value equals the current one, before any clamp) or
  // the engine is inactive.
  void CheckSettingChange(bool unchanged) const;
  // Stores a buffer limit, raised to `minimum`, in `setting` and in the engine root's `engine_setting`.
  void SetBufferLimit(uint32_t& setting, uint32_t& engine_setting, uint32_t value, uint32_t minimum);
  // Stores an extension setting, normalised, in `setting` and in the engine root's `engine_setting`.
  void SetExtension(std::string& setting, std::string& engine_setting, std::string_view value);
  // Sets every listed session inactive, last first, except those that wrap a trigger's engine session.
  void DeactivateSessions();
  // Frees every listed session, last first (destruction).
  void FreeSessions() noexcept;

  std::unique_ptr<TZODAVEEngineManager> handle_;       // FHandle: the engine root (owned, handed over).
  mutable TZODAVECriticalSection section_;             // FSection: activation and Active.
  TEngineType engine_type_ = etClient;                 // FEngineType.
  std::string engine_signature_{TZODAVEEngineManager::kDefaultSignature};  // FEngineSignature.
  std::vector<TZODAVESession*> sessions_;              // FSessions: owned, in creation order.
  mutable TZODAVECriticalSection session_section_;     // FSessionSection: sessions_ and session_numbers_.
  std::vector<bool> session_numbers_;                  // FSessionNumbers: numbers in use (growable).
  std::unique_ptr<TZODAVEFunctions> functions_;        // FFunctions: the custom functions (owned).
  bool filter_record_counts_ = true;                   // FFilterRecordCounts.
  TZODAVEEngineInstanceSettings settings_;             // The settings of the property table.
  Events events_;                                      // The 38 event handlers.
};

}  // namespace orvelle::db
