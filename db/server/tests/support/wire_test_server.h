// A server end of the message exchange for tests and benchmarks: a host with fixed limits and a recorded log, a
// worker whose handler answers a few requests in known ways, a listening socket on 127.0.0.1 that serves with it,
// and a client over the codec's client end.
//
// The test handler's requests (codes of the request table, reused for fixed answers):
//   0  connect       int64 client version, byte encrypted, byte refuse: empty reply 0; refused: 11286 and close
//   10 reconnect     as connect
//   1090 echo        int32 n: a reply of n parameter bytes (one parameter of n - 4 bytes; none for n = 0)
//   1100 worker      the worker's thread id (uint32)
//   1240 date-time   the double 45000.5
//   20 fail          raises a run-time error "kaputt" (answered 11279, logged)
//   30 quiet fail    raises engine error 9729 (answered, not logged)
//   110 ask          int32 value: a password callback (type 0); replies the answer byte (0 when there was none), the
//                    number of replies parked while it waited and the value, read after the callback
//   1 ping           nothing
//   anything else    the invalid-request reply
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/server_socket.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/server/wire/base_server_thread.h"
#include "db/server/wire/wire_host.h"

namespace orvelle::db::wire_test {

inline constexpr uint16_t kEcho = REQUEST_GETSERVERNAME;
inline constexpr uint16_t kWorker = REQUEST_GETSERVERDESC;
inline constexpr uint16_t kDateTime = REQUEST_GETDATETIME;
inline constexpr uint16_t kFail = REQUEST_LOGIN;
inline constexpr uint16_t kQuietFail = REQUEST_LOGOUT;
inline constexpr uint16_t kAsk = REQUEST_STARTTRANS;
inline constexpr double kDateTimeValue = 45000.5;
inline constexpr const char* kPassword = "geheim";

// The context of the traffic cipher keyed with the MD5 digest of `password`.
inline TZODAVECipherData KeyOf(const TZODAVEEngineManager& engine, const std::string& password) {
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  return engine.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
}

class TestHost : public IZODAVEWireHost {
 public:
  TestHost() = default;

  TZODAVEEngineManager& Engine() override { return engine_; }
  void LogEvent(const TZODAVEWireLogEntry& entry) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  int32_t TimeoutMs() override { return timeout_ms_.load(); }
  int32_t MaxMessageSize() override { return max_message_size_.load(); }
  TZODAVECipherData NewEncryptionData() override { return KeyOf(engine_, kPassword); }

  void SetTimeoutMs(int32_t value) { timeout_ms_.store(value); }
  void SetMaxMessageSize(int32_t value) { max_message_size_.store(value); }
  std::vector<TZODAVEWireLogEntry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  size_t EntryCount() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  TZODAVEEngineManager engine_;
  std::atomic<int32_t> timeout_ms_{60000};
  std::atomic<int32_t> max_message_size_{kDefaultMaxMessageSize};
  std::mutex mutex_;                                       // Guards entries_.
  std::vector<TZODAVEWireLogEntry> entries_;               // In the order logged.
};

class TestWorker : public TZODAVEBaseServerThread {
 public:
  using TZODAVEBaseServerThread::TZODAVEBaseServerThread;
  ~TestWorker() override { TerminateAndWait(); }

 protected:
  void HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type) override {
    try {
      Dispatch(request_code);
    } catch (const std::exception& error) {
      SendException(error, "anna", {});
    }
    static_cast<void>(in_callback);
    static_cast<void>(callback_type);
  }

 private:
  void Dispatch(uint16_t request_code) {
    switch (request_code) {
      case REQUEST_CONNECTPARAMS:
      case REQUEST_RECONNECT:
        return Connect();
      case kEcho:
        return Echo();
      case kWorker:
        ReplyHeader().ResultCode = 0;
        BeginPack();
        PackValue<uint32_t>(ThreadID());
        return EndPack();
      case kDateTime:
        ReplyHeader().ResultCode = 0;
        BeginPack();
        PackDouble(kDateTimeValue);
        return EndPack();
      case kFail:
        throw std::runtime_error("kaputt");
      case kQuietFail:
        Host().Engine().TZODAVEEngineManager::RaiseError(ZODAVE_KEYVIOL);
      case kAsk:
        return Ask();
      case REQUEST_PING:
        return;
      default:
        return SendInvalidRequest();
    }
  }

  void Connect() {
    const auto version = UnpackValue<int64_t>();
    const bool encrypted = UnpackValue<uint8_t>() != 0;
    const bool refuse = UnpackValue<uint8_t>() != 0;
    ReplyHeader().ResultCode = refuse ? ZODAVE_REMOTEVERSION : 0;
    if (refuse) {
      SetCloseAfterSend(true);
    } else {
      SetClientVersion(version);
      SetClientEncrypted(encrypted);
    }
    BeginPack();
    EndPack();
  }

