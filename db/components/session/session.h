// TZODAVESession: the component form of one engine session (TZODAVESessionManager): its table passwords, lock
// settings, folder of temporary tables and, for a remote session, its connection to a database server. Database
// components (database.h) belong to a session by name; the process always has the default session "Default"
// (unit_globals.h).
//
// Life cycle:
//   construction  refused ("This auto-session already exists") on an owner that holds an automatically named
//                 session; lists itself with the engine instance; every setting takes its default, PrivateDir the
//                 user's own temporary folder.
//   activation    (Active := True, Open, Handle, OpenDatabase) activates the engine; fires OnStartup; refuses an
//                 empty SessionName ("Session name is missing"); activates the default session first (for any
//                 other session); starts an engine session named SessionName + "_" + the session number (the
//                 default session's is "Default_-1") and hands it every setting. A remote session then sets the
//                 connection, connects, binds its traffic events, logs in and sends its settings; OnLogin is unbound
//                 on every path. From the engine session's start on, a failure deactivates the session and passes
//                 on: a failed activation leaves the session inactive with its engine session closed.
//   deactivation  closes (or frees, when temporary) its databases, last first, except those attached to an engine
//                 database; an attached session only lets go of its engine session; otherwise a remote session logs
//                 out and unbinds its events, and the engine closes the engine session. Then OnShutdown.
//   destruction   deactivates (errors dropped), frees the databases it owns, lets the others fall back to the
//                 default session, releases its session number and leaves the engine instance.
//
// Settings allowed any time (LockRetryCount, LockWaitTime, LockProtocol, ProgressSteps, ForceBufferFlush,
// StrictChangeDetection, RemoteCompression, RemoteTrace, RemoteTimeout, RemotePing, RemotePingInterval, RemoteMaxMessageSize,
// PrivateDir)
// are stored and, while the session is active and the value changed, passed to the engine session at once. The
// connection settings (SessionType, RemoteEncryption, RemoteEncryptionPassword, RemoteHost, RemoteAddress,
// RemotePort, RemoteService, RemoteUser, RemotePassword) may change only while inactive: an equal value is ignored,
// another raises "Cannot perform this operation on an active session". RemoteTimeout is at least 60,
// RemotePingInterval at least 30; a ProgressSteps above 100 is ignored.
//
// Secrets: RemotePassword and RemoteEncryptionPassword go only to the engine session, never into a message.
//
// Ownership: the session owns the temporary databases it creates (as their component owner). The engine instance
// frees every session still listed when it goes away, so a session is allocated with new; freeing it earlier (or
// through its owner) takes it off the list.
//
// Thread safety: a session is used by one thread at a time; FDatabaseSection guards the database list, so other
// threads may search and count it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/engine/component_types.h"
#include "db/engine/remote/message_limits.h"
#include "db/lib/threads/critical_section.h"
#include "platform/data/db_session.h"
#include "platform/rtl/component.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEDatabase;
class TZODAVEParam;
class TZODAVEParams;
class TZODAVERemoteAdministration;
class TZODAVESessionManager;
struct TZODAVETraceRecord;

class TZODAVESession;

// Session events; Sender is the session.
using TSessionNotifyEvent = std::function<void(TZODAVESession& Sender)>;
// The engine needs a table password: set Continue when passwords were added and the engine should try again.
using TPasswordEvent = std::function<void(TZODAVESession& Sender, bool& Continue)>;
// The login asks for the user name and password (both may be changed); Continue (true on entry) false gives up.
using TRemoteLoginEvent =
    std::function<void(TZODAVESession& Sender, std::string& UserName, std::string& Password, bool& Continue)>;
using TRemoteTimeoutEvent = std::function<void(TZODAVESession& Sender, bool& StayConnected)>;
using TRemoteProgressEvent = std::function<void(TZODAVESession& Sender, int32_t NumBytes, uint16_t PercentDone)>;
using TRemoteTraceEvent = std::function<void(TZODAVESession& Sender, const TTraceRecord& TraceRecord)>;
using TRemoteReconnectEvent = std::function<void(TZODAVESession& Sender, bool& Continue, bool& StopAsking)>;
using TRemoteProcedureProgressEvent =
    std::function<void(TZODAVESession& Sender, const std::string& Status, uint16_t PercentDone, bool& Abort)>;

class TZODAVESession : public rtl::Component, public data::IDBSession {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVESession", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // The version the engine reports.
  static constexpr std::string_view kEngineVersion = "4.51 Build 1";

  // See "Life cycle". REQUIRES: the engine instance exists (the unit is initialised); allocated with new.
  // Raises EDatabaseError "This auto-session already exists" (the session is then not listed).
  explicit TZODAVESession(rtl::Component* owner = nullptr);
  // See "Life cycle". Never raises.
  ~TZODAVESession() override;

