# The client/server message format both ends share: headers, request codes, the compression byte, writing,
# checking, opening and reading messages, moving them over a socket, and the client end of an exchange; then the
# remote client itself: its connection life, requests, pings, administration and database calls.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/compression_byte.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credentials_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_opening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ping_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_database_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_ping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_procedure_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_session_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resend_rule.cpp
)
