# The engine root's services as the runtime library reaches them.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_services.cpp
)
