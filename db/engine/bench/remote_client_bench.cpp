// The remote client over 127.0.0.1, each figure beside a raw TCP exchange of the same bytes in the same run
// (send and recv on a plain socket, a thread of its own as peer):
//   BM_ServerNameRoundTrip   round trips per second of REQUEST_GETSERVERNAME (1090) on a logged-in session of an
//                            installed server: plain, enciphered, compression 6; TCP no-delay off (how the client
//                            opens its connection) and on. Goal: plain within 2 times the raw exchange's time.
//   BM_LargeReply            receiving a 1 MiB reply from a minimal responder (a thread that answers every
//                            request with one prepared 1 MiB message), no-delay off and on.
// Counters: ours_rps, raw_rps, time_ratio (our time over the raw exchange's), goal_ratio where a goal is set. Each
// side's time is the best of three rounds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "db/engine/remote/message_header.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/session/session_manager.h"
#include "db/server/bench/bench_server.h"
#include "db/server/bench/raw_exchange.h"

namespace orvelle::db {
namespace {

using bench::BenchServer;
using bench::RawExchange;

constexpr int kRoundTrips = 2000;
constexpr int kLargeReplies = 50;
constexpr int kRounds = 3;
constexpr int32_t kLargeReplySize = 1 << 20;

// A client engine with one remote session logged in at 127.0.0.1:port.
class BenchClient {
 public:
  BenchClient(uint16_t port, bool encrypted, uint8_t compression, bool no_delay) {
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session_ = &engine_.StartSession();
    session_->SetIsRemote(true);
    session_->SetIsEncrypted(encrypted);
    TZODAVERemoteConnection& connection = session_->RemoteConnection();
    connection.Address = "127.0.0.1";
    connection.Port = port;
    connection.Ping = false;
    connection.UserName = "Anna";
    connection.Password = "a";
    connection.Compression = compression;
    client_ = std::make_unique<TZODAVERemoteClient>(*session_);
    client_->SetTcpNoDelay(no_delay);
    session_->SetRemoteCalls(client_.get());
    client_->Connect();
    client_->Login();
  }
  ~BenchClient() {
    client_->Logout();
    session_->SetRemoteCalls(nullptr);
    client_.reset();
    engine_.CloseSession(*session_);
  }
  TZODAVERemoteClient& client() { return *client_; }

 private:
  TZODAVEEngineManager engine_;
  TZODAVESessionManager* session_ = nullptr;
  std::unique_ptr<TZODAVERemoteClient> client_;
};

// The sizes of one REQUEST_GETSERVERNAME exchange (request 32 bytes; reply: the name "BENCH" as one parameter).
constexpr size_t kNameRequestSize = 32;
constexpr size_t kNameReplySize = PaddedMessageSize(4 + 5);

void BM_ServerNameRoundTrip(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  const uint8_t compression = state.range(0) == 2 ? 6 : 0;
  const bool no_delay = state.range(1) != 0;
  BenchServer server({.encryption_password = std::string(kBuiltInServerPassword)});
  BenchClient client(server.Port(), encrypted, compression, no_delay);
  RawExchange raw(kNameRequestSize, kNameReplySize);
  bench::CompareWithRawExchange(
      state, raw, [&] { return client.client().Administration().GetRemoteServerName() == "BENCH"; }, kRoundTrips,
      kRounds);
  if (state.range(0) == 0) state.counters["goal_ratio"] = 2;
  state.SetLabel(std::string(state.range(0) == 0 ? "plain" : state.range(0) == 1 ? "enciphered" : "compression 6") +
                 (no_delay ? ", no-delay on" : ", no-delay off"));
}
BENCHMARK(BM_ServerNameRoundTrip)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Answers every request with one prepared reply of 1 MiB (a string parameter), until the client closes.
class LargeResponder {
 public:
  LargeResponder() {
    const int32_t param = kLargeReplySize - kMessageHeaderSize - 4 - 8;
    const auto total = PaddedMessageSize(param + 4);
    reply_.assign(static_cast<size_t>(total), '\0');
    TZODAVEReplyHeader header;
    const uint8_t* digest = bench_signature_;
    std::copy(digest, digest + 16, header.ReplySignature.begin());
    header.TotalReplySize = total;
    header.ResultSize = param + 4;
    PackReplyHeader(header, reinterpret_cast<uint8_t*>(reply_.data()));
    PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(reply_.data()) + kMessageHeaderSize, param);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LargeResponder() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }
  size_t ReplySize() const { return reply_.size(); }

 private:
  // Connect and login are answered as a 4.51 server would, every later request with the large reply.
  void Serve() {
    const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    bench::NoDelay(peer);
    std::string header(20, '\0');
    int messages = 0;
    while (bench::ReadExactly(peer, header.data(), 20)) {
      const int32_t total = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(header.data()) + 16);
      std::string rest(static_cast<size_t>(total - 20), '\0');
      if (!bench::ReadExactly(peer, rest.data(), rest.size())) break;
      const uint16_t code = GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(rest.data()) + 1);
      if (code == REQUEST_PING || code == REQUEST_LOGOUT) continue;
      if (!bench::SendAll(peer, ++messages == 1 ? ConnectReply() : messages == 2 ? Empty() : reply_)) break;
    }
    ::close(peer);
  }
  std::string Frame(const std::string& params) const {
    const int32_t total = PaddedMessageSize(static_cast<int32_t>(params.size()));
    std::string message(static_cast<size_t>(total), '\0');
    TZODAVEReplyHeader header;
    std::copy(bench_signature_, bench_signature_ + 16, header.ReplySignature.begin());
    header.TotalReplySize = total;
    header.ResultSize = static_cast<int32_t>(params.size());
    PackReplyHeader(header, reinterpret_cast<uint8_t*>(message.data()));
    std::copy(params.begin(), params.end(), message.begin() + kMessageHeaderSize);
    return message;
  }
  static void Put(std::string& out, const void* value, int32_t size) {
    uint8_t length[4];
    PutLittleEndian<int32_t>(length, size);
    out.append(reinterpret_cast<const char*>(length), 4);
    out.append(static_cast<const char*>(value), static_cast<size_t>(size));
  }
  std::string ConnectReply() const {
    std::string params;
    const int32_t handle = 1, build = 7;
    const int64_t version = 45100;
    Put(params, &handle, 4);
    Put(params, &version, 8);
    Put(params, &build, 4);
    Put(params, "", 0);
    Put(params, "bench", 5);
    return Frame(params);
  }
  std::string Empty() const { return Frame({}); }

  // MD5 of "VWRMDL_CPS", the default signature.
  static constexpr uint8_t bench_signature_[16] = {0x95, 0x3e, 0xae, 0x51, 0x32, 0x98, 0x41, 0x0f,
                                                   0x89, 0xc0, 0x90, 0x8c, 0x45, 0x32, 0xdb, 0xca};
  std::string reply_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

void BM_LargeReply(benchmark::State& state) {
  const bool no_delay = state.range(0) != 0;
  LargeResponder responder;
  BenchClient client(responder.Port(), false, 0, no_delay);
  RawExchange raw(kNameRequestSize, responder.ReplySize());
  bench::CompareWithRawExchange(
      state, raw,
      [&] {
        TZODAVERemoteRequest request(client.client(), REQUEST_GETSERVERNAME);
        request.SendReceive();
        return request.ResultCode() == 0 && request.Reply().SkipUnpack() > 0;
      },
      kLargeReplies, kRounds);
  state.SetLabel(no_delay ? "1 MiB reply, no-delay on" : "1 MiB reply, no-delay off");
}
BENCHMARK(BM_LargeReply)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
