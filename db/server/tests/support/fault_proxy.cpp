#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace orvelle::test_support {

namespace {

// Where the message prefix ends: 16 bytes of signature, then the total size (int32, little-endian).
constexpr size_t kPrefixSize = 20;
constexpr size_t kTotalAt = 16;
// Where the plain header holds the request code or the reply's result code (uint16, little-endian).
constexpr size_t kCodeAt = 21;
// The largest message the proxy frames; a larger total is relayed as bytes (the server's own bound is the same).
constexpr int32_t kLargestFrame = 256 * 1024 * 1024;
constexpr uint16_t kPing = 1;
constexpr uint16_t kCallbackResponse = 780;
constexpr uint16_t kCallbackResult = 11284;

int32_t Int32At(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Reads until `size` bytes are in or the sender ends (or fails); the bytes read.
size_t ReadUpTo(int fd, uint8_t* into, size_t size) {
  size_t have = 0;
  while (have < size) {
    const ssize_t got = ::recv(fd, into + have, size - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  return have;
}

bool SendAll(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t sent = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

int Slot(ProxyDirection direction) { return direction == ProxyDirection::kToServer ? 0 : 1; }

}  // namespace

// One relayed connection: the accepted client socket and the proxy's socket to the server. The descriptors are
// closed once both relays have ended (under the proxy's lock), so no relay ever meets a closed descriptor.
struct FaultProxy::Link {
  int number = 0;
  int client_fd = -1;
  int server_fd = -1;
  std::atomic<uint16_t> last_request{0};  // The client's last request code (plain), see ProxyMessage::answering.
  bool closing = false;                   // Both sides shut down; guarded by the proxy's lock.
  bool cut = false;                       // A cut fired: nothing more is forwarded either way; guarded likewise.
  int ended = 0;                          // Relays that have ended; guarded by the proxy's lock.
  std::thread to_server;
  std::thread to_client;
};

uint16_t ProxyMessage::Code() const {
  if (bytes.size() < kCodeAt + 2) return 0xFFFF;
  return static_cast<uint16_t>(bytes[kCodeAt] | (bytes[kCodeAt + 1] << 8));
}

ProxyMatch RequestCoded(uint16_t code) {
  return [code](const ProxyMessage& m) { return m.direction == ProxyDirection::kToServer && m.Code() == code; };
}

ProxyMatch ReplyTo(uint16_t code) {
  return [code](const ProxyMessage& m) {
    return m.direction == ProxyDirection::kToClient && m.answering == code && m.Code() != kCallbackResult;
  };
}

ProxyMatch CallbackDuring(uint16_t code) {
  return [code](const ProxyMessage& m) {
    return m.direction == ProxyDirection::kToClient && m.answering == code && m.Code() == kCallbackResult;
  };
}

ProxyMatch AnyMessage() {
  return [](const ProxyMessage&) { return true; };
}

FaultProxy::FaultProxy(uint16_t server_port) : server_port_(server_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 128) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) port_ = ntohs(bound.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const std::unique_ptr<Link>& link : links_) CloseLink(*link);
  }
  changed_.notify_all();
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // Wakes the accept.
  if (accept_thread_.joinable()) accept_thread_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::unique_ptr<Link>> links;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    links.swap(links_);
    for (const std::unique_ptr<Link>& link : links) CloseLink(*link);  // Any the accept loop added meanwhile.
  }
  for (const std::unique_ptr<Link>& link : links) {
    if (link->to_server.joinable()) link->to_server.join();
    if (link->to_client.joinable()) link->to_client.join();
  }
}

void FaultProxy::CutAt(ProxyDirection direction, ProxyMatch match, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({direction, std::move(match), bytes});
}

int FaultProxy::cuts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cuts_;
}

void FaultProxy::Hold(ProxyDirection direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[Slot(direction)] = true;
}

void FaultProxy::Release(ProxyDirection direction) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[Slot(direction)] = false;
  }
  changed_.notify_all();
}

void FaultProxy::SetDelay(ProxyDirection direction, std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_[Slot(direction)] = delay;
  }
  changed_.notify_all();
}

void FaultProxy::SetHook(std::function<void(ProxyMessage&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = hook ? std::make_shared<std::function<void(ProxyMessage&)>>(std::move(hook)) : nullptr;
}

void FaultProxy::CutAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Link>& link : links_) CloseLink(*link);
  }
  changed_.notify_all();
}

int FaultProxy::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int FaultProxy::open_connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(
      std::count_if(links_.begin(), links_.end(), [](const std::unique_ptr<Link>& link) { return link->ended < 2; }));
}

int FaultProxy::forwarded(ProxyDirection direction) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forwarded_[Slot(direction)];
}

void FaultProxy::AcceptLoop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
      continue;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(server_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);  // The client sees its connection end at once.
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    // Links whose relays both ended are joined here, so that a long run of connections keeps few threads.
    std::vector<std::unique_ptr<Link>> finished;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        ::close(client);
        ::close(server);
        return;
      }
      auto done = std::stable_partition(links_.begin(), links_.end(),
                                        [](const std::unique_ptr<Link>& link) { return link->ended < 2; });
      for (auto it = done; it != links_.end(); ++it) finished.push_back(std::move(*it));
      links_.erase(done, links_.end());
      auto link = std::make_unique<Link>();
      link->number = accepted_++;
      link->client_fd = client;
      link->server_fd = server;
      Link& relayed = *link;
      links_.push_back(std::move(link));
      // Started under the lock: the destructor joins them only after taking it.
      relayed.to_server = std::thread([this, &relayed] { Relay(relayed, ProxyDirection::kToServer); });
      relayed.to_client = std::thread([this, &relayed] { Relay(relayed, ProxyDirection::kToClient); });
    }
    for (const std::unique_ptr<Link>& link : finished) {
      link->to_server.join();
      link->to_client.join();
    }
  }
}

