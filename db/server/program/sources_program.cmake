# The server program's run and its settings file (the executable: targets_program.cmake).
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/server_program.cpp
)
