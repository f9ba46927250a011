// TZODAVESessionManager: one session of the engine.
//
// A session carries the settings all its tables share (lock retries and wait, lock protocol, strict change
// detection, forced flushing, progress steps, the private folder of temporary tables), the table passwords it
// knows, and its open databases: one use-counted TZODAVEDatabaseManager per database, registered under the lowest
// free handle of its database table. The engine manager makes and frees sessions (StartSession, CloseSession).
//
// A session is local (it works on the files itself) or remote (IsRemote): then each operation that reaches the
// server is one call into the remote client (session_remote.h); until one is set such an operation raises 11280.
// A remote session keeps its connection settings (RemoteConnection) and the events of its traffic (OnLogin,
// OnTimeout, OnSend, OnReceive, OnTrace, OnReconnect, OnProcedureProgress) for the remote client.
//
// Opening a database (local):
//   folder    the trimmed path ("\" read as "/") with a trailing "/"; no path: the current folder, except for the
//             in-memory database "Memory" (any case), whose folder is then empty.
//   share     the first registered manager (in handle order) of the same folder (trimmed, without case) is
//             returned with its use count raised; with compare_names it must also carry the same name.
//   new       otherwise a new manager is registered under the lowest free handle, used once.
// A manager stays registered exactly while its use count is above 0; the last CloseDatabase resets and frees it.
//
// Passwords: a password object is never freed before the session, since open tables use its cipher context.
// Deleting moves it from the list onto a stack; adding the same text again brings back that very object.
//
// Settings: writing the current value again does nothing; a changed value of a remote session that is logged in is
// sent to the server.
//
// Ownership: the session owns its database managers, its passwords and CallbackSessionObject. Thread safety: one
// thread uses a session at a time; the database table has a lock of its own, so other threads may look managers up
// (DatabaseManagers under DatabaseSection). Destruction never raises: errors of resets and closes are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/database/database_events.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/root/server_password.h"
#include "db/engine/events/engine_session.h"
#include "db/engine/remote/message_limits.h"
#include "db/engine/session/trace_record.h"
#include "db/lib/base/base_object.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/base/handle_objects.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEDatabaseCursor;
class TZODAVEDatabaseManager;
class TZODAVEDatabaseStatement;
class TZODAVEEngineManager;
class TZODAVERemoteAdministration;
class TZODAVERemoteDatabaseCalls;
class TZODAVESessionRemoteCalls;

// True when the user supplied a password (through AddPassword).
using TZODAVEPasswordEvent = std::function<bool()>;
// Lets the application map a database name to its folder.
using TZODAVEGetPathEvent = std::function<void(std::string_view DatabaseName, std::string& Path)>;
// The rights (a 32-bit set) of the session on a database.
using TZODAVEGetRightsEvent = std::function<void(std::string_view DatabaseName, uint32_t& Rights)>;
// Checks one right on a database; raises when it is not granted.
using TZODAVECheckRightsEvent = std::function<void(TZODAVEDatabaseManager& DatabaseManager, uint8_t RightToCheck)>;
// Progress of a server procedure; setting Abort asks it to stop.
using TZODAVEProcedureProgressEvent =
    std::function<void(std::string_view Status, uint16_t PercentDone, bool& Abort)>;
// The login asks for a user name and password (both may be changed); false gives up.
using TZODAVELoginEvent = std::function<bool(std::string& UserName, std::string& Password)>;
// A request waits too long; StayConnected (true on entry) false drops the connection.
using TZODAVETimeoutEvent = std::function<void(bool& StayConnected)>;
// Bytes of a request sent (or a reply received) so far, and the percentage done.
using TZODAVEDataProgressEvent = std::function<void(int32_t NumBytes, uint16_t PercentDone)>;
// One traced step of the traffic (while Tracing is on).
using TZODAVETraceEvent = std::function<void(const TZODAVETraceRecord& TraceRecord)>;
// The connection was lost: Continue reconnects; StopAsking stops further questions.
using TZODAVEReconnectEvent = std::function<void(bool& Continue, bool& StopAsking)>;
// The settings of a remote session's connection, read by the remote client.
struct TZODAVERemoteConnection {
  uint8_t Compression = 0;          // Compression level of requests and replies (0 none).
  std::string Host{};               // Server host name (looked up when Address is empty).
  std::string Address{"127.0.0.1"}; // Server address.
  int32_t Port = 12005;             // Server port.
  std::string Service{};            // Service name of the port, in place of Port when set.
  bool Tracing = false;             // Report every step through OnTrace.
  std::string UserName{};           // Login user.
  std::string Password{};           // Login password; kept for the login only, never logged.
  uint16_t TimeOut = 300;           // Seconds a request may wait.
  bool Ping = true;                 // Keep the connection alive with pings.
  uint16_t PingInterval = 60;       // Seconds between pings.
  int32_t MaxMessageSize = kDefaultMaxMessageSize;  // Largest reply accepted, inflated body included (bytes).
};
// A cursor or statement manager of one of the session's databases is about to go away.
using TZODAVERemoveCursorEvent = std::function<void(TZODAVEDatabaseCursor& Cursor)>;
using TZODAVERemoveStatementManagerEvent = std::function<void(TZODAVEDatabaseStatement& StatementManager)>;
// What SetDatabaseEventHandlers installs on every database, and on their cursors and statement managers.
struct TZODAVEDatabaseEventHandlers {
  TZODAVESteppedProgressEvent stepped_progress{};
  TZODAVELogEvent log{};
  TZODAVEProgressEvent progress{};
  TZODAVEDataLostEvent data_lost{};
  TZODAVEAbortProgressEvent abort_progress{};  // Statement managers only.
  TZODAVEFilterEvent filter{};                 // Cursors only.
};

