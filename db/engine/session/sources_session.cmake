# The sessions: settings, passwords and open databases of one session, and its private temporary folder.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/private_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_databases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_manager.cpp
)
