# ALTER TABLE: its preparation (the table's structure with the statement's items applied) and its execution.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_alter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_alter.cpp)
