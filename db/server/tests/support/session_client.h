// A client of the main port for tests and benchmarks, over the codec's client end: the handshake as a remote
// client sends it (connect, reconnect, login with its enciphered credentials block, logout) and plain requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/socket_wrapper.h"

namespace orvelle::db::wire_test {

// What a connect reply carries.
struct ConnectReply {
  uint16_t result = 0xFFFF;   // Result code; 0xFFFF when no reply arrived (the connection closed).
  int32_t session = 0;
  int64_t server_version = 0;
  int32_t build = 0;
  std::string edition;
  std::string unique_id;
};

class SessionClient {
 public:
  // A connection to 127.0.0.1:port, from local_address when one is given (another loopback address such as
  // "127.0.0.2"; the connection is then closed when that fails); traffic_password keys the connection cipher (the
  // server's encryption password).
  SessionClient(TZODAVEEngineManager& engine, uint16_t port, const std::string& traffic_password,
                std::string_view local_address = {})
      : engine_(engine),
        socket_(local_address.empty() ? kInvalidSocket : ConnectFrom(local_address, port)),
        client_(engine, socket_) {
    TMD5Digest digest;
    MD5String(traffic_password, digest);
    const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
    cipher_ = engine.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
    if (local_address.empty()) socket_.Open("", "127.0.0.1", "", port, 30000, true);
    client_.SetTimeout(60000);
    client_.SetServerVersion(45100);
  }

  TZODAVEFrameClient& Frames() { return client_; }
  TZODAVESocketWrapper& Socket() { return socket_; }
  void Close() { socket_.Close(); }

  ConnectReply Connect(int64_t version = 45100, bool encrypted = false, std::string_view process = "PC-1 4711",
                       uint32_t thread = 7) {
    Begin(encrypted);
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_CONNECTPARAMS);
    request.PackValue<int64_t>(version);
    request.PackValue<uint8_t>(encrypted ? 1 : 0);
    request.PackString(process);
    request.PackValue<uint32_t>(thread);
    ConnectReply reply;
    if (!Exchange()) return reply;
    reply.result = client_.ReplyHeader().ResultCode;
    if (reply.result != 0) return reply;
    client_.SetInitializingConnection(false);
    TZODAVEFrameReader& values = client_.Reply();
    reply.session = values.UnpackValue<int32_t>();
    reply.server_version = values.UnpackValue<int64_t>();
    if (version >= 42300) reply.build = values.UnpackValue<int32_t>();
    values.UnpackString(reply.edition);
    if (version >= 43800) values.UnpackString(reply.unique_id);
    return reply;
  }

  // The result code; 0xFFFF when no reply arrived.
  uint16_t Reconnect(int32_t session, std::string_view unique_id, int64_t version = 45100, bool encrypted = false,
                     std::string_view process = "PC-1 4711", uint32_t thread = 7) {
    Begin(encrypted);
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_RECONNECT);
    request.PackValue<int64_t>(version);
    request.PackValue<int32_t>(session);
    request.PackValue<uint8_t>(encrypted ? 1 : 0);
    request.PackString(process);
    request.PackValue<uint32_t>(thread);
    if (version >= 43800) request.PackString(unique_id);
    if (!Exchange()) return 0xFFFF;
    if (client_.ReplyHeader().ResultCode == 0) client_.SetInitializingConnection(false);
    return client_.ReplyHeader().ResultCode;
  }

  // The credentials block as a client makes it: length byte, user, length byte, password, zero padding to a
  // multiple of 8, enciphered with the connection key.
  std::vector<uint8_t> CredentialsBlock(std::string_view user, std::string_view password) {
    std::vector<uint8_t> block;
    block.push_back(static_cast<uint8_t>(user.size()));
    block.insert(block.end(), user.begin(), user.end());
    block.push_back(static_cast<uint8_t>(password.size()));
    block.insert(block.end(), password.begin(), password.end());
    block.resize((block.size() + 7) / 8 * 8, 0);
    engine_.Encrypt(cipher_, block.data(), static_cast<uint32_t>(block.size()));
    return block;
  }

  // The result code; 0xFFFF when no reply arrived.
  uint16_t Login(std::string_view user, std::string_view password) {
    return LoginWithBlock(CredentialsBlock(user, password));
  }
  uint16_t LoginWithBlock(const std::vector<uint8_t>& block, int32_t announced_size = -1) {
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_LOGIN);
    request.PackValue<int32_t>(announced_size >= 0 ? announced_size : static_cast<int32_t>(block.size()));
    request.Pack(block.data(), static_cast<int32_t>(block.size()));
    if (!Exchange()) return 0xFFFF;
    return client_.ReplyHeader().ResultCode;
  }

  // A request without parameters (or with what `pack` adds); the result code, 0xFFFF when no reply arrived.
  template <typename Pack>
  uint16_t Call(uint16_t code, Pack pack) {
    pack(client_.BeginRequest(code));
    if (!Exchange()) return 0xFFFF;
    return client_.ReplyHeader().ResultCode;
  }
  uint16_t Call(uint16_t code) {
    return Call(code, [](TZODAVEFrameWriter&) {});
  }
  // Sends a request that gets no reply (a ping, a logout).
  bool Send(uint16_t code) {
    client_.BeginRequest(code);
    return client_.SendRequest();
  }
  TZODAVEFrameReader& Reply() { return client_.Reply(); }

 private:
  // A socket bound to local_address and connected to 127.0.0.1:port; kInvalidSocket when that fails.
  static int ConnectFrom(std::string_view local_address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalidSocket;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (inet_pton(AF_INET, std::string(local_address).c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
      ::close(fd);
      return kInvalidSocket;
    }
    return fd;
  }

  void Begin(bool encrypted) {
    client_.SetInitializingConnection(true);
    client_.SetCipher(encrypted ? &cipher_ : nullptr);
  }
  bool Exchange() { return client_.SendRequest() && client_.ReceiveReply().ok(); }

  TZODAVEEngineManager& engine_;
  TZODAVEClientSocketWrapper socket_;
  TZODAVEFrameClient client_;
  TZODAVECipherData cipher_;  // The connection key.
};

}  // namespace orvelle::db::wire_test
