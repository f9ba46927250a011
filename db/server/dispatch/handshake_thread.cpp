// The handshake both ports share: connect, reconnect, login, logout and the end of a connection.
#include "db/server/dispatch/handshake_thread.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_manager.h"
#include "db/server/sessions/session_table.h"

namespace orvelle::db {

namespace {

// Client versions from which a connect reply carries the build number, and connect and reconnect the unique id.
constexpr int64_t kBuildNumberVersion = 42300;
constexpr int64_t kUniqueIDVersion = 43800;
// The only major version served.
constexpr int64_t kServedMajorVersion = 4;
// Versions are integers scaled by 10000, and the division drops the remainder: 43800 / 10000 is 4
// and passes the test in ConnectRequest, while 39900 gives 3 and 50000 gives 5, and both are
// refused.
constexpr int64_t kVersionScale = 10000;
// The cipher's block.
constexpr int32_t kCipherBlock = 8;

}  // namespace

TZODAVEHandshakeThread::TZODAVEHandshakeThread(TZODAVEServerManager& manager, TZODAVESessionKind kind,
                                               IZODAVEWireHost& host, TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEBaseServerThread(host, socket_wrapper), manager_(manager), kind_(kind) {}

// The login period starts here, before any request is read, so a connection that never sends a
// connect runs out of time as well.
void TZODAVEHandshakeThread::Initialize() {
  TZODAVEBaseServerThread::Initialize();
  login_deadline_ms_ = LoginClockMs() + manager_.LoginTimeoutMs();
}

// DropSession does nothing when no handle is held, so this also serves a connection that was
// refused or has logged out. Clearing the deadline leaves DeadlineLeftMs with no limit until
// Initialize sets a new one.
void TZODAVEHandshakeThread::Reset() {
  TZODAVEBaseServerThread::Reset();
  DropSession(/*close_connection=*/true);
  login_deadline_ms_.reset();
}

// Zero or less means that the time is up: a deadline of 60000 read at clock 61500 gives -1500. No
// value means no limit, which is the state after a login.
std::optional<int64_t> TZODAVEHandshakeThread::DeadlineLeftMs() {
  if (!login_deadline_ms_) return std::nullopt;
  return *login_deadline_ms_ - LoginClockMs();
}

// Whole seconds only: a limit of 1500 ms reads as "1 s".
std::string TZODAVEHandshakeThread::DeadlineText() const {
  return "not logged in within " + std::to_string(manager_.LoginTimeoutMs() / 1000) + " s";
}

// A deadline that is already running is left as it is, so repeated connects on one connection
// cannot stretch the login period. Only a connection whose deadline was cleared by a login, or by
// resuming a logged-in session, gets a fresh one.
void TZODAVEHandshakeThread::SetLoggedIn(bool logged_in) {
  if (logged_in) {
    login_deadline_ms_.reset();
  } else if (!login_deadline_ms_) {
    login_deadline_ms_ = LoginClockMs() + manager_.LoginTimeoutMs();
  }
}

// A failure to disconnect is logged and goes no further, because the callers must carry on: Reset
// with ending the connection, connect and reconnect with the new session. The handle is cleared in
// either case, and only after the log entry, which takes its session from SessionHandle.
void TZODAVEHandshakeThread::DropSession(bool close_connection) {
  const uint32_t handle = SessionHandle();
  if (handle == 0) return;
  try {
    manager_.Sessions().DisconnectSession(kind_, handle, this, close_connection);
  } catch (const std::exception& error) {
    LogEvent(lcError, leDisconnect, "Internal error disconnecting session [" + std::string(error.what()) + "]");
  }
  SetSessionHandle(0);
}

std::string_view TZODAVEHandshakeThread::PortText(std::string_view main_text, std::string_view admin_text) const {
  return kind_ == TZODAVESessionKind::kMain ? main_text : admin_text;
}

bool TZODAVEHandshakeThread::EncryptionMissing(bool encrypted) const {
  if (encrypted) return false;
  return kind_ == TZODAVESessionKind::kAdmin || manager_.EncryptedOnly();
}

// True means that the request was dealt with here, even if it was refused, and the caller must
// stop dispatching. HandleReceive calls this before it looks for a session, which is why these
// codes work on a connection that has none.
bool TZODAVEHandshakeThread::HandleConnectionRequest(uint16_t request_code, bool in_callback) {
  switch (request_code) {
    case REQUEST_PING:
      return true;
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
      // A connect inside a callback wait would drop the session that the outer request is still
      // running in.
      if (in_callback) {
        SendInvalidRequest();
        return true;
      }
      try {
        const bool accepted = request_code == REQUEST_CONNECTPARAMS ? ConnectRequest() : ReconnectRequest();
        // The close waits for the send, so the client still receives the result code that tells it
        // why it was refused.
        if (!accepted) SetCloseAfterSend(true);
      } catch (const std::exception& error) {
        // Reached for example when the request is too short and an unpack raises. The session may
        // already have been dropped by then, so the connection is closed as after a refusal.
        SendException(error, {}, {});
        SetCloseAfterSend(true);
      }
      return true;
    case REQUEST_LOGOUT:
      if (in_callback) {
        SendInvalidRequest();
      } else {
        LogoutRequest();
      }
      return true;
    default:
      return false;
  }
}

void TZODAVEHandshakeThread::EmptyReply(uint16_t result_code) {
  ReplyHeader().ResultCode = result_code;
  BeginPack();
  EndPack();
}

// Log entries take their session from SessionHandle, so the requested handle is put in place just
// for the entry. With requested 7 and own 0 the handle goes 0, 7, 0. If 7 stayed, the end of the
// connection would disconnect a session that this connection was never given.
void TZODAVEHandshakeThread::Refuse(uint16_t result_code, TLogEventType event_type, std::string_view text,
                                    uint32_t requested_session) {
  const uint32_t own = SessionHandle();
  if (requested_session != 0) SetSessionHandle(requested_session);
  LogEvent(lcWarning, event_type, text);
  if (requested_session != 0) SetSessionHandle(own);
  EmptyReply(result_code);
}

// The length is tested in bytes once the text has been read: with a limit of 255, a text of 255
// bytes passes and one of 256 is refused. The caller returns false in turn, which makes
// HandleConnectionRequest close the connection after the reply.
bool TZODAVEHandshakeThread::UnpackBoundedText(std::string& text, size_t max_bytes) {
  UnpackString(text);
  if (text.size() <= max_bytes) return true;
  LogEvent(lcWarning, leNone, "Connection from " + ClientAddress() + " closed: a handshake text is too long");
  SendInvalidRequest();
  return false;
}

// The unique id and the user name are emptied because they belong to the session held before;
// otherwise entries for the new handshake would carry the old user. Both callers run DropSession
// first, so the old values are still set while the old session is disconnected.
void TZODAVEHandshakeThread::TakeClient(int64_t version, bool encrypted, std::string process, uint32_t thread) {
  SetClientVersion(version);
  SetClientEncrypted(encrypted);
  SetClientProcess(std::move(process));
  SetClientThread(thread);
  SetClientUniqueID({});
  SetLogUserName({});
}

// The parameters are unpacked in wire order, and the held session is dropped only when all of them
// have been read, so a malformed connect does not reach DropSession. False makes
// HandleConnectionRequest close the connection after the reply.
bool TZODAVEHandshakeThread::ConnectRequest() {
  const auto version = UnpackValue<int64_t>();
  const bool encrypted = UnpackValue<uint8_t>() != 0;
  std::string process;
  if (!UnpackBoundedText(process, kMaxProcessText)) return false;
  const auto thread = UnpackValue<uint32_t>();
  // Comes before the connection limit is checked, so the session this connection is giving up does
  // not count against its own new one.
  DropSession(/*close_connection=*/false);
  TakeClient(version, encrypted, std::move(process), thread);

  const bool main = kind_ == TZODAVESessionKind::kMain;
  TZODAVEServerSessions& sessions = manager_.Sessions();
  if (version / kVersionScale != kServedMajorVersion) {
    Refuse(ZODAVE_REMOTEVERSION, leVersionMismatch,
           PortText("Connection rejected, incorrect client version",
                    "Admin connection rejected, incorrect client version"));
    return false;
  }
  if (EncryptionMissing(encrypted)) {
    Refuse(ZODAVE_REMOTEENCRYPTREQ, leEncryptionMismatch,
           PortText("Connection rejected, encrypted connection required",
                    "Admin connection rejected, encrypted connection required"));
    return false;
  }
  // The administration port skips this limit, so an administrator can still connect when the main
  // port is full.
  if (main && !sessions.CheckMaxConnections()) {
    Refuse(ZODAVE_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached");
    return false;
  }
  if (!manager_.ServerConfiguration().CheckIPAddress(ClientAddress())) {
    Refuse(ZODAVE_REMOTEADDRESSBLOCK, leAddressBlock,
           PortText("Connection rejected, address is blocked", "Admin connection rejected, address is blocked"));
    return false;
  }
  TZODAVEBaseSession* session = sessions.ConnectSession(kind_, *this);
  if (session == nullptr) {  // Another connect took the last place meanwhile.
    Refuse(ZODAVE_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached");
    return false;
  }
  // Releases the session on every way out, also when packing the reply throws.
  TZODAVESessionUnlocker unlock(sessions, session);
  SetLoggedIn(false);
  SetClientUniqueID(session->UserUniqueID());
  ReplyHeader().ResultCode = 0;
  BeginPack();
  // Clients read these fields by position, so order and version tests must stay as they are. A
  // 42200 client gets handle, server version and edition; a 43000 client gets the build before the
  // edition; a 43800 client also gets the unique id at the end.
  PackValue<int32_t>(session->Handle());
  PackValue<int64_t>(kServerVersion);
  if (version >= kBuildNumberVersion) PackValue<int32_t>(kServerBuild);
  PackString(kEditionText);
  if (version >= kUniqueIDVersion) PackString(session->UserUniqueID());
  EndPack();
  LogEvent(lcInformation, leConnect, PortText("Connection accepted", "Admin connection accepted"));
  return true;
}

// From DropSession onwards a refusal leaves the connection without any session, as the old one is
// gone and the requested one is not bound. Clients below 43800 send no unique id, and theirs stays
// empty through the whole call.
bool TZODAVEHandshakeThread::ReconnectRequest() {
  const auto version = UnpackValue<int64_t>();
  const auto requested = UnpackValue<uint32_t>();
  const bool encrypted = UnpackValue<uint8_t>() != 0;
  std::string process;
  if (!UnpackBoundedText(process, kMaxProcessText)) return false;
  const auto thread = UnpackValue<uint32_t>();
  std::string unique_id;
  if (version >= kUniqueIDVersion && !UnpackBoundedText(unique_id, kMaxUniqueID)) return false;
  DropSession(/*close_connection=*/false);
  TakeClient(version, encrypted, std::move(process), thread);

  TZODAVEServerSessions& sessions = manager_.Sessions();
  if (EncryptionMissing(encrypted)) {
    Refuse(ZODAVE_REMOTEENCRYPTREQ, leEncryptionMismatch,
           PortText("Re-connection rejected, encrypted connection required",
                    "Admin re-connection rejected, encrypted connection required"),
           requested);
    return false;
  }
  if (kind_ == TZODAVESessionKind::kMain && !sessions.CheckMaxConnections()) {
    Refuse(ZODAVE_REMOTEMAXCONNECT, leMaxConnect, "Re-connection rejected, max connections reached", requested);
    return false;
  }
  if (!manager_.ServerConfiguration().CheckIPAddress(ClientAddress())) {
    Refuse(ZODAVE_REMOTEADDRESSBLOCK, leAddressBlock,
           PortText("Re-connection rejected, address is blocked", "Admin re-connection rejected, address is blocked"),
           requested);
    return false;
  }
  // The identifier is this thread's before the session resumed here is bound to it: from then on another thread (a
  // disconnect from the administration port) may log through this one, and reads it. A refusal binds nothing and
  // logs without it, as before the request.
  SetClientUniqueID(unique_id);
  std::string user;
  TZODAVEReconnectResult result = TZODAVEReconnectResult::kNoSession;
  try {
    result = sessions.ReconnectSession(kind_, *this, requested, unique_id, &user);
  } catch (...) {
    // An exception takes the identifier back just as a refusal does, then travels on to
    // HandleConnectionRequest, which answers it and closes the connection.
    SetClientUniqueID({});
    throw;
  }
  if (result != TZODAVEReconnectResult::kResumed) SetClientUniqueID({});
  switch (result) {
    case TZODAVEReconnectResult::kNoSession:
      Refuse(ZODAVE_REMOTECONNECT, leNoSession,
             PortText("Re-connection rejected, session not found", "Admin re-connection rejected, session not found"),
             requested);
      return false;
    case TZODAVEReconnectResult::kUserMaxConnections:
      // ReconnectSession has filled in the session's user, so this entry can name whose limit was
      // reached; in the case above no user is logged.
      SetLogUserName(user);
      Refuse(ZODAVE_REMOTEMAXCONNECT, leMaxConnect,
             PortText("Re-connection rejected, max user connections reached",
                      "Admin re-connection rejected, max user connections reached"),
             requested);
      return false;
    case TZODAVEReconnectResult::kResumed:
      break;
  }
  SetLogUserName(user);
  // An empty user means that the resumed session had never logged in: the running deadline stays
  // and a login is still needed. With a user, the deadline is cleared and no new login is asked
  // for.
  SetLoggedIn(!user.empty());
  EmptyReply(0);
  LogEvent(lcInformation, leReconnect, PortText("Re-connection accepted", "Admin re-connection accepted"));
  return true;
}

// After deciphering, the block holds a length byte and the user name, then a length byte and the
// password; what follows is ignored padding. "ann" and "pw" take 1 + 3 + 1 + 2 = 7 bytes, so the
// block is 8 long: pos runs 0, 1, 4, 5, 7.
bool TZODAVEHandshakeThread::UnpackCredentials(std::string& user_name, std::string& password) {
  int32_t size = 0;
  int32_t received = 0;
  std::vector<uint8_t> block(static_cast<size_t>(kMaxCredentialsBlock));
  try {
    size = UnpackValue<int32_t>();
    received = Unpack(block.data(), block.size());
  } catch (const EZODAVEEngineError&) {
    return false;  // Missing, or longer than any credentials block.
  }
  // All tests come before Decrypt, which gets whole cipher blocks only: sizes 0, 12 and 520 fail,
  // 8 and 512 pass. The announced size must also equal the bytes received, or the tail would be
  // zeros from the buffer.
  if (size <= 0 || size > kMaxCredentialsBlock || size % kCipherBlock != 0 || received != size) return false;
  block.resize(static_cast<size_t>(size));
  Host().Engine().Decrypt(ConnectionCipher(), block.data(), static_cast<uint32_t>(size));
  size_t pos = 0;
  for (std::string* text : {&user_name, &password}) {
    // A first text that fills the block leaves no length byte for the second: in 8 bytes, length 7
    // moves pos to 8 and the next round fails here. The user name is already set by then, and
    // LoginRequest logs it. As pos never exceeds the size, the subtraction below cannot wrap.
    if (pos >= block.size()) return false;
    const size_t length = block[pos++];
    if (length > block.size() - pos) return false;
    text->assign(reinterpret_cast<const char*>(block.data() + pos), length);
    pos += length;
  }
  return true;
}

void TZODAVEHandshakeThread::LoginRequest(TZODAVEBaseSession& session) {
  std::string user_name, password;
  // A malformed block is not answered at once. The result is kept until DenyLogins and the
  // throttle have had their say, so it is refused and counted exactly like a wrong password.
  const bool well_formed = UnpackCredentials(user_name, password);
  SetLogUserName(user_name);
  TZODAVEServerConfiguration& configuration = manager_.ServerConfiguration();
  const bool main = kind_ == TZODAVESessionKind::kMain;
  if (main && configuration.DenyLogins()) {
    LogEvent(lcWarning, leLoginDenied, "Login denied");
    return EmptyReply(ZODAVE_REMOTENOLOGIN);
  }
  TZODAVELoginThrottle& throttle = manager_.LoginThrottle();
  bool first_refusal = false;
  // Same result code as a wrong password, so the client cannot tell the two apart; the difference
  // shows only in the log.
  if (throttle.Refuses(ClientAddress(), first_refusal)) {
    if (first_refusal) LogEvent(lcWarning, leInvalidLogin, "Login throttled");
    return EmptyReply(ZODAVE_REMOTEINVLOGIN);
  }
  // LoginUser is not called for a malformed block, whose texts may be empty or incomplete.
  if (!well_formed || !configuration.LoginUser(user_name, password)) {
    throttle.Failed(ClientAddress());
    LogEvent(lcWarning, leInvalidLogin, PortText("Invalid login", "Invalid admin login"));
    return EmptyReply(ZODAVE_REMOTEINVLOGIN);
  }
  // The password was right at this point, so the throttle does not count this refusal.
  if (!main && !configuration.CheckForAdministrator(user_name)) {
    LogEvent(lcWarning, leInvalidLogin, "Invalid admin login");
    return EmptyReply(ZODAVE_REMOTENOTADMIN);
  }
  if (!manager_.Sessions().LoginSession(session, user_name)) {
    SetLoggedIn(false);  // A second login released the old user first.
    LogEvent(lcWarning, leMaxConnect,
             PortText("Connection rejected, max user connections reached",
                      "Admin connection rejected, max user connections reached"));
    return EmptyReply(ZODAVE_REMOTEMAXCONNECT);
  }
  SetLoggedIn(true);
  LogEvent(lcInformation, leLogin, PortText("Login", "Admin login"));
  EmptyReply(0);
}

// RemoveSession ends the session for good, whereas DropSession would leave a logged-in one to be
// resumed. Clearing the handle keeps the later Reset from disconnecting a session that no longer
// exists.
void TZODAVEHandshakeThread::LogoutRequest() {
  const uint32_t handle = SessionHandle();
  if (handle != 0) manager_.Sessions().RemoveSession(kind_, handle, this);
  SetSessionHandle(0);
  SetLogUserName({});
  CloseConnection();  // No reply: the connection ends with the logout, with or without a session.
}

}  // namespace orvelle::db
