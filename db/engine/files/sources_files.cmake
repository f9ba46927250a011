# Files on disk and in memory, and the registries that share them within the process.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_waits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/physical_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_notes.cpp
)
