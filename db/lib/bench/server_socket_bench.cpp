// Cost of one served connection on 127.0.0.1 (connect, one request line, answer, close), with parked workers
// reused (thread cache 10) and with a new worker thread per connection (thread cache 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "db/lib/net/server_socket.h"

namespace orvelle::db {
namespace {

// Answers one line with the same line.
class LineEcho : public TZODAVEServerClientThread {
 public:
  using TZODAVEServerClientThread::TZODAVEServerClientThread;
  ~LineEcho() override { TerminateAndWait(); }

 protected:
  void ClientExecute() override {
    TZODAVEServerClientSocketWrapper& client = *ClientSocketWrapper();
    std::string line;
    char buffer[64];
    while (line.empty() || line.back() != '\n') {
      const int32_t n = client.ReceiveBuffer(buffer, sizeof buffer);
      if (n <= 0) return;
      line.append(buffer, static_cast<size_t>(n));
    }
    client.SendBuffer(line.data(), static_cast<int32_t>(line.size()));
  }
};

void BM_ServedConnection(benchmark::State& state) {
  TZODAVEServerSocket server;
  server.SetAddress("127.0.0.1");
  server.SetThreadCacheSize(static_cast<int32_t>(state.range(0)));
  TZODAVEServerSocketWrapper* wrapper = &server.SocketWrapper();
  server.SetOnGetThread([wrapper](TZODAVEBaseObject*, std::unique_ptr<TZODAVEServerClientThread>& thread) {
    thread = std::make_unique<LineEcho>(wrapper);
  });
  server.Open(false);
  const auto port = static_cast<uint16_t>(wrapper->LocalPort());
  const std::string request = "ping\n";
  for (auto _ : state) {
    TZODAVEClientSocketWrapper client(kInvalidSocket);
    client.Open("", "127.0.0.1", "", port, 10000, true);
    client.SendBuffer(request.data(), static_cast<int32_t>(request.size()));
    char buffer[64];
    int32_t total = 0;
    for (int32_t n; (n = client.ReceiveBuffer(buffer, sizeof buffer)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  server.Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServedConnection)->Arg(10)->Arg(0)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
