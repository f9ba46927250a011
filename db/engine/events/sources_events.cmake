# Engine events, custom functions and the database server's administration and events as the engine root offers
# them.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_delegations.cpp
)
