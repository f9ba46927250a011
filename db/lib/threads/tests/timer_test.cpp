// Thread timers: when a timer thread runs, where the handler runs, and that every change restarts the timer.
#include "db/lib/threads/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "db/lib/threads/event.h"

namespace orvelle::db {
namespace {

// Runs one timer through a list of changes. Each step builds on the state left by the ones before
// it, so their order matters: interval 0 stops the timer although it is enabled and has a handler,
// and interval 50 alone starts it again.
TEST(ThreadTimer, RunsOnlyWithIntervalEnabledAndHandler) {
  TZODAVEThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
  TNotifyEvent handler = [](TZODAVEBaseObject*) {};
  struct Step {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; the timer and the
    // handler are passed in.
    void (*apply)(TZODAVEThreadTimer&, const TNotifyEvent&);
    bool running;
  };
  const Step steps[] = {
      {"handler only", [](TZODAVEThreadTimer& t, const TNotifyEvent& h) { t.SetOnTimer(h); }, false},
      {"enabled", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetEnabled(true); }, true},
      {"interval 0", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetInterval(0); }, false},
      {"interval 50", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetInterval(50); }, true},
      {"handler removed", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetOnTimer(nullptr); }, false},
      {"handler again", [](TZODAVEThreadTimer& t, const TNotifyEvent& h) { t.SetOnTimer(h); }, true},
      {"same interval", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetInterval(50); }, true},
      {"disabled", [](TZODAVEThreadTimer& t, const TNotifyEvent&) { t.SetEnabled(false); }, false},
  };
  for (const Step& step : steps) {
    step.apply(timer, handler);
    EXPECT_EQ(timer.Running(), step.running) << step.what;
  }
}

TEST(ThreadTimer, CallsTheHandlerInItsOwnThreadUntilDisabled) {
  TZODAVEThreadTimer timer;
  // Atomic, like the two below, because the handler runs in the timer's thread.
  std::atomic<int> calls{0};
  std::atomic<uint32_t> handler_thread{0};
  std::atomic<TZODAVEBaseObject*> sender{nullptr};
  TZODAVEEvent third_call;
  timer.SetInterval(2);
  timer.SetOnTimer([&](TZODAVEBaseObject* s) {
    sender = s;
    handler_thread = static_cast<uint32_t>(gettid());
    // Only the third call signals; later ones just count.
    if (++calls == 3) third_call.Signal();
  });
  // Enabled last, so the thread starts with the interval and the handler already in place.
  timer.SetEnabled(true);
  ASSERT_EQ(third_call.WaitFor(kInfinite), kWaitSignalled);
  timer.SetEnabled(false);  // Waits for the timer thread: no call after this.
  const int after_stop = calls.load();
  // More than 3 is fine: further calls may come between the signal and the stop.
  EXPECT_GE(after_stop, 3);
  EXPECT_EQ(sender.load(), &timer);
  EXPECT_NE(handler_thread.load(), static_cast<uint32_t>(gettid()));
  // Ten times the interval, long enough for a timer that still ran to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), after_stop);
}

TEST(ThreadTimer, ManyTimersRunAtOnceAndStopWithTheirOwners) {
  constexpr int kTimers = 8;
  std::atomic<int> calls[kTimers] = {};
  std::vector<std::unique_ptr<TZODAVEThreadTimer>> timers;
  std::vector<std::unique_ptr<TZODAVEEvent>> called;
  for (int i = 0; i < kTimers; ++i) {
    timers.push_back(std::make_unique<TZODAVEThreadTimer>());
    called.push_back(std::make_unique<TZODAVEEvent>());
    timers[i]->SetInterval(1);
    // The handler captures these two pointers by value, because i changes while earlier timers are
    // already running.
    TZODAVEEvent* event = called[i].get();
    std::atomic<int>* count = &calls[i];
    timers[i]->SetOnTimer([event, count](TZODAVEBaseObject*) {
      ++*count;
      event->Signal();
    });
    timers[i]->SetEnabled(true);
  }
  for (int i = 0; i < kTimers; ++i) ASSERT_EQ(called[i]->WaitFor(kInfinite), kWaitSignalled);
  // A change restarts the interval; the handler keeps coming.
  timers[0]->SetInterval(3);
  // The event may still be set from the 1 ms interval. Waiting with 0 clears it, so the next wait
  // needs a new signal.
  called[0]->WaitFor(0);  // Drop a call from before the change.
  ASSERT_EQ(called[0]->WaitFor(kInfinite), kWaitSignalled);
  // Comes before the totals are taken, so the counts are final. The handlers point into called and
  // calls, which both still exist here.
  timers.clear();  // Each destructor stops and joins its thread.
  int total = 0;
  for (auto& c : calls) total += c.load();
  // Ten times the 1 ms interval that seven of the eight timers had, so one left running would
  // raise the second total.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int later = 0;
  for (auto& c : calls) later += c.load();
  EXPECT_EQ(later, total);
}

}  // namespace
}  // namespace orvelle::db
