// TZODAVERemoteClient: the client end of a remote session (session_remote.h): one TCP connection to a database
// server, its life (connect, login, logout, reconnect, pings) and every request the session and its databases send.
//
// Making one: InstallRemoteClient (remote_installer.h) sets the engine's factory, so that a remote session makes
// its client when it first needs one; or a test makes it itself and hands it to the session:
//   TZODAVERemoteClient client(session);      // session.SetIsRemote(true); RemoteConnection().Address/Port set
//   session.SetRemoteCalls(&client);          // (borrowed: unset it, or free the session, before the client goes)
//   session.Connect(); session.Login();       // or client.Connect(), client.Login()
// The connection settings (Host, Address, Port, Service, TimeOut, Ping, PingInterval, Compression, Tracing,
// UserName, Password, MaxMessageSize), IsEncrypted and EncryptPassword are the session's, read at Connect and
// before each request; the events (OnLogin, OnTimeout, OnSend, OnReceive, OnTrace, OnReconnect,
// OnProcedureProgress) are the session's too.
//
// A request (remote_request.h) holds the session's request lock from its start to its end, callbacks included, so
// requests of several threads and the pings never interleave inside one exchange. A request that finds the
// connection dead reconnects first (asking OnReconnect); one that loses it on the way reconnects once and is sent
// again when that cannot apply it twice (resend_rule.h); otherwise it fails with 11276 (ZODAVE_REMOTECOMMLOST)
// saying that it may have been carried out.
//
// Errors: engine errors through the session's engine (11276, 11280, the server's codes with the server location
// as remote name); a silent abort (rtl::EAbort) where the user declined (no credentials, no reconnect).
// Threads: the pinging runs on a timer thread and a ping thread of the client, started by Login (when Ping is on)
// and joined by StopPing, Logout, Disconnect and the destructor. Connected, LoggedIn and Pinging are atomics, the
// rest belongs to the thread that uses the session or to whoever holds the request lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/remote/remote_request.h"
#include "db/engine/session/session_remote.h"
#include "db/lib/threads/critical_section.h"

namespace orvelle::db {

class TZODAVECipherData;
class TZODAVEFrameClient;
class TZODAVEPingThread;
class TZODAVERemoteAdminCalls;
class TZODAVERemoteDatabaseRequests;
class TZODAVESocketWrapper;
class TZODAVEThreadTimer;

// The version this client tells the server: 4.51 as a currency integer.
inline constexpr int64_t kClientEngineVersion = 45100;

class TZODAVERemoteClient final : public TZODAVESessionRemoteCalls {
 public:
  // REQUIRES: session outlives the client.
  explicit TZODAVERemoteClient(TZODAVESessionManager& session);
  // Stops pinging and disconnects (without a logout); never raises.
  ~TZODAVERemoteClient() override;

  // --- Connection life ---
  bool Connected() const override { return connected_.load(); }
  bool LoggedIn() const override { return logged_in_.load(); }
  // Nothing when connected. Opens the socket (no TCP no-delay), keys the traffic cipher with the MD5 digest of the
  // session's EncryptPassword and runs the connect exchange. Raises 11280 when the socket cannot be opened, the
  // server's code when it refuses (after Disconnect).
  void Connect() override;
  // Sends the credentials (asking OnLogin when user name or password is empty, and before each retry); three
  // rejections raise 11287 with the credentials cleared; no answer is a silent abort. Then pings when Ping is on.
  void Login() override;
  // Nothing when not logged in; else stops pinging, sends REQUEST_LOGOUT (no reply) and disconnects. Never raises.
  void Logout() noexcept override;
  // Closes the socket when connected (Connected false after it). Never raises.
  void Disconnect() noexcept;
  // Nothing when connected; else opens a new socket and runs the reconnect exchange, which resumes the server's
  // session (RemoteID and the unique id of the last connect). Raises 11280 or the server's code (after Disconnect).
  void Reconnect();
  // A silent abort when OnReconnect asked not to be asked again, or declines now; else Reconnect.
  void HandleReconnect();
  // Closes the socket only (Connected stays true), so that the next exchange meets a dead connection. For tests.
  void ChaosDisconnect();
  // TCP no-delay for the sockets opened from now on; off by default (the connection opens without it).
  void SetTcpNoDelay(bool on) { tcp_no_delay_ = on; }

  // --- What the server told at connect ---
  int64_t RemoteEngineVersion() const override { return remote_engine_version_; }
  int32_t RemoteEngineBuildNumber() const override { return remote_build_number_; }
  const std::string& RemoteUniqueID() const { return remote_unique_id_; }
  // Host when set, else Address: the server's name in error messages.
  std::string RemoteLocation() const;

  // --- Pinging ---
  void PingSettingsChanged() override;
  // Starts pinging when logged in and the session's Ping is on (one ping thread; a running one is re-armed with
  // the current PingInterval). REQUIRES: the caller does not hold the request lock.
  void StartPing();
  // Stops the timer and joins the ping thread. REQUIRES: the caller does not hold the request lock.
  void StopPing() noexcept;
  // A ping is under way; a ping thread runs.
  bool Pinging() const { return pinging_.load(); }
  bool PingThreadRunning() const;

