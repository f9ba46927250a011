# Execution of the table maintenance statements (EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, DROP, RENAME, DROP INDEX),
# of EXPORT and IMPORT TABLE, and the copy of a SELECT's result into a new table.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_save_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_save.cpp)
