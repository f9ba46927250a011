/*
 * Packs loose event and server-setting arguments into the engine's records and unpacks an event
 * record again. Dates, times, sets and numbers pass straight across; the work lies in the
 * enumerations, which travel as bytes. The two event functions must stay mirror images: what
 * ToCountedFromOne shifts up on writing, FromCountedFromOne shifts down on reading, with a range
 * check because the byte may hold a value the enumeration lacks.
 */
#include "db/components/bridges/server_event_conversion.h"

namespace orvelle::db {
namespace {

// A value counted from 1 as the enumeration value counted from 0; outside 1..last + 1 the first value.
template <typename Enum>
Enum FromCountedFromOne(uint8_t value, Enum last) {
  // The lower bound keeps 0 from becoming -1. The sum last + 1 is computed as int, so it cannot
  // wrap. With last at 6, a 7 gives 6, while 0 and 8 both give 0.
  return value >= 1 && value <= static_cast<uint8_t>(last) + 1 ? static_cast<Enum>(value - 1) : static_cast<Enum>(0);
}

template <typename Enum>
uint8_t ToCountedFromOne(Enum value) {
  return static_cast<uint8_t>(static_cast<uint8_t>(value) + 1);
}

}  // namespace

TZODAVEServerEvent ToServerEvent(std::string_view description, TEventRunType run_type, rtl::TDateTime start_date,
                                 rtl::TDateTime end_date, rtl::TDateTime start_time, rtl::TDateTime end_time,
                                 uint16_t interval, const TEventDays& days, TEventDayOfMonth day_of_month,
                                 TEventDayOfWeek day_of_week, const TEventMonths& months) {
  // Designated initializers must follow the record's declaration order. Members not named here
  // keep their defaults.
  return {.EventDescription = std::string(description),
          .EventRunType = static_cast<uint8_t>(run_type),
          .EventStartDate = start_date,
          .EventEndDate = end_date,
          .EventStartTime = start_time,
          .EventEndTime = end_time,
          .EventInterval = interval,
          .EventDays = days,
          .EventDayOfMonth = ToCountedFromOne(day_of_month),
          .EventDayOfWeek = ToCountedFromOne(day_of_week),
          .EventMonths = months};
}

void FromServerEvent(const TZODAVEServerEvent& event, std::string& description, TEventRunType& run_type,
                     rtl::TDateTime& start_date, rtl::TDateTime& end_date, rtl::TDateTime& start_time,
                     rtl::TDateTime& end_time, uint16_t& interval, TEventDays& days, TEventDayOfMonth& day_of_month,
                     TEventDayOfWeek& day_of_week, TEventMonths& months, rtl::TDateTime& last_run) {
  description = event.EventDescription;
  // The run type is stored unshifted, counted from 0, so an unsigned byte needs just the upper
  // bound. An enumerator added after rtMinute would read as rtOnce until this bound moves.
  run_type = event.EventRunType <= static_cast<uint8_t>(rtMinute) ? static_cast<TEventRunType>(event.EventRunType)
                                                                   : rtOnce;
  start_date = event.EventStartDate;
  end_date = event.EventEndDate;
  start_time = event.EventStartTime;
  end_time = event.EventEndTime;
  interval = event.EventInterval;
  days = event.EventDays;
  day_of_month = FromCountedFromOne(event.EventDayOfMonth, mdLastDayOfWeek);
  day_of_week = FromCountedFromOne(event.EventDayOfWeek, wdSaturday);
  months = event.EventMonths;
  // The last run travels in this direction only; ToServerEvent has no argument for it.
  last_run = event.EventLastRun;
}

TZODAVEServerConfig ToServerConfig(bool deny_logins, uint16_t max_connections, uint16_t connect_timeout,
                                   uint16_t dead_session_interval, uint16_t dead_session_expires,
                                   uint16_t max_dead_sessions, std::string_view temp_directory) {
  return {.DenyLogins = deny_logins,
          .MaxConnections = max_connections,
          .ConnectTimeout = connect_timeout,
          .DeadSessionInterval = dead_session_interval,
          .DeadSessionExpires = dead_session_expires,
          .MaxDeadSessions = max_dead_sessions,
          .TempDirectory = std::string(temp_directory)};
}

}  // namespace orvelle::db
