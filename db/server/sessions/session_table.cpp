// The session table: look-ups under the session locks, the life cycle of both ports' sessions, the dead-session
// sweep, the status of the main-port sessions and the remote clients' in-memory folders.
#include "db/server/sessions/session_table.h"

#include <cmath>
#include <exception>
#include <vector>

#include "db/engine/files/file_registry.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/os/os_misc.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_manager.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The engine error of a session that stays busy.
constexpr uint16_t kSessionLockError = 10243;
// One attempt at a session's lock inside the table's read lock.
constexpr uint32_t kLockAttemptMs = 1;
// Clock values count days as a double, so a difference of two of them times this gives
// milliseconds.
constexpr double kMillisecondsPerDay = 86400000.0;

bool OfKind(const TZODAVEBaseSession& session, TZODAVESessionKind kind) { return session.Kind() == kind; }

// The result is a view of the chosen argument, so the text passed in must outlive its use; the
// callers pass literals.
std::string_view Prefixed(TZODAVESessionKind kind, std::string_view main_text, std::string_view admin_text) {
  return kind == TZODAVESessionKind::kMain ? main_text : admin_text;
}

}  // namespace

// Lockable entries give each session its own lock, which LockObject and UnlockObject work on.
TZODAVEServerSessions::TZODAVEServerSessions(TZODAVEServerManager& manager)
    : manager_(manager), sessions_(kMaxSessions, /*objects_are_lockable=*/true) {}

TZODAVEServerSessions::~TZODAVEServerSessions() {
  // Each round starts again at handle 0, because freeing a session takes it out of the table. The
  // read lock covers just the look-up: the session's removal goes through Unregister, which needs
  // the write lock and would wait forever for a read lock still held here.
  for (;;) {
    TZODAVEBaseSession* session = nullptr;
    {
      TZODAVEReadGuard guard(table_lock_);
      int32_t handle = 0;
      TZODAVEHandleObject* object = nullptr;
      if (!sessions_.NextObject(handle, object)) break;
      session = static_cast<TZODAVEBaseSession*>(object);
    }
    // This loop took no session lock, so the destructor must not release one.
    session->SetReleaseLockOnFree(false);
    delete session;
  }
}

TZODAVEEngineManager& TZODAVEServerSessions::Engine() noexcept { return manager_.Engine(); }

TZODAVEServerConfiguration& TZODAVEServerSessions::Configuration() noexcept {
  return manager_.ServerConfiguration();
}

void TZODAVEServerSessions::Log(TLogCategory category, TLogEventType type, std::string_view text,
                                std::string_view user, std::string_view address) {
  manager_.LogEvent({.Category = category, .EventType = type, .Text = text, .User = user, .Address = address});
}

// --- Session locks ---

void TZODAVEServerSessions::LockSession(TZODAVEBaseSession& session, uint32_t wait_ms) {
  if (!sessions_.LockObject(&session, wait_ms)) Engine().RaiseError(kSessionLockError, {}, session.Handle());
}

bool TZODAVEServerSessions::TryLockSession(TZODAVEBaseSession& session, uint32_t wait_ms) {
  return sessions_.LockObject(&session, wait_ms);
}

void TZODAVEServerSessions::UnlockSession(TZODAVEBaseSession& session) { sessions_.UnlockObject(&session); }

