# The cursor: one class, TZODAVECursor (cursor.h), whose operations are split by topic into these files.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_create.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_header_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_text_params.cpp
)
