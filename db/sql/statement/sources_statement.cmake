# The statement handle (with its execution, parameters, rights table and remote branches), the handle on an
# in-memory database for programs without an application around them, the query manager's own services, the
# statement-part objects and the dump of a parsed statement.
list(APPEND DB_SQL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/query_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_alias_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_manager_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_rights.cpp
)
