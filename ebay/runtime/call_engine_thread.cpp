// The call engine's life and its started calls: the worker thread, the completion handed to the main thread, Abort
// and the end of the component.
//
// A started call's completion travels through a slot shared by the component and the calls it posts:
//   worker:  Execute -> slot.pending := true (result kept) -> rtl::Post(take the slot's completion and run it)
//   main:    the posted call, or Abort waiting in the main thread, takes the pending completion (once) and runs it;
//            the component's end empties the slot's owner, so a call still queued afterwards does nothing.
// In emInCurrentThread mode the worker runs the completion itself and nothing is posted.
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "ebay/runtime/call_engine.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/thread.h"

namespace orvelle::ebay {

// The completion of a started call, waiting to run.
struct TeBay::CompletionSlot {
  std::mutex mutex;                  // Guards the fields below.
  std::condition_variable changed;   // Notified when a completion is queued and when the component stops being busy.
  TeBay* owner = nullptr;            // The component; null once it is gone.
  bool pending = false;              // A completion waits to run.
  bool result = false;               // Its call's result.
};

// The worker thread of one started call.
class TeBay::Worker final : public rtl::Thread {
 public:
  Worker(TeBay& owner, rtl::TThreadPriority priority) : owner_(owner), priority_(priority) {}
  ~Worker() override = default;

  // True when called in this worker's thread.
  bool IsCurrentThread() const { return tid_.load() == gettid(); }
  // Gives the running thread the normal priority (it keeps its own while it ends).
  void RestoreNormalPriority() const {
    const pid_t tid = tid_.load();
    if (tid != 0 && !Finished()) {
      static_cast<void>(rtl::ApplyThreadPriority(tid, base_nice_.load(), rtl::TThreadPriority::tpNormal));
    }
  }

 protected:
  void Execute() override {
    const pid_t tid = gettid();
    base_nice_.store(rtl::ThreadNiceValue(tid));
    tid_.store(tid);
    // A refused rise leaves the thread at its inherited priority.
    static_cast<void>(rtl::ApplyThreadPriority(tid, base_nice_.load(), priority_));
    bool result = false;
    try {
      result = owner_.Execute();
    } catch (...) {
      result = false;  // A failed step counts as a failed call.
    }
    owner_.FinishStarted(result);
  }

