# The server's sessions: both ports' session objects with their paths and rights, and the session table with the
# sessions' life cycle, the dead-session sweep and the remote clients' in-memory folders; the login throttle.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/login_throttle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_table.cpp)
