// The sessions of the database server. A session outlives its TCP connection: a logged-in session whose connection
// ends stays as a dead session (with its engine session, databases, cursors and statements) that a new connection
// of the same client resumes by handle and unique id. Its handle (TZODAVEHandleObject) is its number in the
// server's session table (session_table.h) and the session id the client is given.
//
//   TZODAVEBaseSession    what both ports' sessions have: the worker serving it (null while dead), the user,
//                         the current and last address, the unique id (a new GUID text), the client's process
//                         text and thread, the encryption of the current connection.
//   TZODAVEAdminSession   an administration-port session: nothing more.
//   TZODAVEServerSession  a main-port session: its own engine session (whose private folder is the configuration's
//                         temporary directory), the tables of the cursors and statements the client addresses by
//                         handle, the host's user data (kept as the engine session's callback object), and the
//                         engine-session handlers of paths and rights.
//
// Connect binds a worker (the worker's SessionHandle becomes this handle) and takes its client data; Disconnect
// closes the worker's connection and unbinds it. The Display operations tell the host (the engine's server events)
// of connects, re-connects, logins, logouts and disconnects.
//
// Paths and rights (main port), as the engine session asks them when a database opens or an operation runs:
//   path     "Memory" (any case): the session's in-memory folder, which the server makes per user and process text
//            ("remote/<32 hex digits>", holding no client text), so a client never reaches another user's or the
//            host's in-memory tables; another name: its configured folder when the user may read it (an
//            administrator always), else engine error 11294 naming the database.
//   rights   "Memory": all rights (2047); another database: the configuration's rights of the user.
//   check    right 0..10: engine error 11288 naming the user and the database unless the open database's
//            server-rights mask has that bit.
//
// Events (main port): the engine session's password request and procedure progress, and the progress, stepped
// progress, log, lost-data, abortable-progress and record-filter events of its databases' cursors and statements,
// become callbacks to the client through the worker serving the session (session_worker.h); while no worker serves
// it they get their defaults. Connect installs them on the engine session and every open database;
// InstallDatabaseEventHandlers does so again for databases, cursors and statements made since.
//
// Ownership: the session table owns the sessions and frees them (the destructor takes the session out of the
// table). The cursor and statement tables only borrow: the engine session's databases own their cursors and
// statements and free them when the engine session closes, which the destructor does last.
//
// Thread safety: a session is used under its lock in the session table (one request at a time); Connected, the
// worker, the kind and the texts may also be read without it by the sweep, the administration port and the status
// calls (the worker pointer is atomic, the texts are guarded by a mutex of the session's own, the kind is fixed at
// construction, so a scan may ask it also while the session is being freed). CancelProgress, called without the
// lock, and the binding and unbinding of a worker exclude each other, so a cancel reaches the worker while it still
// serves this session and never the next connection of a worker that has moved on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/engine/session/session_manager.h"
#include "db/lib/base/base_object.h"
#include "db/lib/base/handle_objects.h"
#include "db/server/sessions/session_worker.h"

namespace orvelle::db {

class TZODAVEDatabaseCursor;
class TZODAVEDatabaseManager;
class TZODAVEDatabaseStatement;
class TZODAVEServerSessions;

// Which port a session belongs to.
enum class TZODAVESessionKind : uint8_t { kMain, kAdmin };

// The database rights as bit numbers of a rights mask (the ordinals of the components' TDatabaseRight): read,
// insert, update, delete, create, alter, drop, rename, maintain, backup, restore.
inline constexpr uint8_t kRightRead = 0;
inline constexpr uint8_t kRightInsert = 1;
inline constexpr uint8_t kRightUpdate = 2;
inline constexpr uint8_t kRightDelete = 3;
inline constexpr uint8_t kRightCreate = 4;
inline constexpr uint8_t kRightAlter = 5;
inline constexpr uint8_t kRightDrop = 6;
inline constexpr uint8_t kRightRename = 7;
inline constexpr uint8_t kRightMaintain = 8;
inline constexpr uint8_t kRightBackup = 9;
inline constexpr uint8_t kRightRestore = 10;
inline constexpr uint8_t kDatabaseRightCount = 11;
// Every database right: an administrator's, and those on the in-memory database.
inline constexpr uint32_t kAllDatabaseRights = 2047;

class TZODAVEBaseSession : public TZODAVEHandleObject {
 public:
  // Not registered yet: the session table registers it. Created and LastConnected are now, the unique id new.
  TZODAVEBaseSession(TZODAVEServerSessions& sessions, TZODAVESessionKind kind);
  // Takes the session out of the table (releasing its lock when ReleaseLockOnFree).
  ~TZODAVEBaseSession() override;
  TZODAVEBaseSession(const TZODAVEBaseSession&) = delete;
  TZODAVEBaseSession& operator=(const TZODAVEBaseSession&) = delete;

