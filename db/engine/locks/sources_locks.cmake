# The lock file of a database and the table locks it carries.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/database_lock_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_file_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_lock_manager.cpp
)
