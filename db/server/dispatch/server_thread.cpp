// The main port's worker: dispatch and session requests.
#include "db/server/dispatch/server_thread.h"

#include <exception>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_manager.h"
#include "db/server/requests/cursor_requests.h"
#include "db/server/requests/database_requests.h"
#include "db/server/requests/statement_requests.h"
#include "db/server/requests/request_context.h"
#include "db/server/requests/table_requests.h"
#include "db/server/sessions/session_table.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr auto kMain = TZODAVESessionKind::kMain;
// The callback type of a record filter.
constexpr uint16_t kCallbackFilter = 1;
// The request that changes the session user's own password (it has no constant of its own).
constexpr uint16_t kRequestModifyUserPassword = 840;

// The requests served inside every callback wait.
bool ServedInAnyCallbackWait(uint16_t code) {
  switch (code) {
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS:
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      return true;
    default:
      return false;
  }
}

bool IsSessionRequest(uint16_t code) {
  switch (code) {
    case REQUEST_SESSIONPARAMS:
    case REQUEST_DELALLMEMTABLES:
    case kRequestModifyUserPassword:
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES:
    case REQUEST_GETDBUSER:
      return true;
    default:
      return ServedInAnyCallbackWait(code);
  }
}

}  // namespace

// While a filter callback waits, the client may also read blobs, which it can need to judge the
// record. So REQUEST_OPENBLOB is served with type 1 and refused with type 2, while
// REQUEST_GETDATETIME is served with both.
bool ServedInCallbackWait(uint16_t request_code, uint16_t callback_type) {
  if (ServedInAnyCallbackWait(request_code)) return true;
  if (callback_type != kCallbackFilter) return false;
  switch (request_code) {
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_GETBLOBSIZE:
      return true;
    default:
      return false;
  }
}

TZODAVEServerThread::TZODAVEServerThread(TZODAVEServerManager& manager, IZODAVEWireHost& host,
                                         TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEHandshakeThread(manager, TZODAVESessionKind::kMain, host, socket_wrapper) {}

// The thread must have ended before this class is torn down, since it calls the virtual methods
// overridden here; a wait in a base destructor would come too late.
TZODAVEServerThread::~TZODAVEServerThread() { TerminateAndWait(); }

// --- Dispatch ---

void TZODAVEServerThread::HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type) {
  if (HandleConnectionRequest(request_code, in_callback)) return;
  TZODAVEServerSessions& sessions = Manager().Sessions();
  // A busy session's 10243 leaves here: the receive loop logs it and closes the connection.
  TZODAVEBaseSession* base = sessions.AcquireSession(kMain, SessionHandle(), /*lock=*/!in_callback, this);
  if (base == nullptr) return SendInvalidRequest();
  // Null in a callback wait: the lock belongs to the outer request, and releasing it here would
  // open the session to others in the middle of that request.
  TZODAVESessionUnlocker unlock(sessions, in_callback ? nullptr : base);
  // The cast holds because only sessions of the main port's kind were asked for.
  auto& session = static_cast<TZODAVEServerSession&>(*base);
  if (in_callback && !ServedInCallbackWait(request_code, callback_type)) return SendInvalidRequest();
  try {
    if (!in_callback && request_code == REQUEST_LOGIN) return LoginRequest(session);
    // Skipped inside a callback wait, as the outer request has passed this test already.
    if (!in_callback && !CheckLoggedIn(session.UserName())) return;
    if (IsDatabaseRequest(request_code)) return DatabaseRequest(request_code, session);
    if (IsStatementRequest(request_code)) return StatementRequest(request_code, session);
    if (IsTableRequest(request_code)) return ServeFamily(ServeTableRequest, request_code, session);
    if (IsCursorRequest(request_code)) return CursorRequest(request_code, session);
    if (!IsSessionRequest(request_code)) return SendInvalidRequest();
    SessionRequest(request_code, session);
  } catch (const std::exception& error) {
    // Errors of the request itself become its reply, with the session's user attached; those of
    // AcquireSession are raised outside this try and take the other way.
    SendException(error, session.UserName(), {});
  }
}

// The reply is opened before serve runs, so the family writes its results straight into it through
// ctx, which lives for this one call. If serve throws, EndPack is skipped and HandleReceive
// answers with the exception instead.
void TZODAVEServerThread::ServeFamily(void (*serve)(uint16_t, TZODAVERequestContext&), uint16_t request_code,
                                      TZODAVEServerSession& session) {
  ReplyHeader().ResultCode = 0;
  BeginPack();
  TZODAVERequestContext ctx{.in = RequestReader(),
                            .out = ReplyWriter(),
                            .session = session,
                            .engine = Host().Engine(),
                            .client_version = ClientVersion(),
                            .max_message_size = Host().MaxMessageSize()};
  serve(request_code, ctx);
  EndPack();
}

