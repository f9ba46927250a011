# The table manager: one open table of a database, its three files, their flushing, its password and its locks.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_commit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_kept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_passwords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_transactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_manager_write_mark.cpp
)
