// The stack of parked threads: ownership, order, Clear, and use from several threads.
#include "db/lib/threads/thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/lib/threads/event.h"

namespace orvelle::db {
namespace {

// A parked worker: waits on its event until it is terminated.
class ParkedWorker : public TZODAVEThread {
 public:
  ParkedWorker(int number, std::atomic<int>* freed, bool terminate_raises = false)
      : number_(number), freed_(freed), terminate_raises_(terminate_raises) {}
  ~ParkedWorker() override {
    TZODAVEThread::Terminate();
    wake_.Signal();
    WaitFor();
    ++*freed_;
  }
  void Terminate() override {
    TZODAVEThread::Terminate();
    wake_.Signal();
    if (terminate_raises_) throw std::runtime_error("cannot end worker");
  }
  int number() const { return number_; }

 protected:
  void Execute() override {
    while (!Terminated()) wake_.WaitFor(kInfinite);
  }

 private:
  int number_;
  std::atomic<int>* freed_;
  bool terminate_raises_;
  TZODAVEEvent wake_;
};

TEST(ThreadStack, ParksAndHandsOutMostRecentFirst) {
  std::atomic<int> freed{0};
  TZODAVEThreadStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  for (int i = 0; i < 4; ++i) {
    auto* worker = new ParkedWorker(i, &freed);
    worker->Start();
    stack.Push(worker);
  }
  EXPECT_EQ(stack.Count(), 4);
  std::unique_ptr<ParkedWorker> top(static_cast<ParkedWorker*>(stack.Pop()));
  EXPECT_EQ(top->number(), 3);
  EXPECT_EQ(stack.Count(), 3);
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(freed.load(), 3);  // Every parked thread ended and freed; the popped one is ours.
  top.reset();
  EXPECT_EQ(freed.load(), 4);
}

TEST(ThreadStack, AThreadThatCannotBeEndedIsFreedAndEndsClear) {
  std::atomic<int> freed{0};
  TZODAVEThreadStack stack;
  auto* bottom = new ParkedWorker(0, &freed);
  bottom->Start();
  stack.Push(bottom);
  auto* failing = new ParkedWorker(1, &freed, true);
  failing->Start();
  stack.Push(failing);
  EXPECT_THROW(stack.Clear(), std::runtime_error);
  EXPECT_EQ(freed.load(), 1);  // The failing thread was freed all the same.
  EXPECT_EQ(stack.Count(), 1);
  stack.Clear();
  EXPECT_EQ(freed.load(), 2);
}

TEST(ThreadStack, PushAndPopFromSeveralThreads) {
  std::atomic<int> freed{0};
  {
    TZODAVEThreadStack stack;
    std::vector<std::thread> users;
    for (int t = 0; t < 6; ++t) {
      users.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          auto* worker = new ParkedWorker(t * 100 + i, &freed);
          worker->Start();
          stack.Push(worker);
          if (i % 2 == 1) delete stack.Pop();  // Reuse: take one back and end it.
        }
      });
    }
    for (auto& user : users) user.join();
    EXPECT_EQ(stack.Count(), 30);
    EXPECT_EQ(freed.load(), 30);
  }
  EXPECT_EQ(freed.load(), 60);  // The destructor ended the rest.
}

}  // namespace
}  // namespace orvelle::db