bool TZODAVEServerSessions::FindSession(uint32_t handle, TZODAVEBaseSession*& session, std::string_view unique_id,
                                        bool match_unique_id, bool cancel_busy, uint32_t wait_ms, bool lock) {
  session = nullptr;
  const uint32_t start = TickCount();
  // Each round looks the handle up afresh. Between rounds no lock is held and the session may be
  // freed, so a pointer from an earlier round must not be used again.
  for (;;) {
    bool busy = false;
    {
      TZODAVEReadGuard guard(table_lock_);
      auto* found = static_cast<TZODAVEBaseSession*>(sessions_.FindObject(static_cast<int32_t>(handle)));
      if (found == nullptr) return false;
      // This return comes before the identity test and the lock attempt, so unique_id,
      // match_unique_id, cancel_busy and wait_ms have no effect without lock.
      if (!lock) {
        session = found;
        return true;
      }
      // The unique id is fixed at construction, so it can be compared before the session's lock is
      // had. The result is needed early: a busy session is cancelled just for a caller whose id
      // matches.
      const bool identity_matches = !match_unique_id || found->HasUniqueID(unique_id);
      // The attempt runs inside the read lock, so the session cannot leave the table between being
      // found and being locked. It is kept short because adding and removing sessions wait for
      // this read lock.
      if (sessions_.LockObject(found, kLockAttemptMs)) {
        if (!identity_matches) {
          sessions_.UnlockObject(found);
          return false;
        }
        session = found;
        return true;
      }
      busy = true;
      if (cancel_busy && identity_matches) found->CancelProgress();
    }
    // The time is tested after an attempt, so a wait_ms of 0 still gets one try. With 2000, a
    // failed try at 1999 ms leads to another round and one at 2000 ms raises. The table's read
    // lock is already released here.
    if (busy && ElapsedTicks(start, TickCount()) >= wait_ms) {
      Engine().RaiseError(kSessionLockError, {}, static_cast<int32_t>(handle));
    }
    // Yielding outside the read lock lets the session's holder finish and lets a writer, such as
    // Unregister, get at the table.
    YieldThread();
  }
}

// The answer can be out of date as soon as the read lock goes. Callers use it to leave early and
// test the binding again once they hold the session's lock.
bool TZODAVEServerSessions::BoundTo(uint32_t handle, const IZODAVESessionWorker& worker) {
  TZODAVEReadGuard guard(table_lock_);
  const auto* found = static_cast<TZODAVEBaseSession*>(sessions_.FindObject(static_cast<int32_t>(handle)));
  return found != nullptr && found->Thread() == &worker;
}

// --- Life cycle ---

bool TZODAVEServerSessions::Register(TZODAVEBaseSession& session, bool check_limit, IZODAVESessionWorker& worker) {
  TZODAVEWriteGuard guard(table_lock_);
  // The test and the Connect below, which raises the connected count, share one write lock. With a
  // limit of 10 and 9 connected, the first of two concurrent callers makes it 10 and the second
  // then finds 10 >= 10 and is refused.
  if (check_limit && connected_main_.load() >= static_cast<int32_t>(Configuration().MaxConnections())) return false;
  // The session enters the table already locked, so no other thread can take it before it is
  // connected and its caller is done with it.
  sessions_.AddObject(&session, /*acquire_lock=*/true);
  session.Connect(worker);
  return true;
}

void TZODAVEServerSessions::Unregister(TZODAVEBaseSession& session, bool release_lock) {
  TZODAVEWriteGuard guard(table_lock_);
  // A handle of 0 means the session was not registered, as when Register refused it at the limit;
  // there is then no entry to remove and no lock to release.
  if (session.Handle() != 0) sessions_.RemoveObject(&session, release_lock);
}

TZODAVEBaseSession* TZODAVEServerSessions::ConnectSession(TZODAVESessionKind kind, IZODAVESessionWorker& worker) {
  std::unique_ptr<TZODAVEBaseSession> made;
  // The session is built before the table's write lock is taken, so starting its engine session
  // does not hold up other table users. If the limit refuses it, made frees it on return.
  if (kind == TZODAVESessionKind::kMain) {
    made = std::make_unique<TZODAVEServerSession>(*this);
  } else {
    made = std::make_unique<TZODAVEAdminSession>(*this);
  }
  // Set before registering, so that an exception after AddObject frees the session together with
  // the lock it got there. It is set back below once the session is to live on.
  made->SetReleaseLockOnFree(true);
  try {
    if (!Register(*made, /*check_limit=*/kind == TZODAVESessionKind::kMain, worker)) return nullptr;
    // The host's event runs with the session locked but after Register has released the table's
    // lock.
    made->DisplayConnect();
  } catch (...) {
    // Without this the worker would go on naming a session that is about to be freed. Its
    // connection stays open.
    made->Unbind();
    throw;  // made goes, releasing its lock.
  }
  made->SetReleaseLockOnFree(false);
  // From here the table owns the session, which goes to the caller still locked.
  return made.release();
}

