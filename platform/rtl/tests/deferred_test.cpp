/*
 * Checks a queue of calls that threads post and the main thread runs, and RunSynchronized, which
 * holds a worker until the main thread has run its call. The queue, the wake hook and the
 * exception handler outlive a single test, so the fixture resets them and makes the test's own
 * thread the main one. Tests with workers join them before reading what they left behind.
 */
#include "platform/rtl/deferred.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

class Deferred : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    DiscardPending();
  }
  void TearDown() override {
    // Hook and handler capture locals of the test body by reference. Those are gone by now, so
    // both are dropped before anything can call them again.
    SetWakeHook(nullptr);
    SetExceptionHandler(nullptr);
    DiscardPending();
  }
};

TEST_F(Deferred, PostedCallsRunInOrderOnlyWhenProcessed) {
  std::vector<int> seen;
  Post([&] { seen.push_back(1); });
  Post([&] { seen.push_back(2); });
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(HasPending());
  EXPECT_EQ(ProcessPending(), 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_FALSE(HasPending());
  EXPECT_EQ(ProcessPending(), 0);
}

TEST_F(Deferred, CallsPostedWhileProcessingWaitForTheNextRound) {
  std::vector<std::string> seen;
  Post([&] {
    seen.push_back("first");
    Post([&] { seen.push_back("posted by first"); });
  });
  // A round runs only what was queued when it began, so a call that keeps posting itself cannot
  // trap ProcessPending in an endless loop.
  EXPECT_EQ(ProcessPending(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
  EXPECT_EQ(ProcessPending(), 1);
  EXPECT_EQ(seen.back(), "posted by first");
}

TEST_F(Deferred, AnExceptionGoesToTheHandlerAndTheRestStillRun) {
  std::vector<std::string> handled;
  SetExceptionHandler([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
  int after = 0;
  Post([] { throw EConvertError("bad value"); });
  Post([] { Abort(); });
  Post([&] { ++after; });
  // Calls that throw are counted too. The handler still sees only one error, because the exception
  // from Abort() is not passed to it.
  EXPECT_EQ(ProcessPending(), 3);
  EXPECT_EQ(handled, (std::vector<std::string>{"bad value"}));
  EXPECT_EQ(after, 1);
}

TEST_F(Deferred, PostsFromManyThreadsAllArriveOnTheMainThread) {
  // Atomic because the hook runs on the posting threads, once for each Post: 4 * 100 = 400.
  std::atomic<int> hooks{0};
  SetWakeHook([&] { ++hooks; });
  std::atomic<int> off_main{0};
  // A plain int is enough, since the posted calls run in ProcessPending on this thread, after the
  // join.
  int ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      if (IsMainThread()) ++off_main;
      for (int i = 0; i < 100; ++i) Post([&ran] { ++ran; });
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(off_main.load(), 0);
  EXPECT_EQ(hooks.load(), 400);
  EXPECT_EQ(ProcessPending(), 400);
  EXPECT_EQ(ran, 400);
}

TEST_F(Deferred, RunSynchronizedWaitsForTheMainThreadAndRethrows) {
  std::atomic<bool> queued{false};
  SetWakeHook([&] { queued = true; });
  std::thread::id ran_on;
  std::string caught;
  std::thread worker([&] {
    RunSynchronized([&] { ran_on = std::this_thread::get_id(); });
    try {
      RunSynchronized([] { throw EListError("from main"); });
    } catch (const EListError& e) {
      caught = e.Message();
    }
  });
  // Serve the worker's two calls; WaitForSynchronize returns as soon as one is queued.
  int served = 0;
  // Joining the worker without serving it would deadlock: it stays blocked in RunSynchronized
  // until this thread runs its call.
  while (served < 2) {
    WaitForSynchronize(1000);
    served += CheckSynchronize();
  }
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(caught, "from main");
  EXPECT_TRUE(queued.load());
}

TEST_F(Deferred, RunSynchronizedOnTheMainThreadRunsDirectly) {
  int ran = 0;
  // Queueing and waiting here would block forever, as no other thread would run the call. It runs
  // in place and leaves the queue empty.
  RunSynchronized([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(HasPending());
}

}  // namespace
}  // namespace orvelle::rtl
