// TZODAVEServerSocket: the component that carries a server's listening settings and opens or closes its listening
// wrapper (server_socket_wrapper.h).
//
// Opened() follows the wrapper (true from seListen to seDisconnect). The listening settings and MaxNumThreads change
// only while the component is closed; ThreadCacheSize may change at any time. The component is configured, opened
// and closed by one thread (the server's own), never from its handlers or workers.
#pragma once

#include <cstdint>
#include <memory>

#include "db/lib/net/custom_socket.h"
#include "db/lib/net/server_socket_wrapper.h"

namespace orvelle::db {

class TZODAVEServerSocket : public TZODAVECustomSocket {
 public:
  // Creates its wrapper (no socket) with the socket and error events pointed at the component; ThreadCacheSize 10.
  TZODAVEServerSocket();
  // Closes (a failure is not reported; every thread is joined), then frees the wrapper.
  ~TZODAVEServerSocket() override;

  // Nothing when value equals the wrapper's Connected(); closing: the wrapper's CloseSocket; opening: the wrapper's
  // Listen with no host name, Address, Service, Port and no_delay.
  void SetActive(bool value, bool no_delay) override;

  TZODAVEServerSocketWrapper& SocketWrapper() noexcept { return *server_socket_wrapper_; }

  int32_t ThreadCacheSize() const noexcept { return server_socket_wrapper_->ThreadCacheSize(); }
  void SetThreadCacheSize(int32_t value) noexcept { server_socket_wrapper_->SetThreadCacheSize(value); }
  int32_t MaxNumThreads() const noexcept { return server_socket_wrapper_->MaxNumThreads(); }
  // Raises "Cannot perform this operation when the socket is open" while open. REQUIRES: value >= 1.
  void SetMaxNumThreads(int32_t value);

  void SetOnGetThread(TZODAVEGetThreadEvent handler) { server_socket_wrapper_->SetOnGetThread(std::move(handler)); }
  void SetOnGetSocketWrapper(TZODAVEGetSocketWrapperEvent handler) {
    server_socket_wrapper_->SetOnGetSocketWrapper(std::move(handler));
  }
  void SetOnThreadStart(TZODAVEThreadNotifyEvent handler) {
    server_socket_wrapper_->SetOnThreadStart(std::move(handler));
  }
  void SetOnThreadEnd(TZODAVEThreadNotifyEvent handler) { server_socket_wrapper_->SetOnThreadEnd(std::move(handler)); }
  void SetOnClientConnect(TZODAVESocketNotifyEvent handler) {
    server_socket_wrapper_->SetOnClientConnect(std::move(handler));
  }
  void SetOnClientDisconnect(TZODAVESocketNotifyEvent handler) {
    server_socket_wrapper_->SetOnClientDisconnect(std::move(handler));
  }
  void SetOnClientError(TZODAVESocketErrorEvent handler) {
    server_socket_wrapper_->SetOnClientError(std::move(handler));
  }

 private:
  std::unique_ptr<TZODAVEServerSocketWrapper> server_socket_wrapper_;  // The listening wrapper, owned.
};

}  // namespace orvelle::db
