// The sessions of both ports: their state, binding to a worker, the host's events, handles, paths and rights.
#include "db/server/sessions/server_session.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/database_members.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/server/config/secret_compare.h"
#include "db/server/config/server_configuration.h"
#include "db/server/sessions/session_table.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Lets a session outlive the connections that serve it: Connect binds a worker, Unbind releases
// it, and the engine's events look up the current worker each time they fire. data_mutex_ guards
// the client's details, while bind_mutex_ guards changes of the binding. The main session also
// holds an engine session, which it closes at its end, and two handle tables that borrow cursors
// and statements. It answers the engine's questions about paths and rights from the server's
// configuration, except for the database named Memory, which has a folder of its own and full
// rights.
bool IsMemoryDatabase(std::string_view name) { return rtl::SameText(rtl::Trim(name), "Memory"); }

}  // namespace

// --- TZODAVEBaseSession ---

TZODAVEBaseSession::TZODAVEBaseSession(TZODAVEServerSessions& sessions, TZODAVESessionKind kind)
    : sessions_(sessions), kind_(kind), unique_id_(rtl::NewGuidString()) {
  created_ = rtl::Now();
  last_connected_ = created_;
}

// Runs after the derived destructor, so Unregister receives an object of which only the base part
// is left.
TZODAVEBaseSession::~TZODAVEBaseSession() { sessions_.Unregister(*this, release_lock_on_free_); }

double TZODAVEBaseSession::Created() const {
  std::lock_guard lock(data_mutex_);
  return created_;
}

double TZODAVEBaseSession::LastConnected() const {
  std::lock_guard lock(data_mutex_);
  return last_connected_;
}

// Returns a copy made under the lock, so the caller's text stays whole while another thread calls
// SetUserName.
std::string TZODAVEBaseSession::UserName() const {
  std::lock_guard lock(data_mutex_);
  return user_name_;
}

void TZODAVEBaseSession::SetUserName(std::string_view value) {
  std::lock_guard lock(data_mutex_);
  user_name_ = value;
}

std::string TZODAVEBaseSession::UserAddress() const {
  std::lock_guard lock(data_mutex_);
  return user_address_;
}

std::string TZODAVEBaseSession::LastAddress() const {
  std::lock_guard lock(data_mutex_);
  return last_address_;
}

bool TZODAVEBaseSession::IsEncrypted() const {
  std::lock_guard lock(data_mutex_);
  return is_encrypted_;
}

std::string TZODAVEBaseSession::UserProcess() const {
  std::lock_guard lock(data_mutex_);
  return user_process_;
}

uint32_t TZODAVEBaseSession::UserThread() const {
  std::lock_guard lock(data_mutex_);
  return user_thread_;
}

// An empty id is turned down before the comparison, so it can never match a session.
bool TZODAVEBaseSession::HasUniqueID(std::string_view unique_id) const noexcept {
  return !unique_id.empty() && SameSecret(unique_id, unique_id_, /*ignore_ascii_case=*/true);
}

// The client's details are filled in before the worker is published in thread_, so whoever finds
// this worker bound also finds its address and process. The two mutexes are taken one after the
// other, never nested.
void TZODAVEBaseSession::Connect(IZODAVESessionWorker& worker) {
  worker.SetSessionHandle(static_cast<uint32_t>(Handle()));
  {
    std::lock_guard lock(data_mutex_);
    user_address_ = worker.SessionClientAddress();
    // Unbind clears user_address_ but leaves this copy, so the last address can still be told
    // after the connection is gone.
    last_address_ = user_address_;
    user_process_ = worker.SessionClientProcess();
    user_thread_ = worker.SessionClientThread();
    is_encrypted_ = worker.SessionClientEncrypted();
    last_connected_ = rtl::Now();
  }
  IZODAVESessionWorker* previous = nullptr;
  {
    std::lock_guard bind(bind_mutex_);
    previous = thread_.exchange(&worker);
  }
  // Counts only the step from unbound to bound. When one worker replaces another the number of
  // connected sessions stays the same, and Unbind later subtracts one for both.
  if (previous == nullptr && IncludeInScans()) sessions_.CountConnected(+1);
}