  void Echo() {
    const auto size = UnpackValue<int32_t>();
    ReplyHeader().ResultCode = 0;
    BeginPack();
    if (size >= 4) {
      const std::string text(static_cast<size_t>(size - 4), 'x');
      PackString(text);
    }
    EndPack();
  }

  void Ask() {
    uint8_t answer = 0;
    int32_t parked = 0;
    if (SaveReply()) {
      ReplyHeader().ResultCode = ZODAVE_REMOTECALLBACK;
      BeginPack();
      PackValue<uint16_t>(0);
      EndPack();
      ++depth_;
      parked = depth_;
      if (Send() && ReceiveCallback(0) == TZODAVEServerReceive::kComplete) answer = UnpackValue<uint8_t>();
      --depth_;
      RestoreReply();
    }
    const auto value = UnpackValue<int32_t>();
    ReplyHeader().ResultCode = 0;
    BeginPack();
    PackValue<uint8_t>(answer);
    PackValue<int32_t>(parked);
    PackValue<int32_t>(value);
    EndPack();
  }

  int32_t depth_ = 0;  // Replies parked by Ask now.
};

// A listening socket on 127.0.0.1 (a port the system picks) served by TestWorkers, one worker kept parked.
class TestServer {
 public:
  explicit TestServer(TestHost& host, int32_t max_workers = 4) {
    server_.SetAddress("127.0.0.1");
    server_.SetThreadCacheSize(1);
    server_.SetMaxNumThreads(max_workers);
    TZODAVEServerSocketWrapper* wrapper = &server_.SocketWrapper();
    server_.SetOnGetThread([&host, wrapper](TZODAVEBaseObject*, std::unique_ptr<TZODAVEServerClientThread>& thread) {
      thread = std::make_unique<TestWorker>(host, wrapper);
    });
    server_.Open(false);
  }
  ~TestServer() { server_.Close(); }

  uint16_t Port() { return static_cast<uint16_t>(server_.SocketWrapper().LocalPort()); }
  TZODAVEServerSocketWrapper& Wrapper() { return server_.SocketWrapper(); }

 private:
  TZODAVEServerSocket server_;
};

// A client over the codec's client end.
class TestClient {
 public:
  TestClient(TZODAVEEngineManager& engine, uint16_t port)
      : socket_(kInvalidSocket), client_(engine, socket_), cipher_(KeyOf(engine, kPassword)) {
    socket_.Open("", "127.0.0.1", "", port, 30000, true);
    client_.SetTimeout(60000);
  }

  TZODAVEFrameClient& Frames() { return client_; }
  TZODAVESocketWrapper& Socket() { return socket_; }

  // Sends the connect request; on success the traffic is enciphered from now on when asked.
  TZODAVEReplyStatus Connect(int64_t version, bool encrypted, uint8_t level, bool refuse = false) {
    client_.SetCompression(level);
    client_.SetServerVersion(45100);
    client_.SetInitializingConnection(true);
    client_.SetCipher(encrypted ? &cipher_ : nullptr);
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_CONNECTPARAMS);
    request.PackValue<int64_t>(version);
    request.PackValue<uint8_t>(encrypted ? 1 : 0);
    request.PackValue<uint8_t>(refuse ? 1 : 0);
    if (!client_.SendRequest()) return {};
    const TZODAVEReplyStatus status = client_.ReceiveReply();
    if (status.ok() && client_.ReplyHeader().ResultCode == 0) client_.SetInitializingConnection(false);
    return status;
  }

  // Sends a request with one int32 parameter (and an optional padding parameter) and receives the reply.
  TZODAVEReplyStatus Call(uint16_t code, int32_t value = 0, int32_t padding = -1) {
    TZODAVEFrameWriter& request = client_.BeginRequest(code);
    request.PackValue<int32_t>(value);
    if (padding >= 0) request.PackString(std::string(static_cast<size_t>(padding), 'p'));
    if (!client_.SendRequest()) return {};
    return client_.ReceiveReply();
  }

  // The worker's thread id (request kWorker); 0 when the exchange failed.
  uint32_t WorkerID() {
    if (!Call(kWorker).ok()) return 0;
    return client_.Reply().UnpackValue<uint32_t>();
  }

 private:
  TZODAVEClientSocketWrapper socket_;
  TZODAVEFrameClient client_;
  TZODAVECipherData cipher_;  // Keyed with kPassword.
};

}  // namespace orvelle::db::wire_test
