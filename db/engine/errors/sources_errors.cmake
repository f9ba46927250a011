# Engine error codes, their messages and constant names, the last-error context and the raising of engine errors.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raise_hook.cpp
)
