# The table files: the header prefix they share and the data file with its records.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/data_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_header_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_prefix.cpp
)
