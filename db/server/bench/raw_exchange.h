// A raw TCP exchange over 127.0.0.1 for the server's benchmarks: the yardstick their exchanges are measured
// against (the same request and reply sizes, sent and read with plain send and recv, a thread of its own as peer).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::db::bench {

inline bool ReadExactly(int fd, char* buffer, size_t size) {
  for (size_t have = 0; have < size;) {
    const ssize_t n = recv(fd, buffer + have, size - have, 0);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

inline bool SendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

inline void NoDelay(int fd) {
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

// Times `round_trips` exchanges through `ours` and as many raw ones, `rounds` times each in turn, and sets the
// benchmark's counters ours_rps, raw_rps and time_ratio (ours / raw) from the best round of each.
template <typename Exchange>
void CompareWithRawExchange(benchmark::State& state, RawExchange& raw, Exchange&& ours, int round_trips, int rounds) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double best_ours = 1e9, best_raw = 1e9;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      Clock::time_point start = Clock::now();
      for (int i = 0; i < round_trips; ++i) {
        if (!ours()) state.SkipWithError("exchange failed");
      }
      best_ours = std::min(best_ours, seconds(start));
      start = Clock::now();
      for (int i = 0; i < round_trips; ++i) {
        if (!raw.RoundTrip()) state.SkipWithError("raw exchange failed");
      }
      best_raw = std::min(best_raw, seconds(start));
    }
  }
  state.counters["ours_rps"] = round_trips / best_ours;
  state.counters["raw_rps"] = round_trips / best_raw;
  state.counters["time_ratio"] = best_ours / best_raw;
}

}  // namespace orvelle::db::bench
