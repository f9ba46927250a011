/*
 * Exercises Thread from the thread that SetMainThread marks as main, with TWorker passing a test's
 * lambda to Execute. Control goes from Start to the worker and comes back through WaitFor, which
 * joins it and, on the main thread, also serves the calls sent there by Synchronize and
 * on_terminate. The lambdas write to the test's locals by reference, so plain variables are read
 * after WaitFor, while values polled during the run are atomic.
 */
#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

class ThreadTest : public ::testing::Test {
 protected:
  // Pending calls are dropped so that one left by an earlier test cannot run here against locals
  // that are gone.
  void SetUp() override {
    SetMainThread();
    DiscardPending();
  }
  // A handler may capture a test's locals by reference, so it must not outlive the test.
  void TearDown() override { SetExceptionHandler(nullptr); }
};

// A worker that runs a function as its Execute.
class TWorker : public Thread {
 public:
  explicit TWorker(std::function<void(TWorker&)> body) : body_(std::move(body)) {}
  using Thread::SetReturnValue;
  using Thread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TWorker&)> body_;
};

TEST_F(ThreadTest, NothingRunsBeforeStartAndWaitForJoins) {
  std::atomic<int> runs{0};
  TWorker worker([&](TWorker& self) {
    ++runs;
    self.SetReturnValue(42);
  });
  EXPECT_FALSE(worker.Started());
  EXPECT_EQ(runs.load(), 0);
  worker.Start();
  EXPECT_EQ(worker.WaitFor(), 42);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(worker.WaitFor(), 42);  // again: returns at once
  EXPECT_THROW(worker.Start(), EThread);
}

TEST_F(ThreadTest, SynchronizeRunsOnTheMainThreadWhileItWaitsInWaitFor) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;  // written only on the main thread
  TWorker worker([&](TWorker&) {
    for (int i = 0; i < 3; ++i) Thread::Synchronize([&] { ran_on.push_back(std::this_thread::get_id()); });
  });
  worker.Start();
  worker.WaitFor();  // must serve the three calls, or it would never return
  EXPECT_EQ(ran_on, (std::vector<std::thread::id>(3, main_id)));
}

TEST_F(ThreadTest, SynchronizeRethrowsInTheWorker) {
  std::string caught;
  TWorker worker([&](TWorker&) {
    try {
      Thread::Synchronize([] { throw EConvertError("main failed"); });
    } catch (const EConvertError& e) {
      caught = e.Message();
    }
  });
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(caught, "main failed");
}

TEST_F(ThreadTest, TerminateEndsAPollingLoop) {
  std::atomic<bool> running{false};
  TWorker worker([&](TWorker& self) {
    // Tells the main thread that Execute has been entered, so Terminate comes after the body has
    // begun.
    running = true;
    while (!self.Terminated()) std::this_thread::yield();
  });
  worker.Start();
  while (!running) std::this_thread::yield();
  worker.Terminate();
  worker.WaitFor();
  EXPECT_TRUE(worker.Terminated());
}

TEST_F(ThreadTest, AnExceptionStaysInTheThreadAndReachesTheHandler) {
  std::vector<std::string> handled;  // the handler runs on the worker; read after WaitFor
  SetExceptionHandler([&](std::exception_ptr e) { handled.push_back(ExceptionMessage(e)); });
  TWorker failing([](TWorker&) { throw EFOpenError("cannot open x"); });
  failing.Start();
  failing.WaitFor();
  ASSERT_TRUE(failing.FatalException() != nullptr);
  EXPECT_EQ(ExceptionMessage(failing.FatalException()), "cannot open x");
  EXPECT_EQ(handled, (std::vector<std::string>{"cannot open x"}));

  // Abort still sets FatalException, but the handler is not called: handled keeps the one entry
  // from the failing worker.
  TWorker aborting([](TWorker&) { Abort(); });
  aborting.Start();
  aborting.WaitFor();
  EXPECT_TRUE(aborting.FatalException() != nullptr);
  EXPECT_EQ(handled.size(), 1u);  // EAbort is silent
}

TEST_F(ThreadTest, OnTerminateRunsOnTheMainThreadAfterExecute) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::vector<std::string> order;
  std::thread::id terminate_on;
  std::atomic<bool> executed{false};
  TWorker worker([&](TWorker&) { executed = true; });
  worker.on_terminate = [&](Thread&) {
    // The worker's body sets executed, so its value here shows whether Execute came first.
    order.push_back(executed ? "terminate after execute" : "terminate before execute");
    terminate_on = std::this_thread::get_id();
  };
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(order, (std::vector<std::string>{"terminate after execute"}));
  EXPECT_EQ(terminate_on, main_id);
}

TEST_F(ThreadTest, FreeOnTerminateDeletesItself) {
  // Static because a local class cannot use the function's automatic variables; the reset below
  // lets a repeated run start from 0 again.
  static std::atomic<int> destroyed{0};
  class TSelfFreeing : public Thread {
   public:
    ~TSelfFreeing() override { ++destroyed; }

   protected:
    void Execute() override {}
  };
  destroyed = 0;
  auto* thread = new TSelfFreeing();
  thread->SetFreeOnTerminate(true);
  // Waiting on an object that deletes itself is refused with EThread, and the object stays usable
  // for Start.
  EXPECT_THROW(thread->WaitFor(), EThread);
  thread->Start();  // from here on the thread owns itself
  while (destroyed.load() == 0) WaitForSynchronize(1000);
  // The object is gone by now, so the loop and this check use the counter, which its destructor
  // raises.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ThreadTest, WaitForOffTheMainThreadJustJoins) {
  std::atomic<int> inner_runs{0};
  TWorker outer([&](TWorker&) {
    // inner lives on the outer worker's stack and is joined before it is destroyed; the main
    // thread is itself inside outer.WaitFor meanwhile.
    TWorker inner([&](TWorker&) { ++inner_runs; });
    inner.Start();
    inner.WaitFor();
  });
  outer.Start();
  outer.WaitFor();
  EXPECT_EQ(inner_runs.load(), 1);
}

}  // namespace
}  // namespace orvelle::rtl
