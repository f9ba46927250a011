# Execution: SELECT results (live or canned), result columns and name resolution, INSERT and the definition
# statements.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_create.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_execute_notify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_execute_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_result_blobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_result_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_columns_captions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_columns_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_comparisons.cpp
)