// --- Session requests ---

void TZODAVEServerThread::SessionRequest(uint16_t request_code, TZODAVEServerSession& session) {
  TZODAVESessionManager& engine_session = session.SessionManager();
  TZODAVEServerConfiguration& configuration = Manager().ServerConfiguration();
  TZODAVEEngineManager& engine = Host().Engine();
  const std::string user = session.UserName();
  ReplyHeader().ResultCode = 0;
  switch (request_code) {
    case REQUEST_SESSIONPARAMS: {
      // All six values are read, in wire order, before the first is applied: a request that is too
      // short raises and leaves the session's settings as they were.
      const bool force_buffer_flush = UnpackValue<uint8_t>() != 0;
      const bool strict_change_detection = UnpackValue<uint8_t>() != 0;
      const auto lock_retries = UnpackValue<uint8_t>();
      const auto lock_wait = UnpackValue<uint16_t>();
      const auto lock_protocol = UnpackValue<uint8_t>();
      const auto progress = UnpackValue<uint16_t>();
      engine_session.SetForceBufferFlush(force_buffer_flush);
      engine_session.SetStrictChangeDetection(strict_change_detection);
      engine_session.SetLockRetries(lock_retries);
      engine_session.SetLockWait(lock_wait);
      engine_session.SetLockProtocol(lock_protocol);
      engine_session.SetProgress(progress);
      break;
    }
    case REQUEST_DELALLMEMTABLES: {
      std::string computer;
      UnpackString(computer);
      if (computer.empty()) return SendInvalidRequest();
      // The user comes from the session and not from the request, so a client reaches only the
      // tables under its own name.
      Manager().Sessions().DeleteMemoryTables(user, computer);
      break;
    }
    case REQUEST_ADDPASSWORD: {
      std::string password;
      UnpackString(password);
      engine_session.AddPassword(password);
      break;
    }
    case REQUEST_DELPASSWORD: {
      std::string password;
      UnpackString(password);
      engine_session.DeletePassword(password);
      break;
    }
    case REQUEST_DELALLPASSWORDS:
      engine_session.DeleteAllPasswords();
      break;
    case kRequestModifyUserPassword: {
      std::string name, password;
      UnpackString(name);
      UnpackString(password);
      // Users can change only their own password: for another name ModifyUserPassword is not even
      // called. Both failures raise the same error.
      if (!rtl::SameText(name, user) || !configuration.ModifyUserPassword(name, password)) {
        engine.RaiseError(ZODAVE_REMOTENOUSER, {.user_name = name});
      }
      break;
    }
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES: {
      // The names are gathered first because their number precedes them in the reply: three names
      // give the count 3 and three texts, an empty list just the count 0.
      rtl::StringList names;
      if (request_code == REQUEST_GETDBNAMES) {
        configuration.GetDatabaseList(user, /*check_admin=*/true, names);
      } else {
        configuration.GetProcedureList(user, /*check_admin=*/true, names);
      }
      const std::vector<std::string> list = names.ToVector();
      BeginPack();
      PackValue<int32_t>(static_cast<int32_t>(list.size()));
      for (const std::string& name : list) PackString(name);
      return EndPack();
    }
    case REQUEST_GETDBUSER: {
      std::string database_name, name;
      UnpackString(database_name);
      UnpackString(name);
      // Users may ask only about themselves. This is tested before the database is looked up, so a
      // request for someone else gets the same error whether or not the database exists.
      if (!rtl::SameText(name, user)) engine.RaiseError(ZODAVE_REMOTENODBUSER, {.user_name = name});
      TZODAVEServerDatabase database;
      if (!configuration.GetDatabase(database_name, database)) {
        engine.RaiseError(ZODAVE_REMOTENODB, {.database_name = database_name});
      }
      uint32_t rights = 0;
      if (!configuration.GetDatabaseUser(database_name, name, rights)) {
        engine.RaiseError(ZODAVE_REMOTENODBUSER, {.user_name = name, .database_name = database_name});
      }
      BeginPack();
      // The rights travel as a signed value with the same 32 bits: 0x80000000 is sent as
      // -2147483648, and the client must read it back as unsigned.
      PackValue<int32_t>(static_cast<int32_t>(rights));
      return EndPack();
    }
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
      BeginPack();
      PackString(request_code == REQUEST_GETSERVERNAME ? Manager().Name() : Manager().Description());
      return EndPack();
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      BeginPack();
      PackDouble(request_code == REQUEST_GETDATETIME ? rtl::Now() : Manager().GetUTCDateTime());
      return EndPack();
    default:
      // Every code that IsSessionRequest lets through has a case above, so this answers only a
      // code that was added there without one.
      return SendInvalidRequest();
  }
  BeginPack();
  EndPack();
}

}  // namespace orvelle::db
