# The client/server message format both ends share: headers, request codes, the compression byte, writing,
# checking, opening and reading messages, moving them over a socket, and the client end of an exchange.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/compression_byte.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_opening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_codes.cpp
)