  // Fixed at construction (not virtual: the session table's scans ask it of a session that is being freed).
  TZODAVESessionKind Kind() const noexcept { return kind_; }
  // Main-port sessions take part in scans, counts and the sweep.
  bool IncludeInScans() const noexcept { return kind_ == TZODAVESessionKind::kMain; }

  // --- State ---
  bool Connected() const noexcept { return thread_.load() != nullptr; }
  // The worker serving the session; null while it is dead.
  IZODAVESessionWorker* Thread() const noexcept { return thread_.load(); }
  double Created() const;
  double LastConnected() const;
  std::string UserName() const;
  bool LoggedIn() const { return !UserName().empty(); }
  void SetUserName(std::string_view value);
  std::string UserAddress() const;
  std::string LastAddress() const;
  bool IsEncrypted() const;
  std::string UserProcess() const;
  uint32_t UserThread() const;
  // The session's identity; never logged.
  const std::string& UserUniqueID() const noexcept { return unique_id_; }
  // True when unique_id equals the session's (without case, in constant time); false for an empty one.
  bool HasUniqueID(std::string_view unique_id) const noexcept;
  bool ReleaseLockOnFree() const noexcept { return release_lock_on_free_; }
  void SetReleaseLockOnFree(bool value) noexcept { release_lock_on_free_ = value; }

  // --- Life cycle (under the session's lock) ---
  // Binds the worker: its SessionHandle becomes this handle; address, process, thread and encryption from it;
  // LastConnected now. REQUIRES: the session is registered.
  virtual void Connect(IZODAVESessionWorker& worker);
  // Not logged in: DisplayLogout; logged in and connected: DisplayDisconnect. When connected: closes the worker's
  // connection (unless told not to), unbinds it (its SessionHandle 0), LastConnected now, the address cleared, not
  // encrypted.
  virtual void Disconnect(bool close_connection = true);
  // Unbinds the worker without closing its connection (its SessionHandle 0 when it still names this session).
  // Never raises.
  void Unbind() noexcept;
  // Closes the connection of a connected session, so a request running for it ends at its next send or receive.
  // Any thread; never raises.
  void CancelProgress() noexcept;

  // The host's events; nothing in the base.
  virtual void DisplayConnect() {}
  virtual void DisplayReconnect() {}
  virtual void DisplayLogin() {}
  virtual void DisplayLogout() {}
  virtual void DisplayDisconnect() {}

 protected:
  TZODAVEServerSessions& Sessions() noexcept { return sessions_; }

