#include "db/lib/net/server_socket.h"

namespace orvelle::db {

TZODAVEServerSocket::TZODAVEServerSocket()
    : server_socket_wrapper_(std::make_unique<TZODAVEServerSocketWrapper>(kInvalidSocket)) {
  Attach(*server_socket_wrapper_);
  server_socket_wrapper_->SetThreadCacheSize(10);
}

TZODAVEServerSocket::~TZODAVEServerSocket() {
  try {
    SetActive(false, false);
  } catch (...) {
    // Every thread has been joined all the same; a destructor has nobody to report to.
  }
}

void TZODAVEServerSocket::SetActive(bool value, bool no_delay) {
  TZODAVEServerSocketWrapper& wrapper = *server_socket_wrapper_;
  if (value == wrapper.Connected()) return;
  if (!value) {
    wrapper.CloseSocket();
    return;
  }
  wrapper.Listen({}, Address(), Service(), static_cast<uint16_t>(Port()), no_delay);
}

void TZODAVEServerSocket::SetMaxNumThreads(int32_t value) {
  CheckClosed();
  server_socket_wrapper_->SetMaxNumThreads(value);
}

}  // namespace orvelle::db