bool FaultProxy::WaitToForward(Link& link, ProxyDirection direction) {
  const int slot = Slot(direction);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || link.closing || link.cut || !held_[slot]; });
  if (stopping_ || link.closing || link.cut) return false;
  if (delay_[slot].count() > 0) {
    const auto until = std::chrono::steady_clock::now() + delay_[slot];
    changed_.wait_until(lock, until, [&] { return stopping_ || link.closing || link.cut; });
  }
  return !stopping_ && !link.closing && !link.cut;
}

std::ptrdiff_t FaultProxy::TakeCut(const ProxyMessage& message) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].direction == message.direction && rules_[i].match(message)) {
      const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(std::min(rules_[i].bytes, message.bytes.size()));
      rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
      ++cuts_;
      return bytes;
    }
  }
  return -1;
}

void FaultProxy::CloseLink(Link& link) {
  if (link.closing || link.ended == 2) return;
  link.closing = true;
  // Orderly ends (no reset), so that each side reads what went through before it sees the end.
  ::shutdown(link.server_fd, SHUT_RDWR);
  ::shutdown(link.client_fd, SHUT_RDWR);
}

void FaultProxy::Relay(Link& link, ProxyDirection direction) {
  const bool to_server = direction == ProxyDirection::kToServer;
  const int from = to_server ? link.client_fd : link.server_fd;
  const int to = to_server ? link.server_fd : link.client_fd;
  const int slot = Slot(direction);
  bool framed = true;   // Messages are framed by their prefix; false once a prefix framed nothing.
  bool failed = false;  // A send failed, a cut fired or the proxy closes: the whole link ends.
  bool cutter = false;  // This direction's cut fired: it ends the link once the cut's bytes are through.
  int index = 0;
  std::vector<uint8_t> buffer;
  for (;;) {
    if (!framed) {
      buffer.resize(65536);
      const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (!WaitToForward(link, direction) || !SendAll(to, buffer.data(), static_cast<size_t>(got))) {
        failed = true;
        break;
      }
      continue;
    }
    buffer.resize(kPrefixSize);
    const size_t prefix = ReadUpTo(from, buffer.data(), kPrefixSize);
    if (prefix < kPrefixSize) {
      // The sender ended inside a prefix (or between messages): the part that came, then the end.
      if (prefix > 0 && (!WaitToForward(link, direction) || !SendAll(to, buffer.data(), prefix))) failed = true;
      break;
    }
    const int32_t total = Int32At(buffer.data() + kTotalAt);
    if (total < static_cast<int32_t>(kPrefixSize) || total > kLargestFrame) {
      framed = false;
      if (!WaitToForward(link, direction) || !SendAll(to, buffer.data(), kPrefixSize)) {
        failed = true;
        break;
      }
      continue;
    }
    buffer.resize(static_cast<size_t>(total));
    const size_t rest = ReadUpTo(from, buffer.data() + kPrefixSize, buffer.size() - kPrefixSize);
    if (kPrefixSize + rest < buffer.size()) {
      if (!WaitToForward(link, direction) || !SendAll(to, buffer.data(), kPrefixSize + rest)) failed = true;
      break;
    }
    ProxyMessage message;
    message.direction = direction;
    message.connection = link.number;
    message.index = index++;
    message.bytes = std::move(buffer);
    buffer = {};
    if (to_server) {
      const uint16_t code = message.Code();
      if (code != kPing && code != kCallbackResponse) link.last_request.store(code);
    } else {
      message.answering = link.last_request.load();
    }
    std::shared_ptr<std::function<void(ProxyMessage&)>> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = hook_;
    }
    if (hook) (*hook)(message);
    if (!WaitToForward(link, direction)) {
      failed = true;
      break;
    }
    std::ptrdiff_t cut = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cut = TakeCut(message);
      // The other direction forwards nothing from now on: what the peer answers to the bytes the cut lets through
      // (a reply to a whole request) must not reach the other side before the link ends.
      if (cut >= 0) {
        link.cut = true;
        changed_.notify_all();
      }
    }
    if (cut >= 0) {
      SendAll(to, message.bytes.data(), static_cast<size_t>(cut));
      failed = true;
      cutter = true;
      break;
    }
    if (message.bytes.empty()) continue;
    if (!SendAll(to, message.bytes.data(), message.bytes.size())) {
      failed = true;
      break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++forwarded_[slot];
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed) {
    // After a cut only its direction ends the link, once the cut's bytes are through.
    if (!link.cut || cutter) CloseLink(link);
  } else if (!link.closing) {
    ::shutdown(to, SHUT_WR);  // The sender ended: so does this direction, the other goes on.
  }
  if (++link.ended == 2) {
    ::close(link.client_fd);
    ::close(link.server_fd);
  }
  changed_.notify_all();
}

}  // namespace orvelle::test_support
