# The request handlers of the main port by family, and the blocks of values their replies share.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/block_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clone_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedure_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_requests.cpp
)
