# The database manager: one open database of a session, its tables, transactions, backup and restore.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/changed_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commit_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_transactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swap_journal.cpp
)
