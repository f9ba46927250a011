# Table streams and cached updates.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_cached_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_stream_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_streams.cpp
)
