# Data changes over one table: UPDATE, DELETE and INSERT ... SELECT preparation and execution, and the automatic
# transaction.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/change_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_auto_transaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_insert_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_prepare_dml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_update.cpp)
