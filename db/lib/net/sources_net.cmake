# The socket layer of the client/server mode: socket wrappers and components, the listening wrapper with its accept
# thread and worker threads.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/custom_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_socket_wrapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_wrapper.cpp
)
