# The ports' workers above the message exchange: the handshake both share, and the main port's dispatch by state
# with its session requests and its callbacks to the client.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/handshake_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_thread.cpp)
