# The bridges from the engine root's hooks to the components' events, the callback objects they keep on engine
# objects, the record object and its one-record dataset over the engine's record buffer, the custom functions, the
# server events' conversion and the session's server procedure calls with the server-procedure bridge.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/callback_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_bridges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_procedure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_event_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_procedure_bridge.cpp
)
