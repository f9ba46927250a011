# Engine events, custom functions, the database server's administration and events as the engine root offers
# them, and the server log record's byte form.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_record_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_delegations.cpp
)
