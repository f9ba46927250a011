// Scheduled events at run time: the check, the runs and their threads.
#include "db/server/events/scheduled_events.h"

#include <exception>
#include <utility>

#include "db/server/events/event_schedule.h"
#include "db/server/manager/server_manager.h"
#include "platform/rtl/clock.h"

namespace orvelle::db {

// Turns due events into runs, each on a thread of its own. The timer calls CheckScheduledEvents,
// which takes the names of the due events from the configuration and passes them to
// StartScheduledEvent; the new thread calls the engine and reports back through the configuration
// and the log. The in-progress flag set when an event is taken must be cleared by whoever ends up
// with the event: the thread, or the starter if no thread runs. The thread list and stopping_
// share one mutex, which is what lets Stop account for every started thread.
TZODAVEScheduledEventThread::TZODAVEScheduledEventThread(TZODAVEServerManager& manager, std::string event_name)
    : TZODAVEThread(TZODAVEThreadPriority::tpLower), manager_(manager), event_name_(std::move(event_name)) {}

// Joins here rather than in the base class, because Execute uses event_name_, which is gone once
// this destructor has finished.
TZODAVEScheduledEventThread::~TZODAVEScheduledEventThread() { TerminateAndWait(); }

void TZODAVEScheduledEventThread::Execute() {
  TZODAVEServerConfiguration& configuration = manager_.ServerConfiguration();
  const auto log = [this](TLogCategory category, const std::string& text) {
    manager_.LogEvent({.Category = category, .EventType = leScheduledEvent, .Text = text});
  };
  const std::string event = "Scheduled event " + event_name_;
  try {
    log(lcInformation, event + " started");
    bool completed = false;
    manager_.Engine().ServerScheduledEvent(event_name_, completed);
    // An engine call that leaves completed false keeps LastRun as it was, so the event is still
    // due at the next check if its windows hold.
    if (completed) {
      configuration.ModifyEventLastRun(event_name_);
      log(lcInformation, event + " completed");
    } else {
      log(lcWarning, event + " did not complete");
    }
  } catch (const std::exception& e) {
    log(lcError, event + " error [" + e.what() + "]");
  } catch (...) {
    log(lcError, event + " error [unknown exception]");
  }
  // A separate try block, reached after success and failure alike: a flag left set would keep the
  // event from being taken again.
  try {
    configuration.ModifyEventInProgress(event_name_, false, rtl::Now());
  } catch (...) {
    // Nothing leaves a thread body; the flag is memory only.
  }
}

TZODAVEScheduledEvents::TZODAVEScheduledEvents(TZODAVEServerManager& manager) : manager_(manager) {
  timer_.SetInterval(kCheckInterval);
  timer_.SetOnTimer([this](TZODAVEBaseObject*) { CheckScheduledEvents(); });
}

TZODAVEScheduledEvents::~TZODAVEScheduledEvents() { Stop(); }

void TZODAVEScheduledEvents::Start() {
  {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    // Lets the object be started again after a Stop.
    stopping_ = false;
  }
  timer_.SetEnabled(true);
}

void TZODAVEScheduledEvents::Stop() noexcept {
  timer_.SetEnabled(false);
  std::vector<std::unique_ptr<TZODAVEScheduledEventThread>> threads;
  {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    // Set under the same lock as the swap, so a concurrent StartScheduledEvent either has its
    // thread in the swapped list or sees the flag and starts nothing.
    stopping_ = true;
    threads.swap(threads_);
  }
  // Waits without the mutex, since a handler may run for long and ThreadCount or a late start
  // would block meanwhile.
  for (auto& thread : threads) thread->WaitFor();
}

void TZODAVEScheduledEvents::ReapFinished() {
  std::vector<std::unique_ptr<TZODAVEScheduledEventThread>> finished;
  {
    std::lock_guard<std::mutex> guard(threads_mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if ((*it)->Finished()) {
        finished.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock as well; these threads already reported Finished, and leaving the
  // vector's scope frees them.
  for (auto& thread : finished) thread->WaitFor();
}

size_t TZODAVEScheduledEvents::ThreadCount() {
  std::lock_guard<std::mutex> guard(threads_mutex_);
  return threads_.size();
}

void TZODAVEScheduledEvents::CheckScheduledEvents() {
  try {
    ReapFinished();
    rtl::StringList due;
    manager_.ServerConfiguration().TakeDueEvents(IsEventDue, [] { return rtl::Now(); }, due);
    for (int i = 0; i < due.Count(); ++i) StartScheduledEvent(due[i]);
  } catch (const std::exception& e) {
    manager_.LogEvent({.Category = lcError, .EventType = leScheduledEvent,
                       .Text = std::string("Internal error checking scheduled events [") + e.what() + "]"});
  }
}

void TZODAVEScheduledEvents::StartScheduledEvent(std::string_view event_name) {
  auto thread = std::make_unique<TZODAVEScheduledEventThread>(manager_, std::string(event_name));
  std::lock_guard<std::mutex> guard(threads_mutex_);
  if (stopping_) {
    // The event was marked when it was taken, and no thread will clear it now.
    manager_.ServerConfiguration().ModifyEventInProgress(event_name, false, rtl::Now());
    return;
  }
  try {
    // Started and listed under one lock, so Stop cannot slip in between and miss a running thread.
    thread->Start();
  } catch (...) {
    // Execute will not run, so its clearing of the flag has to happen here before the error goes
    // on to CheckScheduledEvents, which logs it.
    manager_.ServerConfiguration().ModifyEventInProgress(event_name, false, rtl::Now());
    throw;
  }
  threads_.push_back(std::move(thread));
}

}  // namespace orvelle::db
