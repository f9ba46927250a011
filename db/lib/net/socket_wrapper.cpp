#include "db/lib/net/socket_wrapper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include "db/lib/base/engine_services.h"
#include "db/lib/base/socket_error_report.h"
#include "db/lib/net/socket_errors.h"

namespace orvelle::db {

namespace {

// Waits for events on socket at most timeout_ms (negative: no limit), resuming after a signal with the time left.
// poll's result: > 0 ready, 0 timed out, -1 failed (errno set).
int PollSocket(int socket, short events, int32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  int wait_ms = timeout_ms < 0 ? -1 : timeout_ms;
  for (;;) {
    pollfd entry{.fd = socket, .events = events, .revents = 0};
    const int result = poll(&entry, 1, wait_ms);
    if (result >= 0 || errno != EINTR) return result;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

// One send of up to count bytes that waits at most timeout_ms (>= 0) for room to move a byte, on the monotonic
// clock and resuming after a signal with the time left: send's result, with errno ETIMEDOUT when no room came.
ssize_t SendWithin(int socket, const void* buffer, size_t count, int32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const ssize_t sent = send(socket, buffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready = left > 0 ? PollSocket(socket, POLLOUT, static_cast<int32_t>(left)) : 0;
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

// Sets or clears O_NONBLOCK; false (errno set) on a failure.
bool SetNonBlocking(int socket, bool non_blocking) {
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || fcntl(socket, F_SETFL, wanted) == 0;
}

std::string DottedAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

// The calls of one thread that use the descriptor without the wrapper's lock (accept, connect, waits for data).
// While one is counted, DetachSocket does not close the descriptor.
class TZODAVESocketWrapper::DescriptorUse {
 public:
  explicit DescriptorUse(TZODAVESocketWrapper& wrapper) : wrapper_(wrapper) {
    std::lock_guard lock(wrapper_.use_mutex_);
    socket_ = wrapper_.socket_.load();
    if (socket_ != kInvalidSocket) ++wrapper_.users_;
  }
  ~DescriptorUse() {
    if (socket_ == kInvalidSocket) return;
    std::lock_guard lock(wrapper_.use_mutex_);
    if (--wrapper_.users_ == 0) wrapper_.use_ended_.notify_all();
  }
  DescriptorUse(const DescriptorUse&) = delete;
  DescriptorUse& operator=(const DescriptorUse&) = delete;

  // The descriptor, valid for the life of this object; kInvalidSocket when the wrapper had none.
  int socket() const noexcept { return socket_; }

 private:
  TZODAVESocketWrapper& wrapper_;  // The wrapper whose descriptor is in use.
  int socket_;                     // The descriptor in use.
};

TZODAVESocketWrapper::TZODAVESocketWrapper(int socket) : socket_(socket), connected_(socket != kInvalidSocket) {
  ResetAddress();
}

TZODAVESocketWrapper::~TZODAVESocketWrapper() {
  on_socket_event_ = nullptr;
  if (socket_.load() == kInvalidSocket) return;
  try {
    TZODAVESocketWrapper::CloseSocket();
  } catch (...) {
    // The descriptor is released all the same; a destructor has nobody to report to.
  }
}

void TZODAVESocketWrapper::CreateSocket() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket < 0) throw EZODAVESocketException("Cannot create new socket");
  no_delay_set_.store(false);
  armed_receive_ms_.store(0);
  std::lock_guard lock(use_mutex_);
  socket_.store(socket);
}

void TZODAVESocketWrapper::ResetAddress() {
  TZODAVECriticalSectionGuard guard(section_);
  addr_ = sockaddr_in{};
  addr_.sin_family = AF_INET;
}

sockaddr_in TZODAVESocketWrapper::Addr() {
  TZODAVECriticalSectionGuard guard(section_);
  return addr_;
}

in_addr TZODAVESocketWrapper::LookupName(std::string_view name) {
  in_addr result{};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return result;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  return result;
}

uint16_t TZODAVESocketWrapper::LookupService(std::string_view service) {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r(std::string(service).c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return 0;
  }
  return ntohs(static_cast<uint16_t>(found->s_port));
}

void TZODAVESocketWrapper::FillAddress(std::string_view name, std::string_view address, std::string_view service,
                                       uint16_t port, bool client) {
  sockaddr_in filled{};
  filled.sin_family = AF_INET;
  if (!name.empty()) {
    filled.sin_addr = LookupName(name);
  } else if (!address.empty()) {
    // A text that is no dotted address becomes the broadcast address, to which a connect fails.
    if (inet_pton(AF_INET, std::string(address).c_str(), &filled.sin_addr) != 1) filled.sin_addr.s_addr = INADDR_NONE;
  } else if (client) {
    throw EZODAVESocketException("No socket address specified");
  } else {
    filled.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  filled.sin_port = htons(service.empty() ? port : LookupService(service));
  TZODAVECriticalSectionGuard guard(section_);
  addr_ = filled;
}

void TZODAVESocketWrapper::RaiseCheckedError(int os_error, std::string_view api) {
  const int32_t number = SocketErrorNumber(os_error);
  last_error_code_.store(number);
  ReportSocketErrorNumber(number);
  RaiseSocketError(os_error, api);
}

void TZODAVESocketWrapper::SetNoDelay() {
  const int on = 1;
  const int socket = socket_.load();
  if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) RaiseSocketError(errno, "setsockopt");
  no_delay_set_.store(true);
}

void TZODAVESocketWrapper::Open(std::string_view name, std::string_view address, std::string_view service,
                                uint16_t port, int32_t timeout_ms, bool no_delay) {
  if (connected_.load() || socket_.load() != kInvalidSocket) throw EZODAVESocketException("Socket already open");
  CreateSocket();
  try {
    FillAddress(name, address, service, port, /*client=*/true);
    Connect(timeout_ms, no_delay);
  } catch (...) {
    try {
      CloseSocket();
    } catch (...) {
      // The failure of the connect is the one to report.
    }
    throw;
  }
}

void TZODAVESocketWrapper::Connect(int32_t timeout_ms, bool no_delay) {
  DoSocketEvent(this, TZODAVESocketEvent::seConnecting);
  const DescriptorUse use(*this);
  const int socket = use.socket();
  if (!SetNonBlocking(socket, true)) RaiseSocketError(errno, "fcntl");
  if (no_delay) SetNoDelay();
  const sockaddr_in target = Addr();
  if (target.sin_addr.s_addr == htonl(INADDR_ANY)) RaiseCheckedError(EADDRNOTAVAIL, "connect");
  const bool started = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  const int start_error = errno;
  if (!SetNonBlocking(socket, false)) RaiseSocketError(errno, "fcntl");
  if (!started && start_error != EINPROGRESS && start_error != EINTR) RaiseCheckedError(start_error, "connect");
  AwaitConnection(socket, started, timeout_ms);
  connected_.store(true);
  DoSocketEvent(this, TZODAVESocketEvent::seConnect);
}

void TZODAVESocketWrapper::AwaitConnection(int socket, bool started, int32_t timeout_ms) {
  // Either outcome of the wait other than "writable" counts as the time-out, as the engine has always reported it.
  if (!started && PollSocket(socket, POLLOUT, timeout_ms) <= 0) RaiseCheckedError(ETIMEDOUT, "connect");
  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) RaiseCheckedError(errno, "getsockopt");
  if (pending != 0) RaiseCheckedError(pending, "connect");
}

void TZODAVESocketWrapper::Listen(std::string_view name, std::string_view address, std::string_view service,
                                  uint16_t port, bool no_delay) {
  if (connected_.load() || socket_.load() != kInvalidSocket) {
    throw EZODAVESocketException("Cannot listen on an open socket");
  }
  CreateSocket();
  try {
    FillAddress(name, address, service, port, /*client=*/false);
    const int socket = socket_.load();
    const int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) RaiseSocketError(errno, "setsockopt");
    const sockaddr_in local = Addr();
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) RaiseCheckedError(errno, "bind");
    if (no_delay) SetNoDelay();
    DoSocketEvent(this, TZODAVESocketEvent::seListen);
    if (listen(socket, kListenBacklog) != 0) RaiseCheckedError(errno, "listen");
    connected_.store(true);
  } catch (...) {
    try {
      CloseSocket();
    } catch (...) {
      // The failure of the listen is the one to report.
    }
    throw;
  }
}

int TZODAVESocketWrapper::Accept() {
  const DescriptorUse use(*this);
  if (use.socket() == kInvalidSocket) return kInvalidSocket;
  for (;;) {
    const int accepted = accept4(use.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) return accepted;
    if (errno != EINTR) return kInvalidSocket;
  }
}

void TZODAVESocketWrapper::ShutdownSocket() noexcept {
  std::lock_guard lock(use_mutex_);
  const int socket = socket_.load();
  // A socket that is not connected (yet) answers ENOTCONN; there is nothing to wake then.
  if (socket != kInvalidSocket) static_cast<void>(shutdown(socket, SHUT_RDWR));
}

int TZODAVESocketWrapper::DetachSocket() {
  std::unique_lock lock(use_mutex_);
  const int socket = socket_.exchange(kInvalidSocket);
  use_ended_.wait(lock, [this] { return users_ == 0; });
  return socket;
}

void TZODAVESocketWrapper::CloseSocket() {
  ShutdownSocket();
  TZODAVECriticalSectionGuard guard(section_);
  if (socket_.load() == kInvalidSocket) return;
  std::exception_ptr handler_failure;
  try {
    DoSocketEvent(this, TZODAVESocketEvent::seDisconnect);
  } catch (...) {
    handler_failure = std::current_exception();
  }
  const int socket = DetachSocket();
  ResetAddress();
  connected_.store(false);
  // Linux releases the descriptor also when close reports EINTR; that is no failure.
  if (::close(socket) != 0 && errno != EINTR) RaiseCheckedError(errno, "closesocket");
  if (handler_failure) std::rethrow_exception(handler_failure);
}

int32_t TZODAVESocketWrapper::SendBuffer(const void* buffer, int32_t count) {
  assert(count >= 0);
  TZODAVECriticalSectionGuard guard(section_);
  if (!connected_.load() || count <= 0) return 0;
  const int32_t timeout_ms = send_timeout_ms_.load();
  ssize_t sent;
  if (timeout_ms >= 0) {
    sent = SendWithin(socket_.load(), buffer, static_cast<size_t>(count), timeout_ms);
  } else {
    do {
      sent = send(socket_.load(), buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
  }
  if (sent >= 0) return static_cast<int32_t>(sent);
  return ReportTransferFailure(errno, TZODAVESocketError::eeSend, "send");
}

int32_t TZODAVESocketWrapper::ReceiveBuffer(void* buffer, int32_t count) {
  assert(count >= 0);
  TZODAVECriticalSectionGuard guard(section_);
  if (!connected_.load() || count <= 0) return 0;
  // A time-out left by ReceiveWithin would end this wait too early.
  if (!ArmReceiveTimeout(socket_.load(), 0)) {
    return ReportTransferFailure(errno, TZODAVESocketError::eeReceive, "setsockopt");
  }
  ssize_t received;
  do {
    received = recv(socket_.load(), buffer, static_cast<size_t>(count), 0);
  } while (received < 0 && errno == EINTR);
  if (received >= 0) return static_cast<int32_t>(received);
  return ReportTransferFailure(errno, TZODAVESocketError::eeReceive, "recv");
}

int32_t TZODAVESocketWrapper::ReceiveWithin(void* buffer, int32_t count, int32_t timeout_ms) {
  assert(count >= 0);
  int os_error = 0;
  {
    const DescriptorUse use(*this);
    if (use.socket() == kInvalidSocket || !connected_.load() || count <= 0) return 0;
    const ssize_t received = ReceiveOnceWithin(use.socket(), buffer, static_cast<size_t>(count), timeout_ms);
    if (received >= 0) return static_cast<int32_t>(received);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kReceiveTimedOut;
    os_error = errno;
  }
  // The failure closes the socket, which waits until no call uses the descriptor: this one has left it.
  return ReportTransferFailure(os_error, TZODAVESocketError::eeReceive, "recv");
}

bool TZODAVESocketWrapper::ArmReceiveTimeout(int socket, int32_t timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  if (armed_receive_ms_.load() == timeout_ms) return true;
  const timeval value{.tv_sec = timeout_ms / 1000, .tv_usec = (timeout_ms % 1000) * 1000};
  if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return false;
  armed_receive_ms_.store(timeout_ms);
  return true;
}

ssize_t TZODAVESocketWrapper::ReceiveOnceWithin(int socket, void* buffer, size_t count, int32_t timeout_ms) {
  if (timeout_ms == 0) {
    ssize_t received;
    do {
      received = recv(socket, buffer, count, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    return received;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int32_t wait_ms = timeout_ms;
  for (;;) {
    if (!ArmReceiveTimeout(socket, wait_ms)) return -1;
    const ssize_t received = recv(socket, buffer, count, 0);
    if (received >= 0) return received;
    // A signal ends a wait bounded by the socket's time-out even where handlers ask for restarts. The system
    // counts the time-out in clock ticks and may end it up to one tick early: the wait goes on until the time is
    // spent on the monotonic clock.
    const bool timed_out = errno == EAGAIN || errno == EWOULDBLOCK;
    if (!timed_out && errno != EINTR) return -1;
    if (timeout_ms < 0) {
      if (timed_out) return -1;  // Only a socket that does not block says so.
      continue;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (spent >= timeout_ms) {
      errno = EAGAIN;
      return -1;
    }
    wait_ms = timeout_ms - static_cast<int32_t>(spent);
  }
}

int32_t TZODAVESocketWrapper::ReportTransferFailure(int os_error, TZODAVESocketError error, std::string_view api) {
  const int32_t number = SocketErrorNumber(os_error);
  last_error_code_.store(number);
  int32_t error_code = number;
  try {
    DoErrorEvent(this, error, error_code);
  } catch (...) {
    CloseSocket();
    throw;
  }
  CloseSocket();
  if (error_code != 0) RaiseSocketError(os_error, api);
  return -1;
}

bool TZODAVESocketWrapper::WaitForData(int32_t timeout_ms) {
  const DescriptorUse use(*this);
  if (use.socket() == kInvalidSocket) return false;
  return PollSocket(use.socket(), POLLIN, timeout_ms) > 0;
}

std::string TZODAVESocketWrapper::LocalAddress() {
  TZODAVECriticalSectionGuard guard(section_);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  const int socket = socket_.load();
  if (socket == kInvalidSocket || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
  return DottedAddress(local.sin_addr);
}

std::string TZODAVESocketWrapper::LocalHost() {
  TZODAVECriticalSectionGuard guard(section_);
  if (socket_.load() == kInvalidSocket) return {};
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int32_t TZODAVESocketWrapper::LocalPort() {
  TZODAVECriticalSectionGuard guard(section_);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  const int socket = socket_.load();
  if (socket == kInvalidSocket || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  return ntohs(local.sin_port);
}

namespace {

// The peer of a connected socket; raises on API "getpeername" through raise_failure.
template <typename RaiseFailure>
sockaddr_in PeerOf(int socket, RaiseFailure raise_failure) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) raise_failure(errno);
  return peer;
}

}  // namespace

std::string TZODAVESocketWrapper::RemoteAddress() {
  TZODAVECriticalSectionGuard guard(section_);
  if (!connected_.load()) return {};
  return DottedAddress(PeerOf(socket_.load(), [this](int error) { RaiseCheckedError(error, "getpeername"); }).sin_addr);
}

std::string TZODAVESocketWrapper::RemoteHost() {
  TZODAVECriticalSectionGuard guard(section_);
  if (!connected_.load()) return {};
  const sockaddr_in peer = PeerOf(socket_.load(), [this](int error) { RaiseCheckedError(error, "getpeername"); });
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return {};
  }
  return host;
}

int32_t TZODAVESocketWrapper::RemotePort() {
  TZODAVECriticalSectionGuard guard(section_);
  if (!connected_.load()) return 0;
  return ntohs(PeerOf(socket_.load(), [this](int error) { RaiseCheckedError(error, "getpeername"); }).sin_port);
}

void TZODAVESocketWrapper::DoSocketEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketEvent socket_event) {
  if (on_socket_event_) on_socket_event_(this, socket_wrapper, socket_event);
}

void TZODAVESocketWrapper::DoErrorEvent(TZODAVESocketWrapper* socket_wrapper, TZODAVESocketError error,
                                        int32_t& error_code) {
  if (on_error_event_) on_error_event_(this, socket_wrapper, error, error_code);
}

}  // namespace orvelle::db