TZODAVEBaseSession* TZODAVEServerSessions::AcquireSession(TZODAVESessionKind kind, uint32_t handle, bool lock,
                                                          const IZODAVESessionWorker* bound_to) {
  TZODAVEBaseSession* session = nullptr;
  // Null does not stand for a busy session: when the lock is not had within kLockWaitMs,
  // FindSession raises instead.
  if (handle == 0 || !FindSession(handle, session, {}, false, /*cancel_busy=*/false, kLockWaitMs, lock)) {
    return nullptr;
  }
  // The worker read its handle before it waited for the lock: a login on a session taken from it meanwhile would
  // count a connection nobody ever gives back.
  if (!OfKind(*session, kind) || (bound_to != nullptr && session->Thread() != bound_to)) {
    // Without lock, any lock on the session is the caller's own and must stay.
    if (lock) UnlockSession(*session);
    return nullptr;
  }
  return session;
}

TZODAVEReconnectResult TZODAVEServerSessions::ReconnectSession(TZODAVESessionKind kind, IZODAVESessionWorker& worker,
                                                              uint32_t handle, std::string_view unique_id,
                                                              std::string* user_name) {
  TZODAVEBaseSession* session = nullptr;
  // An unknown handle, a wrong unique id and, below, a wrong kind all give kNoSession. Cancelling
  // is allowed here because the matching id shows that the old connection belongs to the same
  // client.
  if (handle == 0 || unique_id.empty() ||
      !FindSession(handle, session, unique_id, /*match_unique_id=*/true, /*cancel_busy=*/true, kLockWaitMs, true)) {
    return TZODAVEReconnectResult::kNoSession;
  }
  if (!OfKind(*session, kind)) {
    UnlockSession(*session);
    return TZODAVEReconnectResult::kNoSession;
  }
  const std::string user = session->UserName();
  // Filled before the limit is tested, so the caller has the name for kUserMaxConnections too.
  if (user_name != nullptr) *user_name = user;
  if (session->Connected()) {
    // Its old connection has not noticed yet that it is gone: it ends now, as if it had.
    if (!user.empty()) Configuration().DisconnectUser(user);
    session->Disconnect();
  }
  // This check also counts the user in when it succeeds, so it must follow the counting out of the
  // old connection. With a maximum of 1 and the old connection still bound, the count goes 1, 0, 1
  // and the resume succeeds; in the other order the user's own stale connection would block it.
  if (!user.empty() && !Configuration().CheckUserMaxConnections(user)) {
    UnlockSession(*session);
    return TZODAVEReconnectResult::kUserMaxConnections;
  }
  try {
    session->Connect(worker);
    session->DisplayReconnect();
  } catch (...) {
    UnlockSession(*session);
    throw;
  }
  UnlockSession(*session);
  return TZODAVEReconnectResult::kResumed;
}

bool TZODAVEServerSessions::LoginSession(TZODAVEBaseSession& session, std::string_view user_name) {
  const std::string old_user = session.UserName();
  // The old user is counted out and the name cleared together. If the new login is then refused,
  // the session has no user, and its later disconnect does not count anyone out a second time.
  if (!old_user.empty()) {
    Configuration().DisconnectUser(old_user);
    session.SetUserName({});
  }
  if (!Configuration().CheckUserMaxConnections(user_name)) return false;
  // The name is set after the user has been counted in, since the disconnect paths count out
  // whatever user a connected session names.
  session.SetUserName(user_name);
  // An administration session has no engine session to name, so the cast gives null for it. User
  // "Ann" on handle 7 gives the name "Ann_7", which differs between sessions of one user.
  if (auto* server_session = dynamic_cast<TZODAVEServerSession*>(&session)) {
    server_session->SessionManager().SetName(std::string(user_name) + "_" + std::to_string(session.Handle()));
  }
  session.DisplayLogin();
  return true;
}

