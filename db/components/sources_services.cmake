# The engine component's services (SQL literals, text index, server administration and locales), the bridges from
# the engine root's hooks to the component events, and the custom functions.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_bridges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_sql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_event_conversion.cpp)
