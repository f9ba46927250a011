# Data changes and structure changes: UPDATE, DELETE and INSERT ... SELECT with the automatic transaction, ALTER
# TABLE, the table maintenance statements, EXPORT and IMPORT TABLE and the copy of a SELECT's result into a new
# table.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/change_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_alter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_auto_transaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_insert_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_alter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_dml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_save_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_save.cpp
)
