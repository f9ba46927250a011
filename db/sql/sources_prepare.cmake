# Preparation: the steps per statement kind, source tables, the join tree with its reads and ordering, WHERE
# conditions, the plan text, parameters, execution through the handle and the rights table.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/join.cpp
  ${CMAKE_CURRENT_LIST_DIR}/join_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/join_reads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_joins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_where.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_table_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_rights.cpp)
