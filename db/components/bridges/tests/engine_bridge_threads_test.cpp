// Server events fire on the server's worker threads while the program may assign their handlers: each call sees
// one handler whole, the old or the new one (run under ThreadSanitizer by scripts/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/tests/support/engine_environment.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_bridge_threads_engine_environment = testing::RegisterEngineEnvironment();

class EngineBridgeThreads : public testing::TEngineFixture {};

// A log-count handler that adds its own step to the count.
TServerLogCountEvent AddingHandler(int32_t step) {
  return [step](rtl::Object*, int32_t& count) { count += step; };
}

TEST_F(EngineBridgeThreads, WorkersSeeTheOldOrTheNewHandlerWhole) {
  TZODAVEEngineInstance& instance = Instance();
  Engine().SetOnServerLogCount(AddingHandler(1));
  constexpr int kWorkers = 2;
  constexpr int kCalls = 2000;
  std::atomic<int> started{0};
  std::vector<std::vector<int32_t>> seen(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      ++started;
      for (int i = 0; i < kCalls; ++i) {
        int32_t count = 0;
        instance.ServerLogCountBridge(count);
        seen[w].push_back(count);
      }
    });
  }
  // Reassign while the workers run (at least until both have started, then a fixed number of times).
  while (started.load() < kWorkers) std::this_thread::yield();
  for (int i = 0; i < 500; ++i) Engine().SetOnServerLogCount(AddingHandler(i % 2 == 0 ? 1000 : 1));
  for (std::thread& t : workers) t.join();
  for (const std::vector<int32_t>& values : seen) {
    ASSERT_EQ(values.size(), static_cast<size_t>(kCalls));
    for (int32_t v : values) EXPECT_TRUE(v == 1 || v == 1000) << v;
  }
}

}  // namespace
}  // namespace orvelle::db
