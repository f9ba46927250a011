// Round trips per second over 127.0.0.1 between the codec's client end and a server worker whose handler answers
// with an empty reply: plain, enciphered, and with a 4 KiB request body at level 6; beside a raw TCP exchange of the
// same bytes (the same request and reply sizes, sent and read with plain send and recv by a thread of its own) in
// the same run. Counters: ours_rps and raw_rps (round trips per second), time_ratio (our time over the raw
// exchange's; the goal for the plain exchange is at most 1.5). Each side's time is the best of three rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "db/server/bench/raw_exchange.h"
#include "db/server/tests/support/wire_test_server.h"

namespace orvelle::db {
namespace {

using bench::RawExchange;

constexpr int kRoundTrips = 2000;
constexpr int kRounds = 3;

enum class Mode : int { kPlain, kEnciphered, kLevel6Body };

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

  bench::CompareWithRawExchange(state, raw, ours, kRoundTrips, kRounds);
  state.counters["request_bytes"] = static_cast<double>(request_size);
  if (mode == Mode::kPlain) state.counters["goal_ratio"] = 1.5;
}
BENCHMARK(BM_RoundTrip)->ArgName("plain0_enciphered1_level6body2")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
