// VersionProxy: a relay on 127.0.0.1 between one client and a server that makes each end believe the other is of
// an older version, and keeps every message that passes.
//
//   VersionProxy proxy(server_port, 41000);   // listens on 127.0.0.1:proxy.port(), relays to 127.0.0.1:server_port
//   ... a client connects to proxy.port() and works ...
//   std::vector<CapturedMessage> messages = proxy.Messages();
//
// It rewrites two values and nothing else: the version the client announces in its connect (or reconnect) request
// and the version the server announces in its connect reply both become `version`. The server then speaks to the
// client as to a client of that version, and the client to the server as to a server of that version: the exchange
// is the one an old peer has with either end, and the messages show which items travel. Messages are parsed as the
// wire carries them (27-byte header, then items of an int32 length and their bytes); only plain ones (compression
// byte 0; nothing is enciphered) have their items split.
//
// One connection is relayed (accepted on a thread of the proxy, one thread per direction). The destructor shuts both
// sockets and the listener down and joins the threads, on every path. Thread safety: Messages() may be called from
// any thread.
#pragma once

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/net/tests/loopback_support.h"

namespace orvelle::db::version_proxy {

inline constexpr uint16_t kCallbackResult = 11284;

// One message as it passed.
struct CapturedMessage {
  bool from_client = false;
  uint16_t code = 0;            // The request code, or the reply's result code.
  uint8_t compression = 0;      // The compression byte.
  std::vector<std::string> items;  // The parameters' bytes (plain messages only).
};

inline int32_t ReadInt32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

class VersionProxy {
 public:
  VersionProxy(uint16_t server_port, int64_t version)
      : server_port_(server_port), version_(version), accept_thread_([this] { Accept(); }) {}
  ~VersionProxy() {
    stopping_.store(true);
    ::shutdown(listener_.fd(), SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    for (const loopback::Descriptor* end : {&client_, &server_}) {
      if (end->get() >= 0) ::shutdown(end->get(), SHUT_RDWR);
    }
    for (std::thread* relay : {&to_server_, &to_client_}) {
      if (relay->joinable()) relay->join();
    }
  }
  VersionProxy(const VersionProxy&) = delete;
  VersionProxy& operator=(const VersionProxy&) = delete;

  uint16_t port() const { return listener_.port(); }
  std::vector<CapturedMessage> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  void Accept() {
    loopback::Descriptor client = listener_.Accept();
    if (client.get() < 0 || stopping_.load()) return;
    loopback::Descriptor server = loopback::RawConnect(server_port_);
    if (server.get() < 0) return;
    client_ = std::move(client);
    server_ = std::move(server);
    // The relays start only after both ends are in place (the destructor joins this thread first).
    to_server_ = std::thread([this] { Relay(client_.get(), server_.get(), /*from_client=*/true); });
    to_client_ = std::thread([this] { Relay(server_.get(), client_.get(), /*from_client=*/false); });
  }

  static bool ReadExactly(int fd, uint8_t* into, size_t n) {
    size_t have = 0;
    while (have < n) {
      const ssize_t got = ::recv(fd, into + have, n - have, 0);
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  // Whole messages from `from` to `to` until either end closes; the first one's version is rewritten.
  void Relay(int from, int to, bool from_client) {
    bool first = true;
    for (;;) {
      std::vector<uint8_t> message(20);
      if (!ReadExactly(from, message.data(), 20)) break;
      const int32_t total = ReadInt32(message.data() + 16);
      if (total < 27 || total > (64 << 20)) {
        ADD_FAILURE() << "a message of " << total << " bytes";
        break;
      }
      message.resize(static_cast<size_t>(total));
      if (!ReadExactly(from, message.data() + 20, message.size() - 20)) break;
      if (first) RewriteVersion(message, from_client);
      first = false;
      Record(message, from_client);
      if (!loopback::SendAll(to, std::string(message.begin(), message.end()))) break;
    }
    ::shutdown(to, SHUT_RDWR);
  }

  // The connect (0) or reconnect (10) request's first item, or the connect reply's second item: the version.
  void RewriteVersion(std::vector<uint8_t>& message, bool from_client) const {
    if (message[20] != 0) return;
    const uint16_t code = static_cast<uint16_t>(message[21] | (message[22] << 8));
    size_t at = 27;
    if (from_client) {
      if (code != 0 && code != 10) return;
    } else {
      if (code != 0 || message.size() < at + 8) return;
      at += 4 + static_cast<size_t>(ReadInt32(message.data() + at));  // The session handle.
    }
    if (message.size() < at + 12 || ReadInt32(message.data() + at) != 8) return;
    std::memcpy(message.data() + at + 4, &version_, 8);  // Little-endian host.
  }

  void Record(const std::vector<uint8_t>& message, bool from_client) {
    CapturedMessage captured;
    captured.from_client = from_client;
    captured.compression = message[20];
    captured.code = static_cast<uint16_t>(message[21] | (message[22] << 8));
    const int32_t param_size = ReadInt32(message.data() + 23);
    if (captured.compression == 0 && param_size >= 0 && 27 + static_cast<size_t>(param_size) <= message.size()) {
      size_t at = 27;
      const size_t end = 27 + static_cast<size_t>(param_size);
      while (at + 4 <= end) {
        const int32_t length = ReadInt32(message.data() + at);
        if (length < 0 || at + 4 + static_cast<size_t>(length) > end) break;
        captured.items.emplace_back(reinterpret_cast<const char*>(message.data() + at + 4),
                                    static_cast<size_t>(length));
        at += 4 + static_cast<size_t>(length);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(captured));
  }

  loopback::RawListener listener_;
  uint16_t server_port_;
  int64_t version_;                         // What each end is told the other announced.
  std::atomic<bool> stopping_{false};
  loopback::Descriptor client_;             // Set by the accept thread before the relays start.
  loopback::Descriptor server_;
  std::thread to_server_;
  std::thread to_client_;
  mutable std::mutex mutex_;                // Guards messages_.
  std::vector<CapturedMessage> messages_;   // In the order they passed.
  std::thread accept_thread_;               // Last: starts after everything above is made.
};

}  // namespace orvelle::db::version_proxy
