# Scheduled events: their due rules, the timer's check and the threads of their runs.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/event_schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduled_events.cpp)