  // --- State ---
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  // An engine session is present (owned or attached).
  bool Active() const { return handle_ != nullptr; }
  // While loading only remembered (applied by Loaded); else activates or deactivates (see "Life cycle").
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session; activates the session first.
  TZODAVESessionManager& Handle();
  // The engine session, or null while inactive (never activates).
  TZODAVESessionManager* EngineSession() const { return handle_; }
  // Wraps an engine session handed in by the engine (a trigger's or server procedure's session): the session is
  // active from now on without owning it and takes over its name and settings. REQUIRES: inactive.
  void Attach(TZODAVESessionManager& engine_session);
  // True while the engine session was handed in (Attach) and is not owned.
  bool AcquiredHandle() const { return acquired_handle_; }

  // --- Names ---
  const std::string& SessionName() const { return session_name_; }
  // An equal value does nothing. Raises "Cannot perform this operation on the active auto-session" while
  // AutoSessionName is set, "Cannot perform this operation on an active session" while active, and "Session name
  // '%s' already exists" for a name another session holds (compared without case).
  void SetSessionName(std::string_view value);
  bool AutoSessionName() const { return auto_session_name_; }
  // True: must be inactive; raises "The active auto-session can be the only active session" when the owner holds
  // another session; takes the lowest free session number and names the session "<Name>_<number + 1>", which the
  // owner's database components take over. False: gives the number back.
  void SetAutoSessionName(bool value);
  // The automatic session number, -1 when none was taken. Renaming the component (SetName) with AutoSessionName set
  // writes the automatic name again.
  int32_t SessionNumber() const { return session_number_; }

