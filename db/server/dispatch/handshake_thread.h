// TZODAVEHandshakeThread: what the workers of both ports share: the handshake that binds a connection to a session
// of the port's kind (db/server/sessions) and the end of the connection.
//
//   0 connect     client version, encrypted flag, process text, client thread. Refused, each with an empty reply,
//                 a warning entry and the connection closed after the reply, in this order: a client version
//                 whose whole part is not 4 (11286); no encryption where the port requires it (11277: the main
//                 port with EncryptedOnly, the administration port always); MaxConnections connected main-port
//                 sessions (11282; main port only); a blocked address (11283). Accepted: a new session, the reply
//                 (session handle, server version 4.51, build 1 for clients from 4.23, the edition text, the
//                 unique id for clients from 4.38).
//   10 reconnect  client version (not compared), session handle, encrypted flag, process text, client thread, the
//                 unique id (clients from 4.38). Refused as connect (encryption, MaxConnections on the main port,
//                 address), then 11280 when no session of the port's kind has that handle and unique id, 11282
//                 when its user has no connection left; the entries name the requested session.
//   20 login      the credentials block; refusals keep the connection. Refused in this order: DenyLogins (11281,
//                 main port only); the address throttled (11287, the password unchecked, "Login throttled" logged
//                 once per lock; the server's login throttle); a wrong user or password, or a credentials block
//                 that breaks its bounds (11287, counted by the throttle); not an administrator (11289,
//                 administration port); the user's maximum connections (11282).
//   30 logout     the session removed, the connection closed, nothing sent.
// Handshake texts are bounded: the process text at most 255 bytes, the unique id at most 38 (else 11308 and the
// connection closed). A credentials block is a multiple of 8 of at most 512 bytes, enciphered with the connection's
// key whether or not the traffic is; one that breaks this, or whose texts run past it, is an invalid login (11287).
//
// A second connect or reconnect on a connection that holds a session disconnects that session first, as if its
// connection had ended (the connection itself stays). The end of the connection (Reset) disconnects the session:
// a logged-in one stays as a dead session.
//
// Time to log in: a connection that has not logged in (by a login, or by resuming a logged-in session) within the
// server's LoginTimeoutMs of being accepted is closed with a warning, with or without a session; requests (pings
// too) do not extend it. A connect that follows a logged-in session on the same connection starts a new period.
//
// Thread safety: as its base; one thread per connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/server/sessions/server_session.h"
#include "db/server/wire/base_server_thread.h"

namespace orvelle::db {

class TZODAVEServerManager;

class TZODAVEHandshakeThread : public TZODAVEBaseServerThread {
 public:
  // The edition text a connect reply carries (clients read and ignore it).
  static constexpr std::string_view kEditionText = "ZUVADERAVUDARUD";
  // The server's build number in connect replies to clients from 4.23.
  static constexpr int32_t kServerBuild = 1;
  // The longest process text and unique id of a handshake, and the largest credentials block.
  static constexpr size_t kMaxProcessText = 255;
  static constexpr size_t kMaxUniqueID = 38;
  static constexpr int32_t kMaxCredentialsBlock = 512;

  // All borrowed; they outlive the worker. Not started.
  TZODAVEHandshakeThread(TZODAVEServerManager& manager, TZODAVESessionKind kind, IZODAVEWireHost& host,
                         TZODAVEServerSocketWrapper* socket_wrapper);

 protected:
  void Initialize() override;
  void Reset() override;
  std::optional<int64_t> DeadlineLeftMs() override;
  std::string DeadlineText() const override;
  TZODAVEServerManager& Manager() noexcept { return manager_; }
  TZODAVESessionKind Kind() const noexcept { return kind_; }

  // Serves 0, 1, 10 and 30 (inside a callback wait 0, 10 and 30 get 11308); false for any other code.
  bool HandleConnectionRequest(uint16_t request_code, bool in_callback);
  // The login of the connection's session (locked by the caller).
  void LoginRequest(TZODAVEBaseSession& session);
  // An empty reply with this result code.
  void EmptyReply(uint16_t result_code);

 private:
  bool ConnectRequest();
  bool ReconnectRequest();
  void LogoutRequest();
  // A refused handshake step: warning entry (with the requested session for re-connections) and empty reply.
  void Refuse(uint16_t result_code, TLogEventType event_type, std::string_view text, uint32_t requested_session = 0);
  // The port's text: the main port's, or the administration port's.
  std::string_view PortText(std::string_view main_text, std::string_view admin_text) const;
  // Reads a handshake text of at most max_bytes; false (11308 answered) when it is longer.
  bool UnpackBoundedText(std::string& text, size_t max_bytes);
  // Reads and deciphers the credentials block; false when it breaks the bounds.
  bool UnpackCredentials(std::string& user_name, std::string& password);
  // Takes the client's description of itself from a connect or reconnect.
  void TakeClient(int64_t version, bool encrypted, std::string process, uint32_t thread);
  // The encryption this port requires of a client that offers `encrypted`.
  bool EncryptionMissing(bool encrypted) const;
  // Disconnects the session this connection holds, as the end of the connection does; the connection itself is
  // closed only when asked.
  void DropSession(bool close_connection);
  // The connection now holds a logged-in session (no time limit), or one that is not (a limit from now, unless
  // one runs already).
  void SetLoggedIn(bool logged_in);

  TZODAVEServerManager& manager_;  // The server (borrowed).
  const TZODAVESessionKind kind_;  // The port's sessions.
  std::optional<int64_t> login_deadline_ms_;  // When the connection must be logged in (LoginClockMs); none: it is.
};

}  // namespace orvelle::db
