// TZODAVESocketWrapper: one TCP socket over IPv4, the transport of the engine's client/server mode.
//
// A wrapper owns at most one operating-system socket and moves bytes; the messages that travel over it belong to
// its users. Life cycle:
//   no socket (-1, not connected) -> Open: seConnecting -> connected (seConnect) -> CloseSocket (seDisconnect) -> no
//   socket; or no socket -> Listen (seListen) -> listening (Connected() is true) -> CloseSocket -> no socket.
//   A wrapper built over an accepted socket starts connected. A failed Open or Listen ends without a socket, and a
//   send or receive failure closes the socket before it is reported.
//
// Locks: the wrapper's lock (re-entrant) serialises SendBuffer, ReceiveBuffer, CloseSocket and the address queries,
// so a receive that blocks delays a send on the same wrapper, and CloseSocket inside a failing send works. Open,
// Listen, Connect, Accept, WaitForData and the wait of ReceiveWithin take no lock. Socket(), Connected() and LastErrorCode() may be read by any
// thread at any time.
//
// Closing while another thread waits: CloseSocket first shuts the socket down (outside the wrapper's lock, which a
// blocked receive holds), which ends a receive, an accept or a wait for data on the same socket at once; the
// descriptor itself is closed only after every such call has left it, so a closed number that the system hands out
// again is never used by a late caller.
//
// Errors: EZODAVESocketException with the fixed messages of the operations below, or "Socket error: <text>
// (<number>), on API '<api>'" (socket_errors.h). The failures of connect, bind, listen, close, getpeername and
// getsockopt also hand their number to the engine (SetSocketErrorNumber), so the next engine error reports it.
//
// Events run in the thread that performs the operation. Set the handlers before the wrapper is used by several
// threads.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/critical_section.h"

namespace orvelle::db {

enum class TZODAVESocketEvent : uint8_t { seConnecting, seConnect, seDisconnect, seListen, seAccept };
enum class TZODAVESocketError : uint8_t { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept };

class TZODAVESocketWrapper;

// Handlers receive the object that fires (sender) and the wrapper concerned.
using TZODAVESocketEventEvent =
    std::function<void(TZODAVEBaseObject* sender, TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent event)>;
// A handler may set error_code to 0 to turn the failure into a result of -1 instead of an exception.
using TZODAVESocketErrorEvent = std::function<void(TZODAVEBaseObject* sender, TZODAVESocketWrapper* socket_wrapper,
                                                   TZODAVESocketError error, int32_t& error_code)>;
using TZODAVESocketNotifyEvent = std::function<void(TZODAVEBaseObject* sender, TZODAVESocketWrapper* socket)>;

// The descriptor value of "no socket".
inline constexpr int kInvalidSocket = -1;
// ReceiveWithin's result when no byte arrived within the time-out.
inline constexpr int32_t kReceiveTimedOut = -2;
// Pending connections a listening socket keeps. Linux drops attempts beyond it, and a dropped attempt costs the
// client seconds of retries, so it is generous (the kernel caps it at net.core.somaxconn).
inline constexpr int kListenBacklog = 4096;

class TZODAVESocketWrapper : public TZODAVEHandleObject {
 public:
  // Takes ownership of socket (kInvalidSocket for none); a wrapper with a socket starts connected.
  explicit TZODAVESocketWrapper(int socket);
  // Clears OnSocketEvent, then closes the socket when there is one (a failure of the close is not reported).
  ~TZODAVESocketWrapper() override;

  // Enter / leave the wrapper's lock (re-entrant).
  void Lock() { section_.Enter(); }
  void Unlock() { section_.Leave(); }