class TZODAVESessionManager : public TZODAVEBaseObject, public TZODAVESessionOwner, public TZODAVEEngineSession {
 public:
  // The capacity of the database table.
  static constexpr int32_t kMaxDatabaseManagers = 512;

  // A local session with the defaults; its private folder is made now (private_directory.h).
  // REQUIRES: engine outlives the session (the engine manager owns it).
  explicit TZODAVESessionManager(TZODAVEEngineManager& engine);
  // Resets every database (without, then with cursors), frees them, the callback object and the passwords.
  // Never raises.
  ~TZODAVESessionManager() override;

  TZODAVEEngineManager& EngineManager() { return engine_; }
  TZODAVEEngineManager& Engine() override { return engine_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string_view value) { name_ = value; }

  // --- Settings ---
  uint16_t Progress() const { return progress_; }
  void SetProgress(uint16_t value);
  // 100 div Progress, and 100 with 0 steps.
  uint16_t ProgressPercent() const override { return progress_ == 0 ? 100 : static_cast<uint16_t>(100 / progress_); }
  bool ForceBufferFlush() const override { return force_buffer_flush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const override { return strict_change_detection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetries() const override { return lock_retries_; }
  void SetLockRetries(uint8_t value);
  uint16_t LockWait() const override { return lock_wait_; }
  void SetLockWait(uint16_t value);
  // 0 pessimistic, 1 optimistic record locking.
  uint8_t LockProtocol() const { return lock_protocol_; }
  void SetLockProtocol(uint8_t value);
  // The folder of temporary tables, ending with "/". An empty stored value reads as the current folder.
  std::string PrivateDirectory() const;
  // Empty clears the value; anything else is trimmed, "\" read as "/", and given a trailing "/".
  void SetPrivateDirectory(std::string_view value);

  // --- Remote form (the connection itself belongs to the remote client) ---
  bool IsRemote() const override { return is_remote_; }
  // Ignored while connected; so are the two below.
  void SetIsRemote(bool value);
  bool IsEncrypted() const override { return is_encrypted_; }
  void SetIsEncrypted(bool value);
  const std::string& EncryptPassword() const { return encrypt_password_; }
  void SetEncryptPassword(std::string_view value);
  bool Connected() const override;
  // The remote client of this session (borrowed; null: none). REQUIRES: it outlives the session or is unset first.
  // Without one, a remote session makes its own through the engine's remote client factory when it first needs
  // it, and owns that one (it goes last, after the databases, with the session).
  void SetRemoteCalls(TZODAVESessionRemoteCalls* calls) { remote_calls_ = calls; }
  // The remote client the requests of the session's cursors and statements go through (made as above when
  // needed); raises 11280 when there is none.
  TZODAVESessionRemoteCalls& RemoteClient() { return RemoteCalls(); }
  // The connection settings (written by the session's owner before Connect).
  TZODAVERemoteConnection& RemoteConnection() { return remote_connection_; }
  const TZODAVERemoteConnection& RemoteConnection() const { return remote_connection_; }
  // Ping and PingInterval of RemoteConnection, set so that the remote client starts, stops or re-arms pinging.
  void SetPing(bool value);
  void SetPingInterval(uint16_t value);
  // What the server told at connect (through the remote client; 0 for a local session or before the connect): the
  // engine version as a currency value (4.51) and the build number.
  double RemoteEngineVersion() const override;
  int32_t RemoteEngineBuildNumber() const override;
  // The server's handle of this session (0 until the login).
  int32_t RemoteID() const { return remote_id_; }
  void SetRemoteID(int32_t value) { remote_id_ = value; }
  // The remote client's Connect, Login, SetSessionParams and Logout (session_remote.h); each but Logout raises 11280
  // without a client, Logout then does nothing.
  void Connect();
  void Login();
  void SetSessionParams();
  void Logout() noexcept;
  // The server's administration (remote_administration.h); raises 11280 without a client.
  TZODAVERemoteAdministration& RemoteAdministration();
  // The calls of the session's databases (remote_database_calls.h); raises 11280 without a client that has them.
  TZODAVERemoteDatabaseCalls& RemoteDatabaseCalls();
  // Drops the session's in-memory tables on the server; nothing for a local session.
  void RemoveAllRemoteMemoryTables();
  // Runs a server procedure through the remote client: out_params becomes what the server sent back, unchecked
  // (read it through TZODAVEParamReader). A local session gives no out-parameters; a remote session without a
  // client, or with one that cannot call procedures, raises 11280.
  void CallRemoteProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                           TZODAVEParamSet& out_params);
  // The traffic's events; the remote client calls them through the Do... members below.
  TZODAVELoginEvent OnLogin;
  TZODAVETimeoutEvent OnTimeout;
  TZODAVEDataProgressEvent OnSend;
  TZODAVEDataProgressEvent OnReceive;
  TZODAVETraceEvent OnTrace;
  TZODAVEReconnectEvent OnReconnect;
  // OnLogin's answer; false without a handler.
  bool DoLogin(std::string& user_name, std::string& password);
  // Each calls its event when one is set.
  void DoTimeout(bool& stay_connected);
  void DoSend(int32_t num_bytes, uint16_t percent_done);
  void DoReceive(int32_t num_bytes, uint16_t percent_done);
  void DoTrace(const TZODAVETraceRecord& trace_record);
  void DoReconnect(bool& continue_connecting, bool& stop_asking);

  // --- Inside the engine ---
  bool InsideEngine() const noexcept override { return inside_engine_; }
  // Turning it on puts the current OnPassword handler aside (it stays set); turning it off puts that handler back
  // into OnPassword, replacing whatever was set in between.
  void SetInsideEngine(bool value) noexcept override;
  // The engine runs the database server and the session is not inside an engine call.
  bool IsServer() const override;

  // --- Passwords ---
  // Nothing for an empty text or one already listed; a text deleted before brings back its object.
  // Raises what building the cipher context raises (the list is then unchanged).
  void AddPassword(std::string_view password) override;
  // Moves the first password of this text (case-sensitive) onto the stack; nothing when there is none.
  void DeletePassword(std::string_view password);
  // Moves every password onto the stack, last first.
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view password) const;
  TZODAVEPassword* GetDataPassword(std::string_view password) override;
  TZODAVEPassword* CheckForDigest(const TMD5Digest& digest) override;
  // Calls OnPassword; false when none is set.
  bool AskForPassword() override;
  TZODAVESessionManager* SessionManager() override { return this; }
  // The listed passwords, in the order added (for inspection).
  int32_t PasswordCount() const { return static_cast<int32_t>(password_list_.size()); }

