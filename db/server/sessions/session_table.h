// TZODAVEServerSessions: the server's table of sessions (server_session.h) and their life cycle, for both ports.
// The server manager owns it; the ports' workers, the administration port, the dead-session sweep and the host's
// status calls reach it.
//
// The table: at most 4,096 sessions under the lowest free handle, each with a lock of its own; a reader/writer lock
// of the table for look-ups and scans (read) and for adding and removing (write). A worker holds its session's
// lock for the whole of a request; everyone else takes it with 1 ms attempts inside the table's read lock (never
// blocking while holding it), for at most 2,000 ms, then raises engine error 10243 naming the session. The
// configuration's lock is taken inside a session's lock.
//
// Life of a session (main port; the administration port has the same with "Admin" in its log texts):
//   connect      ConnectSession: when fewer main-port sessions than MaxConnections are connected (checked and
//                registered in one step under the table's write lock, so concurrent connects cannot pass the
//                limit together), a new session, registered, locked and bound to the worker; the host's connect
//                event. The caller unlocks it after its reply.
//   login        LoginSession: a second login first counts the old user's connection out; the user's maximum
//                connections counted in; the user name set; the host's login event.
//   disconnect   (the connection ended) DisconnectSession: "Connection closed" logged; a logged-in session's user
//                counted out and the session kept dead; one that never logged in freed.
//   reconnect    ReconnectSession: a dead (or still bound) session found by handle and unique id; the user's
//                maximum checked before the session is rebound; the host's reconnect event.
//   logout       RemoveSession: "Connection closed" and "Logout" logged, the user counted out, the session freed.
//   sweep        RemoveDeadSessions: dead sessions beyond MaxDeadSessions (the highest handles) and those dead
//                for longer than DeadSessionExpires seconds are freed; with no main-port session left, every
//                in-memory table of remote clients goes.
// On every path each user's connection count equals his logged-in, connected sessions.
//
// In-memory folders: a main-port session's in-memory database lives in "remote/<hex>", one folder per (user,
// process text) pair, made by the server from both texts (without case) and holding none of them. Sessions of one
// user and process share it.
//
// Thread safety: every member may be called from any thread. REQUIRES: no worker is bound when the table goes
// (the manager stops both ports first).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "db/engine/events/server_manager.h"
#include "db/lib/base/handle_objects.h"
#include "db/lib/threads/read_write_lock.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEServerConfiguration;
class TZODAVEServerManager;

// What a reconnect found.
enum class TZODAVEReconnectResult : uint8_t {
  kResumed,           // Rebound to the worker (the caller unlocks nothing: done).
  kNoSession,         // No session of that kind with that handle and unique id (11280).
  kUserMaxConnections // The user's maximum connections reached; the session stays dead (11282).
};

class TZODAVEServerSessions {
 public:
  // The capacity of the table, and how long a look-up waits for a busy session.
  static constexpr int32_t kMaxSessions = 4096;
  static constexpr uint32_t kLockWaitMs = 2000;
  // The folder of every remote client's in-memory databases.
  static constexpr std::string_view kRemoteMemoryFolder = "remote";

  // REQUIRES: manager outlives the table.
  explicit TZODAVEServerSessions(TZODAVEServerManager& manager);
  // Frees every session left (quietly: the host's user data goes with its engine session).
  ~TZODAVEServerSessions();
  TZODAVEServerSessions(const TZODAVEServerSessions&) = delete;
  TZODAVEServerSessions& operator=(const TZODAVEServerSessions&) = delete;

  TZODAVEServerManager& Manager() noexcept { return manager_; }
  TZODAVEEngineManager& Engine() noexcept;
  TZODAVEServerConfiguration& Configuration() noexcept;

  // --- Session locks ---
  // Raises 10243 naming the session when its lock is not had within wait_ms.
  void LockSession(TZODAVEBaseSession& session, uint32_t wait_ms);
  bool TryLockSession(TZODAVEBaseSession& session, uint32_t wait_ms);
  void UnlockSession(TZODAVEBaseSession& session);
  // The session with this handle (see the top). With lock: locked within wait_ms (10243 after it); with a unique id
  // it must be the session's (else false, unlocked); cancel_busy closes the connection of a busy session that
  // matches, so its worker lets go. Without lock the session is returned as it is (the caller holds it already).
  bool FindSession(uint32_t handle, TZODAVEBaseSession*& session, std::string_view unique_id, bool match_unique_id,
                   bool cancel_busy, uint32_t wait_ms, bool lock);

