# The server end of the message exchange: the worker that receives, checks, answers and calls back on one
# connection, what it needs of its server, and the wire end of the server manager's ports.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_server_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager_wire_end.cpp
)
