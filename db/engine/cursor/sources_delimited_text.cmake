# Delimited text files of the table import and export: the import's chunked reading and the value texts.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/delimited_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_chunks.cpp
)