  const TZODAVEPasswordEvent& OnPassword() const { return *on_password_; }
  void SetOnPassword(TZODAVEPasswordEvent handler);

  // --- Databases ---
  // Opens a database (see the top of this file) and returns its manager, owned by the session until the last
  // CloseDatabase. A remote session asks the server unless no_remote_call. Raises what the database manager's
  // constructor raises, and rtl::Exception when 512 databases are open already.
  TZODAVEDatabaseManager& OpenDatabase(std::string_view database_name, std::string_view database_path,
                                       bool keep_shared_tables_open, bool no_remote_call = false,
                                       bool compare_names = false);
  // One use less; the last one unregisters the manager, tells the server (remote, unless no_remote_call; errors
  // dropped), resets and frees it. A manager that is not this session's, or not in use, or resetting, is left
  // alone. What the reset raises passes on; the manager is freed all the same.
  void CloseDatabase(TZODAVEDatabaseManager& manager, bool no_remote_call = false);
  // Resets every registered database manager, in handle order.
  void ResetDatabaseManagers(bool reset_cursors);
  // Installs the handlers on every registered database (its OnSteppedProgress), its cursors and its statement
  // managers.
  void SetDatabaseEventHandlers(const TZODAVEDatabaseEventHandlers& handlers);
  // True while at least one database is open.
  bool HasOpenDirectories() const;
  // The table of open databases. REQUIRES: hold DatabaseSection while reading it from another thread.
  const TZODAVEHandleObjects& DatabaseManagers() const { return database_managers_; }
  TZODAVECriticalSection& DatabaseSection() { return database_section_; }