bool TZODAVEServerSessions::DisconnectSession(TZODAVESessionKind kind, uint32_t handle,
                                              const IZODAVESessionWorker* only_bound_to, bool close_connection) {
  TZODAVEBaseSession* session = nullptr;
  if (handle == 0) return false;
  // A worker ending its connection must not cancel the connection that resumed its session meanwhile and whose
  // request holds it now: it leaves such a session at once, and waits, without cancelling, for its own.
  if (only_bound_to != nullptr && !BoundTo(handle, *only_bound_to)) return false;
  if (!FindSession(handle, session, {}, false, /*cancel_busy=*/only_bound_to == nullptr, kLockWaitMs, true)) {
    return false;
  }
  // The session may have been resumed by another worker between BoundTo and the lock, so the
  // binding is tested again now that it cannot change.
  if (!OfKind(*session, kind) || (only_bound_to != nullptr && session->Thread() != only_bound_to)) {
    UnlockSession(*session);
    return false;
  }
  const std::string user = session->UserName();
  // A dead session has no worker: its user was counted out when the connection ended and must not
  // be again. This has to precede Disconnect, which unbinds the worker.
  if (IZODAVESessionWorker* worker = session->Thread()) {
    worker->LogClientEvent(lcInformation, leDisconnect,
                           Prefixed(kind, "Connection closed", "Admin connection closed"), user);
    if (!user.empty()) Configuration().DisconnectUser(user);
  }
  // A failure is logged and not passed on, so the session is still freed or unlocked below. The
  // log takes the last address because Disconnect clears the current one.
  try {
    session->Disconnect(close_connection);
  } catch (const std::exception& error) {
    Log(lcError, leDisconnect, std::string("Internal error disconnecting session [") + error.what() + "]", user,
        session->LastAddress());
  }
  // A session without a user is not kept for a resume. This thread holds its lock, so the
  // destructor is told to release it.
  if (user.empty()) {
    session->SetReleaseLockOnFree(true);
    FreeSession(session, leDisconnect, "session");
  } else {
    UnlockSession(*session);
  }
  return true;
}

bool TZODAVEServerSessions::RemoveSession(TZODAVESessionKind kind, uint32_t handle,
                                          const IZODAVESessionWorker* only_bound_to) {
  TZODAVEBaseSession* session = nullptr;
  if (handle == 0) return false;
  // A connection's logout that comes after an administrator removed its session must not end the session that a
  // new connection got under the freed handle meanwhile.
  if (only_bound_to != nullptr && !BoundTo(handle, *only_bound_to)) return false;
  if (!FindSession(handle, session, {}, false, /*cancel_busy=*/only_bound_to == nullptr, kLockWaitMs, true)) {
    return false;
  }
  if (!OfKind(*session, kind) || (only_bound_to != nullptr && session->Thread() != only_bound_to)) {
    UnlockSession(*session);
    return false;
  }
  const std::string user = session->UserName();
  const std::string_view logout = Prefixed(kind, "Logout", "Admin logout");
  // The user is counted out just when a connection is bound. For a dead session that happened at
  // its disconnect, so the logout is logged without touching the count.
  if (IZODAVESessionWorker* worker = session->Thread()) {
    worker->LogClientEvent(lcInformation, leDisconnect,
                           Prefixed(kind, "Connection closed", "Admin connection closed"), user);
    if (!user.empty()) {
      Configuration().DisconnectUser(user);
      worker->LogClientEvent(lcInformation, leLogout, logout, user);
    }
  } else if (!user.empty()) {
    Log(lcInformation, leLogout, logout, user, {});
  }
  // Clearing the name first makes Disconnect report a logout to the host; with a name still set it
  // would report a mere disconnect. The log texts below use the copy in user.
  session->SetUserName({});
  try {
    session->Disconnect();
  } catch (const std::exception& error) {
    Log(lcError, leLogout, std::string("Internal error disconnecting session [") + error.what() + "]", user,
        session->LastAddress());
  }
  session->SetReleaseLockOnFree(true);
  FreeSession(session, leLogout, "session");
  return true;
}

void TZODAVEServerSessions::FreeSession(TZODAVEBaseSession* session, TLogEventType log_type,
                                        std::string_view what) noexcept {
  // Both texts are copied first because the session can no longer be asked once delete has begun.
  const std::string user = session->UserName();
  const std::string address = session->LastAddress();
  try {
    delete session;
  } catch (const std::exception& error) {
    try {
      Log(lcError, log_type, "Internal error removing " + std::string(what) + " [" + error.what() + "]", user,
          address);
    } catch (...) {
      // The log is gone as well; nothing more can be told.
    }
  } catch (...) {
  }
}

