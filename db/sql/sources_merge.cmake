# DISTINCT results and the UNION, INTERSECT and EXCEPT merges of canned SELECT results.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_distinct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_merge.cpp)
