// TZODAVECustomSocket and TZODAVEClientSocket: the components that hold the settings of a connection and open or
// close their socket wrapper (socket_wrapper.h).
//
// A component follows its wrapper's events: Opened() turns true at seConnect and seListen and false at seDisconnect,
// and each wrapper event reaches the component's handler of the same name with the component as sender. The settings
// (address, host, service, port, connect time-out) change only while the component is closed; a text that differs
// from the stored one only in letter case is no change. Components are configured and opened by one thread; Opened()
// may be read by any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"
#include "db/lib/net/socket_wrapper.h"

namespace orvelle::db {

class TZODAVECustomSocket : public TZODAVEBaseObject {
 public:
  // Closed, no settings, connect time-out 15,000 ms.
  TZODAVECustomSocket() = default;

  // Opens (true) or closes (false) the component's wrapper; no_delay switches TCP no-delay on when opening.
  virtual void SetActive(bool value, bool no_delay) = 0;
  void Open(bool no_delay) { SetActive(true, no_delay); }
  void Close() { SetActive(false, false); }

  bool Opened() const noexcept { return opened_.load(); }
  // When value differs from Opened(): SetActive(value, false).
  void SetOpened(bool value);

  // Each setter raises "Cannot perform this operation when the socket is open" when the value changes while the
  // component is open.
  const std::string& Address() const noexcept { return address_; }
  void SetAddress(std::string_view value);
  const std::string& Host() const noexcept { return host_; }
  void SetHost(std::string_view value);
  const std::string& Service() const noexcept { return service_; }
  void SetService(std::string_view value);
  // The TCP port; only its low 16 bits are used.
  int32_t Port() const noexcept { return port_; }
  void SetPort(int32_t value);
  // Milliseconds a connect may take; negative waits without limit.
  int32_t ConnectTimeout() const noexcept { return connect_timeout_; }
  void SetConnectTimeout(int32_t value);

  void SetOnConnecting(TZODAVESocketNotifyEvent handler) { on_connecting_ = std::move(handler); }
  void SetOnConnect(TZODAVESocketNotifyEvent handler) { on_connect_ = std::move(handler); }
  void SetOnDisconnect(TZODAVESocketNotifyEvent handler) { on_disconnect_ = std::move(handler); }
  void SetOnListen(TZODAVESocketNotifyEvent handler) { on_listen_ = std::move(handler); }
  void SetOnAccept(TZODAVESocketNotifyEvent handler) { on_accept_ = std::move(handler); }
  void SetOnError(TZODAVESocketErrorEvent handler) { on_error_ = std::move(handler); }

  // Maps a wrapper event onto Opened() and the component's handlers (see the header comment).
  virtual void DoSocketEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent socket_event);
  // Calls OnError with the component as sender; error_code passes through by reference.
  virtual void DoErrorEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketError error, int32_t& error_code);

 protected:
  // Raises "Cannot perform this operation when the socket is open" while the component is open.
  void CheckClosed() const;
  // Points the wrapper's socket and error events at this component.
  void Attach(TZODAVESocketWrapper& wrapper);

 private:
  void SetText(std::string& field, std::string_view value);

  std::atomic<bool> opened_{false};         // Kept by the wrapper's events.
  int32_t port_ = 0;                        // TCP port.
  std::string address_;                     // Dotted IPv4 address.
  std::string host_;                        // Host name (clients only).
  std::string service_;                     // Service name, looked up for the port.
  int32_t connect_timeout_ = 15000;         // Connect time-out in milliseconds.
  TZODAVESocketNotifyEvent on_connect_;     // seConnect.
  TZODAVESocketNotifyEvent on_connecting_;  // seConnecting.
  TZODAVESocketNotifyEvent on_disconnect_;  // seDisconnect.
  TZODAVESocketNotifyEvent on_listen_;      // seListen.
  TZODAVESocketNotifyEvent on_accept_;      // seAccept.
  TZODAVESocketErrorEvent on_error_;        // Send and receive failures.
};

class TZODAVEClientSocket : public TZODAVECustomSocket {
 public:
  // Creates its wrapper (no socket) with the events pointed at the component.
  TZODAVEClientSocket();
  // Frees the wrapper, which closes an open socket.
  ~TZODAVEClientSocket() override = default;

  // Nothing when value equals the wrapper's Connected(); closing: the wrapper's CloseSocket; opening: the wrapper's
  // Open(Host, Address, Service, Port, ConnectTimeout, no_delay).
  void SetActive(bool value, bool no_delay) override;

  TZODAVEClientSocketWrapper& SocketWrapper() noexcept { return *client_socket_wrapper_; }

 private:
  std::unique_ptr<TZODAVEClientSocketWrapper> client_socket_wrapper_;  // The connection, owned.
};

}  // namespace orvelle::db
