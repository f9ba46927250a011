// Engine threads: start, body, termination notice, exit codes, self-freeing threads, priorities, thread errors.
#include "db/lib/threads/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "db/lib/threads/event.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// A body that records what happened and returns a chosen exit code.
class RecordingThread : public TZODAVEThread {
 public:
  enum class Body { kReturn, kThrow, kLoopUntilTerminated };
  RecordingThread(Body body, int32_t exit_code, bool terminate_at_once = false) : body_(body), exit_code_(exit_code) {
    // Asks for the end before Start can be called, for the case in which the body must be skipped.
    if (terminate_at_once) Terminate();
  }
  // Ends the thread here, while the members that Execute uses still exist; they are destroyed as
  // soon as this destructor body is done.
  ~RecordingThread() override { TerminateAndWait(); }

  // Atomic because the body's thread writes them while the test's thread may read them.
  std::atomic<int> runs{0};
  std::atomic<uint32_t> body_thread_id{0};

 protected:
  void Execute() override {
    ++runs;
    body_thread_id = static_cast<uint32_t>(gettid());
    // Set before the switch, so that a body that throws has already stored its exit code.
    SetReturnValue(exit_code_);
    switch (body_) {
      case Body::kReturn: break;
      case Body::kThrow: throw std::runtime_error("body failed");
      case Body::kLoopUntilTerminated:
        while (!Terminated()) sched_yield();
        break;
    }
  }

 private:
  Body body_;
  int32_t exit_code_;
};

// Runs each case through the same life: wait before the start, start, wait twice, then check the
// exit code, the number of body runs and the single notice.
TEST(Thread, RunsTheBodyOnceAndReportsItsEnd) {
  struct Case {
    const char* what;
    RecordingThread::Body body;
    bool terminate_at_once;
    int expected_runs;
    uint32_t expected_exit;
  };
  const Case cases[] = {
      {"plain body", RecordingThread::Body::kReturn, false, 1, 7},
      {"body that raises", RecordingThread::Body::kThrow, false, 1, 9},
      {"terminated before start", RecordingThread::Body::kReturn, true, 0, 0},
  };
  for (const Case& c : cases) {
    // A body that never runs never calls SetReturnValue, so that case expects 0.
    const uint32_t exit_code = c.expected_runs == 0 ? 0 : c.expected_exit;
    RecordingThread thread(c.body, static_cast<int32_t>(exit_code), c.terminate_at_once);
    std::atomic<int> notices{0};
    // A plain pointer: it is read only after WaitFor has returned.
    TZODAVEBaseObject* sender = nullptr;
    thread.SetOnTerminate([&](TZODAVEBaseObject* s) {
      sender = s;
      ++notices;
    });
    EXPECT_EQ(thread.WaitFor(), 0u) << "not started: " << c.what;
    thread.Start();
    EXPECT_NE(thread.ThreadHandle(), 0u) << c.what;
    EXPECT_EQ(thread.WaitFor(), exit_code) << c.what;
    // A second wait on an ended thread returns the stored exit code again.
    EXPECT_EQ(thread.WaitFor(), exit_code) << "second wait: " << c.what;
    EXPECT_TRUE(thread.Finished()) << c.what;
    EXPECT_EQ(thread.runs.load(), c.expected_runs) << c.what;
    EXPECT_EQ(notices.load(), 1) << c.what;
    EXPECT_EQ(sender, &thread) << c.what;
    if (c.expected_runs == 1) {
      // ThreadID is the kernel's thread number, the same one that gettid returns inside the body.
      EXPECT_EQ(thread.body_thread_id.load(), thread.ThreadID()) << c.what;
      EXPECT_NE(thread.ThreadID(), static_cast<uint32_t>(gettid())) << c.what;
    }
  }
}

// Each of the 12 threads gets its index as exit code, so a mixed-up result would show.
TEST(Thread, TerminateStopsAPollingBody) {
  std::vector<std::unique_ptr<RecordingThread>> threads;
  for (int i = 0; i < 12; ++i) {
    threads.push_back(std::make_unique<RecordingThread>(RecordingThread::Body::kLoopUntilTerminated, i));
    threads.back()->Start();
  }
  for (int i = 0; i < 12; ++i) {
    // A Terminate that comes before the body has started skips the body (and its exit code): wait until it polls.
    while (threads[i]->runs.load() == 0) sched_yield();
    threads[i]->Terminate();
    EXPECT_EQ(threads[i]->WaitFor(), static_cast<uint32_t>(i));
  }
  // The last ones are left running to their owner's destructor.
  threads.clear();
}

// Deletes itself after its run, so it must be created with new, and nobody may touch the pointer
// once it has started. The event signalled in the destructor is how the test learns that it is
// gone.
class SelfFreeingThread : public TZODAVEThread {
 public:
  SelfFreeingThread(std::atomic<int>* freed, TZODAVEEvent* gone) : freed_(freed), gone_(gone) {
    SetFreeOnTerminate(true);
  }
  ~SelfFreeingThread() override {
    // Counted before the signal, so that the test sees the new value when it wakes.
    ++*freed_;
    gone_->Signal();
  }

 protected:
  void Execute() override {}

 private:
  std::atomic<int>* freed_;
  TZODAVEEvent* gone_;
};