 private:
  TeBay& owner_;                         // The component; outlives the thread (joined by it).
  const rtl::TThreadPriority priority_;  // Priority of the call.
  std::atomic<pid_t> tid_{0};            // Kernel thread id once the thread runs.
  std::atomic<int> base_nice_{0};        // Nice value the thread inherited.
};

std::shared_ptr<TeBay::CompletionSlot> TeBay::NewCompletionSlot(TeBay* owner) {
  auto slot = std::make_shared<CompletionSlot>();
  slot->owner = owner;
  return slot;
}

TeBay::TeBay(rtl::Component* owner)
    : rtl::Component(owner),
      session_(new TeBaySession(this)),
      default_session_(session_),
      http_(new TeBayHTTP(this)),
      default_http_(http_),
      completion_(NewCompletionSlot(this)) {
  default_session_->SetName("DefaultSession");
  default_http_->SetName("DefaultHTTP");
}

TeBay::~TeBay() {
  EndCalls();
  user_object_.Reset();
}

void TeBay::EndCalls() noexcept {
  destroying_.store(true);
  // A worker's event that began before may still start one more call; end that one too.
  for (;;) {
    try {
      Abort();
    } catch (...) {
      // Abort swallows the transport's failures; nothing else of it raises.
    }
    JoinWorkers();
    if (!busy_.load()) break;
    std::this_thread::yield();
  }
  std::lock_guard lock(completion_->mutex);
  completion_->owner = nullptr;
  completion_->pending = false;
}

bool TeBay::Start() {
  if (Destroyed()) return false;
  EnterBusy();
  abort_.store(false);
  try {
    JoinWorkers();
    running_mode_ = event_mode_;
    started_call_.store(true);
    // Recorded before it runs: a worker that ends at once may start the next call from its event, which must
    // find it in place.
    auto worker = std::make_unique<Worker>(*this, thread_priority_);
    Worker* starting = worker.get();
    {
      std::lock_guard lock(worker_mutex_);
      worker_ = std::move(worker);
    }
    try {
      starting->Start();
    } catch (...) {
      std::lock_guard lock(worker_mutex_);
      worker_.reset();  // Never started: nothing to join.
      throw;
    }
    return true;
  } catch (...) {
    started_call_.store(false);
    LeaveBusy();
    return false;
  }
}

void TeBay::JoinWorkers() {
  std::unique_ptr<Worker> joined[2];
  {
    std::lock_guard lock(worker_mutex_);
    if (retired_ != nullptr && !retired_->IsCurrentThread()) joined[0] = std::move(retired_);
    if (worker_ != nullptr) {
      // A worker that starts the next call from its own event cannot join itself: it retires until later.
      if (worker_->IsCurrentThread()) {
        retired_ = std::move(worker_);
      } else {
        joined[1] = std::move(worker_);
      }
    }
  }
  for (auto& worker : joined) {
    if (worker != nullptr) worker->WaitFor();
  }
}

void TeBay::RestoreWorkerPriority() {
  std::lock_guard lock(worker_mutex_);
  if (worker_ != nullptr) worker_->RestoreNormalPriority();
}

void TeBay::FinishStarted(bool result) {
  if (running_mode_ == TeBay_EventMode::emInCurrentThread) {
    Complete(result);
    return;
  }
  std::shared_ptr<CompletionSlot> slot = completion_;
  {
    std::lock_guard lock(slot->mutex);
    slot->pending = true;
    slot->result = result;
  }
  slot->changed.notify_all();
  rtl::Post([slot] {
    TeBay* owner = nullptr;
    bool queued_result = false;
    {
      std::lock_guard lock(slot->mutex);
      if (slot->owner == nullptr || !slot->pending) return;  // Run by Abort already, or the component is gone.
      slot->pending = false;
      queued_result = slot->result;
      owner = slot->owner;
    }
    owner->Complete(queued_result);
  });
}

bool TeBay::TakeCompletion(bool& result) {
  std::lock_guard lock(completion_->mutex);
  if (!completion_->pending) return false;
  completion_->pending = false;
  result = completion_->result;
  return true;
}

void TeBay::Complete(bool result) {
  const bool in_main_thread = running_mode_ == TeBay_EventMode::emInMainThread;
  if (in_main_thread) JoinWorkers();
  // Read before the busy state ends: from then on the owner's thread may change them.
  const bool destroying = destroying_.load() || (in_main_thread && IsDestroying());
  const TeBay_Event on_error = on_error_;
  const TeBay_Event on_success = on_success_;
  const bool aborted = abort_.load();
  started_call_.store(false);
  LeaveBusy();
  { std::lock_guard lock(completion_->mutex); }
  completion_->changed.notify_all();

  if (destroying) return;
  if (!result && on_error) {
    on_error(*this);
    if (aborted) return;
  }
  if (abort_.load()) return;
  if (result && on_success) on_success(*this);
}

void TeBay::Abort() {
  if (busy_.load() && !abort_.exchange(true)) {
    std::lock_guard lock(layer_mutex_);
    if (http_layer_ != nullptr) {
      try {
        http_layer_->Abort();
      } catch (...) {
        // The call stops at its next check of the abort flag anyway.
      }
    }
  }
  if (!started_call_.load()) return;
  RestoreWorkerPriority();
  // Wait for the started call's completion; in the main thread run it here (it is queued for this thread).
  const bool in_main_thread = rtl::IsMainThread();
  const std::shared_ptr<CompletionSlot> slot = completion_;
  for (;;) {
    bool result = false;
    if (in_main_thread && TakeCompletion(result)) {
      Complete(result);
      continue;
    }
    std::unique_lock lock(slot->mutex);
    if (!busy_.load() || !abort_.load()) break;
    slot->changed.wait(lock, [&] {
      return (in_main_thread && slot->pending) || !busy_.load() || !abort_.load();
    });
  }
}

}  // namespace orvelle::ebay
