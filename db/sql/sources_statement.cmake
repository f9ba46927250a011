# The statement handle, the query manager's own services and the statement-part objects.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_alias_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_objects.cpp)
