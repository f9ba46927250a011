// Cost of one call over HTTPS against one over plain HTTP, to local servers that keep their connections open.
//
// After a first call (which connects, and for HTTPS loads the CA file and shakes hands), each further call of a
// transport reuses the program's kept connection, so a call over HTTPS should cost little more than one over HTTP
// (goal: at most 2x). Prints the first call's time and the median per-call time of each, over the same request and a
// response of 20 KB, the rounds of the two alternating, in elapsed time and in the CPU time of the process (client
// and server; the first figure of the ratio, which waits for threads' turns on a busy machine disturb far less);
// the certificate is made when the program runs and trusted through the transport's CA file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/tests/http_test_server.h"
#include "platform/testing/bench_clock.h"

namespace {

using namespace orvelle::ebay;
using testing::HttpTestServer;
using testing::KeepAliveAnswer;
using testing::ScriptedAnswer;
using testing::TlsIdentity;

constexpr int kCalls = 100;
constexpr int kRounds = 9;

using orvelle::test_support::CpuOf;
using orvelle::test_support::SecondsSince;
using orvelle::test_support::Stopwatch;
using orvelle::test_support::Timed;

// The median of `values`.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The calls of one transport to one server, the figures of its rounds.
class Caller {
 public:
  Caller(const HttpTestServer& server, const TlsIdentity& tls) : server_(server) {
    layer_.SetCaFile(tls.CaFile());
    layer_.RequestHeaderList().Add("X-EBAY-API-CALL-NAME: GetSellerTransactions");
    layer_.RequestHeaderList().Add("Content-Type: text/xml");
    layer_.RequestStream().WriteBytes(std::string(2000, 'x'));
  }

  // The first call: connection, TLS handshake, CA file. False when it fails.
  bool First() {
    const auto start = std::chrono::steady_clock::now();
    if (!Call()) return false;
    first_ = SecondsSince(start);
    return true;
  }
  // One round of later calls; false when a call fails.
  bool Round() {
    // The CPU time of the whole process: the caller and the server's threads, user and system.
    const Stopwatch watch(CpuOf::kProcess);
    for (int i = 0; i < kCalls; ++i) {
      if (!Call()) return false;
      benchmark::DoNotOptimize(layer_.ResponseStream().Size());
    }
    const Timed round = watch.Stop();
    cpu_rounds_.push_back(round.cpu / kCalls);
    rounds_.push_back(round.elapsed / kCalls);
    return true;
  }
  double FirstCall() const { return first_; }
  // The median over the rounds of the mean elapsed time of a later call.
  double PerCall() const { return Median(rounds_); }
  // The same in CPU time of the process: what the call costs the machine, however long its threads wait for their
  // turns.
  double CpuPerCall() const { return Median(cpu_rounds_); }

 private:
  bool Call() { return layer_.Call(server_.Url(), "POST", false, 30, 1, err_, nullptr); }

  const HttpTestServer& server_;
  TeBayCurlHTTPLayer layer_;
  TQuvoError err_;
  double first_ = 0;
  std::vector<double> rounds_;      // Elapsed seconds per call, by round.
  std::vector<double> cpu_rounds_;  // CPU seconds per call, by round.
};

}  // namespace

int main() {
  InitializeHttpTransport();
  TlsIdentity tls;
  const std::string body(20000, 'r');
  const std::vector<ScriptedAnswer> script = {{KeepAliveAnswer(200, "OK", body), ScriptedAnswer::Then::kKeepOpen}};
  bool ok = false;
  {
    HttpTestServer http_server(script);
    HttpTestServer https_server(script, &tls);
    Caller plain(http_server, tls);
    Caller secure(https_server, tls);
    // The rounds of the two alternate, so that the rest of the machine disturbs both alike.
    ok = plain.First() && secure.First();
    for (int r = 0; ok && r < kRounds; ++r) ok = plain.Round() && secure.Round();
    std::printf("calls to a local server that keeps its connections open (%d calls x %d rounds, alternating)\n",
                kCalls, kRounds);
    const auto line = [](const char* name, const Caller& c, const HttpTestServer& server) {
      std::printf("  %-6s first call %7.2f ms, later calls %7.3f ms each (CPU %7.3f ms), %d connection(s)\n", name,
                  c.FirstCall() * 1e3, c.PerCall() * 1e3, c.CpuPerCall() * 1e3, server.Connections());
    };
    line("HTTP:", plain, http_server);
    line("HTTPS:", secure, https_server);
    if (ok) {
      std::printf("  HTTPS / HTTP per later call: %.2f in CPU time, %.2f elapsed (goal: at most 2)\n",
                  secure.CpuPerCall() / plain.CpuPerCall(), secure.PerCall() / plain.PerCall());
    }
  }
  FinalizeHttpTransport();
  if (!ok) {
    std::printf("  a call failed\n");
    return 1;
  }
  return 0;
}
