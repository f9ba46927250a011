// Threads that raise different engine errors at the same moment never mix their contexts: each caught exception
// carries exactly what its own thread raised. Part of the ThreadSanitizer selection (scripts/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

TEST(ErrorThreads, ConcurrentRaisesKeepTheirOwnContexts) {
  constexpr int kThreads = 4;
  // With four threads this makes 1200 raises in one run.
  constexpr int kRaisesPerThread = 300;
  // Each thread has a code of its own, so a mixed-up code or message format shows as well as a
  // mixed-up name.
  const uint16_t codes[kThreads] = {ZODAVE_KEYVIOL, ZODAVE_INVALIDFILTER, ZODAVE_REMOTENOTAUTH, ZODAVE_SQLPARSE};
  // Shared by all threads, so that they compete for the same recorded context.
  TZODAVEEngineManager engine;
  std::atomic<int> ready{0};
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The captured references stay
    // valid because the threads are joined before this scope ends.
    threads.emplace_back([&, t] {
      const std::string name = "T" + std::to_string(t);
      const TZODAVEErrorContext context = {.remote_name = name + "-remote",
                                           .user_name = name + "-user",
                                           .database_name = name + "-db",
                                           .table_name = name + "-table",
                                           .index_name = name + "-index",
                                           .message = name + "-message",
                                           .line = t + 1,
                                           .column = 10 * (t + 1)};
      // Built from the thread's own context without going through the shared engine, so it can't
      // be affected by the other threads.
      const std::string expected =
          "ZODAVE Engine Error # " + std::to_string(codes[t]) + " " + FormatErrorMessage(codes[t], context);
      // Counted before waiting, since each thread waits until all four have arrived.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // Start together.
      for (int i = 0; i < kRaisesPerThread; ++i) {
        try {
          engine.RaiseError(codes[t], context);
        } catch (const EZODAVEEngineError& e) {
          // Compares the copied members as well as the text, because the text names only the
          // values its format asks for.
          const bool own = e.ErrorCode() == codes[t] && e.ErrorTableName() == context.table_name &&
                           e.ErrorRemoteName() == context.remote_name && e.ErrorMessage() == context.message &&
                           e.ErrorLine() == context.line && e.ErrorColumn() == context.column &&
                           e.what() == expected;
          if (!own) ++mixed;
        }
      }
    });
  }
  // Joining first makes the count final, and a std::thread destroyed while still joinable would
  // end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace orvelle::db