// The handle is the walk's whole position, so the caller may free the returned session and still
// go on. With main sessions at 1 and 3 and an administration session at 2, calls starting from 0
// give 1, then 3, then false.
bool TZODAVEServerSessions::NextSession(uint32_t& handle, TZODAVEBaseSession*& session, bool lock, bool& busy) {
  TZODAVEReadGuard guard(table_lock_);
  int32_t next = static_cast<int32_t>(handle);
  TZODAVEHandleObject* object = nullptr;
  busy = false;
  while (sessions_.NextObject(next, object)) {
    auto* candidate = static_cast<TZODAVEBaseSession*>(object);
    if (!candidate->IncludeInScans()) continue;
    handle = static_cast<uint32_t>(next);
    session = candidate;
    // A busy session still counts as a step: handle has moved on to it, so the next call continues
    // after it. The caller must not use or unlock it.
    if (lock && !sessions_.LockObject(candidate, kLockAttemptMs)) busy = true;
    return true;
  }
  return false;
}

void TZODAVEServerSessions::RemoveDeadSessions() {
  {
    // Registering needs this same lock, so no new session can appear between the count and the
    // deletion. Dead sessions count too, since a resumed client expects its in-memory tables.
    // Sessions freed further down therefore have their folders deleted by a later sweep at the
    // earliest.
    TZODAVEWriteGuard guard(table_lock_);
    if (MainSessionCount() == 0) {
      DeleteRemoteMemoryFolders();
      return;
    }
  }
  TZODAVEServerConfiguration& configuration = Configuration();
  const uint32_t max_dead = configuration.MaxDeadSessions();
  const uint32_t expires = configuration.DeadSessionExpires();
  uint32_t dead = 0;
  uint32_t handle = 0;
  TZODAVEBaseSession* session = nullptr;
  for (bool busy = false; NextSession(handle, session, /*lock=*/true, busy);) {
    if (busy) continue;  // Skipped; the walk goes on after it.
    if (session->Connected()) {
      UnlockSession(*session);
      continue;
    }
    ++dead;
    // Whole seconds, counted on milliseconds so that a day fraction's rounding does not add one.
    const int64_t dead_seconds = std::llround((rtl::Now() - session->LastConnected()) * kMillisecondsPerDay) / 1000;
    // The walk goes by handle, so with max_dead 2 the third dead session found goes, however
    // recent. An expiry of 0 sets no age limit. With an expiry of 60, a session dead for 60,999 ms
    // counts as 60 seconds and stays, while 61,000 ms makes 61 and it goes.
    if (dead <= max_dead && (expires == 0 || dead_seconds <= int64_t{expires})) {
      UnlockSession(*session);
      continue;
    }
    const std::string user = session->UserName();
    const std::string address = session->LastAddress();
    // The host is told directly because Disconnect is not called for a session that is already
    // dead. Its user was counted out earlier, so the configuration is not told again.
    try {
      session->DisplayLogout();
    } catch (const std::exception& error) {
      Log(lcError, leDeadSession, std::string("Internal error removing dead session [") + error.what() + "]", user,
          address);
    }
    Log(lcWarning, leDeadSession, "Dead session removed", user, address);
    // NextSession locked the session for this thread, and the destructor gives that lock back.
    session->SetReleaseLockOnFree(true);
    FreeSession(session, leDeadSession, "dead session");
  }
}

// --- Status ---

int32_t TZODAVEServerSessions::SessionCount() {
  TZODAVEReadGuard guard(table_lock_);
  return MainSessionCount();
}

// It takes no lock itself, so that it can run under the sweep's write lock as well as under
// SessionCount's read lock. Dead sessions are included.
int32_t TZODAVEServerSessions::MainSessionCount() const {
  int32_t count = 0;
  int32_t handle = 0;
  for (TZODAVEHandleObject* object = nullptr; sessions_.NextObject(handle, object);) {
    if (static_cast<TZODAVEBaseSession*>(object)->IncludeInScans()) ++count;
  }
  return count;
}

int32_t TZODAVEServerSessions::ConnectedSessionCount() { return connected_main_.load(); }

