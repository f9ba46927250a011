# Aggregates, grouping and HAVING; DISTINCT results and the UNION, INTERSECT and EXCEPT merges of canned
# results; IN (SELECT ...) sub-queries with the filter on their result that the evaluator builds once per execution
# and resets for every outer row.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/aggregate_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aggregate_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_distinct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_grouped.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_subquery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subselect_answers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subselect_filter.cpp
)
