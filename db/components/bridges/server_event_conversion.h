// The conversions between the arguments of the server administration (engine component and session component) and
// the engine's records of a scheduled event and of the server settings.
//
// The engine and the server count the day of month and the day of week from 1; the components' enumerations count
// from 0. Writing adds 1; reading subtracts it. A run type, day of month or day of week that the server sends outside
// the enumeration reads as its first value (rtOnce, md1st, wdSunday), never as a value the enumeration lacks.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/components/engine/component_types.h"
#include "db/engine/events/server_manager.h"
#include "platform/rtl/date_time.h"

namespace orvelle::db {

// The engine's record of an event (EventLastRun and EventInProgress 0).
TZODAVEServerEvent ToServerEvent(std::string_view description, TEventRunType run_type, rtl::TDateTime start_date,
                                 rtl::TDateTime end_date, rtl::TDateTime start_time, rtl::TDateTime end_time,
                                 uint16_t interval, const TEventDays& days, TEventDayOfMonth day_of_month,
                                 TEventDayOfWeek day_of_week, const TEventMonths& months);

// The arguments of the engine's record of an event.
void FromServerEvent(const TZODAVEServerEvent& event, std::string& description, TEventRunType& run_type,
                     rtl::TDateTime& start_date, rtl::TDateTime& end_date, rtl::TDateTime& start_time,
                     rtl::TDateTime& end_time, uint16_t& interval, TEventDays& days, TEventDayOfMonth& day_of_month,
                     TEventDayOfWeek& day_of_week, TEventMonths& months, rtl::TDateTime& last_run);

// The engine's record of the server settings.
TZODAVEServerConfig ToServerConfig(bool deny_logins, uint16_t max_connections, uint16_t connect_timeout,
                                   uint16_t dead_session_interval, uint16_t dead_session_expires,
                                   uint16_t max_dead_sessions, std::string_view temp_directory);

}  // namespace orvelle::db
