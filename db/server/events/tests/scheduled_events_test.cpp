// Scheduled events: when each run type is due (the clock fixed with SetTestClock), and their runs on threads of
// their own: started once while running, retried when not completed, joined when the server goes.
#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "db/server/events/event_schedule.h"
#include "db/server/events/scheduled_events.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;

// Checks the due rules as a table of fixed dates, then real runs against a server rig with a test
// clock. The run tests call CheckScheduledEvents themselves and move the clock by hand, so a tick
// happens exactly where the test puts it. The handler set on the rig's engine plays the host, and
// the tests wait for log entries to learn how far the event's thread has got. Because the
// in-progress flag is cleared after the last entry, tests that depend on it poll the configuration
// as well.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return rtl::EncodeDateTime(year, month, day, hour, minute, second, 0);
}

// A base event whose windows and month flags let every date of the table but one through, so each
// case fails or passes on the field it changes. LastRun is left at its default, which the cases
// treat as never run.
TZODAVEConfigEvent Event(TZODAVEEventRunType type) {
  TZODAVEConfigEvent e;
  e.RunType = static_cast<uint8_t>(type);
  e.StartDate = At(2020, 1, 1);
  e.EndDate = At(2030, 12, 31);
  e.StartTime = 0;
  // The last millisecond of the day, as the end of the window is included.
  e.EndTime = rtl::EncodeTime(23, 59, 59, 999);
  e.Interval = 1;
  e.Months.fill(true);
  return e;
}

struct DueCase {
  const char* name;
  TZODAVEConfigEvent event;
  double now;
  bool due;
};

TEST(ScheduledEvents, DueRules) {
  TZODAVEConfigEvent hourly2 = Event(TZODAVEEventRunType::rtHourly);
  hourly2.Interval = 2;
  // At 12:00:00 only 7,170 seconds have passed, 1.99 hours, which truncates to 1; the full 2 hours
  // are reached at 12:00:30.
  hourly2.LastRun = At(2026, 3, 2, 10, 0, 30);
  TZODAVEConfigEvent never_run = Event(TZODAVEEventRunType::rtHourly);
  TZODAVEConfigEvent daily = Event(TZODAVEEventRunType::rtDaily);
  daily.StartTime = rtl::EncodeTime(2, 0, 0, 0);
  daily.EndTime = rtl::EncodeTime(2, 30, 0, 0);
  // The 40 seconds matter: at 02:00:20 the next day the difference is just under one day and
  // truncates to 0. At 02:31 the day is complete but the window has closed.
  daily.LastRun = At(2026, 3, 2, 2, 0, 40);
  TZODAVEConfigEvent day31 = Event(TZODAVEEventRunType::rtMonthly);
  // A month without a 31st is skipped, not carried over: neither 30 April nor 1 May matches.
  day31.DayOfMonth = 31;
  TZODAVEConfigEvent first_monday = Event(TZODAVEEventRunType::rtMonthly);
  first_monday.DayOfMonth = 32;
  // Days of the week count from 1 for Sunday, so 2 is Monday and 6 below is Friday.
  first_monday.DayOfWeek = 2;
  TZODAVEConfigEvent last_friday = Event(TZODAVEEventRunType::rtMonthly);
  last_friday.DayOfMonth = 36;
  last_friday.DayOfWeek = 6;
  TZODAVEConfigEvent ran_today = last_friday;
  // Five past midnight on the very day checked at noon: the day rule matches, and the run earlier
  // that day alone blocks it.
  ran_today.LastRun = At(2026, 3, 27, 0, 5);
  TZODAVEConfigEvent june_off = first_monday;
  // Index 5 is June. 1 June 2026 is a first Monday, so nothing but this flag makes the case false.
  june_off.Months[5] = false;
  TZODAVEConfigEvent sundays = Event(TZODAVEEventRunType::rtWeekly);
  // Index 0 is Sunday. The Saturday case fails twice over, by its flag and by 6/7 of a week
  // truncating to 0.
  sundays.Days[0] = true;
  sundays.LastRun = At(2026, 3, 1, 9);  // A Sunday.
  TZODAVEConfigEvent once = Event(TZODAVEEventRunType::rtOnce);
  TZODAVEConfigEvent once_done = once;
  once_done.LastRun = At(2026, 1, 1);
  TZODAVEConfigEvent minute5 = Event(TZODAVEEventRunType::rtMinute);
  minute5.Interval = 5;
  // Two minutes before midnight, so the milliseconds since midnight fall while the day number
  // rises: 00:02 gives 4 minutes and 00:03 gives 5.
  minute5.LastRun = At(2026, 3, 2, 23, 58);
  TZODAVEConfigEvent unknown = Event(TZODAVEEventRunType::rtOnce);
  // A value outside the enumeration, which must fall through the switch to false.
  unknown.RunType = 9;

  const DueCase cases[] = {
      {"hourly, never run", never_run, At(2026, 3, 2, 8), true},
      {"hourly 2 after 10:00:30, at 12:00:00", hourly2, At(2026, 3, 2, 12, 0, 0), false},
      {"hourly 2 after 10:00:30, at 12:00:30", hourly2, At(2026, 3, 2, 12, 0, 30), true},
      {"daily, next day 02:00:20", daily, At(2026, 3, 3, 2, 0, 20), false},
      {"daily, next day 02:00:40", daily, At(2026, 3, 3, 2, 0, 40), true},
      {"daily, next day 02:31, window closed", daily, At(2026, 3, 3, 2, 31), false},
      {"monthly 31, 31 January", day31, At(2026, 1, 31, 12), true},
      {"monthly 31, 30 April", day31, At(2026, 4, 30, 12), false},
      {"monthly 31, 1 May", day31, At(2026, 5, 1, 12), false},
      {"first Monday, 2 March 2026", first_monday, At(2026, 3, 2, 12), true},
      {"first Monday, 9 March 2026", first_monday, At(2026, 3, 9, 12), false},
      {"first Monday, a Tuesday", first_monday, At(2026, 3, 3, 12), false},
      {"first Monday, June switched off", june_off, At(2026, 6, 1, 12), false},
      {"last Friday, 27 March 2026", last_friday, At(2026, 3, 27, 12), true},
      {"last Friday, 20 March 2026", last_friday, At(2026, 3, 20, 12), false},
      {"last Friday, already run that day", ran_today, At(2026, 3, 27, 12), false},
      {"weekly Sunday, next Sunday", sundays, At(2026, 3, 8, 9), true},
      {"weekly Sunday, the Saturday before", sundays, At(2026, 3, 7, 9), false},
      {"weekly Sunday, same Sunday later", sundays, At(2026, 3, 1, 20), false},
      {"once, never run", once, At(2026, 3, 2), true},
      {"once, run", once_done, At(2026, 3, 2), false},
      {"once, before its date window", once, At(2019, 12, 31), false},
      {"minute 5, across midnight, 4 minutes", minute5, At(2026, 3, 3, 0, 2), false},
      {"minute 5, across midnight, 5 minutes", minute5, At(2026, 3, 3, 0, 3), true},
      {"an unknown run type", unknown, At(2026, 3, 2), false},
  };
  for (const DueCase& c : cases) EXPECT_EQ(IsEventDue(c.event, c.now), c.due) << c.name;
}

