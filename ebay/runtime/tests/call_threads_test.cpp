// The call engine's started calls and Abort: the events of a started call (at most one, never both, OnError on
// abort, none while the component is destroyed or without a handler) in both event modes, Abort of started and
// synchronous calls from the main thread and from other threads, the busy state during a call, the process-wide
// busy count, a call started from an event, and the priority of worker threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/tests/fake_trading_server.h"
#include "ebay/runtime/tests/test_call_engine.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestEngine;
using testing::FakeTradingServer;
using testing::TradingReply;
using testing::TradingXmlReply;

constexpr auto kLimit = std::chrono::seconds(60);  // Only a hung test waits this long.

// Runs the main thread's queue of posted calls until `done` holds; false when the limit passes first.
bool PumpUntil(const std::function<bool()>& done) {
  // The steady clock keeps the limit right when the system time is changed during a test.
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The wait is bounded so that `done` is looked at again even if nothing is posted, as when a
    // worker changes the state without using the queue.
    rtl::WaitForPending(100);
    rtl::ProcessPending();
  }
  return true;
}

// The events a component fired, recorded from whichever thread fires them.
class EventLog {
 public:
  // The handlers keep a pointer to this log, so the log must outlive the component. The tests
  // declare it first for that reason.
  void Bind(TTestEngine& engine) {
    engine.SetErrorEvent([this](TeBay& sender) { Record(sender, /*success=*/false); });
    engine.SetSuccessEvent([this](TeBay& sender) { Record(sender, /*success=*/true); });
  }
  // Waits until `count` events have fired; false after the limit.
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    // The condition is checked under the lock before waiting, so events that fired earlier count
    // too and no wake-up can be missed.
    return changed_.wait_for(lock, kLimit, [&] { return errors_ + successes_ >= count; });
  }
  int Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int Successes() const {
    std::lock_guard lock(mutex_);
    return successes_;
  }
  TQuvoError ErrorSeen() const {
    std::lock_guard lock(mutex_);
    return error_seen_;
  }
  bool BusyInEvent() const {
    std::lock_guard lock(mutex_);
    return busy_in_event_;
  }
  std::thread::id Thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  // Runs in the event after it is recorded.
  std::function<void(TeBay&)> then;

 private:
  void Record(TeBay& sender, bool success) {
    {
      std::lock_guard lock(mutex_);
      // The conditional picks one of the two counters itself, and the increment applies to that
      // one.
      ++(success ? successes_ : errors_);
      error_seen_ = sender.Error();  // Not busy any more: the record can be read.
      busy_in_event_ = sender.Busy();
      thread_ = std::this_thread::get_id();
    }
    // The lock is released by now, so a waiting test can go on at once.
    changed_.notify_all();
    // Runs outside the lock, because the follow-up may ask this log for its counts, and locking
    // the same mutex twice in one thread would hang. It is read without a lock, so it has to be
    // set before the call is started.
    if (then) then(sender);
  }

  // Mutable, so that the const getters can lock it while a worker records an event.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int errors_ = 0;
  int successes_ = 0;
  TQuvoError error_seen_;
  bool busy_in_event_ = false;
  std::thread::id thread_;
};

class CallThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeHttpTransport();
    test::RegisterTestSchema();
  }
  // A test that stops early can leave posted calls behind. They may refer to its local variables,
  // so they are dropped here instead of running in the next test.
  void TearDown() override { rtl::DiscardPending(); }

  // Returns a component ready to start. It is held by pointer so that a test can destroy it at a
  // chosen moment with reset().
  static std::unique_ptr<TTestEngine> NewEngine(const FakeTradingServer& server) {
    auto engine = std::make_unique<TTestEngine>();
    engine->UseServer(server.TradingUrl());
    engine->MakeObjects();
    return engine;
  }
};

TradingReply Held(TradingReply reply) {
  // Works on a copy, so the same reply can be used both held and unheld. The server keeps a held
  // request unanswered, which leaves the call running for as long as the test needs.
  reply.hold = true;
  return reply;
}