  // --- Life cycle (see the top) ---
  // Null when MaxConnections connected main-port sessions exist (admin sessions are not limited). Raises what
  // making the session raises (nothing is left behind).
  TZODAVEBaseSession* ConnectSession(TZODAVESessionKind kind, IZODAVESessionWorker& worker);
  // The session of that kind with this handle, locked within 2,000 ms when lock; null when there is none or, with
  // bound_to given (the connection a request came on), when the session is no longer bound to it: the
  // administrator disconnected it, or a reconnect took it over, while the request waited for the session.
  TZODAVEBaseSession* AcquireSession(TZODAVESessionKind kind, uint32_t handle, bool lock,
                                     const IZODAVESessionWorker* bound_to = nullptr);
  // REQUIRES: unique_id as the client sent it (empty: nothing is resumed). user_name (when given) receives the
  // resumed session's user.
  TZODAVEReconnectResult ReconnectSession(TZODAVESessionKind kind, IZODAVESessionWorker& worker, uint32_t handle,
                                          std::string_view unique_id, std::string* user_name = nullptr);
  // False (the session then not logged in) when the user's maximum connections is reached. REQUIRES: the session
  // locked by the caller, the password checked.
  bool LoginSession(TZODAVEBaseSession& session, std::string_view user_name);
  // only_bound_to: disconnect only while the session is bound to that worker (a worker ending its connection, or
  // taking another session); null: whatever serves it (an administrator), cancelling a request that holds it.
  // With only_bound_to nothing is cancelled: a session bound to another worker (resumed on another connection)
  // is left at once, whatever that connection's request is doing. close_connection false leaves the worker's
  // connection open. False when there is no such session.
  bool DisconnectSession(TZODAVESessionKind kind, uint32_t handle, const IZODAVESessionWorker* only_bound_to,
                         bool close_connection = true);
  // only_bound_to: remove only while the session is bound to that worker (a connection's own logout), without
  // cancelling anything; null: whatever serves it (an administrator), cancelling a request that holds it. False when
  // there is no such session.
  bool RemoveSession(TZODAVESessionKind kind, uint32_t handle, const IZODAVESessionWorker* only_bound_to = nullptr);
  // The dead-session sweep (the manager's timer).
  void RemoveDeadSessions();

  // --- Status of the main-port sessions ---
  int32_t SessionCount();
  int32_t ConnectedSessionCount();
  // 1-based number in handle order; false beyond the count.
  bool SessionInfo(int32_t number, TZODAVEServerSessionInfo& info);
  // True while fewer main-port sessions are connected than the configuration's MaxConnections.
  bool CheckMaxConnections();

  // --- In-memory folders (see the top) ---
  // The folder of the pair, without a trailing "/".
  std::string MemoryFolder(std::string_view user_name, std::string_view process_text);
  // Deletes the in-memory tables of the user's pairs whose process text starts with prefix (without case).
  // REQUIRES: prefix not empty.
  void DeleteMemoryTables(std::string_view user_name, std::string_view prefix);
  // Deletes every remote client's in-memory tables (failures of single files are ignored).
  void DeleteAllRemoteMemoryTables();

  // For the sessions: the count of connected main-port sessions follows their binding; a session leaves the table
  // when it is freed.
  void CountConnected(int delta) noexcept { connected_main_.fetch_add(delta); }
  void Unregister(TZODAVEBaseSession& session, bool release_lock);

 private:
  // Registers the session (locked) under the table's write lock; false, nothing registered, when check_limit and
  // the limit is reached.
  bool Register(TZODAVEBaseSession& session, bool check_limit, IZODAVESessionWorker& worker);
  // Frees a session taken out of use, logging a failure as log_type with "Internal error removing ..." texts.
  void FreeSession(TZODAVEBaseSession* session, TLogEventType log_type, std::string_view what) noexcept;
  // The next main-port session after handle (handle becomes its handle), locked with one 1 ms attempt when lock;
  // false at the end. busy: it could not be locked (it is then not locked).
  bool NextSession(uint32_t& handle, TZODAVEBaseSession*& session, bool lock, bool& busy);
  // Deletes the in-memory files whose names match mask.
  void DeleteMemoryFiles(std::string_view mask);
  // Whether the session with this handle exists and is bound to worker (looked at under the table's read lock).
  bool BoundTo(uint32_t handle, const IZODAVESessionWorker& worker);
  // Deletes every file of the remote in-memory folders and forgets the folders. REQUIRES: table_lock_ written.
  void DeleteRemoteMemoryFolders();
  // The number of main-port sessions. REQUIRES: table_lock_ held.
  int32_t MainSessionCount() const;
  void Log(TLogCategory category, TLogEventType type, std::string_view text, std::string_view user,
           std::string_view address);

  TZODAVEServerManager& manager_;                 // The server (borrowed).
  TZODAVEReadWriteLock table_lock_;               // FSessionsLock.
  TZODAVEHandleObjects sessions_;                 // FSessions: lockable, owns the sessions.
  std::atomic<int32_t> connected_main_{0};        // Main-port sessions bound to a worker.
  std::mutex memory_mutex_;                       // Guards memory_folders_.
  // The in-memory folders handed out: folder name -> (user, process text).
  std::map<std::string, std::pair<std::string, std::string>> memory_folders_;
};

// Releases a session's lock taken through the table at the end of a scope; a null session: nothing.
class TZODAVESessionUnlocker {
 public:
  TZODAVESessionUnlocker(TZODAVEServerSessions& sessions, TZODAVEBaseSession* locked)
      : sessions_(sessions), locked_(locked) {}
  ~TZODAVESessionUnlocker() {
    if (locked_ != nullptr) sessions_.UnlockSession(*locked_);
  }
  TZODAVESessionUnlocker(const TZODAVESessionUnlocker&) = delete;
  TZODAVESessionUnlocker& operator=(const TZODAVESessionUnlocker&) = delete;

 private:
  TZODAVEServerSessions& sessions_;  // The table (borrowed).
  TZODAVEBaseSession* locked_;       // The locked session (borrowed), or null.
};

}  // namespace orvelle::db