  // --- Settings allowed any time (see the top) ---
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }
  bool StoreActive() const { return store_active_; }
  void SetStoreActive(bool value) { store_active_ = value; }
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(TLockProtocol value);
  uint16_t ProgressSteps() const { return progress_steps_; }
  void SetProgressSteps(uint16_t value);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(std::string_view value);
  uint8_t RemoteCompression() const { return remote_compression_; }
  void SetRemoteCompression(uint8_t value);
  bool RemoteTrace() const { return remote_trace_; }
  void SetRemoteTrace(bool value);
  uint16_t RemoteTimeout() const { return remote_timeout_; }
  void SetRemoteTimeout(uint16_t value);
  bool RemotePing() const { return remote_ping_; }
  void SetRemotePing(bool value);
  uint16_t RemotePingInterval() const { return remote_ping_interval_; }
  void SetRemotePingInterval(uint16_t value);
  // The largest reply the session accepts, inflated body included (bytes; default 256 MiB).
  int32_t RemoteMaxMessageSize() const { return remote_max_message_size_; }
  void SetRemoteMaxMessageSize(int32_t value);

  // --- Connection settings, only while inactive (see the top) ---
  TSessionType SessionType() const { return session_type_; }
  void SetSessionType(TSessionType value);
  bool RemoteEncryption() const { return remote_encryption_; }
  void SetRemoteEncryption(bool value);
  const std::string& RemoteEncryptionPassword() const { return remote_encryption_password_; }
  void SetRemoteEncryptionPassword(std::string_view value);
  const std::string& RemoteHost() const { return remote_host_; }
  void SetRemoteHost(std::string_view value);
  const std::string& RemoteAddress() const { return remote_address_; }
  void SetRemoteAddress(std::string_view value);
  int32_t RemotePort() const { return remote_port_; }
  void SetRemotePort(int32_t value);
  const std::string& RemoteService() const { return remote_service_; }
  void SetRemoteService(std::string_view value);
  const std::string& RemoteUser() const { return remote_user_; }
  void SetRemoteUser(std::string_view value);
  const std::string& RemotePassword() const { return remote_password_; }
  void SetRemotePassword(std::string_view value);

  // --- Current user (empty / 0 while inactive) ---
  std::string CurrentRemoteUser() const;
  int32_t CurrentRemoteID() const;
  // Only while the engine calls the application for this session (its inside-engine flag); else empty.
  std::string CurrentServerUser() const;
  std::string CurrentServerUserAddress() const;

  // --- Databases ---
  // The session's database components, under FDatabaseSection.
  int DatabaseCount() const;
  TZODAVEDatabase& Databases(int index) const;
  // The first database whose DatabaseName (not empty, or the database is temporary) equals `name` without case;
  // a "\" is read as "/". Null when none matches.
  TZODAVEDatabase* FindDatabase(std::string_view name) const;
  // Activates; returns the database of that name or a new temporary one owned by this session (a folder path
  // becomes its Directory, except for "Memory"; a remote session's RemoteDatabase), opens it and counts one user.
  TZODAVEDatabase& OpenDatabase(std::string_view name);
  // One user less; the last one closes a database that does not keep its connection, or frees it when temporary.
  void CloseDatabase(TZODAVEDatabase& database);
  // Frees every temporary database without users, last first.
  void DropConnections();
  // The names of the databases that are not temporary, sorted.
  void GetDatabaseNames(rtl::StringList& list) const;
  // The table names of a database (opened and closed for the purpose).
  void GetTableNames(std::string_view database_name, rtl::StringList& list);
  // Database bookkeeping of TZODAVEDatabase: it joins and leaves its session's list.
  void AddDatabase(TZODAVEDatabase& database);
  void RemoveDatabase(TZODAVEDatabase& database);

  // --- Passwords (data::IDBSession); each requires an active session ---
  void AddPassword(std::string_view password) override;
  void RemovePassword(std::string_view password) override;
  void RemoveAllPasswords() override;
  // The engine's question for table passwords: OnPassword when assigned; else false on a server engine; else the
  // registered password dialog (data::ShowPasswordDialog); false without one.
  bool GetPassword();

  // --- Server procedures ---
  // Only on a server engine inside an attached session (a server procedure's handler): reports progress to the
  // calling client; otherwise nothing happens and Abort is left as it is.
  void SendProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort);
  // Requires an active session; drops the session's in-memory tables on the server.
  void RemoveAllRemoteMemoryTables();

  // --- Server procedure parameters (remote_procedure.cpp) ---
  // The parameters a server procedure receives and returns (owned by the session; the session names itself in
  // ParamByName's error).
  TZODAVEParams& RemoteParams() const { return *remote_params_; }
  // RemoteParams' ParamByName: raises "Parameter '%s' nicht gefunden" for a name not there.
  TZODAVEParam& RemoteParamByName(std::string_view Value) const;
  // Requires an active session. Sends RemoteParams (packed in the engine parameter format: at most 1,024
  // parameters and 65,535 value bytes, else EDatabaseError and nothing is sent) to the server procedure of that
  // name, then loads what it sent back into RemoteParams (checked first: a malformed answer raises and leaves
  // RemoteParams as they were). A local session's call returns no parameters: RemoteParams end up empty.
  void CallRemoteProcedure(std::string_view ProcedureName);

  // --- Remote administration: each requires an active session and forwards to the engine session; the
  // parameters and conversions are the engine component's server administration (rights sets as masks, day of
  // month and week counted from 1 by the server); name lists and both address lists are cleared first. ---
  void GetRemoteUserNames(rtl::StringList& List);
  void GetRemoteUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, uint16_t& MaxConnections);
  void AddRemoteUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections);
  void ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                        bool IsAdministrator, uint16_t MaxConnections);
  void ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteRemoteUser(std::string_view UserName);

  void GetRemoteDatabaseNames(rtl::StringList& List);
  void GetRemoteDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteRemoteDatabase(std::string_view DatabaseName);
  void GetRemoteDatabaseUserNames(std::string_view DatabaseName, rtl::StringList& List);
  void GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);

  void GetRemoteProcedureNames(rtl::StringList& List);
  void GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteRemoteProcedure(std::string_view ProcedureName);
  void GetRemoteProcedureUserNames(std::string_view ProcedureName, rtl::StringList& List);
  void GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);

  void GetRemoteEventNames(rtl::StringList& List);
  void GetRemoteEvent(std::string_view EventName, std::string& EventDescription, TEventRunType& EventRunType,
                      rtl::TDateTime& EventStartDate, rtl::TDateTime& EventEndDate, rtl::TDateTime& EventStartTime,
                      rtl::TDateTime& EventEndTime, uint16_t& EventInterval, TEventDays& EventDays,
                      TEventDayOfMonth& EventDayOfMonth, TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                      rtl::TDateTime& EventLastRun);
  void AddRemoteEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                      rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                      rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                      TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                      const TEventMonths& EventMonths);
  void ModifyRemoteEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                         rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                         rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                         TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                         const TEventMonths& EventMonths);
  void DeleteRemoteEvent(std::string_view EventName);

  void GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                       std::string& TempDirectory, rtl::StringList& AuthorizedAddresses,
                       rtl::StringList& BlockedAddresses);
  void ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                          std::string_view TempDirectory, const rtl::StringList& AuthorizedAddresses,
                          const rtl::StringList& BlockedAddresses);

  int32_t GetRemoteLogCount();
  TLogRecord GetRemoteLogRecord(int32_t Number);

  void StartRemoteServer();
  void StopRemoteServer();
  std::string GetRemoteEngineVersion();
  rtl::TDateTime GetRemoteDateTime();
  rtl::TDateTime GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // The out values change only when it returns true.
  bool GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, rtl::TDateTime& CreatedOn,
                            rtl::TDateTime& LastConnectedOn, std::string& UserName, std::string& UserAddress,
                            bool& Encrypted, std::string& LastUserAddress);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);

  // --- Events (see the table of each type above) ---
  TSessionNotifyEvent OnStartup;
  TSessionNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteProgressEvent OnRemoteSendProgress;
  TRemoteProgressEvent OnRemoteReceiveProgress;
  TRemoteTraceEvent OnRemoteTrace;
  TRemoteReconnectEvent OnRemoteReconnect;
  TRemoteProcedureProgressEvent OnRemoteProcedureProgress;

 protected:
  // Applies the automatic name and then a remembered Active.
  void Loaded() override;
  // A database component inserted into the owner of an automatically named session joins it.
  void Notification(rtl::Component* component, rtl::TOperation operation) override;
  // With AutoSessionName the automatic name follows the new component name.
  void NameChanged() override;

 private:
  void Activate();
  void Deactivate();
  // Names the engine session and hands it every setting and the password question.
  void ConfigureEngineSession(TZODAVESessionManager& engine_session);
  // Sets the connection, connects, binds the traffic events, logs in and sends the settings.
  void ConnectRemote(TZODAVESessionManager& engine_session);
  // Binds (or, with `bind` false, clears) the engine session's six traffic events.
  void BindRemoteEvents(TZODAVESessionManager& engine_session, bool bind);
  // The engine session's login question (see "Login" in session.cpp).
  bool RemoteLogin(std::string& user_name, std::string& password);
  // Raises "Cannot perform this operation on an active session" while active.
  void CheckInactive() const;
  // Raises "Cannot perform this operation on an inactive session" while inactive; returns the engine session.
  TZODAVESessionManager& CheckActive() const;
  // CheckActive, then the engine session's remote administration (which raises 11280 without a remote client).
  TZODAVERemoteAdministration& RemoteAdministration() const;
  // Stores a connection setting (only while inactive; an equal value is ignored).
  template <typename T, typename V>
  void SetInactiveSetting(T& field, const V& value);
  // Writes "<Name>_<number + 1>" into SessionName and passes it to the owner's database components.
  void UpdateAutoSessionName();
  // Another session owned by this session's owner (with AutoSessionName set when `auto_only`), or null.
  TZODAVESession* FindSiblingSession(bool auto_only) const;
  // A database of the list for which `matches` holds, or null; under FDatabaseSection.
  TZODAVEDatabase* FindDatabaseWhere(const std::function<bool(const TZODAVEDatabase&)>& matches) const;
  // The search of OpenDatabase: also databases with an empty name, then FindDatabase.
  TZODAVEDatabase* FindDatabaseForOpen(std::string_view name) const;

  TZODAVESessionManager* handle_ = nullptr;  // FHandle: the engine session while active (owned by the engine).
  bool acquired_handle_ = false;             // FAcquiredHandle: handle_ was handed in and is not ours.
  std::vector<TZODAVEDatabase*> databases_;  // FDatabases: this session's database components (borrowed).
  mutable TZODAVECriticalSection database_section_;  // FDatabaseSection: guards databases_.
  bool streamed_active_ = false;             // Active as read while loading.
  bool store_active_ = true;                 // Active is stored with the form.
  bool keep_connections_ = true;             // KeepConnection of the databases OpenDatabase creates.
  bool auto_session_name_ = false;           // The name follows the component's name.
  bool updating_auto_session_name_ = false;  // The automatic name is being written.
  bool listed_ = false;                      // Listed with the engine instance.
  std::string session_name_;                 // SessionName.
  int32_t session_number_ = -1;              // Automatic session number; -1 when none was taken.
  std::string private_dir_;                  // PrivateDir.
  uint16_t progress_steps_ = 20;
  bool force_buffer_flush_ = false;
  bool strict_change_detection_ = false;
  uint8_t lock_retry_count_ = 15;
  uint16_t lock_wait_time_ = 100;            // Milliseconds between lock attempts.
  TLockProtocol lock_protocol_ = lpPessimistic;
  TSessionType session_type_ = stLocal;
  bool remote_encryption_ = false;
  std::string remote_encryption_password_;   // Set from the built-in default by the constructor.
  uint8_t remote_compression_ = 0;
  std::string remote_host_;
  std::string remote_address_{"127.0.0.1"};
  int32_t remote_port_ = 12005;
  std::string remote_service_;
  bool remote_trace_ = false;
  std::string remote_user_;
  std::string remote_password_;              // Never shown in a message.
  uint16_t remote_timeout_ = 300;            // Seconds; at least 60.
  bool remote_ping_ = true;
  uint16_t remote_ping_interval_ = 60;       // Seconds; at least 30.
  int32_t remote_max_message_size_ = kDefaultMaxMessageSize;  // Largest reply accepted (bytes).
  std::unique_ptr<TZODAVEParams> remote_params_;  // FRemoteParams (owned).
};

}  // namespace orvelle::db