  // Connects as a client to name (looked up), else to the dotted address; to the port of service when it is not
  // empty, else to port. Waits at most timeout_ms for the connection (negative: no limit). Raises "Socket already
  // open" when the wrapper has a socket, "Cannot create new socket", "No socket address specified" when name and
  // address are empty, or the socket error of Connect; on a failure the wrapper is left without a socket.
  void Open(std::string_view name, std::string_view address, std::string_view service, uint16_t port,
            int32_t timeout_ms, bool no_delay);
  // Binds to the address (name or dotted address, else every local address) and port as Open chooses them, and
  // listens. Raises "Cannot listen on an open socket" when the wrapper has a socket, "Cannot create new socket",
  // or the socket error of bind or listen; on a failure the wrapper is left without a socket.
  virtual void Listen(std::string_view name, std::string_view address, std::string_view service, uint16_t port,
                      bool no_delay);
  // Waits for and accepts one connection on the listening socket: the new socket (owned by the caller), or -1 when
  // there is no listening socket, it was shut down, or the accept failed. Thread-safe against CloseSocket.
  virtual int Accept();
  // Connects the socket made by Open to Addr(): fires seConnecting, switches TCP no-delay on when asked, and waits
  // at most timeout_ms (negative: no limit). Raises on API "connect" with the socket's pending error, with 10060
  // when the time runs out, and with 10049 when the address is 0.0.0.0 (an unresolved name; Linux would otherwise
  // connect to this machine). Then Connected() is true and seConnect fires.
  // REQUIRES: the wrapper has a socket that is not connected.
  virtual void Connect(int32_t timeout_ms, bool no_delay);
  // Under the wrapper's lock, when there is a socket: fires seDisconnect, closes the socket (also when the handler
  // raised), resets the address; then Socket() is -1 and Connected() false. Raises on API "closesocket" when the
  // system reports a failure of the close (the socket is gone all the same). Thread-safe; see the header comment.
  virtual void CloseSocket();
  void Close() { CloseSocket(); }

  // One send of up to count bytes: the number sent, 0 when not connected. On a failure: LastErrorCode(), the error
  // event (eeSend), CloseSocket, then the socket error on API "send" unless the handler set the code to 0, in which
  // case -1. Never raises SIGPIPE. With a send time-out (SetSendTimeout), a send that cannot move a byte within it
  // is such a failure with the time-out's number (10060). REQUIRES: count >= 0.
  int32_t SendBuffer(const void* buffer, int32_t count);
  // The longest one SendBuffer waits for room to move a byte, in milliseconds; negative (the default): no limit.
  // Measured on the monotonic clock; a signal does not restart the wait. Thread-safe.
  int32_t SendTimeout() const noexcept { return send_timeout_ms_.load(); }
  void SetSendTimeout(int32_t milliseconds) noexcept { send_timeout_ms_.store(milliseconds); }
  // One receive of up to count bytes: the number received, 0 when not connected or the peer closed (or the socket
  // was shut down). Waits without limit for the first byte. Failures as SendBuffer, with eeReceive and API "recv".
  // REQUIRES: count >= 0.
  int32_t ReceiveBuffer(void* buffer, int32_t count);
  // One receive of up to count bytes that waits at most timeout_ms for the first byte (0: takes only what has
  // arrived; negative: no limit), on the monotonic clock; a signal does not restart the wait. The number received;
  // 0 when not connected or the peer closed (or the socket was shut down); kReceiveTimedOut when no byte came in
  // time, which leaves the socket open. Failures as ReceiveBuffer. Like WaitForData it holds no lock while it waits,
  // so CloseSocket from another thread ends it at once. The time-out is the socket's own (SO_RCVTIMEO), set only
  // when it differs from the one the socket holds: a receive costs one system call, not a wait and a read.
  // REQUIRES: count >= 0; the socket blocks (every socket the wrapper makes or accepts does).
  int32_t ReceiveWithin(void* buffer, int32_t count, int32_t timeout_ms);
  // Whether the socket becomes readable (data, end of stream or an error to read) within timeout_ms (0: only looks;
  // negative: no limit). No lock, no error: false also when there is no socket or the wait fails.
  bool WaitForData(int32_t timeout_ms);

  // The first IPv4 address of the host name; 0.0.0.0 when it does not resolve. Thread-safe.
  static in_addr LookupName(std::string_view name);
  // The TCP port of a service name in host byte order; 0 when the service is unknown. Thread-safe.
  static uint16_t LookupService(std::string_view service);

  // The local end: dotted address ("" without a socket or when the query fails), this machine's host name, the
  // port (-1 without a socket or when the query fails).
  std::string LocalAddress();
  std::string LocalHost();
  int32_t LocalPort();
  // The peer, when connected: dotted address, host name by reverse look-up ("" when it does not resolve), port.
  // Not connected: "" and 0. A failing peer query raises on API "getpeername".
  std::string RemoteAddress();
  std::string RemoteHost();
  int32_t RemotePort();

  int Socket() const noexcept { return socket_.load(); }
  bool Connected() const noexcept { return connected_.load(); }
  // The address of the last connect or listen (family AF_INET, port and address in network byte order); family
  // AF_INET with port and address 0 after a reset.
  sockaddr_in Addr();
  // The socket error number of the last failure taken (socket_errors.h), 0 before any.
  int32_t LastErrorCode() const noexcept { return last_error_code_.load(); }
  // TCP no-delay was switched on for the current socket.
  bool NoDelaySet() const noexcept { return no_delay_set_.load(); }
  // Switches TCP no-delay on for the socket (raises on API "setsockopt").
  void SetNoDelay();

