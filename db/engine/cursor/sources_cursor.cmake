# The cursor: one class, TZODAVECursor (cursor.h), whose operations are split by topic into these files.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_bookmarks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_create.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_header_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_index_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_indexes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_ranges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_record_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_record_writes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_search_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_text_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_tree_delete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_tree_insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_write_mark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_edit.cpp
)