  // --- Events and what belongs to the session's user ---
  TZODAVEGetPathEvent OnGetPath;
  TZODAVEGetRightsEvent OnGetRights;
  TZODAVECheckRightsEvent OnCheckRights;
  TZODAVEProcedureProgressEvent OnProcedureProgress;
  TZODAVERemoveStatementManagerEvent OnRemoveStatementManager;
  TZODAVERemoveCursorEvent OnRemoveCursor;
  // Each calls its event when one is set.
  void DoGetPath(std::string_view database_name, std::string& path);
  void DoGetRights(std::string_view database_name, uint32_t& rights);
  void DoCheckRights(TZODAVEDatabaseManager& database_manager, uint8_t right_to_check);
  void DoProcedureProgress(std::string_view status, uint16_t percent_done, bool& abort);
  void DoRemoveStatementManager(TZODAVEDatabaseStatement& statement_manager) override;
  void DoRemoveCursor(TZODAVEDatabaseCursor& cursor) override;
  // Runs the engine's server procedure with this session (events/server_delegations.h); out_params starts empty.
  void ServerProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                       TZODAVEParamSet& out_params);
  // An object kept for the session's user (the server's session), freed with the session.
  rtl::Object* CallbackSessionObject() const { return callback_session_object_.get(); }
  void SetCallbackSessionObject(std::unique_ptr<rtl::Object> value) { callback_session_object_ = std::move(value); }
  // Hands the object back to the caller (the session keeps none afterwards).
  std::unique_ptr<rtl::Object> TakeCallbackSessionObject() { return std::move(callback_session_object_); }
  int32_t SessionLastAutoInc() const { return session_last_auto_inc_; }
  void SetSessionLastAutoInc(int32_t value) { session_last_auto_inc_ = value; }

 private:
  // The remote client; raises 11280 when the remote session has none.
  TZODAVESessionRemoteCalls& RemoteCalls();
  // Sends the settings when the session is remote and logged in.
  void SessionParamsChanged();
  // Stores value into field when it differs, then SessionParamsChanged.
  template <typename T>
  void StoreSetting(T& field, T value);
  // The folder a local database of this name and path lives in (see the top of this file).
  std::string DatabaseFolder(std::string_view database_name, std::string_view database_path) const;
  // The first registered manager for which `matches` holds, in handle order, or null.
  TZODAVEDatabaseManager* FindDatabaseManager(const std::function<bool(TZODAVEDatabaseManager&)>& matches);
  // Registers a new manager, used once with keep-tables-open set, and returns it.
  TZODAVEDatabaseManager& AddDatabaseManager(std::string_view folder, std::string_view database_name,
                                             bool keep_shared_tables_open);
  // The registered managers in handle order.
  std::vector<TZODAVEDatabaseManager*> RegisteredManagers() const;

  TZODAVEEngineManager& engine_;                      // The engine root (borrowed).
  std::string name_;                                  // The session's name.
  std::string private_directory_;                     // Folder of temporary tables ("/" at the end), or empty.
  uint16_t progress_ = 20;                            // Progress steps of long operations.
  bool force_buffer_flush_ = false;                   // Sync the files after every write.
  bool strict_change_detection_ = false;              // Read-lock and re-check the table before every read.
  uint8_t lock_retries_ = 15;                         // Further attempts of a record or table lock.
  uint16_t lock_wait_ = 100;                          // Milliseconds between two lock attempts.
  uint8_t lock_protocol_ = 0;                         // 0 pessimistic, 1 optimistic.
  bool is_remote_ = false;                            // The session works through a database server.
  bool is_encrypted_ = false;                         // The server traffic is enciphered.
  std::string encrypt_password_{kBuiltInServerPassword};  // The traffic password.
  bool inside_engine_ = false;                        // Engine code calls the application for this session.
  TZODAVESessionRemoteCalls* remote_calls_ = nullptr; // The remote client (borrowed), or null.
  TZODAVERemoteConnection remote_connection_;         // The connection settings of a remote session.
  int32_t remote_id_ = 0;                             // The server's handle of this session.
  // The handlers behind shared pointers, so that putting one aside and back never allocates.
  std::shared_ptr<const TZODAVEPasswordEvent> on_password_;       // Never null; may hold an empty handler.
  std::shared_ptr<const TZODAVEPasswordEvent> save_on_password_;  // Put aside while inside the engine, or null.
  std::vector<std::unique_ptr<TZODAVEPassword>> password_list_;   // The passwords in use, in the order added.
  std::vector<std::unique_ptr<TZODAVEPassword>> password_stack_;  // Deleted passwords, kept alive, oldest first.
  std::unique_ptr<rtl::Object> callback_session_object_;          // Kept for the session's user.
  int32_t session_last_auto_inc_ = 0;                 // Last auto-increment value made in this session.
  mutable TZODAVECriticalSection database_section_;   // Guards database_managers_.
  TZODAVEHandleObjects database_managers_{kMaxDatabaseManagers, /*objects_are_lockable=*/true};  // Owned.
  // The remote client made through the engine's factory (owned; last, so that it outlives everything above).
  std::unique_ptr<TZODAVESessionRemoteCalls> owned_remote_calls_;
};

}  // namespace orvelle::db
