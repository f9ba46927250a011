#include "platform/rtl/thread.h"

#include <cassert>
#include <string>
#include <system_error>

#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {

Thread::Thread() = default;

Thread::~Thread() {
  // A started thread must have been joined (WaitFor) before its object goes away; a free-on-terminate thread
  // deletes itself after its body, when the std::thread is already detached.
  assert(!thread_.joinable() && "Thread destroyed while running: call Terminate() and WaitFor() first");
  if (thread_.joinable()) {
    // Release builds: never leave a running thread with a dangling object; wait for it instead of aborting.
    Terminate();
    thread_.join();
  }
}

void Thread::Start() {
  if (started_) throw EThread("Thread already started");
  const bool detach = free_on_terminate_;  // read before the thread runs: it may free this object
  started_ = true;
  std::thread t;
  try {
    t = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    started_ = false;
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  // A free-on-terminate thread may end and delete this object at any moment from here on: detach the local handle
  // and touch no member afterwards.
  if (detach) {
    t.detach();
    return;
  }
  thread_ = std::move(t);
}

void Thread::Run() {
  try {
    Execute();
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fatal_exception_ = error;
    }
    HandleException(error);
  }
  if (on_terminate) {
    try {
      Synchronize([this] { on_terminate(*this); });
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  if (free_on_terminate_) {
    delete this;
    WakeMainThread();
    return;
  }
  finished_.store(true);
  WakeMainThread();
}

int Thread::WaitFor() {
  if (free_on_terminate_) throw EThread("Cannot call WaitFor on a FreeOnTerminate thread");
  if (!started_) return ReturnValue();
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    throw EThread("A thread cannot wait for itself");
  }
  if (IsMainThread()) {
    // Serve the synchronized calls of every worker while this one ends, so none of them blocks.
    while (!finished_.load()) {
      CheckSynchronize();
      if (finished_.load()) break;
      WaitForSynchronize(50);
    }
    CheckSynchronize();
  }
  if (thread_.joinable()) thread_.join();
  return ReturnValue();
}

std::exception_ptr Thread::FatalException() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fatal_exception_;
}

void Thread::Synchronize(const std::function<void()>& call) { RunSynchronized(call); }

}  // namespace orvelle::rtl