// The number of threads of this process.
int ThreadsOfProcess() {
  // Counts the entries of /proc/self/task, one directory per thread, leaving out "." and "..". A
  // directory that can't be opened gives -1.
  int n = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}

// A host handler that blocks until released and counts its calls.
struct BlockingHandler {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool release = false;
  bool completed = true;

  void Run(bool& done) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counted and announced before blocking, so WaitForCalls returns while the run is still inside
    // the handler.
    ++calls;
    changed.notify_all();
    // The wait gives up the mutex, which is what lets WaitForCalls and Release in. The predicate
    // also covers a Release that came first.
    changed.wait(lock, [this] { return release; });
    done = completed;
  }
  bool WaitForCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    // The time limit turns a run that never starts into a failed assertion instead of a hanging
    // test.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
};

class ScheduledEventRuns : public ::testing::Test {
 protected:
  // The seconds are part of the time, so a recorded LastRun can be compared exactly with the clock
  // at the check.
  void SetUp() override { rtl::SetTestClock(At(2026, 3, 2, 10, 0, 30)); }
  void TearDown() override { rtl::ClearTestClock(); }

  // Adds an hourly event due now.
  void AddHourly(TZODAVEServerManager& manager, const char* name) {
    // Run type 1 is rtHourly. With no run recorded yet, the event is due at the first check;
    // 0.99999 of a day ends the window in the last second before midnight.
    ASSERT_TRUE(manager.ServerConfiguration().AddEvent(
        name, {.EventRunType = 1, .EventStartDate = At(2020, 1, 1), .EventEndDate = At(2030, 1, 1),
               .EventStartTime = 0, .EventEndTime = 0.99999, .EventInterval = 1}));
  }
};

