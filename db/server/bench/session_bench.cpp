// The main port of an installed server over 127.0.0.1: connect + login + logout cycles per second with 1 and 8
// clients at once, and round trips per second of a session request (40, the session's settings) on a logged-in
// session beside a raw TCP exchange of the same bytes (raw_exchange.h) in the same run. Counters: cycles_per_s;
// ours_rps, raw_rps and time_ratio (our time over the raw exchange's; the goal for the session request is at most
// 2). Each side's time is the best of three rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/remote/message_header.h"
#include "db/engine/root/engine_manager.h"
#include "db/server/bench/bench_server.h"
#include "db/server/bench/raw_exchange.h"
#include "db/server/tests/support/session_client.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

using bench::BenchServer;
using bench::BenchServerOptions;
using bench::RawExchange;
using Clock = std::chrono::steady_clock;

constexpr int kCyclesPerClient = 200;
constexpr int kRoundTrips = 2000;
constexpr int kRounds = 3;

using test_support::SecondsSince;

// The server of both benchmarks: many workers and connections at once (the handshake cycles of 8 clients).
BenchServerOptions SessionServer() {
  return {.thread_cache_size = 16, .encryption_password = "bench", .max_connections = 1000,
          .server_max_connections = 1000};
}

void BM_ConnectLoginLogout(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  BenchServer server(SessionServer());
  std::atomic<int> failures{0};
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        TZODAVEEngineManager engine;
        for (int i = 0; i < kCyclesPerClient; ++i) {
          wire_test::SessionClient client(engine, server.Port(), "bench");
          if (client.Connect().result != 0 || client.Login("Anna", "a") != 0) ++failures;
          client.Send(REQUEST_LOGOUT);
          client.Call(REQUEST_GETSERVERNAME);  // Returns once the server has closed the connection.
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    seconds = SecondsSince(start);
  }
  if (failures.load() != 0) state.SkipWithError("a handshake failed");
  state.counters["cycles_per_s"] = clients * kCyclesPerClient / seconds;
}
BENCHMARK(BM_ConnectLoginLogout)->ArgName("clients")->Arg(1)->Arg(8)->Iterations(1)->UseRealTime();

void BM_SessionRequest(benchmark::State& state) {
  BenchServer server(SessionServer());
  TZODAVEEngineManager engine;
  wire_test::SessionClient client(engine, server.Port(), "bench");
  if (client.Connect().result != 0 || client.Login("Anna", "a") != 0) {
    state.SkipWithError("login failed");
    return;
  }
  const auto ours = [&] {
    return client.Call(REQUEST_SESSIONPARAMS, [](TZODAVEFrameWriter& w) {
             w.PackValue<uint8_t>(0);
             w.PackValue<uint8_t>(0);
             w.PackValue<uint8_t>(15);
             w.PackValue<uint16_t>(100);
             w.PackValue<uint8_t>(0);
             w.PackValue<uint16_t>(20);
           }) == 0;
  };
  if (!ours()) {
    state.SkipWithError("exchange failed");
    return;
  }
  const auto request_size = static_cast<size_t>(client.Frames().LastRequestHeader().TotalRequestSize);
  // The opened reply's total drops the padding; the wire carries it.
  const auto reply_size = static_cast<size_t>(PaddedMessageSize(client.Frames().ReplyHeader().ResultSize));
  RawExchange raw(request_size, reply_size);
  bench::CompareWithRawExchange(state, raw, ours, kRoundTrips, kRounds);
  state.counters["goal_ratio"] = 2.0;
}
BENCHMARK(BM_SessionRequest)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
