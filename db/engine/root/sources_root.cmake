# The engine root: the engine manager, its settings and its hand-over to the rest of the engine.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lock_slot_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_file_paths.cpp
)
