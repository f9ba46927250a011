# The server configuration: its content, its file format, the file's safe replacement, and its look-ups and changes.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_file_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_file_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_configuration.cpp)
