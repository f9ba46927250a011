// A handler of an optional engine hook may be replaced by another while engine threads call the hook: each call
// runs the old or the new handler whole.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/tests/support/engine_environment.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_hook_threads_engine_environment = testing::RegisterEngineEnvironment();

class EngineHookThreadsTest : public testing::TEngineFixture {};

// A compression handler whose output is one byte naming it.
TCompressEvent Marker(uint8_t mark) {
  return [mark](rtl::Object*, const void*, uint32_t, uint8_t, std::vector<uint8_t>& out) { out.assign(1, mark); };
}

TEST_F(EngineHookThreadsTest, ACompressionHandlerReplacedWhileAWorkerCompresses) {
  Engine().SetOnCompress(Marker(1));
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    const uint8_t input[16] = {};
    while (!stop.load()) {
      const std::vector<uint8_t> out = Instance().Handle().Compress(input, sizeof(input), 6);
      if (out.size() != 1 || (out[0] != 1 && out[0] != 2)) wrong.fetch_add(1);
      calls.fetch_add(1);
    }
  });
  // Replace the handler until the worker has made enough calls (it makes progress whatever the load).
  for (uint8_t round = 0; calls.load() < 500; ++round) Engine().SetOnCompress(Marker(round % 2 == 0 ? 2 : 1));
  stop.store(true);
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
  Engine().SetOnCompress({});
  EXPECT_FALSE(static_cast<bool>(Instance().Handle().Compression().OnCompress));
}

}  // namespace
}  // namespace orvelle::db
