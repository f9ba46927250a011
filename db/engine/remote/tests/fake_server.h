// A scripted database server on 127.0.0.1 for the remote client's unit tests, written from the message layout
// alone (raw sockets, hand-laid bytes): it accepts connections one after another on its own thread and runs the
// test's script with each; the script reads the client's messages and answers, stalls or drops the connection.
//
//   FakeServer server([](FakeConnection& peer, int index) {   // index: 0 for the first connection
//     FakeMessage connect = peer.Read();                        // one whole message, plain
//     peer.Reply(0, Params().Int32(7).Int64(45100).Int32(7).String("").String("uid"));
//     ...
//   });
//   ... the client connects to server.port() ...
//   server.Join();                                              // waits for the scripts' end (the destructor too)
//
// Messages the client sends in plain and uncompressed form are parsed (FakeMessage); anything else is kept raw.
// The destructor shuts the listener and the current connection down, so a script blocked in a read ends at once.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/lib/net/tests/loopback_support.h"

namespace orvelle::db::fake_server {

// MD5 of "VWRMDL_CPS", the default engine signature both ends accept.
inline const uint8_t kDefaultSignature[16] = {0x95, 0x3e, 0xae, 0x51, 0x32, 0x98, 0x41, 0x0f,
                                              0x89, 0xc0, 0x90, 0x8c, 0x45, 0x32, 0xdb, 0xca};

inline void PutInt32(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
}

inline int32_t GetInt32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

// A parameter area being built: each parameter a 4-byte length and its bytes.
class Params {
 public:
  Params& Bytes(std::string_view bytes) {
    PutInt32(area_, static_cast<int32_t>(bytes.size()));
    area_.append(bytes);
    return *this;
  }
  Params& String(std::string_view text) { return Bytes(text); }
  template <typename T>
  Params& Value(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));  // Little-endian host.
    return Bytes(bytes);
  }
  Params& Byte(uint8_t value) { return Value<uint8_t>(value); }
  Params& Word(uint16_t value) { return Value<uint16_t>(value); }
  Params& Int32(int32_t value) { return Value<int32_t>(value); }
  Params& Int64(int64_t value) { return Value<int64_t>(value); }
  Params& Double(double value) { return Value<double>(value); }
  const std::string& area() const { return area_; }

 private:
  std::string area_;
};

// A whole message: 27-byte header (signature, total, compression byte, code, parameter size), the area, zeros up to
// a multiple of 8.
inline std::string Frame(uint8_t compression, uint16_t code, std::string_view area) {
  std::string message(reinterpret_cast<const char*>(kDefaultSignature), 16);
  const auto total = static_cast<int32_t>((27 + area.size() + 7) / 8 * 8);
  PutInt32(message, total);
  message.push_back(static_cast<char>(compression));
  message.push_back(static_cast<char>(code & 0xFF));
  message.push_back(static_cast<char>(code >> 8));
  PutInt32(message, static_cast<int32_t>(area.size()));
  message.append(area);
  message.resize(static_cast<size_t>(total), '\0');
  return message;
}

// A received message; its parameters are read in order.
struct FakeMessage {
  std::vector<uint8_t> raw;  // As it arrived; empty when the client closed.
  uint8_t compression = 0;
  uint16_t code = 0;
  int32_t param_size = 0;
  size_t pos = 27;  // Next parameter.

  bool empty() const { return raw.empty(); }
  // The next parameter's bytes; empty (and a failure) when it runs past the message.
  std::string Next() {
    if (pos + 4 > raw.size()) {
      ADD_FAILURE() << "parameter past the message";
      return {};
    }
    const int32_t length = GetInt32(raw.data() + pos);
    if (length < 0 || pos + 4 + static_cast<size_t>(length) > raw.size()) {
      ADD_FAILURE() << "parameter length past the message";
      return {};
    }
    std::string bytes(reinterpret_cast<const char*>(raw.data() + pos + 4), static_cast<size_t>(length));
    pos += 4 + static_cast<size_t>(length);
    return bytes;
  }
  template <typename T>
  T NextValue() {
    const std::string bytes = Next();
    T value{};
    EXPECT_EQ(bytes.size(), sizeof(T));
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
    return value;
  }
  // Parameter bytes left after the read position, up to the parameter size.
  int32_t Remaining() const { return static_cast<int32_t>(27 + param_size - static_cast<int32_t>(pos)); }
};

class FakeConnection {
 public:
  explicit FakeConnection(int fd) : fd_(fd) {}