  // --- Session requests (session_remote.h) ---
  TZODAVERemoteAdministration& Administration() override;
  void RemoveAllRemoteMemoryTables() override;
  void SetSessionParams() override;
  void AddPassword(std::string_view password) override;
  void DeletePassword(std::string_view password) override;
  void DeleteAllPasswords() override;
  TZODAVEDatabaseManager& OpenDatabase(std::string_view database_name, bool keep_shared_tables_open) override;
  void CloseDatabase(TZODAVEDatabaseManager& manager) noexcept override;
  bool CallRemoteProcedure(std::string_view procedure_name, const TZODAVEParamSet& in_params,
                           TZODAVEParamSet& out_params) override;
  TZODAVERemoteDatabaseCalls* DatabaseCalls() override;

  TZODAVESessionManager& Session() { return session_; }

 private:
  friend class TZODAVERemoteRequest;
  friend class TZODAVEPingThread;

  // Thrown inside an exchange when the connection is lost (after Disconnect); `reached_server` when the request
  // had completely gone out.
  struct LostConnection {
    bool reached_server = false;
    uint16_t code = 11276;  // What a second loss raises: 11276, or 15002 for a body that did not inflate.
  };

  // The connection is up and not closed by the server while idle; else Disconnect (when needed), HandleReconnect.
  void CheckForConnection();
  // The server closed the socket while no request ran (a look that reads 0 bytes), or the socket is gone.
  bool ConnectionClosedByPeer() const;
  // Hands the session's current settings to the frame client (before each request).
  void PrepareExchange();
  // Connects the frame client's progress and stall reports to the session's events (once, at construction).
  void InstallFrameHandlers();
  // Finishes (unless `resend`) and sends the request, or the side message; with progress and trace. False: not
  // all of it went out.
  bool SendMessage(uint16_t code, bool side, bool resend = false);
  // Receives the reply of the request sent, serving callbacks (remote_request.h). Throws LostConnection (after
  // Disconnect) when the connection fails; a time-out that OnTimeout does not sit out disconnects and aborts
  // silently.
  void ReceiveWithCallbacks(const TZODAVECallbackServer& serve);
  // Raises the reply's server error with its context (the result code is not 0).
  [[noreturn]] void RaiseReplyError();
  // The connect or reconnect exchange on the open socket (initializing: nothing enciphered).
  void RunConnectExchange();
  void RunReconnectExchange();
  // Opens the socket with the session's settings; false and disconnected when it fails.
  void OpenSocket(uint8_t trace_event);
  // Raises `code` with the server location (and user name when given).
  [[noreturn]] void RaiseRemote(uint16_t code, std::string_view user_name = {}, std::string_view message = {});
  // One ping under the request lock (the ping thread's body); ends early when `thread` is terminated.
  void SendPing(const TZODAVEPingThread& thread);
  // Writes a trace record of a connect, reconnect or disconnect (while Tracing is on).
  void TraceConnection(uint8_t event_type, uint32_t elapsed_ms);

  TZODAVESessionManager& session_;                       // The session (borrowed).
  TZODAVECriticalSection request_lock_;                  // Held for a whole exchange (re-entrant).
  std::unique_ptr<TZODAVESocketWrapper> socket_;         // The connection; null while disconnected.
  std::unique_ptr<TZODAVEFrameClient> frames_;           // The message exchange over socket_; null with it.
  std::unique_ptr<TZODAVECipherData> cipher_;            // Traffic key (MD5 of EncryptPassword), made at Connect.
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};
  std::atomic<bool> pinging_{false};
  bool reconnect_stop_asking_ = false;                   // OnReconnect asked not to be asked again.
  bool tcp_no_delay_ = false;                            // Open sockets with TCP no-delay.
  int64_t remote_engine_version_ = 0;                    // Currency integer (4.51 = 45100).
  int32_t remote_build_number_ = 0;
  std::string remote_unique_id_;                         // Sent back at reconnect (servers from 4.38).
  std::unique_ptr<TZODAVERemoteAdminCalls> admin_;       // The administration calls over this client.
  std::unique_ptr<TZODAVERemoteDatabaseRequests> databases_;  // The database calls over this client.
  bool sending_ping_ = false;                            // The ping thread sends (under the request lock).
  uint64_t request_generation_ = 0;                      // Requests begun so far (the last one owns the frame).
  uint16_t last_send_percent_ = 0;                       // Progress reported last (send, receive).
  uint16_t last_receive_percent_ = 0;
  std::unique_ptr<TZODAVEThreadTimer> ping_timer_;       // Fires every PingInterval seconds while pinging.
  std::unique_ptr<TZODAVEPingThread> ping_thread_;       // Sends the pings; null while not pinging.
};

}  // namespace orvelle::db