TEST_F(CallThreadsTest, EventsOfStartedCalls) {
  enum class End { kReply, kAbort };
  struct Case {
    std::string name;
    TeBay_EventMode mode = TeBay_EventMode::emInMainThread;
    TradingReply reply{};
    End end = End::kReply;
    bool handlers = true;
    int errors = 0;
    int successes = 0;
    TQuvoError record{};
  };
  // The expected record names the received status, which the plain row does not contain.
  TQuvoError http_500 = ErrorOfRow(error_row::kHttpStatus);
  SetError(http_500, error_row::kHttpStatus, "HTTP Response Code", "500");
  const TradingReply success = TradingXmlReply("GetItem", "Success");
  const TradingReply failure = TradingXmlReply("GetItem", "Failure");
  const TradingReply server_error{.status = 500, .reason = "Internal Server Error", .body = "busy"};
  using enum TeBay_EventMode;
  // Each outcome is tried with events in the main thread and in the worker. The rows without a
  // handler expect 0 events of both kinds although the call itself fails.
  const std::vector<Case> cases = {
      {"main: success", emInMainThread, success, End::kReply, true, 0, 1, ErrorOfRow(error_row::kNone)},
      {"main: eBay failure", emInMainThread, failure, End::kReply, true, 1, 0, ErrorOfRow(error_row::kEBayError)},
      {"main: HTTP error", emInMainThread, server_error, End::kReply, true, 1, 0, http_500},
      {"main: aborted", emInMainThread, Held(success), End::kAbort, true, 1, 0, ErrorOfRow(error_row::kAborted)},
      {"main: no handler", emInMainThread, failure, End::kReply, false, 0, 0, ErrorOfRow(error_row::kEBayError)},
      {"worker: success", emInCurrentThread, success, End::kReply, true, 0, 1, ErrorOfRow(error_row::kNone)},
      {"worker: eBay failure", emInCurrentThread, failure, End::kReply, true, 1, 0,
       ErrorOfRow(error_row::kEBayError)},
      {"worker: aborted", emInCurrentThread, Held(success), End::kAbort, true, 1, 0,
       ErrorOfRow(error_row::kAborted)},
      {"worker: no handler", emInCurrentThread, failure, End::kReply, false, 0, 0,
       ErrorOfRow(error_row::kEBayError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTradingServer server;
    server.SetReply("GetItem", c.reply);
    EventLog log;
    auto engine = NewEngine(server);
    engine->SetEventMode(c.mode);
    if (c.handlers) log.Bind(*engine);

    bool unrelated_ran = false;
    ASSERT_TRUE(engine->Start());
    if (c.end == End::kAbort) {
      // The abort must meet a call that is already waiting for its reply, so the test waits until
      // the server holds the request.
      ASSERT_TRUE(server.WaitForHeld(1));
      EXPECT_TRUE(engine->Busy());
      // Posted before the abort, so it is already in the queue when Abort waits. An Abort that
      // simply emptied the queue would run it too early.
      rtl::Post([&] { unrelated_ran = true; });
      engine->Abort();  // Returns once the completion has run.
      EXPECT_FALSE(engine->Busy());
      EXPECT_FALSE(unrelated_ran);  // Only this component's completion ran meanwhile.
    } else if (c.mode == emInMainThread) {
      ASSERT_TRUE(PumpUntil([&] { return !engine->Busy(); }));
    } else if (c.errors + c.successes > 0) {
      // Waiting for the end of the busy state would not be enough here: the component is idle
      // before its event fires, and destroying it then could suppress the event.
      ASSERT_TRUE(log.WaitFor(c.errors + c.successes));
    }
    // Also covers the worker row without handlers, where there is no event to wait for.
    ASSERT_TRUE(PumpUntil([&] { return !engine->Busy(); }));
    engine.reset();       // Joins the worker.
    // Also runs the unrelated call posted above, which is why its flag must be set by the next
    // check.
    rtl::ProcessPending();  // Nothing more may fire.
    if (c.end == End::kAbort) {
      EXPECT_TRUE(unrelated_ran);
    }
    EXPECT_EQ(log.Errors(), c.errors);
    EXPECT_EQ(log.Successes(), c.successes);
    EXPECT_EQ(TeBay::BusyCount(), 0);
    // Without an event the log recorded no error, busy state or thread to compare.
    if (c.errors + c.successes == 0) continue;
    EXPECT_EQ(log.ErrorSeen(), c.record);
    EXPECT_FALSE(log.BusyInEvent());
    if (c.mode == emInMainThread) {
      EXPECT_EQ(log.Thread(), std::this_thread::get_id());
    } else {
      EXPECT_NE(log.Thread(), std::this_thread::get_id());
    }
  }
}

TEST_F(CallThreadsTest, NoEventDuringDestruction) {
  // The two moments differ in where the call stands: still in the worker, or finished with only
  // its completion left to run in the main thread.
  enum class When { kWhileWaitingForTheReply, kWithTheCompletionQueued };
  struct Case {
    std::string name;
    TeBay_EventMode mode;
    When when;
  };
  using enum TeBay_EventMode;
  const std::vector<Case> cases = {
      {"main: waiting for the reply", emInMainThread, When::kWhileWaitingForTheReply},
      {"main: completion queued", emInMainThread, When::kWithTheCompletionQueued},
      {"worker: waiting for the reply", emInCurrentThread, When::kWhileWaitingForTheReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTradingServer server;
    const bool hold = c.when == When::kWhileWaitingForTheReply;
    // The failure reply would normally fire OnError, so the silence checked below comes from the
    // destruction and not from the outcome.
    server.SetReply("GetItem", hold ? Held(TradingXmlReply("GetItem", "Failure")) : TradingXmlReply("GetItem", "Failure"));
    EventLog log;
    auto engine = NewEngine(server);
    engine->SetEventMode(c.mode);
    log.Bind(*engine);
    ASSERT_TRUE(engine->Start());
    if (hold) {
      ASSERT_TRUE(server.WaitForHeld(1));
    } else {
      // The worker has ended and queued its completion; nobody has run it yet.
      const auto end = std::chrono::steady_clock::now() + kLimit;
      while (!rtl::HasPending() && std::chrono::steady_clock::now() < end) rtl::WaitForPending(100);
      // Shows that the loop ended because the completion was queued and not because time ran out.
      ASSERT_TRUE(rtl::HasPending());
    }
    // Must bring the busy count back to 0 by itself, even when the queued completion has not run.
    engine.reset();
    EXPECT_EQ(TeBay::BusyCount(), 0);
    rtl::ProcessPending();  // A completion still queued does nothing.
    // The log is still alive here, so a late event would be counted instead of writing to a
    // destroyed object.
    EXPECT_EQ(log.Errors() + log.Successes(), 0);
  }
}

TEST_F(CallThreadsTest, StartFromAnEvent) {
  using enum TeBay_EventMode;
  for (TeBay_EventMode mode : {emInMainThread, emInCurrentThread}) {
    SCOPED_TRACE(mode == emInMainThread ? "main" : "worker");
    FakeTradingServer server;
    server.SetReply("GetItem", TradingXmlReply("GetItem", "Success"));
    EventLog log;
    auto engine = NewEngine(server);
    engine->SetEventMode(mode);
    log.Bind(*engine);
    // The event is recorded before this runs, so the first and second success each start another
    // call and the third stops the chain. In worker mode the new call is started from the thread
    // that fires the event.
    log.then = [&](TeBay& sender) {
      if (log.Successes() < 3) {
        EXPECT_TRUE(sender.Start());
      }
    };
    ASSERT_TRUE(engine->Start());
    // In main mode the next event only comes when this thread runs the queue, so waiting on the
    // log alone would never end.
    if (mode == emInMainThread) {
      ASSERT_TRUE(PumpUntil([&] { return log.Successes() == 3; }));
    } else {
      ASSERT_TRUE(log.WaitFor(3));
    }
    ASSERT_TRUE(PumpUntil([&] { return !engine->Busy(); }));
    engine.reset();
    EXPECT_EQ(log.Successes(), 3);
    EXPECT_EQ(log.Errors(), 0);
    // One request for each success, so no start was lost and none was doubled.
    EXPECT_EQ(server.Requests().size(), 3u);
  }
}

TEST_F(CallThreadsTest, BusyDuringACall) {
  FakeTradingServer server;
  // The held reply keeps the component busy through the whole list of refused operations.
  server.SetReply("GetItem", Held(TradingXmlReply("GetItem", "Success")));
  auto engine = NewEngine(server);
  ASSERT_TRUE(engine->Start());
  ASSERT_TRUE(server.WaitForHeld(1));
  rtl::MemoryStream sink;
  TeBaySession other;
  // Setters and getters are both refused, since the running call uses the settings and objects and
  // its results are not final yet.
  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"Call", [&] { engine->Call(); }},
      {"Start", [&] { engine->Start(); }},
      {"Clear", [&] { engine->Clear(); }},
      {"Error", [&] { engine->Error(); }},
      {"RequestDuration", [&] { engine->RequestDuration(); }},
      {"ThreadPriority", [&] { engine->ThreadPriority(); }},
      {"SetThreadPriority", [&] { engine->SetThreadPriority(rtl::TThreadPriority::tpLower); }},
      {"EventMode", [&] { engine->EventMode(); }},
      {"SetSession", [&] { engine->SetSession(&other); }},
      {"SetHTTP", [&] { engine->SetHTTP(nullptr); }},
      {"SetCustomError", [&] { engine->SetCustomError("x", "1"); }},
      {"XMLRequest", [&] { engine->XMLRequest(true, false); }},
      {"HTTTPResponse", [&] { engine->HTTTPResponse(); }},
      {"HTTPRequestToStream", [&] { engine->HTTPRequestToStream(sink); }},
      {"SetErrorEvent", [&] { engine->SetErrorEvent({}); }},
  };
  for (const auto& [name, operation] : refused) {
    SCOPED_TRACE(name);
    // Caught by hand rather than with EXPECT_THROW, because the message has to be compared as
    // well.
    try {
      operation();
      ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.what(), "TeBay is Busy");
    }
  }
  // The refused operations must leave the call running, and the values below may be read while it
  // does.
  EXPECT_TRUE(engine->Busy());
  EXPECT_EQ(engine->Version(), "4.59.NOTDEFINED");
  EXPECT_EQ(engine->Session()->Name(), "DefaultSession");
  EXPECT_EQ(engine->RequestType(), "GetItem");
  EXPECT_EQ(TeBay::BusyCount(), 1);
  server.Release();
  ASSERT_TRUE(PumpUntil([&] { return !engine->Busy(); }));
  EXPECT_EQ(engine->Error(), ErrorOfRow(error_row::kNone));
  // Counts only the first start: the refused Call and Start did not run and were not kept for
  // later.
  EXPECT_EQ(engine->ExecuteCount(), 1);
  // The refusal comes before anything is written to the stream.
  EXPECT_EQ(sink.Size(), 0);
}

