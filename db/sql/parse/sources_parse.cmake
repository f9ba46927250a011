# The statement parser: one file per group of statement kinds.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_parse_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_parse_dml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_parse_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_parse_select.cpp
)