TEST(Thread, FreeOnTerminateThreadFreesItselfAfterTheNotice) {
  std::atomic<int> freed{0};
  // Starts at -1, so that a notice that never came would fail even in the first round, which
  // expects 0.
  std::atomic<int> notices_before_free{-1};
  for (int i = 0; i < 8; ++i) {
    TZODAVEEvent gone;
    auto* thread = new SelfFreeingThread(&freed, &gone);
    // In round i the i earlier threads are already freed, so the notice reads i. If it came after
    // this thread's own destructor, it would read i + 1.
    thread->SetOnTerminate([&](TZODAVEBaseObject*) { notices_before_free = freed.load(); });
    thread->Start();
    ASSERT_EQ(gone.WaitFor(kInfinite), kWaitSignalled);
    EXPECT_EQ(notices_before_free.load(), i);  // The notice came before this thread's destructor.
  }
  EXPECT_EQ(freed.load(), 8);
}

// A self-freeing thread whose destructor stops and waits for it, as every owner's destructor does: the wait runs on
// the thread itself and must neither block nor fail.
class SelfFreeingStoppingThread : public TZODAVEThread {
 public:
  SelfFreeingStoppingThread(std::atomic<uint32_t>* exit_seen, TZODAVEEvent* gone) : exit_seen_(exit_seen), gone_(gone) {
    SetFreeOnTerminate(true);
  }
  ~SelfFreeingStoppingThread() override {
    TerminateAndWait();
    *exit_seen_ = WaitFor();
    // Last, because the test then reads exit_seen, and both objects are locals of its loop round.
    gone_->Signal();
  }

 protected:
  void Execute() override { SetReturnValue(5); }

 private:
  std::atomic<uint32_t>* exit_seen_;
  TZODAVEEvent* gone_;
};

TEST(Thread, SelfFreeingThreadMayWaitForItselfInItsDestructor) {
  for (int i = 0; i < 8; ++i) {
    // Starts at 0, so a 5 can only come from the WaitFor in the destructor.
    std::atomic<uint32_t> exit_seen{0};
    TZODAVEEvent gone;
    auto* thread = new SelfFreeingStoppingThread(&exit_seen, &gone);
    thread->Start();
    ASSERT_EQ(gone.WaitFor(kInfinite), kWaitSignalled);
    EXPECT_EQ(exit_seen.load(), 5u);
  }
}

// The thread object is a local variable, so it must not delete itself. The run has to keep the
// flag value it read before the handler changed it.
TEST(Thread, ChangingFreeOnTerminateInTheNoticeHasNoEffectOnThisRun) {
  RecordingThread thread(RecordingThread::Body::kReturn, 3);
  thread.SetOnTerminate([&](TZODAVEBaseObject*) { thread.SetFreeOnTerminate(true); });
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 3u);  // Still joinable: the flag was read before the notice.
}

int NiceOf(uint32_t tid) {
  errno = 0;
  // On Linux the nice value belongs to a single thread, so a thread number works here as a process
  // number would.
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

// A higher priority means a lower nice value: the priority is subtracted from the starting value
// and the result is capped at 19. With a base of 0, tpLowest gives 2 and tpIdle 15; with a base of
// 10 they give 12 and 19. Priorities are only lowered before the nice value is checked, since
// lowering needs no special right.
TEST(Thread, PrioritiesBecomeNiceValues) {
  EXPECT_EQ(ThreadPriorityValue(TZODAVEThreadPriority::tpIdle), -15);
  EXPECT_EQ(ThreadPriorityValue(TZODAVEThreadPriority::tpNormal), 0);
  EXPECT_EQ(ThreadPriorityValue(TZODAVEThreadPriority::tpTimeCritical), 15);
  const int base = NiceOf(static_cast<uint32_t>(gettid()));
  // A looping body keeps the thread alive while its nice value is read.
  RecordingThread thread(RecordingThread::Body::kLoopUntilTerminated, 0);
  thread.SetPriority(TZODAVEThreadPriority::tpLowest);  // Stored only: not started yet.
  thread.Start();
  EXPECT_EQ(NiceOf(thread.ThreadID()), std::min(base + 2, 19));
  thread.SetPriority(TZODAVEThreadPriority::tpIdle);
  EXPECT_EQ(NiceOf(thread.ThreadID()), std::min(base + 15, 19));
  // A rise may be refused (it needs a capability on Linux); that is no error.
  EXPECT_NO_THROW(thread.SetPriority(TZODAVEThreadPriority::tpTimeCritical));
  // Priority reports the value asked for, whether or not the system granted it.
  EXPECT_EQ(thread.Priority(), TZODAVEThreadPriority::tpTimeCritical);
  thread.TerminateAndWait();
  EXPECT_NO_THROW(thread.SetPriority(TZODAVEThreadPriority::tpNormal));  // Finished: stored only.
}

// On Linux EAGAIN is 11, and the text before the number is the C library's message for it.
TEST(Thread, ThreadErrorNamesTheSystemTextAndNumber) {
  try {
    RaiseThreadError(EAGAIN);
    // Returns from the test without throwing, so the handler below does not see it.
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Thread error: Resource temporarily unavailable (11)");
  }
}

}  // namespace
}  // namespace orvelle::db
