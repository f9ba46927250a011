# Index keys: building a record's key, comparing keys in index order and completing a partial key.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/index_keys.cpp
)