  // Reads exactly n bytes; false when the client closed first.
  bool ReadExactly(uint8_t* into, size_t n) {
    size_t have = 0;
    while (have < n) {
      const ssize_t got = ::recv(fd_, into + have, n - have, 0);
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }
  // Reads one whole message (empty when the client closed).
  FakeMessage Read() {
    FakeMessage message;
    std::vector<uint8_t> bytes(20);
    if (!ReadExactly(bytes.data(), 20)) return message;
    const int32_t total = GetInt32(bytes.data() + 16);
    if (total < 27 || total > 64 * 1024 * 1024) {
      ADD_FAILURE() << "bad total " << total;
      return message;
    }
    bytes.resize(static_cast<size_t>(total));
    if (!ReadExactly(bytes.data() + 20, bytes.size() - 20)) return message;
    message.raw = std::move(bytes);
    message.compression = message.raw[20];
    message.code = static_cast<uint16_t>(message.raw[21] | (message.raw[22] << 8));
    message.param_size = GetInt32(message.raw.data() + 23);
    return message;
  }
  // Reads 20 bytes of a message and then stops reading (for a drop inside a request).
  bool ReadPrefix() {
    uint8_t prefix[20];
    return ReadExactly(prefix, sizeof prefix);
  }
  bool SendRaw(std::string_view bytes) { return loopback::SendAll(fd_, std::string(bytes)); }
  bool Reply(uint16_t result, const Params& params = {}) { return SendRaw(Frame(0, result, params.area())); }
  // A callback of `type` with further parameters.
  bool Callback(uint16_t type, const Params& further = {}) {
    Params area;
    area.Word(type);
    std::string bytes = area.area() + further.area();
    return SendRaw(Frame(0, 11284, bytes));
  }
  // Waits until the client closes its end (true) or `seconds` pass.
  bool WaitForClose() {
    uint8_t byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;  // Borrowed: the server owns the connection.
};

class FakeServer {
 public:
  using Script = std::function<void(FakeConnection& peer, int index)>;

  // Serves up to `max_connections` connections, one after another.
  explicit FakeServer(Script script, int max_connections = 8)
      : script_(std::move(script)), thread_([this, max_connections] { Run(max_connections); }) {}
  ~FakeServer() {
    stopping_.store(true);
    ::shutdown(listener_.fd(), SHUT_RDWR);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  // Connections accepted so far; connections whose script ended and whose socket is closed.
  int accepted() const { return accepted_.load(); }
  int finished() const { return finished_.load(); }
  // Stops accepting and waits for the script that runs.
  void Join() {
    stopping_.store(true);
    ::shutdown(listener_.fd(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  // Closes the current connection from another thread.
  void DropCurrent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
  }

 private:
  void Run(int max_connections) {
    for (int index = 0; index < max_connections && !stopping_.load(); ++index) {
      {
        loopback::Descriptor peer = listener_.Accept();
        if (peer.get() < 0 || stopping_.load()) return;
        accepted_.fetch_add(1);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          current_ = peer.get();
        }
        FakeConnection connection(peer.get());
        script_(connection, index);
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = -1;
      }
      finished_.fetch_add(1);
    }
  }

  loopback::RawListener listener_;
  Script script_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  std::mutex mutex_;  // Guards current_.
  int current_ = -1;  // The connection the script serves, -1 between connections.
  std::thread thread_;  // Last: starts after everything above is made.
};

// The standard connect reply of a server of `version` (handle 7, build 7, unique id "uid-1" from 4.38).
inline Params ConnectReply(int64_t version = 45100, int32_t handle = 7) {
  Params params;
  params.Int32(handle).Int64(version);
  if (version >= 42300) params.Int32(7);
  params.String("Test edition");
  if (version >= 43800) params.String("uid-1");
  return params;
}

// Answers connect and login as a server of `version`; false when the client did not come that far. (An enciphered
// session's login is enciphered from byte 20 on: its code is not looked at.)
inline bool AcceptConnectAndLogin(FakeConnection& peer, int64_t version = 45100) {
  const FakeMessage connect = peer.Read();
  if (connect.empty() || connect.code != 0) return false;
  peer.Reply(0, ConnectReply(version));
  const FakeMessage login = peer.Read();
  if (login.empty()) return false;
  return peer.Reply(0);
}

// Answers a reconnect; false when the next message is not one.
inline bool AcceptReconnect(FakeConnection& peer) {
  const FakeMessage reconnect = peer.Read();
  if (reconnect.empty() || reconnect.code != 10) return false;
  return peer.Reply(0);
}

}  // namespace orvelle::db::fake_server