// The logout or disconnect event is sent first, while the worker and the client's address are
// still in place. A session that is not logged in reports a logout even when no worker is bound; a
// logged-in one reports a disconnect only when it is connected.
void TZODAVEBaseSession::Disconnect(bool close_connection) {
  if (!LoggedIn()) {
    DisplayLogout();
  } else if (Connected()) {
    DisplayDisconnect();
  }
  if (thread_.load() == nullptr) return;
  // Must come before Unbind, since CancelProgress reaches the connection through the bound worker
  // and does nothing once thread_ is null.
  if (close_connection) CancelProgress();
  Unbind();
}

// The exchange hands the worker to one caller only. If two threads unbind at once, the second gets
// null and returns, so the connected count drops once.
void TZODAVEBaseSession::Unbind() noexcept {
  IZODAVESessionWorker* worker = nullptr;
  {
    std::lock_guard bind(bind_mutex_);
    worker = thread_.exchange(nullptr);
  }
  if (worker == nullptr) return;
  if (IncludeInScans()) sessions_.CountConnected(-1);
  {
    std::lock_guard lock(data_mutex_);
    last_connected_ = rtl::Now();
    user_address_.clear();
    is_encrypted_ = false;
  }
  // The worker may carry another session's handle by now; only this session's own handle is reset.
  if (worker->SessionHandle() == static_cast<uint32_t>(Handle())) worker->SetSessionHandle(0);
}

void TZODAVEBaseSession::CancelProgress() noexcept {
  // A worker unbinds its session before it takes the next connection; while this holds the binding, the worker
  // found here still serves this session.
  std::lock_guard bind(bind_mutex_);
  if (IZODAVESessionWorker* worker = thread_.load()) worker->CloseSessionConnection();
}

// --- TZODAVEServerSession ---

TZODAVEServerSession::TZODAVEServerSession(TZODAVEServerSessions& sessions)
    : TZODAVEBaseSession(sessions, TZODAVESessionKind::kMain),
      session_manager_(sessions.Engine().StartSession()),
      statement_managers_(kMaxStatements, /*objects_are_lockable=*/false),
      cursors_(kMaxCursors, /*objects_are_lockable=*/false) {
  // Each event asks for the worker when it fires: a resumed session is served by another one.
  event_handlers_.stepped_progress = [this](std::string_view step, uint16_t percent_done) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) callbacks->SteppedProgressCallback(step, percent_done);
  };
  event_handlers_.log = [this](std::string_view log_message) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) callbacks->LogCallback(log_message);
  };
  event_handlers_.progress = [this](uint16_t percent_done) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) callbacks->ProgressCallback(percent_done);
  };
  event_handlers_.data_lost = [this](uint8_t cause, std::string_view context_info, bool& continue_operation,
                                     bool& stop_asking) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) {
      callbacks->DataLostCallback(cause, context_info, continue_operation, stop_asking);
    } else {
      // With no worker there is nobody to ask, so the operation stops rather than lose data
      // without consent.
      continue_operation = false;
    }
  };
  event_handlers_.abort_progress = [this](uint16_t percent_done, bool& abort) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) {
      callbacks->AbortProgressCallback(percent_done, abort);
    } else {
      // A long operation whose session has lost its worker is aborted at its next progress report.
      abort = true;
    }
  };
  event_handlers_.filter = [this](TZODAVEBaseObject* cursor, int32_t record_size, const uint8_t* record_buffer,
                                  int32_t record_num) {
    IZODAVESessionCallbacks* callbacks = Callbacks();
    // Without a worker the filter answers false for the record.
    return callbacks != nullptr &&
           callbacks->FilterCallback(CursorHandleOf(cursor), record_size, record_buffer, record_num);
  };
  std::error_code error;
  // The error_code overload reports failure without throwing. A relative folder is resolved
  // against the process's current directory, and if that fails the configured text is used as it
  // stands.
  const std::filesystem::path folder =
      std::filesystem::absolute(sessions.Configuration().TemporaryDirectory(), error);
  session_manager_.SetPrivateDirectory(error ? sessions.Configuration().TemporaryDirectory() : folder.string());
}

TZODAVEServerSession::~TZODAVEServerSession() {
  // The tables only borrow: empty them before the engine session frees what they point to.
  for (TZODAVEHandleObjects* table : {&cursors_, &statement_managers_}) {
    // The handle goes back to 0 after each removal, so every pass takes the first object still in
    // the table, and the loop ends when the table is empty.
    int32_t handle = 0;
    for (TZODAVEHandleObject* object = nullptr; table->NextObject(handle, object);) {
      table->RemoveObject(object, /*release_lock=*/false);
      handle = 0;
    }
  }
  Sessions().Engine().CloseSession(session_manager_);
}

