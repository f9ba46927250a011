# The checks a table structure passes before it is created or altered.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_definition_check.cpp
)
