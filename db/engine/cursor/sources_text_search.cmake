# Full-text search: the words of a table's text fields as keys of its full-text index, their upkeep by the record
# writes, TEXTSEARCH and TEXTOCCURS, and the cursor's service objects.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_text_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_text_search.cpp
)