TEST_F(ScheduledEventRuns, LongRunStartsOnceAndCompletionRecordsItsStart) {
  ServerRig rig;
  BlockingHandler handler;
  rig.engine.OnServerScheduledEvent = [&handler](std::string_view, bool& completed) { handler.Run(completed); };
  TZODAVEServerManager& manager = rig.Create();
  AddHourly(manager, "Backup");
  // Taken before the clock moves: the run completes with the clock three hours on, which tells its
  // start from its end.
  const double started = rtl::Now();
  // At the second and third tick the event is still due by its rule, as LastRun has not been
  // written; only the in-progress flag holds it back.
  for (int tick = 0; tick < 3; ++tick) {
    manager.ScheduledEvents().CheckScheduledEvents();
    rtl::AdvanceTestClock(3600 * 1000);
  }
  ASSERT_TRUE(handler.WaitForCalls(1));
  handler.Release();
  ASSERT_TRUE(rig.log.WaitFor("Scheduled event Backup completed"));
  EXPECT_EQ(handler.calls, 1) << "one run over three ticks";
  // The run clears its flag right after its last entry.
  TZODAVEServerEvent event;
  // The completion entry does not prove that the flag is down yet, so the test polls, with a
  // deadline in real time since the test clock stands still.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    ASSERT_TRUE(manager.ServerConfiguration().GetEvent("Backup", event));
    if (!event.EventInProgress) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_FALSE(event.EventInProgress);
  EXPECT_EQ(event.EventLastRun, started) << "LastRun is the run's start";
  const auto entries = rig.log.OfType(leScheduledEvent);
  // One started and one completed entry; a second run would have added more.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Text, "Scheduled event Backup started");
  for (const auto& entry : entries) EXPECT_EQ(entry.ClientSession, 0u);
}

TEST_F(ScheduledEventRuns, RunNotCompletedOrFailedIsRetriedAtTheNextTick) {
  ServerRig rig;
  int calls = 0;
  rig.engine.OnServerScheduledEvent = [&calls](std::string_view, bool& completed) {
    ++calls;
    // The first call leaves completed false, the second throws and the third completes, one for
    // each outcome of a run.
    if (calls == 2) throw std::runtime_error("disk full");
    completed = calls >= 3;
  };
  TZODAVEServerManager& manager = rig.Create();
  AddHourly(manager, "Job");
  for (const char* expected :
       {"Scheduled event Job did not complete", "Scheduled event Job error [disk full]", "Scheduled event Job completed"}) {
    manager.ScheduledEvents().CheckScheduledEvents();
    ASSERT_TRUE(rig.log.WaitFor(expected)) << expected;
    // The flag clears right after the entry; the next tick may come only then.
    TZODAVEServerEvent event;
    // A check made while the flag is still set would skip the event, and the next expected entry
    // would not come.
    for (;;) {
      ASSERT_TRUE(manager.ServerConfiguration().GetEvent("Job", event));
      if (!event.EventInProgress) break;
      std::this_thread::yield();
    }
    // One minute is far less than the event's interval. The event is due again only because the
    // failed runs left LastRun unset.
    rtl::AdvanceTestClock(60 * 1000);
  }
  EXPECT_EQ(calls, 3);
  const auto entries = rig.log.OfType(leScheduledEvent);
  // Entries come in pairs, started then outcome: 1 is the warning of the first run and 3 the error
  // of the second.
  EXPECT_EQ(entries[1].Category, static_cast<uint8_t>(lcWarning));
  EXPECT_EQ(entries[3].Category, static_cast<uint8_t>(lcError));
  // The third run started at 10:02:30 and the clock now reads 10:03:30, so no whole hour has
  // passed.
  manager.ScheduledEvents().CheckScheduledEvents();
  TZODAVEServerEvent event;
  ASSERT_TRUE(manager.ServerConfiguration().GetEvent("Job", event));
  EXPECT_FALSE(event.EventInProgress) << "completed an hour's run: not due a minute later";
}

TEST_F(ScheduledEventRuns, DestroyWhileARunGoesOnJoinsIt) {
  // Taken before the rig exists, so the last comparison covers the threads of the whole server and
  // not just the event's.
  const int threads_before = ThreadsOfProcess();
  {
    ServerRig rig;
    BlockingHandler handler;
    rig.engine.OnServerScheduledEvent = [&handler](std::string_view, bool& completed) { handler.Run(completed); };
    rig.Create();
    AddHourly(rig.Manager(), "Backup");
    rig.Manager().ScheduledEvents().CheckScheduledEvents();
    // Makes sure the run is inside the handler before the server is destroyed; otherwise the stop
    // could come first.
    ASSERT_TRUE(handler.WaitForCalls(1));
    EXPECT_GT(ThreadsOfProcess(), threads_before);
    std::atomic<bool> destroying{false};
    // Destroying needs its own thread because it waits for the blocked handler, which this thread
    // has yet to release.
    std::thread destroyer([&rig, &destroying] {
      destroying.store(true);
      rig.Destroy();
    });
    while (!destroying.load()) std::this_thread::yield();
    handler.Release();  // The run ends while the server goes, and records its completion first.
    destroyer.join();
    // The server is gone and can log nothing more, so the entry must already be there.
    EXPECT_TRUE(rig.log.WaitFor("Scheduled event Backup completed", 1, 0));
  }
  EXPECT_EQ(ThreadsOfProcess(), threads_before);
}

}  // namespace
}  // namespace orvelle::db
