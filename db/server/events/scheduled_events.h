// TZODAVEScheduledEvents: the server's scheduled events at run time: the timer that checks them, and one thread
// per run that hands the event's name to the host (the engine's scheduled-event event) and records the outcome.
//
// A check (CheckScheduledEvents, every 60,000 ms on the timer):
//   1. joins and frees the threads of runs that have ended;
//   2. under the configuration's lock, for each event in name order that is not in progress and is due now
//      (event_schedule.h): sets InProgress and StartRun, so that the next check skips it even before its thread
//      has started;
//   3. starts a thread for each such event (StartScheduledEvent).
// A run (the thread, at lower priority):
//   log "Scheduled event <name> started"; the host's handler (completed starts false);
//   completed: LastRun = StartRun, written, log "... completed"; not completed: a warning "... did not complete";
//   the handler raised: an error "... error [<message>]"; LastRun then stays;
//   on every path: InProgress cleared. An event deleted meanwhile: the state updates find nothing and do nothing.
// All entries are leScheduledEvent entries without client data.
//
// Life cycle: construct (timer off) -> Start (timer on) -> ... -> Stop or destroy: the timer stopped and joined,
// then every event thread joined (a handler still running is waited for). The owner stops it before anything a run
// uses (configuration, log) is freed.
//
// Thread safety: Start and Stop belong to the owner's thread; CheckScheduledEvents runs on the timer thread (tests
// call it directly); the thread list has its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/threads/thread.h"
#include "db/lib/threads/timer.h"

namespace orvelle::db {

class TZODAVEServerManager;
class TZODAVEScheduledEvents;

// The thread of one run of one event.
class TZODAVEScheduledEventThread : public TZODAVEThread {
 public:
  // A thread at tpLower for event_name; not started. REQUIRES: events outlives the thread.
  TZODAVEScheduledEventThread(TZODAVEServerManager& manager, std::string event_name);
  ~TZODAVEScheduledEventThread() override;

  const std::string& EventName() const { return event_name_; }

 protected:
  void Execute() override;

 private:
  TZODAVEServerManager& manager_;  // The server (borrowed).
  std::string event_name_;         // The event this run is for.
};

class TZODAVEScheduledEvents {
 public:
  // The timer's interval.
  static constexpr uint32_t kCheckInterval = 60000;

  // REQUIRES: manager outlives this object.
  explicit TZODAVEScheduledEvents(TZODAVEServerManager& manager);
  // Stop().
  ~TZODAVEScheduledEvents();
  TZODAVEScheduledEvents(const TZODAVEScheduledEvents&) = delete;
  TZODAVEScheduledEvents& operator=(const TZODAVEScheduledEvents&) = delete;

  // Switches the timer on.
  void Start();
  // Stops the timer and joins every event thread. Idempotent; never raises.
  void Stop() noexcept;

  // See the header comment. Never raises (failures are logged).
  void CheckScheduledEvents();
  // Starts a run of an event already marked in progress.
  void StartScheduledEvent(std::string_view event_name);
  // Event threads not yet joined (for tests and diagnostics).
  size_t ThreadCount();

 private:
  // Joins and frees the threads whose runs have ended.
  void ReapFinished();

  TZODAVEServerManager& manager_;                                    // The server (borrowed).
  TZODAVEThreadTimer timer_;                                         // Runs CheckScheduledEvents.
  std::mutex threads_mutex_;                                         // Guards threads_ and stopping_.
  std::vector<std::unique_ptr<TZODAVEScheduledEventThread>> threads_;  // Runs not yet joined.
  bool stopping_ = false;                                            // Stop began: no new runs.
};

}  // namespace orvelle::db
