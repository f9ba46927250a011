# IN (SELECT ...) sub-queries: their preparation checks and column, and the filter on their result that the
# evaluator builds once per execution and resets for every outer row.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_subquery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subselect_filter.cpp)
