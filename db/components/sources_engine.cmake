# The engine instance and component, the unit globals, the engine error and the shared types and mappings.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_layouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_mappings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_globals.cpp)
