/*
 * Guards a socket component's settings, forwards its wrapper's events and opens or closes the
 * client's connection. A request goes down through SetActive to the wrapper, and the outcome comes
 * back as an event that DoSocketEvent turns into opened_, the flag CheckClosed tests. Attach
 * therefore has to run before the wrapper is opened: without it opened_ would stay false and the
 * setters would accept changes on a live connection.
 */
#include "db/lib/net/custom_socket.h"

#include "db/lib/net/socket_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

void TZODAVECustomSocket::SetOpened(bool value) {
  if (value != opened_.load()) SetActive(value, false);
}

void TZODAVECustomSocket::CheckClosed() const {
  if (opened_.load()) throw EZODAVESocketException("Cannot perform this operation when the socket is open");
}

void TZODAVECustomSocket::SetText(std::string& field, std::string_view value) {
  // Compared before CheckClosed, so storing an equal text is accepted even while open. With "db1"
  // stored, "DB1" returns here and the field keeps "db1".
  if (rtl::SameText(field, value)) return;
  CheckClosed();
  field = value;
}

void TZODAVECustomSocket::SetAddress(std::string_view value) { SetText(address_, value); }
void TZODAVECustomSocket::SetHost(std::string_view value) { SetText(host_, value); }
void TZODAVECustomSocket::SetService(std::string_view value) { SetText(service_, value); }

void TZODAVECustomSocket::SetPort(int32_t value) {
  if (value == port_) return;
  CheckClosed();
  port_ = value;
}

void TZODAVECustomSocket::SetConnectTimeout(int32_t value) {
  if (value == connect_timeout_) return;
  CheckClosed();
  connect_timeout_ = value;
}

void TZODAVECustomSocket::Attach(TZODAVESocketWrapper& wrapper) {
  // The lambda drops the wrapper's own sender argument; DoSocketEvent passes this component
  // instead. It captures a raw this, so the component must outlive the wrapper's last event.
  wrapper.SetOnSocketEvent([this](TZODAVEBaseObject*, TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent event) {
    DoSocketEvent(socket_wrapper, event);
  });
  wrapper.SetOnErrorEvent([this](TZODAVEBaseObject*, TZODAVESocketWrapper* socket_wrapper, TZODAVESocketError error,
                                 int32_t& error_code) { DoErrorEvent(socket_wrapper, error, error_code); });
}

void TZODAVECustomSocket::DoSocketEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent socket_event) {
  const TZODAVESocketNotifyEvent* handler = nullptr;
  switch (socket_event) {
    case TZODAVESocketEvent::seConnecting:
      handler = &on_connecting_;
      break;
    case TZODAVESocketEvent::seConnect:
      // Stored before the handler runs, so OnConnect already sees Opened() as true and a setter
      // that changes a value there raises.
      opened_.store(true);
      handler = &on_connect_;
      break;
    case TZODAVESocketEvent::seDisconnect:
      // Cleared first, so an OnDisconnect handler may already change the settings.
      opened_.store(false);
      handler = &on_disconnect_;
      break;
    case TZODAVESocketEvent::seListen:
      opened_.store(true);
      handler = &on_listen_;
      break;
    case TZODAVESocketEvent::seAccept:
      handler = &on_accept_;
      break;
  }
  if (handler != nullptr && *handler) (*handler)(this, socket_wrapper);
}

void TZODAVECustomSocket::DoErrorEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketError error,
                                       int32_t& error_code) {
  if (on_error_) on_error_(this, socket_wrapper, error, error_code);
}

TZODAVEClientSocket::TZODAVEClientSocket()
    : client_socket_wrapper_(std::make_unique<TZODAVEClientSocketWrapper>(kInvalidSocket)) {
  Attach(*client_socket_wrapper_);
}

void TZODAVEClientSocket::SetActive(bool value, bool no_delay) {
  TZODAVEClientSocketWrapper& wrapper = *client_socket_wrapper_;
  // Asks the wrapper rather than opened_, which only follows its events.
  if (value == wrapper.Connected()) return;
  if (!value) {
    wrapper.CloseSocket();
    return;
  }
  // The cast wraps modulo 65536: a Port() of 65537 is passed as 1.
  wrapper.Open(Host(), Address(), Service(), static_cast<uint16_t>(Port()), ConnectTimeout(), no_delay);
}

}  // namespace orvelle::db
