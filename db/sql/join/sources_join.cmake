# The join tree with its filters, its nested-loop row reads and its ordering.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/join.cpp
  ${CMAKE_CURRENT_LIST_DIR}/join_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/join_reads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_joins.cpp
)
