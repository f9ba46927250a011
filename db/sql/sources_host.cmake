# A statement handle on an in-memory database for programs without an application around them.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/statement_host.cpp)
