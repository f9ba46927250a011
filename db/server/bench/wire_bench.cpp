// Round trips per second over 127.0.0.1 between the codec's client end and a server worker whose handler answers
// with an empty reply: plain, enciphered, and with a 4 KiB request body at level 6; beside a raw TCP exchange of the
// same bytes (the same request and reply sizes, sent and read with plain send and recv by a thread of its own) in
// the same run. Counters: ours_rps and raw_rps (round trips per second), time_ratio (our time over the raw
// exchange's; the goal for the plain exchange is at most 1.5). Each side's time is the best of three rounds.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "db/server/tests/support/wire_test_server.h"

namespace orvelle::db {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 2000;
constexpr int kRounds = 3;

enum class Mode : int { kPlain, kEnciphered, kLevel6Body };

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool ReadExactly(int fd, char* buffer, size_t size) {
  for (size_t have = 0; have < size;) {
    const ssize_t n = recv(fd, buffer + have, size - have, 0);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A raw exchange over 127.0.0.1: the peer reads request_size bytes and answers reply_size bytes, until the client
// closes.
class RawExchange {
 public:
  RawExchange(size_t request_size, size_t reply_size) : request_(request_size, 'q'), reply_(reply_size, 'r') {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    peer_thread_ = std::thread([this] {
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      NoDelay(peer);
      std::vector<char> buffer(request_.size());
      while (ReadExactly(peer, buffer.data(), buffer.size()) && SendAll(peer, reply_)) {
      }
      ::close(peer);
    });
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    NoDelay(client_);
  }
  ~RawExchange() {
    ::close(client_);
    peer_thread_.join();
    ::close(listener_);
  }
  bool RoundTrip() {
    if (!SendAll(client_, request_)) return false;
    std::vector<char> buffer(reply_.size());
    return ReadExactly(client_, buffer.data(), buffer.size());
  }

 private:
  std::string request_;       // The bytes of one request.
  std::string reply_;         // The bytes of one reply.
  int listener_ = -1;
  int client_ = -1;
  std::thread peer_thread_;   // The peer's loop.
};

void BM_RoundTrip(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  wire_test::TestHost host;
  wire_test::TestServer server(host);
  wire_test::TestClient client(host.Engine(), server.Port());
  if (!client.Connect(45100, mode == Mode::kEnciphered, mode == Mode::kLevel6Body ? 6 : 0).ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  const std::string body(4096, 'b');
  TZODAVEFrameClient& frames = client.Frames();
  const auto ours = [&] {
    TZODAVEFrameWriter& request = frames.BeginRequest(wire_test::kEcho);
    request.PackValue<int32_t>(0);
    if (mode == Mode::kLevel6Body) request.PackString(body);
    return frames.SendRequest() && frames.ReceiveReply().ok();
  };
  // The sizes on the wire, for the raw exchange.
  if (!ours()) {
    state.SkipWithError("exchange failed");
    return;
  }
  const auto request_size = static_cast<size_t>(frames.LastRequestHeader().TotalRequestSize);
  RawExchange raw(request_size, 32);

  double best_ours = 1e9, best_raw = 1e9;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      Clock::time_point start = Clock::now();
      for (int i = 0; i < kRoundTrips; ++i) {
        if (!ours()) state.SkipWithError("exchange failed");
      }
      best_ours = std::min(best_ours, Seconds(start));
      start = Clock::now();
      for (int i = 0; i < kRoundTrips; ++i) {
        if (!raw.RoundTrip()) state.SkipWithError("raw exchange failed");
      }
      best_raw = std::min(best_raw, Seconds(start));
    }
  }
  state.counters["ours_rps"] = kRoundTrips / best_ours;
  state.counters["raw_rps"] = kRoundTrips / best_raw;
  state.counters["time_ratio"] = best_ours / best_raw;
  state.counters["request_bytes"] = static_cast<double>(request_size);
  if (mode == Mode::kPlain) state.counters["goal_ratio"] = 1.5;
}
BENCHMARK(BM_RoundTrip)->ArgName("plain0_enciphered1_level6body2")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
