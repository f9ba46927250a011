// Two threads whose engine operations fail at the same time each get the context of their own failure.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/engine_failures.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_error_threads_engine_environment = testing::RegisterEngineEnvironment();

// Lets two threads fail on missing tables in one active engine and checks that an error names the
// table of the thread that caught it. Each thread has its own database object and table name, and
// a start barrier lines up their first rounds. Mismatches are collected per thread and reported by
// the main thread after joining.
class EngineErrorThreadsTest : public testing::TEngineFixture {};

TEST_F(EngineErrorThreadsTest, EachThreadGetsItsOwnContext) {
  Engine().SetActive(true);
  test_support::TempDir dir("engine-error-threads");
  constexpr int kRounds = 200;
  std::atomic<int> ready{0};
  // Thread t writes only to entry t, so the vectors need no lock; the main thread reads them after
  // the join.
  std::vector<std::string> mismatches[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is copied because the loop goes on changing it while the thread runs; the locals taken by
    // reference outlive the join.
    threads.emplace_back([&, t] {
      testing::TFolderDatabase database(dir.path());
      const std::string table = "table_of_thread_" + std::to_string(t);
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        try {
          database.OpenMissingTable(table);
          mismatches[t].push_back("no error");
        } catch (const EZODAVEEngineError& e) {
          if (e.ErrorTableName() != table || std::string(e.what()).find(table) == std::string::npos) {
            mismatches[t].push_back(e.ErrorTableName() + ": " + e.what());
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(mismatches[t].empty()) << mismatches[t].size() << " mismatches, first: " << mismatches[t].front();
  }
}

}  // namespace
}  // namespace orvelle::db
