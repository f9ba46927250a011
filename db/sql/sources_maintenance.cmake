# Execution of the table maintenance statements (EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, DROP, RENAME, DROP INDEX)
# and of EXPORT and IMPORT TABLE.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_transfer.cpp)
