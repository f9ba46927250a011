# The server manager: ports, log, timers.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/server_installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_manager.cpp)