void TZODAVEServerSession::Connect(IZODAVESessionWorker& worker) {
  TZODAVEBaseSession::Connect(worker);
  // Cursors kept from an earlier connection are marked as not synched before the new worker serves
  // any request on them.
  UnsyncCursors();
  session_manager_.OnGetPath = [this](std::string_view name, std::string& path) { GetPath(name, path); };
  session_manager_.OnGetRights = [this](std::string_view name, uint32_t& rights) { rights = GetRights(name); };
  session_manager_.OnCheckRights = [this](TZODAVEDatabaseManager& database, uint8_t right) {
    CheckRight(database, right);
  };
  session_manager_.OnRemoveCursor = [this](TZODAVEDatabaseCursor& cursor) {
    // The pointer is compared as well as the handle, so a cursor that was never added to this
    // table cannot push out another one that has the same handle number.
    if (FindCursor(cursor.Handle()) == &cursor) cursors_.RemoveObject(&cursor, /*release_lock=*/false);
  };
  session_manager_.OnRemoveStatementManager = [this](TZODAVEDatabaseStatement& statement) {
    if (FindStatementManager(statement.Handle()) == &statement) {
      statement_managers_.RemoveObject(&statement, /*release_lock=*/false);
    }
  };
  session_manager_.SetOnPassword([this] {
    IZODAVESessionCallbacks* callbacks = Callbacks();
    // Without a worker no password can be asked for, and the answer is false.
    return callbacks != nullptr && callbacks->PasswordCallback();
  });
  session_manager_.OnProcedureProgress = [this](std::string_view status, uint16_t percent_done, bool& abort) {
    if (IZODAVESessionCallbacks* callbacks = Callbacks()) {
      callbacks->ProcedureProgressCallback(status, percent_done, abort);
    } else {
      abort = true;
    }
  };
  InstallDatabaseEventHandlers();
}

void TZODAVEServerSession::InstallDatabaseEventHandlers() { session_manager_.SetDatabaseEventHandlers(event_handlers_); }

// Null either when no worker is bound or when the worker has no callbacks. The binding can change
// between two calls, so the handlers keep the result in a local and test that one.
IZODAVESessionCallbacks* TZODAVEServerSession::Callbacks() const noexcept {
  IZODAVESessionWorker* worker = Thread();
  return worker != nullptr ? worker->SessionCallbacks() : nullptr;
}

// Returns 0 for null, for an object that is not a handle object, and for one that this session's
// table does not hold under its handle.
int32_t TZODAVEServerSession::CursorHandleOf(TZODAVEBaseObject* cursor) const {
  auto* object = dynamic_cast<TZODAVEHandleObject*>(cursor);
  if (object == nullptr || FindCursor(object->Handle()) != object) return 0;
  return object->Handle();
}

void TZODAVEServerSession::DisplayConnect() {
  session_manager_.SetCallbackSessionObject(Sessions().Engine().ServerConnect(IsEncrypted(), UserAddress()));
}

void TZODAVEServerSession::DisplayReconnect() {
  Sessions().Engine().ServerReconnect(IsEncrypted(), UserAddress(), session_manager_.CallbackSessionObject());
}

void TZODAVEServerSession::DisplayLogin() {
  Sessions().Engine().ServerLogin(UserName(), session_manager_.CallbackSessionObject());
}

void TZODAVEServerSession::DisplayLogout() {
  // Ownership leaves the engine session for the length of the call; whatever user_data holds
  // afterwards is put back.
  std::unique_ptr<rtl::Object> user_data = session_manager_.TakeCallbackSessionObject();
  Sessions().Engine().ServerLogout(user_data);
  session_manager_.SetCallbackSessionObject(std::move(user_data));
}

void TZODAVEServerSession::DisplayDisconnect() {
  Sessions().Engine().ServerDisconnect(session_manager_.CallbackSessionObject(), LastAddress());
}

// --- Handles ---

TZODAVEDatabaseManager* TZODAVEServerSession::FindDatabase(int32_t handle) {
  // The section is held only for the search; the caller uses the pointer after it has been
  // released.
  TZODAVECriticalSectionGuard guard(session_manager_.DatabaseSection());
  return dynamic_cast<TZODAVEDatabaseManager*>(session_manager_.DatabaseManagers().FindObject(handle));
}

