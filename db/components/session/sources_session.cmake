# The session and database components: activation, databases by name, remote administration, transactions,
# backup and restore and the database's Execute.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_databases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_remote_admin.cpp
)
