# The table component: its open path, structure (create, alter, indexes), maintenance and table information.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_definition_records.cpp)