int32_t TZODAVEServerSession::AddCursor(TZODAVEDatabaseCursor& cursor) {
  // The table borrows the cursor. It leaves again through OnRemoveCursor, ForgetDatabaseObjects or
  // this session's destructor.
  cursors_.AddObject(&cursor, /*acquire_lock=*/false);
  return cursor.Handle();
}

int32_t TZODAVEServerSession::AddStatementManager(TZODAVEDatabaseStatement& statement) {
  statement_managers_.AddObject(&statement, /*acquire_lock=*/false);
  return statement.Handle();
}

TZODAVEDatabaseCursor* TZODAVEServerSession::FindCursor(int32_t handle) const {
  // The cast is unchecked and relies on AddCursor being the way into this table, so that it holds
  // nothing but TZODAVEDatabaseCursor objects.
  return static_cast<TZODAVEDatabaseCursor*>(cursors_.FindObject(handle));
}

TZODAVEDatabaseStatement* TZODAVEServerSession::FindStatementManager(int32_t handle) const {
  return static_cast<TZODAVEDatabaseStatement*>(statement_managers_.FindObject(handle));
}

void TZODAVEServerSession::ForgetDatabaseObjects(const TZODAVEDatabaseManager& database) {
  // Matches are collected first and removed after the walk, so that NextObject never steps through
  // a table that is changing.
  std::vector<TZODAVEHandleObject*> gone;
  int32_t handle = 0;
  for (TZODAVEHandleObject* object = nullptr; cursors_.NextObject(handle, object);) {
    auto* cursor = dynamic_cast<TZODAVECursor*>(object);
    if (cursor != nullptr && &cursor->DatabaseManager() == &database) gone.push_back(object);
  }
  for (TZODAVEHandleObject* object : gone) cursors_.RemoveObject(object, /*release_lock=*/false);
  gone.clear();
  // The second walk needs its own start; the handle left by the cursor table would skip statements
  // with lower numbers.
  handle = 0;
  for (TZODAVEHandleObject* object = nullptr; statement_managers_.NextObject(handle, object);) {
    auto* statement = dynamic_cast<TZODAVEStatementManager*>(object);
    if (statement != nullptr && &statement->DatabaseManager() == &database) gone.push_back(object);
  }
  for (TZODAVEHandleObject* object : gone) statement_managers_.RemoveObject(object, /*release_lock=*/false);
}

void TZODAVEServerSession::UnsyncCursors() {
  int32_t handle = 0;
  for (TZODAVEHandleObject* object = nullptr; cursors_.NextObject(handle, object);) {
    if (auto* cursor = dynamic_cast<TZODAVECursor*>(object)) cursor->SetServerSynched(false);
  }
}

// --- Paths and rights ---

void TZODAVEServerSession::GetPath(std::string_view database_name, std::string& path) {
  if (IsMemoryDatabase(database_name)) {
    // The folder depends on the user name and the client process, so the same name leads to
    // different clients' own databases.
    path = Sessions().MemoryFolder(UserName(), UserProcess());
    return;
  }
  // The lookup fills path itself when it succeeds; a name it does not find for this user ends in
  // ZODAVE_REMOTENODB.
  if (!Sessions().Configuration().CheckForDatabase(UserName(), database_name, path)) {
    Sessions().Engine().RaiseError(ZODAVE_REMOTENODB, {.database_name = std::string(database_name)});
  }
}

uint32_t TZODAVEServerSession::GetRights(std::string_view database_name) {
  if (IsMemoryDatabase(database_name)) return kAllDatabaseRights;
  return Sessions().Configuration().GetDatabaseRights(UserName(), database_name);
}

void TZODAVEServerSession::CheckRight(TZODAVEDatabaseManager& database, uint8_t right) {
  const uint32_t mask = static_cast<uint32_t>(database.ServerRights());
  // right is a bit position: right 3 tests the value 8, so a mask of 10 passes and a mask of 7
  // raises the error. The range test comes first because right can be as high as 255, and shifting
  // a 32-bit value by 32 or more is undefined.
  if (right < kDatabaseRightCount && (mask & (1u << right)) != 0) return;
  Sessions().Engine().RaiseError(ZODAVE_REMOTENOTAUTH,
                                 {.user_name = UserName(), .database_name = database.Name()});
}

}  // namespace orvelle::db