  const TZODAVESocketEventEvent& OnSocketEvent() const noexcept { return on_socket_event_; }
  void SetOnSocketEvent(TZODAVESocketEventEvent handler) { on_socket_event_ = std::move(handler); }
  const TZODAVESocketErrorEvent& OnErrorEvent() const noexcept { return on_error_event_; }
  void SetOnErrorEvent(TZODAVESocketErrorEvent handler) { on_error_event_ = std::move(handler); }

  // Call OnSocketEvent / OnErrorEvent with this wrapper as sender, when assigned.
  virtual void DoSocketEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent socket_event);
  virtual void DoErrorEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketError error, int32_t& error_code);

 protected:
  // Wakes every call blocked on the socket (receive, accept, waits) without closing it. Thread-safe, no lock.
  void ShutdownSocket() noexcept;

 private:
  // Counts a caller that uses the descriptor outside the wrapper's lock; the close waits until none is left.
  class DescriptorUse;

  // Makes a new TCP socket the wrapper's own (raises "Cannot create new socket").
  void CreateSocket();
  // Fills Addr() from the arguments of Open (client) or Listen.
  void FillAddress(std::string_view name, std::string_view address, std::string_view service, uint16_t port,
                   bool client);
  void ResetAddress();
  // Takes the descriptor out of the wrapper once no caller uses it any more; returns it.
  int DetachSocket();
  // Records the failure as LastErrorCode(), hands its number to the engine and raises the socket error.
  [[noreturn]] void RaiseCheckedError(int os_error, std::string_view api);
  // The failure path of SendBuffer and ReceiveBuffer.
  int32_t ReportTransferFailure(int os_error, TZODAVESocketError error, std::string_view api);
  // Gives socket the receive time-out timeout_ms (negative or 0: none) unless it holds it already; false (errno
  // set) when the system refuses.
  bool ArmReceiveTimeout(int socket, int32_t timeout_ms);
  // One recv on socket that waits at most timeout_ms (>= 0) for a byte, resuming after a signal with the time
  // left: recv's result, with errno EAGAIN when no byte came in time.
  ssize_t ReceiveOnceWithin(int socket, void* buffer, size_t count, int32_t timeout_ms);
  // Waits for the socket being connected by Connect and reads its outcome.
  void AwaitConnection(int socket, bool started, int32_t timeout_ms);

  std::atomic<int> socket_;                     // The operating-system socket, kInvalidSocket when none.
  std::atomic<bool> connected_;                 // Connected, accepted, or listening.
  sockaddr_in addr_{};                          // Address of the last connect or listen; under section_.
  std::atomic<int32_t> last_error_code_{0};     // Socket error number of the last failure taken.
  std::atomic<bool> no_delay_set_{false};       // TCP no-delay is on for the current socket.
  std::atomic<int32_t> send_timeout_ms_{-1};    // Longest wait of a send for room; negative: no limit.
  std::atomic<int32_t> armed_receive_ms_{0};    // The receive time-out the socket holds (SO_RCVTIMEO); 0: none.
  TZODAVESocketEventEvent on_socket_event_;     // Notified of the socket events.
  TZODAVESocketErrorEvent on_error_event_;      // Notified of send and receive failures.
  TZODAVECriticalSection section_;              // The wrapper's lock.
  std::mutex use_mutex_;                        // Guards users_ and the hand-over of socket_ to the close.
  std::condition_variable use_ended_;           // Notified when a user of the descriptor leaves.
  int32_t users_ = 0;                           // Callers inside a call on the descriptor outside section_.
};

// The wrapper of the client component; adds nothing.
class TZODAVEClientSocketWrapper : public TZODAVESocketWrapper {
 public:
  using TZODAVESocketWrapper::TZODAVESocketWrapper;
};

class TZODAVEServerSocketWrapper;

// The server side of one accepted connection.
class TZODAVEServerClientSocketWrapper : public TZODAVESocketWrapper {
 public:
  // Takes ownership of the accepted socket; server_socket_wrapper is the listening wrapper (borrowed).
  TZODAVEServerClientSocketWrapper(int socket, TZODAVEServerSocketWrapper* server_socket_wrapper)
      : TZODAVESocketWrapper(socket), server_socket_wrapper_(server_socket_wrapper) {}

  TZODAVEServerSocketWrapper* ServerSocketWrapper() const noexcept { return server_socket_wrapper_; }

 private:
  TZODAVEServerSocketWrapper* server_socket_wrapper_;  // The listening wrapper that accepted the connection.
};

}  // namespace orvelle::db