// The answer is a snapshot that may change at once; the binding test is the one Register makes
// under the write lock.
bool TZODAVEServerSessions::CheckMaxConnections() {
  return connected_main_.load() < static_cast<int32_t>(Configuration().MaxConnections());
}

bool TZODAVEServerSessions::SessionInfo(int32_t number, TZODAVEServerSessionInfo& info) {
  TZODAVEReadGuard guard(table_lock_);
  int32_t handle = 0;
  int32_t seen = 0;
  for (TZODAVEHandleObject* object = nullptr; sessions_.NextObject(handle, object);) {
    const auto* session = static_cast<TZODAVEBaseSession*>(object);
    // The order of the two tests matters: an administration session is passed over before seen is
    // raised. With main sessions at handles 1 and 5 and an administration session at 2, number 2
    // gives handle 5. A number of 0 or less matches nothing, as seen starts at 1.
    if (!session->IncludeInScans() || ++seen != number) continue;
    // The read lock keeps the session in the table meanwhile, but its own lock is not taken, so a
    // connect running at the same time can leave old and new values side by side.
    info = {.SessionID = handle,
            .CreatedOn = session->Created(),
            .LastConnectedOn = session->LastConnected(),
            .UserName = session->UserName(),
            .UserAddress = session->UserAddress(),
            .IsEncryptedSession = session->IsEncrypted(),
            .LastUserAddress = session->LastAddress()};
    return true;
  }
  return false;
}

// --- In-memory folders ---

std::string TZODAVEServerSessions::MemoryFolder(std::string_view user_name, std::string_view process_text) {
  const std::string user = rtl::AnsiUpperCase(user_name);
  const std::string process = rtl::AnsiUpperCase(process_text);
  TMD5Digest digest;
  // The zero character keeps the two texts apart: without it, user "AB" with process "C" and user
  // "A" with process "BC" would share a folder.
  MD5String(user + '\0' + process, digest);
  const std::string folder = std::string(kRemoteMemoryFolder) + "/" + MD5DigestToHex(digest);
  std::lock_guard lock(memory_mutex_);
  // The digest cannot be turned back into its texts, so the pair is remembered for
  // DeleteMemoryTables. A repeated request leaves the existing entry as it is.
  memory_folders_.try_emplace(folder, user, process);
  return folder;
}

void TZODAVEServerSessions::DeleteMemoryTables(std::string_view user_name, std::string_view prefix) {
  const std::string user = rtl::AnsiUpperCase(user_name);
  const std::string start = rtl::AnsiUpperCase(prefix);
  std::vector<std::string> folders;
  {
    // The folders are gathered under the mutex and deleted after it is released, so MemoryFolder
    // does not wait for the engine's file work. The entries stay, because sessions of the pair may
    // go on using their folder.
    std::lock_guard lock(memory_mutex_);
    for (const auto& [folder, owner] : memory_folders_) {
      if (owner.first == user && owner.second.starts_with(start)) folders.push_back(folder);
    }
  }
  for (const std::string& folder : folders) DeleteMemoryFiles(folder + "/*");
}

void TZODAVEServerSessions::DeleteAllRemoteMemoryTables() {
  TZODAVEWriteGuard guard(table_lock_);
  DeleteRemoteMemoryFolders();
}

void TZODAVEServerSessions::DeleteRemoteMemoryFolders() {
  DeleteMemoryFiles(std::string(kRemoteMemoryFolder) + "/*");
  // Taken while table_lock_ is held, so code holding memory_mutex_ must not ask for the table's
  // lock. A forgotten folder is entered again when MemoryFolder is next asked for its pair.
  std::lock_guard lock(memory_mutex_);
  memory_folders_.clear();
}

void TZODAVEServerSessions::DeleteMemoryFiles(std::string_view mask) {
  rtl::StringList names;
  // The names are listed in full before the first deletion, and with their paths, since DeleteFile
  // is given each one as it stands.
  Engine().GetFileNames(TZODAVEFileStore::kMemory, mask, /*include_path=*/true, /*include_extensions=*/true, names);
  for (const std::string& name : names.ToVector()) {
    static_cast<void>(Engine().DeleteFile(name, TZODAVEFileStore::kMemory));  // A file in use stays.
  }
}

}  // namespace orvelle::db