TEST_F(CallThreadsTest, BusyCountOfTwoComponents) {
  // A server for each component, so that each call can be seen waiting on its own before the count
  // is read.
  FakeTradingServer first_server;
  FakeTradingServer second_server;
  first_server.SetReply("GetItem", Held(TradingXmlReply("GetItem", "Success")));
  second_server.SetReply("GetItem", Held(TradingXmlReply("GetItem", "Success")));
  auto first = NewEngine(first_server);
  auto second = NewEngine(second_server);
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second->Start());
  ASSERT_TRUE(first_server.WaitForHeld(1));
  ASSERT_TRUE(second_server.WaitForHeld(1));
  EXPECT_EQ(TeBay::BusyCount(), 2);
  first_server.Release();
  second_server.Release();
  ASSERT_TRUE(PumpUntil([&] { return !first->Busy() && !second->Busy(); }));
  EXPECT_EQ(TeBay::BusyCount(), 0);
}

TEST_F(CallThreadsTest, AbortFromAnotherThread) {
  using enum TeBay_EventMode;
  struct Case {
    std::string name;
    bool started;
    TeBay_EventMode mode;
  };
  const std::vector<Case> cases = {
      {"synchronous call", false, emInMainThread},
      {"started call, events in the main thread", true, emInMainThread},
      {"started call, events in the worker", true, emInCurrentThread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTradingServer server;
    server.SetReply("GetItem", Held(TradingXmlReply("GetItem", "Success")));
    EventLog log;
    auto engine = NewEngine(server);
    engine->SetEventMode(c.mode);
    log.Bind(*engine);
    // Written by the aborting thread and read by the main thread without a lock, so it has to be
    // atomic.
    std::atomic<bool> abort_returned{false};
    std::thread aborter([&] {
      // Waits for the held request first, since an abort of an idle component does nothing and the
      // call would then stay held. The flag is set either way, so the main thread stops pumping.
      if (server.WaitForHeld(1)) engine->Abort();
      abort_returned.store(true);
    });
    if (c.started) {
      ASSERT_TRUE(engine->Start());
      // The aborting thread waits until the completion has run here (or in the worker).
      ASSERT_TRUE(PumpUntil([&] { return abort_returned.load(); }));
      EXPECT_FALSE(engine->Busy());
      ASSERT_TRUE(log.WaitFor(1));
      EXPECT_EQ(log.Errors(), 1);
    } else {
      // Blocks the main thread until the other thread aborts it, and then reports failure through
      // its result alone.
      EXPECT_FALSE(engine->Call());
      EXPECT_EQ(log.Errors(), 0);  // A synchronous call fires no event, aborted or not.
    }
    // The other thread uses the component, so it must be finished before the record is read and
    // the component destroyed.
    aborter.join();
    EXPECT_EQ(engine->Error(), ErrorOfRow(error_row::kAborted));
    EXPECT_EQ(log.Successes(), 0);
    engine->Abort();  // Idle: nothing happens.
    EXPECT_EQ(engine->Error(), ErrorOfRow(error_row::kAborted));
  }
}

TEST_F(CallThreadsTest, WorkerPriority) {
  // getpriority may rightly return -1, so errno, cleared beforehand, is the only way to tell a
  // failure from a value.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  struct Case {
    rtl::TThreadPriority priority;
    int lowest_nice;   // A refused rise leaves the inherited value.
    int highest_nice;
  };
  using enum rtl::TThreadPriority;
  // A higher nice value means a lower priority, and Linux stops at 19. With a base of 0 the
  // lowered rows expect 1, 2 and 15; with a base of 10, tpIdle expects 19 and not 25. tpHigher
  // accepts a range, because a rise may need rights the process does not have.
  const std::vector<Case> cases = {
      {tpNormal, base, base},
      {tpLower, std::min(base + 1, 19), std::min(base + 1, 19)},
      {tpLowest, std::min(base + 2, 19), std::min(base + 2, 19)},
      {tpIdle, std::min(base + 15, 19), std::min(base + 15, 19)},
      {tpHigher, std::max(base - 1, -20), base},
  };
  FakeTradingServer server;
  server.SetReply("GetItem", TradingXmlReply("GetItem", "Success"));
  auto engine = NewEngine(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    // Each row counts from the base and not from the row before: tpLowest after tpLower still
    // expects base + 2, so the priorities must not add up.
    engine->SetThreadPriority(c.priority);
    ASSERT_TRUE(engine->Start());
    ASSERT_TRUE(PumpUntil([&] { return !engine->Busy(); }));
    EXPECT_GE(engine->LastCallNice(), c.lowest_nice);
    EXPECT_LE(engine->LastCallNice(), c.highest_nice);
  }
  // A synchronous call runs in the caller's thread at the caller's priority.
  engine->SetThreadPriority(tpIdle);
  // tpIdle stays set on purpose. If it were applied to the calling thread, the nice value would
  // differ from the base, unless that is already 19.
  ASSERT_TRUE(engine->Call());
  EXPECT_EQ(engine->LastCallNice(), base);
}

}  // namespace
}  // namespace orvelle::ebay
