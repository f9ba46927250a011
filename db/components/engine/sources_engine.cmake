# The engine instance and component with their events, activation and session registry, the unit globals, the
# engine error, the shared types, records and mappings, and the engine component's services (SQL literals, text
# index, server administration and locales).
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_sql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_layouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_mappings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_globals.cpp
)
