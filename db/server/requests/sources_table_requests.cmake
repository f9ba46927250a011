# The table, index, BLOB, filter and stream requests of the main port, and the look-ups the families share.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blob_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_requests.cpp
)
