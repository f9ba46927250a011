# Placeholders of the execution side until its own files replace them.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_execute_stubs.cpp)
