# The table files: the header prefix they share, the data file with its records, the index file with its pages
# and the BLOB file with its blocks.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blob_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blob_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_file_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_header_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_prefix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_header_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_page.cpp
)
