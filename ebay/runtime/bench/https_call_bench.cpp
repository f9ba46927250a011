// Cost of one call over HTTPS against one over plain HTTP, to local servers that keep their connections open.
//
// After a first call (which connects, and for HTTPS loads the CA file and shakes hands), each further call of a
// transport reuses the program's kept connection, so a call over HTTPS should cost little more than one over HTTP
// (goal: at most 2x). Prints the first call's time and the median per-call time of each, over the same request and a
// response of 20 KB; the certificate is made when the program runs and trusted through the transport's CA file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/tests/http_test_server.h"

namespace {

using namespace orvelle::ebay;
using testing::HttpTestServer;
using testing::KeepAliveAnswer;
using testing::ScriptedAnswer;
using testing::TlsIdentity;

constexpr int kCalls = 200;
constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
  double first = 0;     // The first call: connection, TLS handshake, CA file.
  double per_call = 0;  // Median over the rounds of the mean time of a later call.
};

// Figures of calls to `server`; false when a call fails.
bool Measure(const HttpTestServer& server, const TlsIdentity& tls, Figures& figures) {
  TeBayCurlHTTPLayer layer;
  layer.SetCaFile(tls.CaFile());
  layer.RequestHeaderList().Add("X-EBAY-API-CALL-NAME: GetSellerTransactions");
  layer.RequestHeaderList().Add("Content-Type: text/xml");
  layer.RequestStream().WriteBytes(std::string(2000, 'x'));
  TQuvoError err;
  const auto call = [&] { return layer.Call(server.Url(), "POST", false, 30, 1, err, nullptr); };
  auto start = std::chrono::steady_clock::now();
  if (!call()) return false;
  figures.first = Seconds(start);
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      if (!call()) return false;
      benchmark::DoNotOptimize(layer.ResponseStream().Size());
    }
    rounds.push_back(Seconds(start) / kCalls);
  }
  std::sort(rounds.begin(), rounds.end());
  figures.per_call = rounds[rounds.size() / 2];
  return true;
}

}  // namespace

int main() {
  InitializeHttpTransport();
  TlsIdentity tls;
  const std::string body(20000, 'r');
  const std::vector<ScriptedAnswer> script = {{KeepAliveAnswer(200, "OK", body), ScriptedAnswer::Then::kKeepOpen}};
  Figures plain, secure;
  bool ok = false;
  {
    HttpTestServer http_server(script);
    HttpTestServer https_server(script, &tls);
    ok = Measure(http_server, tls, plain) && Measure(https_server, tls, secure);
    std::printf("calls to a local server that keeps its connections open (%d calls x %d rounds)\n", kCalls, kRounds);
    std::printf("  HTTP:  first call %7.2f ms, later calls %7.3f ms each, %d connection(s)\n", plain.first * 1e3,
                plain.per_call * 1e3, http_server.Connections());
    std::printf("  HTTPS: first call %7.2f ms, later calls %7.3f ms each, %d connection(s)\n", secure.first * 1e3,
                secure.per_call * 1e3, https_server.Connections());
  }
  FinalizeHttpTransport();
  if (!ok) {
    std::printf("  a call failed\n");
    return 1;
  }
  std::printf("  HTTPS / HTTP per later call: %.2f (goal: at most 2)\n", secure.per_call / plain.per_call);
  return 0;
}
