# The session and database components.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_databases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_remote_admin.cpp)
