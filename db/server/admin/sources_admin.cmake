# The administration port's worker: its requests over the engine's server administration.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/admin_thread.cpp)