 private:
  TZODAVEServerSessions& sessions_;              // The table (borrowed; outlives its sessions).
  const TZODAVESessionKind kind_;                // The port the session belongs to.
  const std::string unique_id_;                  // A GUID text made at creation.
  std::atomic<IZODAVESessionWorker*> thread_{nullptr};  // The worker serving the session; null while dead.
  std::mutex bind_mutex_;                        // Held while thread_ changes and while a cancel uses it.
  bool release_lock_on_free_ = false;            // The destructor releases the session's lock.
  mutable std::mutex data_mutex_;                // Guards the fields below.
  double created_ = 0;                           // Creation (local time).
  double last_connected_ = 0;                    // Last connect or disconnect (local time).
  std::string user_name_;                        // Logged-in user; empty until the login.
  std::string user_address_;                     // Address of the current connection; empty while dead.
  std::string last_address_;                     // Address of the last connection.
  std::string user_process_;                     // The client's process text.
  uint32_t user_thread_ = 0;                     // The client's thread id.
  bool is_encrypted_ = false;                    // The current connection is enciphered.
};

class TZODAVEAdminSession final : public TZODAVEBaseSession {
 public:
  explicit TZODAVEAdminSession(TZODAVEServerSessions& sessions)
      : TZODAVEBaseSession(sessions, TZODAVESessionKind::kAdmin) {}
};

class TZODAVEServerSession final : public TZODAVEBaseSession {
 public:
  // The capacities of the statement and cursor tables.
  static constexpr int32_t kMaxStatements = 2048;
  static constexpr int32_t kMaxCursors = 4096;

  // Starts the engine session (private folder: the configuration's temporary directory).
  explicit TZODAVEServerSession(TZODAVEServerSessions& sessions);
  // Empties the borrowed tables, then closes the engine session (which frees its databases, their cursors and
  // statements, and the host's user data). Never raises.
  ~TZODAVEServerSession() override;

  TZODAVESessionManager& SessionManager() noexcept { return session_manager_; }

  // The base's Connect; every cursor of the table is unsynched (UnsyncCursors); then the engine-session handlers of
  // paths, rights and removals are installed.
  void Connect(IZODAVESessionWorker& worker) override;
  // The engine's server events: connect keeps the host's user data in the engine session.
  void DisplayConnect() override;
  void DisplayReconnect() override;
  void DisplayLogin() override;
  void DisplayLogout() override;
  void DisplayDisconnect() override;

  // --- Handles ---
  // The engine session's open database with this handle, or null.
  TZODAVEDatabaseManager* FindDatabase(int32_t handle);
  // Registers a cursor (statement) under the lowest free handle of its table and returns the handle; raises when
  // the table is full.
  int32_t AddCursor(TZODAVEDatabaseCursor& cursor);
  int32_t AddStatementManager(TZODAVEDatabaseStatement& statement);
  // The registered cursor (statement) with this handle, or null (0 and other sessions' handles find nothing).
  TZODAVEDatabaseCursor* FindCursor(int32_t handle) const;
  TZODAVEDatabaseStatement* FindStatementManager(int32_t handle) const;
  // Takes every cursor and statement of the database out of the tables (not freeing them): the database's last
  // close frees them without telling the session.
  void ForgetDatabaseObjects(const TZODAVEDatabaseManager& database);
  // --- Events (see the top) ---
  // Installs the event handlers on every open database of the engine session, their cursors and statements.
  void InstallDatabaseEventHandlers();
  // The handlers it installs (a request that adds a callback filter hands its cursor the filter handler).
  const TZODAVEDatabaseEventHandlers& DatabaseEventHandlers() const noexcept { return event_handlers_; }

  // Clears ServerSynched on every cursor of the table, so that each applies the client position its next request
  // carries: a request that ran before a connection broke and is sent again on the resumed session must not move
  // its cursor twice. Connect (a resume) calls it.
  void UnsyncCursors();

  // --- Paths and rights (see the top) ---
  void GetPath(std::string_view database_name, std::string& path);
  uint32_t GetRights(std::string_view database_name);
  void CheckRight(TZODAVEDatabaseManager& database, uint8_t right);

 private:
  // The callbacks of the worker serving the session, or null.
  IZODAVESessionCallbacks* Callbacks() const noexcept;
  // The handle of a cursor in the table, 0 when it has none there.
  int32_t CursorHandleOf(TZODAVEBaseObject* cursor) const;

  TZODAVESessionManager& session_manager_;       // The engine session (owned by the engine until closed here).
  TZODAVEHandleObjects statement_managers_;      // Borrowed statements by handle.
  TZODAVEHandleObjects cursors_;                 // Borrowed cursors by handle.
  TZODAVEDatabaseEventHandlers event_handlers_;  // The databases' events as callbacks (made once).
};

}  // namespace orvelle::db
