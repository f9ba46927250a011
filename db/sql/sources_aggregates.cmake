# Aggregates, grouping and HAVING: the aggregate set-up, the values of aggregate columns and the grouped results.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/aggregate_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aggregate_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_grouped.cpp)
