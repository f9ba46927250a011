# Preparation: the steps per statement kind, source tables, WHERE conditions, the definition statements and the
# plan text.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_where.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_table_services.cpp
)
