# Backup and restore of a database's tables: the backup file's fields and the replacement of files as one step.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/backup_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_replacement.cpp
)
